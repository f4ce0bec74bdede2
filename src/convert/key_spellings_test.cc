#include "convert/key_spellings.h"

#include <gtest/gtest.h>

#include <string>

namespace cardcsv {
namespace {

// A spelling met lately is found again as it is read, whether its line is long enough for the
// wide load or not; spellings alike in their first sixteen bytes and their size stay apart, and
// so do spellings that differ in case only. Every spelling here is found at each of its three
// readings, however they share their sets.
TEST(KeySpellingsTest, ASpellingIsFoundAgainAsItselfOnly) {
  const std::string spellings[] = {
      "X-SOCIAL;TYPE=TWITTER",
      "X-SOCIAL;TYPE=TWITTEE",
      "X-SOCIAL;TYPE=GITHUB",
      "EMAIL;TYPE=INTERNET",
      "email;TYPE=INTERNET",
      "N",
      "TEL;TYPE=CELL",
      "TEL;TYPE=HOME",
      "X-A-KEY-OF-MORE-THAN-24-BYTES;X=1",
      "X-A-KEY-OF-MORE-THAN-24-BYTES;X=2",
  };
  KeySpellings keys;
  for (int round = 0; round < 3; ++round) {
    for (const std::string& spelling : spellings) {
      const ParsedKey& parsed = keys.parsed(spelling);
      // As a line's key: the whole line readable past it, and the key alone readable.
      const std::string line = spelling + ":a value of some length";
      EXPECT_EQ(keys.recent(std::string_view(line.data(), spelling.size()), line.size()), &parsed)
          << spelling;
      EXPECT_EQ(keys.recent(spelling, spelling.size()), &parsed) << spelling;
      // One byte changed past the head is another spelling, until it too is parsed.
      std::string other = spelling + ":";
      other[spelling.size() - 1] ^= 0x01;
      EXPECT_EQ(keys.recent(std::string_view(other.data(), spelling.size()), other.size()), nullptr)
          << other;
    }
  }
  EXPECT_EQ(keys.recent("item1.EMAIL", 11), nullptr) << "a grouped spelling is never recent";
  keys.parsed("item1.EMAIL");
  EXPECT_EQ(keys.recent("item1.EMAIL", 11), nullptr);
}

}  // namespace
}  // namespace cardcsv
