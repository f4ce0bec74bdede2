#include "convert/table_layout.h"

#include <algorithm>
#include <set>

#include "text/text.h"

namespace cardcsv {

namespace {
// How often the columns format shows a key: as often as its fullest card needs, at least once.
size_t copies_of(const TableFormat& format, size_t tag, const KeyCounts* counts) {
  if (format.kind != FormatKind::Columns || counts == nullptr ||
      tag >= counts->most_values.size()) {
    return 1;
  }
  return std::max<size_t>(1, counts->most_values[tag]);
}

// The cell of value slot of tag in a format.
CellSource cell_of(FormatKind kind, size_t tag, size_t slot) {
  switch (kind) {
    case FormatKind::Classic:
      return CellSource::fields(tag);
    case FormatKind::Rfc4180:
    case FormatKind::Import:
      return CellSource::joined(tag);
    case FormatKind::Columns:
      return CellSource::nth(tag, slot);
  }
  return CellSource::joined(tag);
}

}  // namespace

// Each caption once: a caption met before gets the first of " 2", " 3", ... that is free.
void make_captions_unique(std::vector<OutputColumn>& columns) {
  std::set<std::string> taken;
  for (OutputColumn& column : columns) {
    std::string caption = column.caption;
    for (int64_t n = 2; taken.count(caption) > 0; ++n)
      caption = column.caption + " " + to_decimal(n);
    column.caption = caption;
    taken.insert(caption);
  }
}

// A caption as written: escaped first, so that captions are unique as they are written.
std::string written_caption(const std::string& caption, FormulaEscape formulas) {
  return needs_formula_escape(caption, formulas) ? "'" + caption : caption;
}

TableLayout plan_default_table(const HeaderNames& captions, FormulaEscape formulas) {
  TableLayout layout;
  layout.format.formulas = formulas;
  for (size_t tag = 0; tag < captions.size(); ++tag) {
    if (captions[tag].empty()) continue;
    layout.columns.push_back(
        OutputColumn{written_caption(captions[tag], formulas), CellSource::fields(tag)});
  }
  layout.classic = layout_columns(captions);
  return layout;
}

TableLayout plan_table(const TableFormat& format, const HeaderNames& captions,
                       const std::vector<size_t>& keys, const KeyCounts* counts) {
  TableLayout layout;
  layout.format = format;
  for (const size_t tag : keys) {
    const std::string caption = written_caption(captions[tag], format.formulas);
    for (size_t slot = 0; slot < copies_of(format, tag, counts); ++slot) {
      const std::string suffix = slot == 0 ? "" : " " + to_decimal(static_cast<int64_t>(slot + 1));
      layout.columns.push_back(OutputColumn{caption + suffix, cell_of(format.kind, tag, slot)});
    }
  }
  if (format.kind == FormatKind::Classic) {
    layout.classic = layout_chosen_columns(captions.size(), keys);
  } else {
    make_captions_unique(layout.columns);
  }
  return layout;
}

}  // namespace cardcsv
