/*
 * Checks which keys have their values rewritten and what the rewriting gives, through
 * normalise_value in a table of cases and then through format_phone and join_address directly.
 */
#include "convert/normalise.h"

#include <gtest/gtest.h>

namespace cardcsv {
namespace {

// Length is counted after the one leading "+" goes: "+4930123456" leaves 10 characters and groups
// as 3-3-4, while "555-123-4567" has 12 and stays as it is.
TEST(NormaliseTest, ValuesPlacedByKey) {
  struct Case {
    std::string key, value, placed;
  } cases[] = {
      {"TEL;TYPE=CELL", "+15551234567", "1-555-123-4567"},
      {"TEL;TYPE=CELL", "5551234567", "555-123-4567"},
      {"TEL;TYPE=HOME", "555-123-4567", "555-123-4567"},
      {"TEL;TYPE=HOME", "+4930123456", "493-012-3456"},
      {"TEL;TYPE=WORK", " 5551234567", " -555-123-4567"},
      {"TEL;TYPE=WORK", "abcdefghij", "abc-def-ghij"},
      {"TEL;TYPE=WORK", "++123456789", "+12-345-6789"},  // only one plus goes
      {"TEL;X", "+", ""},
      {"TEL;X", "", ""},
      {"TEL", "+15551234567", "+15551234567"},
      {"ADR;TYPE=HOME", ";;1 Main St;Town;ST;12345;USA", "1 Main St\\nTown\\nST\\n12345\\nUSA"},
      {"ADR;TYPE=WORK", ";;1 Main St;Town;;12345;", "1 Main St\\nTown\\n12345"},
      {"ADR;TYPE=HOME", "Somewhere", "Somewhere"},
      {"ADR;TYPE=HOME", ";;;;;;", ""},
      {"ADR", ";;1 Main St;Town", ";;1 Main St;Town"},
      {"NOTE", "+15551234567", "+15551234567"},
      {"tel;x", "5551234567", "5551234567"},  // keys reach here upper-cased
  };
  // Shared by the cases, so text left over from one would show in the next.
  std::string scratch;
  for (const Case& c : cases) {
    EXPECT_EQ(normalise_value(c.key, c.value, scratch), c.placed) << c.key << ':' << c.value;
  }
}

TEST(NormaliseTest, PhoneAndAddressRulesAlone) {
  EXPECT_EQ(format_phone("12345678901"), "1-234-567-8901");
  // Nine and twelve characters lie just outside the two lengths that are grouped.
  EXPECT_EQ(format_phone("123456789"), "123456789");
  EXPECT_EQ(format_phone("123456789012"), "123456789012");
  EXPECT_EQ(join_address("a;b"), "a\\nb");
  EXPECT_EQ(join_address(";a;"), "a");
  EXPECT_EQ(join_address(""), "");
}

}  // namespace
}  // namespace cardcsv
