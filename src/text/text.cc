/*
 * Measures, compares, cuts, trims and upper-cases byte strings, and writes integers in decimal.
 * The slicing functions return views into their argument and settle out-of-range positions before
 * substr, which throws on an offset past the end. Upper-casing goes through one shared table,
 * filled for ASCII at start-up and rewritten from 0x80 up by select_user_locale(), which takes no
 * lock and so must finish before other threads upper-case text.
 */
#include "text/text.h"

#include <cctype>
#include <clocale>
#include <cstring>

namespace cardcsv {

namespace detail {

static std::array<unsigned char, 256> ascii_upper_table() {
  std::array<unsigned char, 256> table{};
  for (int b = 0; b < 256; ++b) {
    table[b] = static_cast<unsigned char>(b >= 'a' && b <= 'z' ? b - 0x20 : b);
  }
  return table;
}

std::array<unsigned char, 256> upper_table = ascii_upper_table();

}  // namespace detail

size_t length(std::string_view t) {
  return t.size();
}

int compare(std::string_view a, std::string_view b) {
  // With an empty side memcmp is skipped, because a default string_view's data() is null; the
  // lengths then decide.
  const size_t common = a.size() < b.size() ? a.size() : b.size();
  // memcmp compares as unsigned char, which is the order we want.
  const int c = common == 0 ? 0 : std::memcmp(a.data(), b.data(), common);
  if (c != 0) return c < 0 ? -1 : 1;
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

std::string_view left(std::string_view t, long n) {
  if (n <= 0) return {};
  return t.substr(0, static_cast<size_t>(n));
}

std::string_view right(std::string_view t, long n) {
  if (n <= 0) return {};
  // Must come before the subtraction, which would wrap around for n greater than the size.
  if (static_cast<size_t>(n) >= t.size()) return t;
  return t.substr(t.size() - static_cast<size_t>(n));
}

std::string_view mid(std::string_view t, long start, long count) {
  if (start < 1 || static_cast<size_t>(start) > t.size() || count == 0) return {};
  const size_t from = static_cast<size_t>(start - 1);
  return count < 0 ? t.substr(from) : t.substr(from, static_cast<size_t>(count));
}

size_t find_char(std::string_view t, char c) {
  const size_t at = t.find(c);
  return at == std::string_view::npos ? 0 : at + 1;
}

std::string_view trim(std::string_view t) {
  size_t begin = 0;
  while (begin < t.size() && t[begin] == ' ')
    ++begin;
  size_t end = t.size();
  while (end > begin && (t[end - 1] == ' ' || t[end - 1] == '\0'))
    --end;
  return t.substr(begin, end - begin);
}

void append_upper(std::string& out, std::string_view t) {
  const size_t at = out.size();
  // Grows out first, so t must not view out's own buffer, which the resize may move.
  out.resize(at + t.size());
  char* dest = out.data() + at;
  for (const char c : t)
    *dest++ = upper_byte(c);
}

bool equals_upper(std::string_view text, std::string_view upper) {
  if (text.size() != upper.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (upper_byte(text[i]) != upper[i]) return false;
  }
  return true;
}

std::string to_upper(std::string_view t) {
  std::string out;
  append_upper(out, t);
  return out;
}

void select_user_locale() {
  std::setlocale(LC_CTYPE, "");
  // Starts at 0x80, so ASCII folding stays the same in whatever locale.
  for (int b = 0x80; b < 0x100; ++b) {
    detail::upper_table[b] = static_cast<unsigned char>(std::toupper(b));
  }
}

std::string to_decimal(int64_t n) {
  // Built from the unsigned magnitude so that the most negative value needs no special case.
  uint64_t magnitude = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  // Twenty characters are the longest result: 19 digits and a sign for the most negative value.
  char digits[24];
  char* end = digits + sizeof digits;
  char* p = end;
  do {
    *--p = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (n < 0) *--p = '-';
  return std::string(p, end);
}

}  // namespace cardcsv
