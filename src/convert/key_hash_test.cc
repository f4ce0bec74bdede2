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
      ASSERT_EQ(hash_folded_key(raw), hash_key(upper)) << length;
      ASSERT_TRUE(folded_key_equals(upper, raw)) << length;
      if (length > 0) {
        std::string other = upper;
        other[random() % length] ^= 0x01;
        ASSERT_EQ(folded_key_equals(other, raw), to_upper(raw) == other) << length;
      }
    }
  }
  EXPECT_FALSE(folded_key_equals("N", std::string_view("n\0", 2)));
  EXPECT_NE(hash_key(std::string_view("A\0", 2)), hash_key("A")) << "length counts";
}

}  // namespace
}  // namespace cardcsv
