// The column rule: how the header and every row are joined from one text per column, so that
// rows and header always have the same shape.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "convert/csv_field.h"

namespace cardcsv {

// One caption per key; a blank caption suppresses the column in the header and in every row.
using HeaderNames = std::vector<std::string>;

// The column rule shared by the header and every row: for each index whose caption is not blank,
// the column's text, then a comma unless it is the highest index. A suppressed last column hence
// leaves a trailing comma; suppressed columns elsewhere leave nothing.
template <typename AppendText>
void join_columns(const HeaderNames& captions, std::string& line, AppendText append_text) {
  const size_t count = captions.size();
  for (size_t i = 0; i < count; ++i) {
    if (captions[i].empty()) continue;
    append_text(line, i);
    if (i + 1 < count) line += ',';
  }
}

// With escape, a caption that would start a formula gets a leading '.
std::string header_line(const HeaderNames& captions, FormulaEscape escape = FormulaEscape::None);

// The same rule in a form that lets a row skip the columns it has no value for: shown_before[i]
// is the number of shown columns below index i, for i from 0 to k + 1.
struct ColumnLayout {
  std::vector<size_t> shown_before;
};

ColumnLayout layout_columns(const HeaderNames& captions);

// What join_columns gives for the columns from index `from` up to (not including) `to` when none
// of them has any text: one comma for each shown column, except the one at the highest index.
size_t commas_of_empty_columns(const HeaderNames& captions, const ColumnLayout& layout, size_t from,
                               size_t to);

}  // namespace cardcsv
