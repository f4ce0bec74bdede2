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
  layout.shown_before.resize(captions.size() + 1);
  for (size_t i = 0; i < captions.size(); ++i) {
    layout.shown_before[i + 1] = layout.shown_before[i] + (captions[i].empty() ? 0 : 1);
  }
  return layout;
}

size_t commas_of_empty_columns(const HeaderNames& captions, const ColumnLayout& layout, size_t from,
                               size_t to) {
  size_t commas = layout.shown_before[to] - layout.shown_before[from];
  const size_t last = captions.size() - 1;
  if (from <= last && last < to && !captions[last].empty()) --commas;
  return commas;
}

}  // namespace cardcsv
