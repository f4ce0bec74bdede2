#include "convert/table_format.h"

#include <algorithm>

#include "convert/csv_field.h"
#include "convert/import_layout.h"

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

// Part p of value j, or with rest the parts from p on joined by ";"; empty where it has none.
void append_part(const CardValues& card, size_t tag, size_t j, const CellSource& source,
                 std::string& out) {
  const size_t parts = part_count(card, tag, j);
  for (size_t p = source.part; p < parts && (source.rest || p == source.part); ++p) {
    if (p > source.part) out += ';';
    out.append(value_part(card, tag, j, p));
  }
}

// Part p of every value of a key, joined by line feeds, in scratch; empty when no value has it.
std::string_view joined_parts(const CardValues& card, const CellSource& source,
                              std::string& scratch) {
  scratch.clear();
  bool any = false;
  for (size_t j = 0; j < card.tags[source.tag].used; ++j) {
    if (j > 0) scratch += '\n';
    const size_t at = scratch.size();
    append_part(card, source.tag, j, source, scratch);
    any = any || scratch.size() > at;
  }
  if (!any) scratch.clear();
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

TableWriter::TableWriter(const TableLayout& layout, std::vector<int64_t>* unplaced)
    : layout_(layout), unplaced_(unplaced != nullptr ? unplaced : &own_unplaced_) {
  if (layout.import != nullptr)
    import_ = std::make_unique<ImportWriter>(*layout.import, layout.format);
}

TableWriter::~TableWriter() = default;

std::string TableWriter::header() const {
  if (import_ != nullptr) return import_->header();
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
  if (import_ != nullptr) {
    import_->append_row(card, out, *unplaced_);
  } else if (layout_.format.kind == FormatKind::Classic) {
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
    case CellSource::Kind::JoinedPart:
      append_value_cell(out, joined_parts(card, source, scratch_), escape);
      break;
    case CellSource::Kind::NthPart:
      if (source.slot >= used) break;
      scratch_.clear();
      append_part(card, source.tag, source.slot, source, scratch_);
      append_value_cell(out, scratch_, escape);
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
