// Text operations. A text is a byte string with its own length (std::string, std::string_view):
// any byte may occur in it, 0x00 included, and a character is one byte. Positions count from 1.
// None of these operations reports an error: out-of-range arguments clamp to a sensible result.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace cardcsv {

// The first six are the text operations every part was built on; the code now does the same with
// std::string_view, and the tests keep them to their contracts.
size_t length(std::string_view t);

// -1, 0 or +1, comparing bytes as unsigned values; a text that is the start of a longer one is the
// lesser. Exact: no case folding, no locale.
int compare(std::string_view a, std::string_view b);

// The views returned below point into the argument: they live as long as it does.

// The first (last) n bytes; n <= 0 gives "", n >= length(t) gives t whole.
std::string_view left(std::string_view t, long n);
std::string_view right(std::string_view t, long n);

// count bytes from position start (from 1). start < 1 or past the end, or count 0, give "";
// a negative count means "to the end"; a count past the end is cut there.
// mid("abcdef", 2, 3) == "bcd", mid("abc", 2, -1) == "bc".
std::string_view mid(std::string_view t, long start, long count);

// Position (from 1) of the first byte equal to c, or 0 when there is none.
size_t find_char(std::string_view t, char c);

// Drops leading spaces, and trailing bytes that are spaces or 0x00 in any mix. Nothing else: a
// tab or CR stops the removal. trim("  a b \0 \0") == "a b"; trim("\ta ") == "\ta".
std::string_view trim(std::string_view t);

// Upper-cases a to z; other ASCII bytes stay; bytes 0x80 to 0xFF follow the character
// classification selected by select_user_locale() (unchanged until it is called).
std::string to_upper(std::string_view t);
void append_upper(std::string& out, std::string_view t);

// Selects the user's locale for character classification and takes its upper-casing of the bytes
// 0x80 to 0xFF. Called once at start, before any text is upper-cased.
void select_user_locale();

// Whether text equals upper (upper-case already) in any case: equals_upper("Utf-8", "UTF-8").
bool equals_upper(std::string_view text, std::string_view upper);

// Where a piece lies in a text of pieces.
struct TextSpan {
  size_t offset = 0;
  size_t size = 0;
};

// Decimal, no leading zeros or spaces, "-" for negatives: to_decimal(-42) == "-42".
std::string to_decimal(int64_t n);

namespace detail {
extern std::array<unsigned char, 256> upper_table;
}

inline char upper_byte(char c) {
  return static_cast<char>(detail::upper_table[static_cast<unsigned char>(c)]);
}

// The eight bytes at p as one word, in memory order: the loads of the scans that go a word at a
// time.
inline uint64_t load8(const char* p) {
  uint64_t word;
  std::memcpy(&word, p, 8);
  return word;
}

}  // namespace cardcsv
