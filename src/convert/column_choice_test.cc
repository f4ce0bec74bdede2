/*
 * Pins which tag indices a choice yields, in which order, and when a choice is refused. Each test
 * builds a small tag table, takes its captions from build_captions and passes both to the choice
 * functions. The expected columns are therefore positions in the list of keys given to table_of.
 */
#include "convert/column_choice.h"

#include <gtest/gtest.h>

#include "convert/fatal_error.h"

namespace cardcsv {
namespace {

TagTable table_of(const std::vector<std::string>& keys) {
  TagTable table;
  for (const std::string& key : keys)
    add_tag(table, key);
  return table;
}

TEST(ColumnChoiceTest, ChosenKeysInTheirOrderAnyCaseEachOnce) {
  // BEGIN is index 0 and END is 5. Neither gets a caption, so the full set of columns is 1 to 4.
  const TagTable table = table_of({"BEGIN", "N", "TEL;TYPE=CELL", "X-AIM", "EMAIL", "END"});
  const HeaderNames captions = build_captions(table);
  struct Case {
    ColumnChoice choice;
    std::vector<size_t> columns;
  } cases[] = {
      {{}, {1, 2, 3, 4}},
      {{{"email", "n"}, {}}, {4, 1}},
      {{{"N", "n", "EMAIL"}, {}}, {1, 4}},
      {{{}, {"x-*", "TEL*"}}, {1, 4}},
      {{{"X-AIM", "N"}, {"X-*"}}, {1}},  // an exclusion wins over a choice
      {{{}, {"[EN]*"}}, {2, 3}},
      {{{}, {"*"}}, {}},
  };
  // With "[EN]*" N and EMAIL go, which leaves TEL;TYPE=CELL at 2 and X-AIM at 3.
  for (const Case& c : cases) {
    EXPECT_EQ(choose_columns(table, captions, c.choice), c.columns);
  }
  EXPECT_TRUE(is_kept(table, 0, ColumnChoice{{}, {"X-*"}})) << "the markers stay in the table";
  EXPECT_FALSE(is_kept(table, 0, ColumnChoice{{"N"}, {}}));
}

TEST(ColumnChoiceTest, AKeyThatIsNoColumnIsRefused) {
  const TagTable table = table_of({"BEGIN", "N", "END"});
  const HeaderNames captions = build_captions(table);
  // FN is not in the table, BEGIN is there without a caption, and "N;" must not pass for N.
  for (const char* key : {"FN", "BEGIN", "N;"}) {
    try {
      choose_columns(table, captions, ColumnChoice{{key}, {}});
      ADD_FAILURE() << key;
    } catch (const FatalError& error) {
      EXPECT_EQ(error.message, "Unknown column: [" + std::string(key) + "]");
      EXPECT_EQ(error.status, ExitStatus::Usage);
    }
  }
}

TEST(ColumnChoiceTest, ListsSplitAtCommas) {
  EXPECT_EQ(split_list("A,B,,C,"), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(split_list(""), std::vector<std::string>{});
}

}  // namespace
}  // namespace cardcsv
