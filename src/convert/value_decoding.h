// Decoding a property value as a vCard reader does: quoted-printable, character sets and
// backslash escapes. Each step keeps what it cannot decode, byte for byte.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "convert/utf8_conversion.h"
#include "text/text.h"

namespace cardcsv {

// "=XX" with two hex digits (either case) becomes that byte; any other "=" stays:
// "=C3=91=2" becomes "\xC3\x91=2".
void append_quoted_printable(std::string& out, std::string_view text);

// True when text is all ASCII without a backslash: nothing in it to convert or unescape.
bool is_plain_ascii(std::string_view text);
// The same test without SSE2, compiled everywhere, so that the tests pin the fast one to it.
bool is_plain_ascii_portable(std::string_view text);

// True when text is well-formed UTF-8: no stray continuation byte, no overlong form, no surrogate,
// nothing past U+10FFFF.
bool is_valid_utf8(std::string_view text);

// Windows-1252 to UTF-8. The five bytes the code page leaves unassigned (0x81, 0x8D, 0x8F, 0x90,
// 0x9D) become the code points of the same number, so every byte survives.
void append_windows1252_as_utf8(std::string& out, std::string_view text);

// Text that should be UTF-8: each well-formed UTF-8 character stays as it is, and every other
// byte becomes its Windows-1252 character, so that nothing is dropped and the result is UTF-8.
void append_utf8_or_windows1252(std::string& out, std::string_view text);

// Whether a charset's name, in any case, is UTF-8's: UTF-8 or UTF8.
bool is_utf8_name(std::string_view charset);

// Converts from named character sets to UTF-8 with iconv, keeping one converter per name. Not
// shared between threads: each stretch has its own.
class CharsetConverter {
 public:
  CharsetConverter() = default;
  CharsetConverter(const CharsetConverter&) = delete;
  CharsetConverter& operator=(const CharsetConverter&) = delete;

  // Appends text converted from charset to out. False, with out unchanged, when the name is
  // unknown or text is not valid in it. UTF-8 itself is only checked.
  bool append_as_utf8(std::string& out, std::string_view charset, std::string_view text);

  enum class Result {
    Converted,        // every byte was valid in the charset
    SomeWindows1252,  // a byte the charset could not convert was read as Windows-1252
    UnknownCharset,   // iconv does not know the name; out is unchanged
  };
  // The same, but a byte that is not valid in a known charset is appended as its Windows-1252
  // character, and the conversion goes on after it: only an unknown charset appends nothing.
  Result append_as_utf8_or_windows1252(std::string& out, std::string_view charset,
                                       std::string_view text);

 private:
  // The converter of charset, opened on first use; null when iconv does not know the name.
  Utf8Conversion* conversion(std::string_view charset);

  std::map<std::string, Utf8Conversion> converters_;  // by upper-cased name
};

// Which backslash escapes a card's values use: \; \\ and \n (or \N) for a line feed in every
// card (the 2.1 text gives \n no meaning, and 2.1 exports write it for a line break), and in a
// 3.0 or 4.0 card also \, for a comma. Any other backslash stays.
enum class Escapes { Version21, Version30 };

void append_unescaped(std::string& out, std::string_view text, Escapes escapes);

// A structured value (N, ORG) split at its unescaped ";" and each component unescaped, then
// joined again with ";": "Doe\;Jr;Jane" (3.0) becomes "Doe;Jr;Jane".
void append_structured(std::string& out, std::string_view text, Escapes escapes);

// The parts of a structured value, split at its unescaped separator (";" for N, ADR and ORG, ","
// for a list such as CATEGORIES) and each unescaped, appended to out one after another, the place
// of each added to parts: "Doe\;Jr;Jane" (3.0, ";") gives "Doe;Jr" and "Jane".
void append_parts(std::string& out, std::vector<TextSpan>& parts, std::string_view text,
                  char separator, Escapes escapes);

// An address: the same components, the empty ones dropped, the rest joined by a line feed:
// ";;1 Main St;Town;;12345;" becomes "1 Main St\nTown\n12345" with a real line feed.
void append_address_lines(std::string& out, std::string_view text, Escapes escapes);

}  // namespace cardcsv
