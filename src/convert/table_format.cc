#include "convert/table_format.h"

#include <algorithm>
#include <set>

#include "text/text.h"

namespace cardcsv {

namespace {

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

// The values of the classic format in one cell: "a";"b".
void append_classic_cell(const CardValues& card, size_t tag, FormulaEscape escape,
                         std::string& row) {
  for (size_t j = 0; j < card.tags[tag].used; ++j) {
    if (j > 0) row += ';';
    append_value_field(row, slot_value(card, tag, j), escape);
  }
}

// A key's values joined by line feeds, in scratch.
std::string_view joined_values(const CardValues& card, size_t tag, std::string& scratch) {
  const size_t used = card.tags[tag].used;
  if (used == 1) return slot_value(card, tag, 0);
  scratch.clear();
  for (size_t j = 0; j < used; ++j) {
    if (j > 0) scratch += '\n';
    scratch.append(slot_value(card, tag, j));
  }
  return scratch;
}

}  // namespace

TableLayout plan_table(const TableFormat& format, const HeaderNames& captions,
                       const std::vector<size_t>& keys, const KeyCounts* counts) {
  TableLayout layout;
  layout.format = format;
  for (const size_t tag : keys) {
    size_t copies = 1;
    if (format.kind == FormatKind::Columns && counts != nullptr &&
        tag < counts->most_values.size()) {
      copies = std::max<size_t>(1, counts->most_values[tag]);
    }
    // Escaped first, so that captions are unique as they are written.
    const std::string caption =
        needs_formula_escape(captions[tag], format.formulas) ? "'" + captions[tag] : captions[tag];
    for (size_t slot = 0; slot < copies; ++slot) {
      const std::string suffix = slot == 0 ? "" : " " + to_decimal(static_cast<int64_t>(slot + 1));
      layout.columns.push_back(OutputColumn{tag, slot, caption + suffix});
    }
  }
  if (format.kind != FormatKind::Classic) make_captions_unique(layout.columns);
  return layout;
}

std::string table_header(const TableLayout& layout) {
  std::string line;
  const TableFormat& format = layout.format;
  for (size_t i = 0; i < layout.columns.size(); ++i) {
    if (i > 0) line += format.delimiter;
    if (format.kind == FormatKind::Classic) {
      append_caption_field(line, layout.columns[i].caption);
    } else {
      append_caption_cell(line, layout.columns[i].caption, format.delimiter);
    }
  }
  return line;
}

void append_table_row(const TableLayout& layout, const CardValues& card, std::string& row,
                      std::string& scratch) {
  const TableFormat& format = layout.format;
  for (size_t i = 0; i < layout.columns.size(); ++i) {
    if (i > 0) row += format.delimiter;
    const OutputColumn& column = layout.columns[i];
    const size_t used = card.tags[column.tag].used;
    switch (format.kind) {
      case FormatKind::Classic:
        append_classic_cell(card, column.tag, format.formulas, row);
        break;
      case FormatKind::Rfc4180:
        if (used > 0) {
          append_value_cell(row, joined_values(card, column.tag, scratch), format.formulas);
        }
        break;
      case FormatKind::Columns:
        if (column.slot < used) {
          append_value_cell(row, slot_value(card, column.tag, column.slot), format.formulas);
        }
        break;
    }
  }
}

}  // namespace cardcsv
