#include "convert/key_hash.h"

#include <gtest/gtest.h>

#include <random>

namespace cardcsv {
namespace {

// Keys of every length from 0 to 40, in mixed case, with bytes from all over the range: the word
// loads overlap differently for each length, and a byte from 0x80 up takes the table path.
TEST(KeyHashTest, FoldedHashAndComparisonAgreeWithToUpper) {
  std::mt19937 random(3);
  const char alphabet[] = "abcxyzABCXYZ@[`{;=,-_ 09\x7F\x80\xE9\xFF\t:";
  for (size_t length = 0; length <= 40; ++length) {
    for (int round = 0; round < 50; ++round) {
      std::string raw;
      for (size_t i = 0; i < length; ++i)
        raw += alphabet[random() % (sizeof alphabet - 1)];
      if (round == 0) raw.assign(length, '\0');  // zero bytes are not the padding
      const std::string upper = to_upper(raw);
      ASSERT_EQ(key_head<true>(raw), key_head<false>(upper)) << length;
      ASSERT_TRUE(folded_key_equals(upper, raw)) << length;
      if (length > 0) {
        std::string other = upper;
        other[random() % length] ^= 0x01;
        ASSERT_EQ(folded_key_equals(other, raw), to_upper(raw) == other) << length;
      }
    }
  }
  EXPECT_FALSE(folded_key_equals("N", std::string_view("n\0", 2)));
  EXPECT_NE(head_hash(key_head<false>(std::string_view("A\0", 2)), 2),
            head_hash(key_head<false>("A"), 1))
      << "length counts";
}

// A line's key is read with one wide load and upper-cased in the register: its head must be the
// one the plain rule makes from the key's bytes, whatever follows the key in the line.
TEST(KeyHashTest, TheWideHeadFollowsThePlainRule) {
  std::mt19937 random(5);
  const char alphabet[] = "abcxyzABCXYZ@[`{;=,-_ 09\x7F\x80\xE9\xFF\t:";
  for (size_t length = 0; length <= 40; ++length) {
    for (int round = 0; round < 50; ++round) {
      std::string line;
      for (size_t i = 0; i < length + 16; ++i)
        line += alphabet[random() % (sizeof alphabet - 1)];
      const std::string_view key(line.data(), length);
      ASSERT_EQ(key_head_padded<true>(key.data(), length), key_head<true>(key)) << length;
      ASSERT_EQ(key_head_padded<false>(key.data(), length), key_head<false>(key)) << length;
      ASSERT_EQ(key_head<true>(key), key_head<false>(to_upper(key))) << length;
    }
  }
}

}  // namespace
}  // namespace cardcsv
