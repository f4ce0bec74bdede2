#include "convert/table_format.h"

#include <algorithm>
#include <cstring>

#include "convert/csv_field.h"
#include "convert/import_layout.h"

namespace cardcsv {

namespace {

// The values of one key in a classic cell of a table format: "a";"b".
void append_fields(const CardValues& card, size_t tag, FormulaEscape escape, std::string& row) {
  for (size_t j = 0; j < card.tags[tag].used; ++j) {
    if (j > 0) row += ';';
    if (escape == FormulaEscape::None) {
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

namespace {

// The card's tags in the order of their columns. Cards mostly list their properties in the order
// of the columns, so this is nearly always one pass.
void sort_by_column(const ColumnLayout& layout, std::vector<int>& touched) {
  const auto before = [&layout](int a, int b) {
    return layout.in_tag_order ? a < b
                               : layout.column_of_tag[static_cast<size_t>(a)] <
                                     layout.column_of_tag[static_cast<size_t>(b)];
  };
  for (size_t i = 1; i < touched.size(); ++i) {
    const int tag = touched[i];
    size_t j = i;
    for (; j > 0 && before(tag, touched[j - 1]); --j)
      touched[j] = touched[j - 1];
    touched[j] = tag;
  }
}

// Rows whose values hold more than this get room of their exact size, value by value: room that
// is not written to costs no memory, but room that a string is resized to is filled first.
constexpr size_t kLargeRowValueBytes = size_t{1} << 20;

// Commas at out, with room for kFieldSlack more: a few, as between most cells, in one store.
char* write_commas(char* out, size_t count) {
  static constexpr char kCommas[kFieldSlack] = {',', ',', ',', ',', ',', ',', ',', ',',
                                                ',', ',', ',', ',', ',', ',', ',', ','};
  if (count <= kFieldSlack) [[likely]] {
    std::memcpy(out, kCommas, kFieldSlack);
  } else {
    std::memset(out, ',', count);
  }
  return out + count;
}

// Writes the values of the card's tags in column order at out, with room enough for each, by the
// column rule; room(out, value) makes sure of room for the next value and gives out again.
template <typename Room>
char* write_classic_cells(const ColumnLayout& layout, const CardValues& card, FormulaEscape escape,
                          char* out, Room room) {
  size_t written = 0;  // cell c stands after c commas: those not written yet go before it
  for (const int touched : card.touched) {
    const int column = layout.column_of_tag[static_cast<size_t>(touched)];
    if (column < 0) continue;  // a suppressed column shows nothing, values or not
    const size_t commas = static_cast<size_t>(column) - written;
    out = write_commas(room(out, std::string_view(), commas), commas);
    written = static_cast<size_t>(column);
    const TagSlots& slots = card.tags[static_cast<size_t>(touched)];
    for (size_t j = 0; j < slots.used; ++j) {
      const std::string_view value = slot_value(card, static_cast<size_t>(touched), j);
      out = room(out, value, 1);
      if (j > 0) *out++ = ';';
      out = write_value_field(out, value, escape);
    }
  }
  const size_t commas = layout.commas - written;
  return write_commas(room(out, std::string_view(), commas), commas);
}

}  // namespace

void append_classic_row(const ColumnLayout& layout, CardValues& card, std::string& row,
                        FormulaEscape escape) {
  sort_by_column(layout, card.touched);
  const size_t at = row.size();
  if (card.value_bytes <= kLargeRowValueBytes) [[likely]] {
    // One resize for the whole row, to a bound of its size; the row is then written in place.
    row.resize(at + 2 * card.value_bytes + (3 + 1) * card.value_count + layout.commas +
               kFieldSlack);
    const char* end = write_classic_cells(layout, card, escape, row.data() + at,
                                          [](char* out, std::string_view, size_t) { return out; });
    row.resize(static_cast<size_t>(end - row.data()));
    return;
  }
  const auto room = [&row, escape](char* out, std::string_view value, size_t more) {
    const size_t used = static_cast<size_t>(out - row.data());
    const size_t field = value.data() != nullptr ? value_field_size(value, escape) : 0;
    row.resize(used + field + more + kFieldSlack);
    return row.data() + used;
  };
  char* end = write_classic_cells(layout, card, escape, row.data() + at, room);
  row.resize(static_cast<size_t>(end - row.data()));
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

[[gnu::noinline]] void TableWriter::append_cells(const CardValues& card, std::string& out) {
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
      append_fields(card, source.tag, escape, out);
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
