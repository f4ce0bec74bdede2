// The layout of a table: which columns it has, what their captions are, and where each cell's
// text comes from in a card's values. A table format or an import layout is a planner that builds
// one; the one writer (table_format.h) writes every layout.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "convert/card_values.h"
#include "convert/column_rule.h"
#include "convert/csv_field.h"

namespace cardcsv {

struct ImportPlan;

enum class FormatKind {
  Classic,  // the default: several values as "a";"b" in one cell
  Rfc4180,  // one field per cell, several values joined by a line feed
  Columns,  // one value per cell: EMAIL, EMAIL 2, EMAIL 3, ...
  Import,   // an importer's own header and cells (import_layout.h)
};

struct TableFormat {
  FormatKind kind = FormatKind::Classic;
  char delimiter = ',';
  bool bom = false;  // the UTF-8 byte-order mark first
  FormulaEscape formulas = FormulaEscape::None;
};

// Where the text of a cell comes from in the current card. A new kind of cell is one more kind
// here and one more case in the writer's append_cell.
struct CellSource {
  enum class Kind {
    Fields,      // every value of the key, each a quoted field of its own, joined by ";" (classic)
    Joined,      // every value of the key, joined by a line feed into one text
    Nth,         // value number `slot` of the key, from 0
    JoinedPart,  // part `part` of every value of the key, joined by a line feed
    NthPart,     // part `part` of value number `slot`
  };
  Kind kind = Kind::Joined;
  size_t tag = 0;
  size_t slot = 0;
  size_t part = 0;
  bool rest = false;  // the parts from `part` on, joined by ";": the last column of a property

  static CellSource fields(size_t tag) { return CellSource{Kind::Fields, tag, 0, 0, false}; }
  static CellSource joined(size_t tag) { return CellSource{Kind::Joined, tag, 0, 0, false}; }
  static CellSource nth(size_t tag, size_t slot) {
    return CellSource{Kind::Nth, tag, slot, 0, false};
  }
  static CellSource joined_part(size_t tag, size_t part, bool rest) {
    return CellSource{Kind::JoinedPart, tag, 0, part, rest};
  }
  static CellSource nth_part(size_t tag, size_t slot, size_t part, bool rest) {
    return CellSource{Kind::NthPart, tag, slot, part, rest};
  }
};

// One column of the table.
struct OutputColumn {
  std::string caption;  // as written: escaped, and made unique among the table's captions
  CellSource source;
};

struct TableLayout {
  TableFormat format;
  std::vector<OutputColumn> columns;
  // The classic format: the shown column of each key, and the commas of a line, so that a row
  // visits only the keys the card has values for.
  ColumnLayout classic;
  // Per tag index: a key a column choice left out, whose values are not even read.
  std::vector<bool> left_out;
  // Per tag index: a key whose values' parts a column shows.
  std::vector<bool> keeps_parts;
  // The import format: the plan that seats each card's values and writes its cells.
  std::shared_ptr<const ImportPlan> import;
};

// A caption as written: with the formula escape first, so that captions are unique as they are
// written.
std::string written_caption(const std::string& caption, FormulaEscape formulas);

// Each caption once: a caption met before gets the first of " 2", " 3", ... that is free.
void make_captions_unique(std::vector<OutputColumn>& columns);

// The default table: a column for every key with a caption, in tag order, joined by the column
// rule (a hidden last key leaves a comma at the end of every line).
TableLayout plan_default_table(const HeaderNames& captions, FormulaEscape formulas);

// The columns of the table: the keys in order (each a tag index with a caption), each once, or
// for the columns format as often as counts says its fullest card needs (at least once). A
// caption equal to an earlier one gets " 2", " 3", ... (but in the classic format).
TableLayout plan_table(const TableFormat& format, const HeaderNames& captions,
                       const std::vector<size_t>& keys, const KeyCounts* counts);

}  // namespace cardcsv
