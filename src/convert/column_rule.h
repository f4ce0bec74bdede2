// The column rule: how the header and every row of the default table are joined from one text per
// key, so that rows and header always have the same shape.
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

// The same rule in a form that lets a row skip the keys it has no value for: the shown column of
// each tag index, and how many commas a line holds in all.
struct ColumnLayout {
  std::vector<int> column_of_tag;  // per tag index; -1: the key shows in no column
  size_t columns = 0;              // the shown columns
  size_t commas = 0;               // between them, and one more after a hidden last key
  bool in_tag_order = true;        // the columns follow their tags' order

  // A hidden last key leaves a comma at the end of every line.
  bool ends_in_comma() const { return columns > 0 && commas == columns; }
};

// The column rule over captions: every key with a caption in tag order.
ColumnLayout layout_columns(const HeaderNames& captions);

// Columns for the given tags, in that order, joined by commas alone.
ColumnLayout layout_chosen_columns(size_t tag_count, const std::vector<size_t>& tags);

}  // namespace cardcsv
