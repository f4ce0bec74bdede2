#include "convert/csv_field.h"

#include <gtest/gtest.h>

#include <algorithm>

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

TEST(CsvFieldTest, FormulaEscapeSparesOnlyPlainTelephoneNumbers) {
  struct Case {
    std::string text;
    bool values, all;  // escaped under Values, under All
  } cases[] = {
      {"=1+1", true, true},
      {"@SUM(A1)", true, true},
      {"-cmd", true, true},
      {"\tx", true, true},
      {"\rx", true, true},
      {"+1 (555) 010-0199", false, true},
      {"+49 30/1234.56", false, true},
      {"-0612", false, true},
      {"+1 555\n+1 556", false, true},  // several numbers in one cell
      {"+1+1", true, true},             // a "+" past the start is arithmetic
      {"+1 555\n=1+1", true, true},
      {"+", true, true},  // no digit: no number
      {"x=1", false, false},
      {"", false, false},
      {"'=1", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(needs_formula_escape(c.text, FormulaEscape::Values), c.values) << c.text;
    EXPECT_EQ(needs_formula_escape(c.text, FormulaEscape::All), c.all) << c.text;
    EXPECT_FALSE(needs_formula_escape(c.text, FormulaEscape::None)) << c.text;
  }
}

TEST(CsvFieldTest, TableFormatCells) {
  std::string line;
  append_value_cell(line, "", FormulaEscape::All);
  EXPECT_EQ(line, "") << "an empty cell is no field text at all";
  append_value_cell(line, "=say \"hi\"", FormulaEscape::Values);
  EXPECT_EQ(line, "\"'=say \"\"hi\"\"\"");

  struct Case {
    std::string caption;
    char delimiter;
    std::string field;
  } cases[] = {
      {"TEL;TYPE=CELL", ',', "TEL;TYPE=CELL"},
      {"TEL;TYPE=CELL", ';', "\"TEL;TYPE=CELL\""},
      {"A B", '\t', "A B"},
      {"A\tB", '\t', "\"A\tB\""},
      {"A,B", ';', "\"A,B\""},  // a comma is quoted whatever the delimiter, as in the default
  };
  for (const Case& c : cases) {
    std::string header;
    append_caption_cell(header, c.caption, c.delimiter);
    EXPECT_EQ(header, c.field) << c.caption;
  }
}

// The rows of the default table write their fields in place, sixteen bytes a step: every length,
// with a quote at every place (and none) and quotes in the padding past the value that must not
// count, against the byte-by-byte rule and against the field append_value_field makes.
TEST(CsvFieldTest, FieldsWrittenInPlaceFollowThePlainRule) {
  for (size_t n = 0; n <= 70; ++n) {
    for (size_t quote : {n, size_t{0}, n / 2, n - 1}) {
      for (const FormulaEscape escape : {FormulaEscape::None, FormulaEscape::Values}) {
        std::string value(n + kFieldSlack, '"');
        std::fill(value.begin(), value.begin() + static_cast<long>(n), 'v');
        if (quote < n) value[quote] = '"';
        if (n > 0 && quote != 0) value[0] = '=';
        const std::string_view text(value.data(), n);
        std::string expected;
        append_value_field(expected, text, escape);
        std::string room(value_field_room(n), '\0');
        const char* end = write_value_field(room.data(), text, escape);
        EXPECT_EQ(std::string_view(room.data(), static_cast<size_t>(end - room.data())), expected)
            << n << " " << quote;
        EXPECT_EQ(value_field_size(text, escape), expected.size()) << n << " " << quote;
        std::string plain(value_field_room(n), '\0');
        const char* plain_end =
            field_writing::write_quoted_rest_portable(plain.data(), text.data(), text.size());
        std::string wide(value_field_room(n), '\0');
        const char* wide_end = field_writing::write_quoted_rest(wide.data(), text.data(), n);
        EXPECT_EQ(std::string_view(wide.data(), static_cast<size_t>(wide_end - wide.data())),
                  std::string_view(plain.data(), static_cast<size_t>(plain_end - plain.data())))
            << n;
      }
    }
  }
}

// A quoted field written in place doubles every quote, wherever it stands, and fits its room.
TEST(CsvFieldTest, QuotedTextWrittenInPlaceDoublesItsQuotes) {
  const struct {
    std::string_view text;
    std::string_view field;
  } cases[] = {
      {"", "\"\""},
      {"a,b", "\"a,b\""},
      {"\"", "\"\"\"\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"\"\"x", "\"\"\"\"\"x\""},
      {"line\none\"", "\"line\none\"\"\""},
  };
  for (const auto& c : cases) {
    std::string room(quoted_room(c.text.size()), '\0');
    const char* end = write_quoted(room.data(), c.text);
    EXPECT_EQ(std::string_view(room.data(), static_cast<size_t>(end - room.data())), c.field)
        << c.text;
  }
}

// The formula escape changes only the apostrophe: a comma under another delimiter stays bare,
// as it is without the escape.
TEST(CsvFieldTest, ImportCellsQuoteTheirOwnDelimiterOnly) {
  const struct {
    std::string_view text;
    char delimiter;
    FormulaEscape escape;
    std::string_view cell;
  } cases[] = {
      {"a, b", ';', FormulaEscape::None, "a, b"},
      {"a, b", ';', FormulaEscape::Values, "a, b"},
      {"=a, b", ';', FormulaEscape::Values, "'=a, b"},
      {"a; b", ';', FormulaEscape::Values, "\"a; b\""},
      {"a, b", ',', FormulaEscape::Values, "\"a, b\""},
      {"say \"hi\"", ';', FormulaEscape::None, "\"say \"\"hi\"\"\""},
  };
  for (const auto& c : cases) {
    std::string line;
    append_import_cell(line, c.text, c.delimiter, c.escape);
    EXPECT_EQ(line, c.cell) << c.text << " " << c.delimiter;
  }
}

// An import layout's cell is bare unless a byte of it calls for quotes, whichever step of the
// wide test reads that byte: every length up to a few blocks, each such byte (and bytes that
// only look alike to a wide test) at every place, and the same bytes just outside the cell. The
// test made while copying says the same, and a bare cell's copy is the cell.
TEST(CsvFieldTest, BareImportCellsFollowThePlainRule) {
  for (const char delimiter : {',', ';'}) {
    for (size_t n = 0; n <= 40; ++n) {
      for (const char odd : {'"', '\t', '\r', '\n', ',', ';', '\x01', ' ', '\x8a', '\0'}) {
        for (size_t at = 0; at <= n; ++at) {
          std::string room(n + 32, odd);
          std::fill(room.begin() + 16, room.begin() + 16 + static_cast<long>(n), 'v');
          if (at < n) room[16 + at] = odd;
          const std::string_view cell(room.data() + 16, n);
          const bool bare = at == n || field_writing::is_bare_import_cell_portable(cell, delimiter);
          EXPECT_EQ(is_bare_import_cell(cell, delimiter), bare)
              << n << " " << at << " " << static_cast<int>(odd) << " " << delimiter;
          std::string copy(n + kFieldSlack, '\0');
          EXPECT_EQ(copy_bare_import_cell(copy.data(), cell, delimiter), bare)
              << n << " " << at << " " << static_cast<int>(odd) << " " << delimiter;
          if (bare) {
            EXPECT_EQ(copy.substr(0, n), cell) << n;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace cardcsv
