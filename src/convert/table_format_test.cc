/*
 * Plans small tables in the classic, RFC 4180 and columns formats and checks the captions, header
 * lines and rows that come out. Each test hands plan_table captions, key indices and, where
 * needed, value counts, then reads the layout's columns or has the layout written as text. Running
 * one input through several formats shows where they differ.
 */
#include "convert/table_format.h"

#include <gtest/gtest.h>

namespace cardcsv {
namespace {

std::vector<std::string> captions_of(const TableLayout& layout) {
  std::vector<std::string> captions;
  for (const OutputColumn& column : layout.columns)
    captions.push_back(column.caption);
  return captions;
}

// The second NAME takes "NAME 2", so the key really called "NAME 2" finds its caption taken and
// becomes "NAME 2 2"; the classic format leaves duplicates alone.
TEST(TableFormatTest, CaptionsAreMadeUniqueAndMultiValuedKeysSpreadInColumns) {
  const HeaderNames captions = {"NAME", "NAME", "NAME 2", "EMAIL", "TEL"};
  const std::vector<size_t> keys = {0, 1, 2, 3, 4};
  KeyCounts counts;
  // Only the columns format uses these: 3 gives EMAIL three columns, and 0 still leaves TEL one.
  counts.most_values = {1, 1, 1, 3, 0};
  counts.cards = {1, 1, 1, 1, 0};
  struct Case {
    FormatKind kind;
    std::vector<std::string> captions;
  } cases[] = {
      {FormatKind::Classic, {"NAME", "NAME", "NAME 2", "EMAIL", "TEL"}},
      {FormatKind::Rfc4180, {"NAME", "NAME 2", "NAME 2 2", "EMAIL", "TEL"}},
      {FormatKind::Columns, {"NAME", "NAME 2", "NAME 2 2", "EMAIL", "EMAIL 2", "EMAIL 3", "TEL"}},
  };
  for (const Case& c : cases) {
    TableFormat format;
    format.kind = c.kind;
    EXPECT_EQ(captions_of(plan_table(format, captions, keys, &counts)), c.captions);
  }
}

// Escaping turns =X into '=X before captions are compared, so it collides with the second key's
// caption.
TEST(TableFormatTest, CaptionsAreUniqueAsWrittenAfterTheFormulaEscape) {
  const HeaderNames captions = {"=X", "'=X", "+1"};
  TableFormat format;
  format.kind = FormatKind::Rfc4180;
  format.formulas = FormulaEscape::Values;
  const TableLayout layout = plan_table(format, captions, {0, 1, 2}, nullptr);
  EXPECT_EQ(captions_of(layout), (std::vector<std::string>{"'=X", "'=X 2", "+1"}));
  EXPECT_EQ(table_header(layout), "'=X,'=X 2,+1");
}

TEST(TableFormatTest, RowsOfEachFormat) {
  const HeaderNames captions = {"EMAIL", "NOTE"};
  // NOTE gets no value, so each expected row ends in a delimiter with an empty cell after it.
  CardValues card = make_card_values(2);
  place_value(card, 0, "a@x");
  place_value(card, 0, "b\"x");
  KeyCounts counts;
  counts.most_values = {2, 0};
  struct Case {
    FormatKind kind;
    char delimiter;
    std::string header, row;
  } cases[] = {
      {FormatKind::Classic, ',', "EMAIL,NOTE", "\"a@x\";\"b\"\"x\","},
      {FormatKind::Rfc4180, ';', "EMAIL;NOTE", "\"a@x\nb\"\"x\";"},
      {FormatKind::Columns, '\t', "EMAIL\tEMAIL 2\tNOTE", "\"a@x\"\t\"b\"\"x\"\t"},
  };
  for (const Case& c : cases) {
    const TableLayout layout =
        plan_table(TableFormat{c.kind, c.delimiter, false, {}}, captions, {0, 1}, &counts);
    EXPECT_EQ(table_header(layout), c.header);
    std::string row, scratch;
    append_table_row(layout, card, row, scratch);
    EXPECT_EQ(row, c.row);
  }
}

}  // namespace
}  // namespace cardcsv
