#include "convert/value_decoder.h"

#include <algorithm>

#include "text/byte_split.h"
#include "text/text.h"

namespace cardcsv {

namespace {

// UTF-16, UTF-32 and UCS-2 or -4: encodings that single bytes from quoted-printable never are.
bool is_wide_encoding(std::string_view encoding) {
  // Compared by prefix, so that "utf-16le" counts as wide too.
  const std::string upper = to_upper(encoding);
  for (const std::string_view wide : {"UTF-16", "UTF16", "UTF-32", "UTF32", "UCS"}) {
    if (std::string_view(upper).starts_with(wide)) return true;
  }
  return false;
}

// Whether a value's charset speaks for it: always in a file read as it stands, only for its
// quoted-printable bytes in a converted one.
bool charset_applies(const KeyParts& parts, bool converted) {
  // Converting a file sees only the ASCII of "=E9"; the byte 0xE9 appears once quoted-printable is
  // undone, and is then still in the charset the key declares.
  return !parts.charset.empty() && (!converted || parts.quoted_printable);
}

}  // namespace

// A non-empty input_encoding marks the lines as converted. bytes_charset_ is then the charset for
// quoted-printable bytes whose key declares none; it stays empty for a wide encoding, which sends
// such bytes on to Windows-1252.
ValueDecoder::ValueDecoder(const std::string& input_encoding)
    : converted_(!input_encoding.empty()),
      bytes_charset_(is_wide_encoding(input_encoding) ? "" : input_encoding) {}

// Inlined into both its callers, which take it for nearly every value.
[[gnu::always_inline]] inline bool ValueDecoder::needs_nothing_undone(
    const DecodedProperty& property) const {
  const KeyParts& parts = property.parsed->parts;
  if (parts.quoted_printable || charset_applies(parts, converted_)) return false;
  const std::string_view value = property.value();
  return property.plain ||
         (value.find('\\') == std::string_view::npos && (property.utf8 || is_valid_utf8(value)));
}

bool ValueDecoder::is_as_written(const DecodedProperty& property) const {
  return !property.parsed->address && needs_nothing_undone(property);
}

std::string_view ValueDecoder::decode(const DecodedProperty& property,
                                      const std::string& card_charset,
                                      std::vector<DecodeMessage>& messages) {
  if (is_as_written(property)) return property.value();
  return unescaped(property, as_utf8(property, card_charset, messages));
}

[[gnu::noinline]] bool ValueDecoder::decode_parts(const DecodedProperty& property,
                                                  const std::string& card_charset,
                                                  ValueParts& parts) {
  parts.text.clear();
  parts.spans.clear();
  const char separator = property.parsed->part_separator;
  // parts is cleared before this return, so a caller that reuses it finds nothing left of the
  // value before.
  if (separator == 0) return false;
  std::vector<DecodeMessage> said;  // and told by decode
  const std::string_view value = as_utf8(property, card_charset, said);
  const Escapes escapes = property.version21 ? Escapes::Version21 : Escapes::Version30;
  append_parts(parts.text, parts.spans, value, separator, escapes);
  return true;
}

bool ValueDecoder::parts_as_read(const DecodedProperty& property,
                                 std::vector<ValueSpan>& parts) const {
  const char separator = property.parsed->part_separator;
  if (separator == 0 || !needs_nothing_undone(property)) return false;
  const std::string_view value = property.value();
  split_padded(value, separator, [&parts, &value](size_t offset, size_t size) {
    parts.push_back(ValueSpan{value.data() + offset, size});
  });
  return true;
}

std::string_view ValueDecoder::as_utf8(const DecodedProperty& property,
                                       const std::string& card_charset,
                                       std::vector<DecodeMessage>& messages) {
  const KeyParts& parts = property.parsed->parts;
  std::string_view value = property.value();
  bool utf8 = property.utf8;  // of the value as it was read
  if (parts.quoted_printable) {
    decoded_[0].clear();
    append_quoted_printable(decoded_[0], value);
    value = decoded_[0];
    // The flag spoke for the encoded text; the bytes decoded from it may be anything.
    utf8 = false;
  }
  // Comes before the UTF-8 test, because bytes of another charset can pass as UTF-8: C3 A9 is two
  // characters in ISO-8859-1 but one in UTF-8.
  if (charset_applies(parts, converted_)) return in_declared_charset(property, value, messages);
  if (utf8 || is_valid_utf8(value)) return value;
  decoded_[1].clear();
  const std::string& charset = converted_ ? bytes_charset_ : card_charset;
  if (charset.empty() || !converter_.append_as_utf8(decoded_[1], charset, value)) {
    // A conversion that failed may have appended part of the value, which would otherwise stand in
    // front of the second reading.
    decoded_[1].clear();
    append_windows1252_as_utf8(decoded_[1], value);
    messages.push_back(
        DecodeMessage{"windows-1252", "Text not in UTF-8 read as Windows-1252: [" + *property.key +
                                          "] (--input-encoding=NAME reads another)"});
  }
  return decoded_[1];
}

// A value in the charset its key declares. A byte that charset cannot convert, and a byte of a
// charset iconv does not know that is not UTF-8, is read as Windows-1252, so that the value is
// UTF-8 and nothing of it is lost; each case is told once per charset, when it happens.
std::string_view ValueDecoder::in_declared_charset(const DecodedProperty& property,
                                                   std::string_view value,
                                                   std::vector<DecodeMessage>& messages) {
  const std::string& charset = property.parsed->parts.charset;
  decoded_[1].clear();
  switch (converter_.append_as_utf8_or_windows1252(decoded_[1], charset, value)) {
    case CharsetConverter::Result::Converted:
      break;
    case CharsetConverter::Result::SomeWindows1252:
      messages.push_back(DecodeMessage{
          "charset read " + to_upper(charset),
          "Text not in [" + charset + "] read as Windows-1252: [" + *property.key + "]"});
      break;
    case CharsetConverter::Result::UnknownCharset:
      // Valid UTF-8 under an unknown charset name is taken as it is, without a message.
      if (is_valid_utf8(value)) return value;
      append_utf8_or_windows1252(decoded_[1], value);
      messages.push_back(
          DecodeMessage{"charset unknown " + to_upper(charset),
                        "Unknown character set, read as Windows-1252: [" + charset + "]"});
      break;
  }
  return decoded_[1];
}

[[gnu::noinline]] std::string_view ValueDecoder::unescaped(const DecodedProperty& property,
                                                           std::string_view value) {
  const ParsedKey& key = *property.parsed;
  const Escapes escapes = property.version21 ? Escapes::Version21 : Escapes::Version30;
  decoded_[2].clear();
  // Tested first, so a key that is both an address and structured is laid out as an address.
  if (key.address) {
    append_address_lines(decoded_[2], value, escapes);
  } else if (key.structured) {
    append_structured(decoded_[2], value, escapes);
  } else {
    append_unescaped(decoded_[2], value, escapes);
  }
  return decoded_[2];
}

}  // namespace cardcsv
