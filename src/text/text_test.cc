/*
 * Pins down the text operations at their edges: empty texts, embedded 0x00, bytes above 0x7F,
 * positions out of range and the most negative integer. Inputs holding 0x00 carry the s suffix,
 * which keeps the literal's full length where a conversion from a plain char pointer would stop at
 * the first 0x00.
 */
#include "text/text.h"

#include <gtest/gtest.h>

#include <climits>

namespace cardcsv {
namespace {

using namespace std::string_literals;

// The pair 0xFF and 0x01 fails if bytes are compared as signed char, where 0xFF is -1.
TEST(TextTest, CompareIsBytewiseUnsignedAndShorterIsLesser) {
  struct Case {
    std::string a, b;
    int expected;
  } cases[] = {
      {"", "", 0},      {"abc", "abc", 0},   {"abc", "abd", -1},
      {"b", "abc", 1},  {"ab", "abc", -1},   {"abc", "ab", 1},
      {"A", "a", -1},   {"\xFF", "\x01", 1}, {"a\0b"s, "a\0c"s, -1},
      {"a\0"s, "a", 1}, {"a ", "a", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(compare(c.a, c.b), c.expected) << '"' << c.a << "\" vs \"" << c.b << '"';
  }
}

TEST(TextTest, LeftRightMidClamp) {
  EXPECT_EQ(left("abcdef", 2), "ab");
  EXPECT_EQ(left("abc", 0), "");
  EXPECT_EQ(left("abc", -3), "");
  EXPECT_EQ(left("abc", 9), "abc");
  EXPECT_EQ(right("abcdef", 2), "ef");
  EXPECT_EQ(right("abc", -1), "");
  EXPECT_EQ(right("abc", 3), "abc");
  EXPECT_EQ(mid("abcdef", 2, 3), "bcd");
  EXPECT_EQ(mid("abcdef", 5, 9), "ef");
  EXPECT_EQ(mid("abcdef", 3, -1), "cdef");
  EXPECT_EQ(mid("abcdef", 0, 2), "");
  EXPECT_EQ(mid("abcdef", 7, 1), "");
  EXPECT_EQ(mid("abcdef", 1, 0), "");
  // An empty text has no position 1, so even the first one is past its end.
  EXPECT_EQ(mid("", 1, 1), "");
  EXPECT_EQ(mid("a\0b"s, 2, 2), "\0b"s);
}

TEST(TextTest, FindCharCountsFromOne) {
  EXPECT_EQ(find_char("TEL:1:2", ':'), 4u);
  EXPECT_EQ(find_char(":x", ':'), 1u);
  EXPECT_EQ(find_char("none", ':'), 0u);
  EXPECT_EQ(find_char("", ':'), 0u);
  EXPECT_EQ(find_char("\0:"s, ':'), 2u);
}

TEST(TextTest, TrimRemovesLeadingSpacesAndTrailingSpacesOrNuls) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"  a b  ", "a b"}, {"a \0 \0"s, "a"}, {"\0a"s, "\0a"s},  // a leading 0x00 stays
      {"\ta\t", "\ta\t"}, {" \r", "\r"},     {"   ", ""},      {" \0\0 "s, ""}, {"", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(trim(c.in), c.out);
}

// Holds while select_user_locale() has not run in this process, since that call rewrites the
// shared table from 0x80 up.
TEST(TextTest, ToUpperChangesOnlyAsciiLettersInTheCLocale) {
  EXPECT_EQ(to_upper("tel;type=cell:+1 ab"), "TEL;TYPE=CELL:+1 AB");
  std::string all;
  for (int b = 0; b < 256; ++b)
    all += static_cast<char>(b);
  const std::string upper = to_upper(all);
  ASSERT_EQ(upper.size(), 256u);
  for (int b = 0; b < 256; ++b) {
    const int expected = b >= 'a' && b <= 'z' ? b - 0x20 : b;
    // Where char is signed, bytes from 0x80 would read as negative without the cast and miss
    // expected.
    EXPECT_EQ(static_cast<unsigned char>(upper[b]), expected) << b;
  }
}

TEST(TextTest, ToDecimal) {
  EXPECT_EQ(to_decimal(0), "0");
  EXPECT_EQ(to_decimal(30), "30");
  EXPECT_EQ(to_decimal(-7), "-7");
  EXPECT_EQ(to_decimal(INT32_MAX), "2147483647");
  EXPECT_EQ(to_decimal(INT64_MIN), "-9223372036854775808");
}

}  // namespace
}  // namespace cardcsv
