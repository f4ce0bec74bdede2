/*
 * Builds the header line and the tag-to-column maps that let a row be written without going
 * through the captions again. One layout follows the captions in tag order, the other a chosen
 * list in its own order, and they differ in when a line ends in a comma.
 */
#include "convert/column_rule.h"

#include "convert/csv_field.h"

namespace cardcsv {

std::string header_line(const HeaderNames& captions, FormulaEscape escape) {
  std::string line;
  join_columns(captions, line, [&captions, escape](std::string& out, size_t i) {
    append_caption_field(out, captions[i], escape);
  });
  return line;
}

ColumnLayout layout_columns(const HeaderNames& captions) {
  ColumnLayout layout;
  layout.column_of_tag.assign(captions.size(), -1);
  for (size_t i = 0; i < captions.size(); ++i) {
    if (!captions[i].empty()) layout.column_of_tag[i] = static_cast<int>(layout.columns++);
  }
  // A comma after every shown column but one at the highest index.
  const bool last_shown = !captions.empty() && !captions.back().empty();
  // Captions {"", "N", ""} give one column and one comma, while {"", "N", "TEL"} give two columns
  // and one comma.
  layout.commas = layout.columns - (last_shown ? 1 : 0);
  return layout;
}

ColumnLayout layout_chosen_columns(size_t tag_count, const std::vector<size_t>& tags) {
  ColumnLayout layout;
  layout.column_of_tag.assign(tag_count, -1);
  for (const size_t tag : tags) {
    // columns still counts only the tags already placed, so tags[columns - 1] is the previous one.
    // For {4, 1} the flag turns false at the second tag and stays so.
    layout.in_tag_order =
        layout.in_tag_order && (layout.columns == 0 || tag > tags[layout.columns - 1]);
    layout.column_of_tag[tag] = static_cast<int>(layout.columns++);
  }
  layout.commas = layout.columns > 0 ? layout.columns - 1 : 0;
  return layout;
}

}  // namespace cardcsv
