// The table formats beside the default one: which columns a table has, what their captions are,
// and how a card's values fill them. The default format, without a column choice, keeps its own
// column rule (column_rule.h) and never comes here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "convert/card_reader.h"
#include "convert/column_rule.h"
#include "convert/csv_field.h"

namespace cardcsv {

enum class FormatKind {
  Classic,  // the default: several values as "a";"b" in one cell
  Rfc4180,  // one field per cell, several values joined by a line feed
  Columns,  // one value per cell: EMAIL, EMAIL 2, EMAIL 3, ...
};

struct TableFormat {
  FormatKind kind = FormatKind::Classic;
  char delimiter = ',';
  bool bom = false;  // the UTF-8 byte-order mark first
  FormulaEscape formulas = FormulaEscape::None;
};

// One column of the table: a key's values joined, or one of them.
struct OutputColumn {
  size_t tag = 0;
  size_t slot = 0;      // Columns: the value shown
  std::string caption;  // as written: escaped, and made unique among the table's captions
};

struct TableLayout {
  TableFormat format;
  std::vector<OutputColumn> columns;
};

// The columns of the table: the keys in order (each a tag index with a caption), each once, or
// for the columns format as often as counts says its fullest card needs (at least once). A
// caption equal to an earlier one gets " 2", " 3", ...
TableLayout plan_table(const TableFormat& format, const HeaderNames& captions,
                       const std::vector<size_t>& keys, const KeyCounts* counts);

std::string table_header(const TableLayout& layout);

// Appends the card's row, without its line end.
void append_table_row(const TableLayout& layout, const CardValues& card, std::string& row,
                      std::string& scratch);

}  // namespace cardcsv
