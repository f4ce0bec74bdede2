#include "convert/csv_field.h"

#include <gtest/gtest.h>

namespace cardcsv {
namespace {

TEST(CsvFieldTest, CaptionsAreQuotedOnlyWhenTheyWouldBreakTheHeader) {
  struct Case {
    std::string caption, field;
  } cases[] = {
      {"TEL;TYPE=CELL", "TEL;TYPE=CELL"},
      {"  NOTE", "  NOTE"},
      {"TEL;TYPE=WORK,VOICE", "\"TEL;TYPE=WORK,VOICE\""},
      {"A\"B", "\"A\"\"B\""},
      {"A\rB", "\"A\rB\""},
      {"A\nB", "\"A\nB\""},
  };
  for (const Case& c : cases) {
    std::string line = "x";
    append_caption_field(line, c.caption);
    EXPECT_EQ(line, "x" + c.field);
  }
}

TEST(CsvFieldTest, ValuesAreAlwaysQuotedWithInnerQuotesDoubled) {
  struct Case {
    std::string value, field;
  } cases[] = {
      {"plain", "\"plain\""}, {"", "\"\""},
      {"a,b;c", "\"a,b;c\""}, {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"\"", "\"\"\"\""},
  };
  for (const Case& c : cases) {
    std::string line;
    append_value_field(line, c.value);
    EXPECT_EQ(line, c.field);
  }
}

}  // namespace
}  // namespace cardcsv
