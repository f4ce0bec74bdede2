// The table writer: one writer for every layout (table_layout.h), configured once with the
// layout, writing each card's row straight into the output text. The classic format visits only
// the keys a card has values for, so that a table of thousands of columns costs each row what the
// row holds; every other format walks its columns.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "convert/card_values.h"
#include "convert/column_rule.h"
#include "convert/table_layout.h"

namespace cardcsv {

class ImportWriter;

class TableWriter {
 public:
  // unplaced: where an import layout counts the values that find no seat (per property of its
  // plan); the other layouts place every value they read.
  explicit TableWriter(const TableLayout& layout, std::vector<int64_t>* unplaced = nullptr);
  ~TableWriter();

  // The header line, without its line end.
  std::string header() const;

  // Appends the card's row, without its line end. It sorts card.touched.
  void append_row(CardValues& card, std::string& out);

 private:
  void append_classic_row(CardValues& card, std::string& out) const;
  void append_cells(const CardValues& card, std::string& out);
  void append_cell(const CellSource& source, const CardValues& card, std::string& out);

  const TableLayout& layout_;
  std::string scratch_;  // a cell's text, where it is built rather than copied
  std::unique_ptr<ImportWriter> import_;
  std::vector<int64_t>* unplaced_;
  std::vector<int64_t> own_unplaced_;
};

// TableWriter(layout).header().
std::string table_header(const TableLayout& layout);

// Appends the card's row, without its line end; scratch is room of the caller's. For the tests:
// the card pass keeps one writer.
void append_table_row(const TableLayout& layout, CardValues& card, std::string& row,
                      std::string& scratch);

// The row of the current card in the default table: each shown column's values as quoted fields
// joined by ";", under the column rule of the header: "Doe;Jane;;;","Jane Doe","a";"b",
// With escape, a value that would start a formula gets a leading '.
void append_classic_row(const ColumnLayout& layout, CardValues& card, std::string& row,
                        FormulaEscape escape);
// The same in row, which is emptied first; for the tests and the microbenchmark.
void format_row(const HeaderNames& captions, const ColumnLayout& layout, CardValues& card,
                std::string& row);

}  // namespace cardcsv
