#include "convert/table_format.h"

#include <algorithm>

#include "convert/csv_field.h"

namespace cardcsv {

namespace {

// The values of one key in a classic cell: "a";"b". One search over all of the card's values
// spares one per value, as nearly no card has a quote.
void append_fields(const CardValues& card, size_t tag, FormulaEscape escape, bool quote_free,
                   std::string& row) {
  for (size_t j = 0; j < card.tags[tag].used; ++j) {
    if (j > 0) row += ';';
    if (quote_free) {
      append_quote_free_value(row, slot_value(card, tag, j));
    } else if (escape == FormulaEscape::None) {
      append_value_field(row, slot_value(card, tag, j));
    } else {
      append_value_field(row, slot_value(card, tag, j), escape);
    }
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

void append_classic_row(const ColumnLayout& layout, CardValues& card, std::string& row,
                        FormulaEscape escape) {
  if (layout.in_tag_order) {
    std::sort(card.touched.begin(), card.touched.end());
  } else {
    std::sort(card.touched.begin(), card.touched.end(), [&layout](int a, int b) {
      return layout.column_of_tag[static_cast<size_t>(a)] <
             layout.column_of_tag[static_cast<size_t>(b)];
    });
  }
  const bool quote_free = escape == FormulaEscape::None && is_quote_free(card.arena);
  // Cell c stands after c commas: those not written yet go before it.
  size_t written = 0;
  for (const int touched : card.touched) {
    const int column = layout.column_of_tag[static_cast<size_t>(touched)];
    if (column < 0) continue;  // a suppressed column shows nothing, values or not
    row.append(static_cast<size_t>(column) - written, ',');
    written = static_cast<size_t>(column);
    append_fields(card, static_cast<size_t>(touched), escape, quote_free, row);
  }
  row.append(layout.commas - written, ',');
}

void format_row(const HeaderNames&, const ColumnLayout& layout, CardValues& card,
                std::string& row) {
  row.clear();
  append_classic_row(layout, card, row, FormulaEscape::None);
}

std::string TableWriter::header() const {
  std::string line;
  const TableFormat& format = layout_.format;
  for (size_t i = 0; i < layout_.columns.size(); ++i) {
    if (i > 0) line += format.delimiter;
    if (format.kind == FormatKind::Classic) {
      append_caption_field(line, layout_.columns[i].caption);
    } else {
      append_caption_cell(line, layout_.columns[i].caption, format.delimiter);
    }
  }
  // The classic rule's comma after a hidden last key.
  if (format.kind == FormatKind::Classic && layout_.classic.ends_in_comma()) line += ',';
  return line;
}

void TableWriter::append_row(CardValues& card, std::string& out) {
  if (layout_.format.kind == FormatKind::Classic) {
    append_classic_row(card, out);
  } else {
    append_cells(card, out);
  }
}

void TableWriter::append_classic_row(CardValues& card, std::string& out) const {
  cardcsv::append_classic_row(layout_.classic, card, out, layout_.format.formulas);
}

void TableWriter::append_cells(const CardValues& card, std::string& out) {
  const char delimiter = layout_.format.delimiter;
  for (size_t i = 0; i < layout_.columns.size(); ++i) {
    if (i > 0) out += delimiter;
    append_cell(layout_.columns[i].source, card, out);
  }
}

void TableWriter::append_cell(const CellSource& source, const CardValues& card, std::string& out) {
  const size_t used = card.tags[source.tag].used;
  const FormulaEscape escape = layout_.format.formulas;
  switch (source.kind) {
    case CellSource::Kind::Fields:
      append_fields(card, source.tag, escape, false, out);
      break;
    case CellSource::Kind::Joined:
      if (used > 0) append_value_cell(out, joined_values(card, source.tag, scratch_), escape);
      break;
    case CellSource::Kind::Nth:
      if (source.slot < used)
        append_value_cell(out, slot_value(card, source.tag, source.slot), escape);
      break;
  }
}

std::string table_header(const TableLayout& layout) {
  return TableWriter(layout).header();
}

void append_table_row(const TableLayout& layout, CardValues& card, std::string& row,
                      std::string& scratch) {
  TableWriter writer(layout);
  writer.append_row(card, row);
  scratch.clear();
}

}  // namespace cardcsv
