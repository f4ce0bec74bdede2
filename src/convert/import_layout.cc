#include "convert/import_layout.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "convert/csv_field.h"
#include "convert/import_dates.h"
#include "text/text.h"

namespace cardcsv {

namespace {

// The property name of a key and its types: TEL;TYPE=CELL,WORK is TEL with CELL and WORK.
struct KeyKinds {
  std::string_view name;
  std::vector<std::string_view> types;
};

KeyKinds kinds_of(std::string_view key) {
  KeyKinds kinds;
  kinds.name = key.substr(0, key.find(';'));
  const size_t at = key.find(";TYPE=");
  if (at == std::string_view::npos) return kinds;
  std::string_view types = key.substr(at + 6);
  types = types.substr(0, types.find(';'));
  while (!types.empty()) {
    const size_t comma = types.find(',');
    kinds.types.push_back(types.substr(0, comma));
    if (comma == std::string_view::npos) break;
    types.remove_prefix(comma + 1);
  }
  return kinds;
}

bool has_types(const KeyKinds& kinds, const std::vector<std::string_view>& types) {
  return std::all_of(types.begin(), types.end(), [&kinds](std::string_view type) {
    return std::find(kinds.types.begin(), kinds.types.end(), type) != kinds.types.end();
  });
}

bool rule_matches(const PoolRule& rule, const KeyKinds& kinds) {
  return std::find(rule.properties.begin(), rule.properties.end(), kinds.name) !=
             rule.properties.end() &&
         has_types(kinds, rule.types);
}

int pool_index(const ImportTarget& target, std::string_view name) {
  for (size_t p = 0; p < target.pools.size(); ++p) {
    if (target.pools[p].name == name) return static_cast<int>(p);
  }
  return -1;
}

// Whether a field reads the parts of a value.
bool reads_parts(Field field) {
  return field == Field::Part || field == Field::Parts || field == Field::StreetLine ||
         field == Field::List;
}

void add_columns(const ImportTarget& target, ImportPlan& plan) {
  const auto add = [&](LayoutColumn column, std::string header) {
    plan.headers.push_back(std::move(header));
    plan.column_pool.push_back(column.pool.empty() ? -1 : pool_index(target, column.pool));
    plan.column_fallback.push_back(column.fallback.empty() ? -1
                                                           : pool_index(target, column.fallback));
    plan.columns.push_back(column);
  };
  for (const LayoutColumn& column : target.columns)
    add(column, std::string(column.header));
  for (const ColumnGroup& group : target.groups) {
    const int pool = pool_index(target, group.pool);
    for (size_t seat = 0; pool >= 0 && seat < plan.seats[static_cast<size_t>(pool)]; ++seat) {
      for (LayoutColumn column : group.columns) {
        column.seat = seat;
        add(column, numbered(column.header, seat + 1));
      }
    }
  }
}

// The seats and overflow of each pool: a pool of counted seats has as many as the fullest card
// needs.
void plan_pools(const ImportTarget& target, const KeyCounts& counts, ImportPlan& plan) {
  for (size_t p = 0; p < target.pools.size(); ++p) {
    const PoolRule& rule = target.pools[p];
    size_t seats = rule.seats;
    if (seats == kCountedSeats) seats = p < counts.most_in_pool.size() ? counts.most_in_pool[p] : 0;
    plan.seats.push_back(seats);
    plan.overflow.push_back(rule.overflow.empty() ? -1 : pool_index(target, rule.overflow));
  }
}

// Each key's pool, label word and property; hidden keys (no caption) go nowhere and are not
// counted.
void plan_keys(const ImportTarget& target, const TagTable& table, const HeaderNames& captions,
               ImportPlan& plan) {
  std::map<std::string, size_t> property_index;
  for (size_t tag = 0; tag < table.keys.size(); ++tag) {
    const KeyKinds kinds = kinds_of(table.keys[tag]);
    const bool shown = tag < captions.size() && !captions[tag].empty();
    const int pool = shown ? pool_of_key(target, table.keys[tag]) : -1;
    plan.pool_of_tag.push_back(pool);
    plan.reported.push_back(shown);
    std::string_view word;
    if (pool >= 0) {
      for (const LabelWord& label : target.pools[static_cast<size_t>(pool)].labels) {
        if (has_types(kinds, label.types)) {
          word = label.word;
          break;
        }
      }
    }
    plan.label_of_tag.emplace_back(word);
    const auto [at, added] =
        property_index.emplace(std::string(kinds.name), plan.properties.size());
    if (added) plan.properties.emplace_back(kinds.name);
    plan.property_of_tag.push_back(at->second);
  }
}

}  // namespace

std::string numbered(std::string_view header, size_t number) {
  std::string text(header);
  const size_t at = text.find('#');
  if (at != std::string::npos) text.replace(at, 1, to_decimal(static_cast<int64_t>(number)));
  return text;
}

int pool_of_key(const ImportTarget& target, std::string_view key) {
  const KeyKinds kinds = kinds_of(key);
  for (size_t p = 0; p < target.pools.size(); ++p) {
    if (rule_matches(target.pools[p], kinds)) return static_cast<int>(p);
  }
  return -1;
}

bool has_counted_seats(const ImportTarget& target) {
  return std::any_of(target.pools.begin(), target.pools.end(),
                     [](const PoolRule& rule) { return rule.seats == kCountedSeats; });
}

std::shared_ptr<const ImportPlan> plan_import(const ImportTarget& target, const TagTable& table,
                                              const HeaderNames& captions,
                                              const KeyCounts& counts) {
  auto plan = std::make_shared<ImportPlan>();
  plan->target = &target;
  plan_pools(target, counts, *plan);
  plan_keys(target, table, captions, *plan);
  add_columns(target, *plan);
  plan->full_name_pool =
      target.full_name_pool.empty() ? -1 : pool_index(target, target.full_name_pool);
  return plan;
}

TableLayout plan_import_table(std::shared_ptr<const ImportPlan> plan, const TableFormat& format,
                              size_t tag_count) {
  TableLayout layout;
  layout.format = format;
  layout.format.kind = FormatKind::Import;
  layout.format.bom = format.bom || plan->target->bom;
  layout.keeps_parts.assign(tag_count, false);
  for (size_t i = 0; i < plan->columns.size(); ++i) {
    if (!reads_parts(plan->columns[i].field)) continue;
    for (size_t tag = 0; tag < tag_count; ++tag) {
      if (plan->pool_of_tag[tag] == plan->column_pool[i]) layout.keeps_parts[tag] = true;
    }
  }
  for (size_t i = 0; i < plan->columns.size(); ++i)
    layout.columns.push_back(OutputColumn{plan->headers[i], CellSource{}});
  layout.import = std::move(plan);
  return layout;
}

std::vector<size_t> report_order(const ImportPlan& plan) {
  const ImportTarget& target = *plan.target;
  std::vector<size_t> first_column(plan.properties.size(), plan.columns.size());
  for (size_t i = 0; i < plan.columns.size(); ++i) {
    for (const int pool : {plan.column_pool[i], plan.column_fallback[i]}) {
      if (pool < 0) continue;
      for (const std::string_view name : target.pools[static_cast<size_t>(pool)].properties) {
        for (size_t p = 0; p < plan.properties.size(); ++p) {
          if (plan.properties[p] == name) first_column[p] = std::min(first_column[p], i);
        }
      }
    }
  }
  std::vector<size_t> order(plan.properties.size());
  for (size_t p = 0; p < order.size(); ++p)
    order[p] = p;
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    if (first_column[a] != first_column[b]) return first_column[a] < first_column[b];
    return plan.properties[a] < plan.properties[b];
  });
  return order;
}

// The row being written, straight into the output: the output grows ahead of the bytes, and
// takes back what was not written when the row ends.
class ImportWriter::RowBuffer {
 public:
  explicit RowBuffer(std::string& out)
      : out_(out), at_(out.data() + out.size()), end_(out.data() + out.size()) {}
  RowBuffer(const RowBuffer&) = delete;
  RowBuffer& operator=(const RowBuffer&) = delete;
  ~RowBuffer() { out_.resize(written()); }

  // Room for n bytes at the row's end. The row's steps are always inlined: every cell of every
  // row takes them, and the row's end and the room's stay in registers.
  [[gnu::always_inline]] char* room(size_t n) {
    if (static_cast<size_t>(end_ - at_) < n) grow(n);
    return at_;
  }
  // A few delimiters are stored sixteen at a time, past which the row goes on.
  [[gnu::always_inline]] void put(char c, size_t count) {
    char* at = room(std::max(count, kRun));
    if (count <= kRun) {
      std::memset(at, c, kRun);
    } else {
      std::memset(at, c, count);
    }
    at_ += count;
  }
  [[gnu::always_inline]] void append(std::string_view text) {
    if (!text.empty()) std::memcpy(room(text.size()), text.data(), text.size());
    at_ += text.size();
  }
  // The same for text followed by kValuePadding readable bytes, as a card's values are, where
  // it is a bare cell: it is copied and tested in one step, and kept only where it is bare.
  [[gnu::always_inline]] bool append_if_bare(std::string_view text, char delimiter) {
    static_assert(kValuePadding >= kFieldSlack);
    if (!copy_bare_import_cell(room(text.size() + kFieldSlack), text, delimiter)) return false;
    at_ += text.size();
    return true;
  }
  // The output as a string that ends where the row does, for a cell written by appending.
  std::string& as_string() {
    out_.resize(written());
    return out_;
  }
  void appended() { at_ = end_ = out_.data() + out_.size(); }
  void advance(size_t n) { at_ += n; }

 private:
  static constexpr size_t kAhead = 1024;  // so that a row grows the output a few times at most
  static constexpr size_t kRun = 16;
  size_t written() const { return static_cast<size_t>(at_ - out_.data()); }
  [[gnu::noinline]] void grow(size_t n) {
    const size_t at = written();
    out_.resize(at + n + kAhead);
    at_ = out_.data() + at;
    end_ = out_.data() + out_.size();
  }
  std::string& out_;
  char* at_;   // the row's end
  char* end_;  // the end of the room
};

ImportWriter::ImportWriter(const ImportPlan& plan, const TableFormat& format)
    : plan_(plan), format_(format) {
  const size_t pools = plan.seats.size();
  size_t seats = 0;
  for (size_t p = 0; p < pools; ++p) {
    seat_base_.push_back(seats);
    seats += plan.seats[p];
  }
  seat_values_.resize(seats + 1);  // the last stays empty: the slot of a seat the pool lacks
  seated_.resize(pools);
  pool_begin_.resize(pools);
  pool_count_.resize(pools);
  filled_pools_.resize(pools);
  to_sort_.resize(pools);
  next_in_pool_.resize(pools);
  size_t delimiters = 0;
  for (size_t i = 0; i < plan.columns.size(); ++i) {
    if (i > 0) ++delimiters;
    if (plan.column_pool[i] < 0) continue;
    const LayoutColumn& column = plan.columns[i];
    const bool as_is = (column.field == Field::Value || column.field == Field::Part) &&
                       plan.column_fallback[i] < 0;
    const auto pool = static_cast<size_t>(plan.column_pool[i]);
    const size_t slot = column.seat < plan.seats[pool] ? seat_base_[pool] + column.seat : seats;
    filled_columns_.push_back(
        FilledColumn{i, delimiters, as_is, plan.column_pool[i], slot,
                     column.field == Field::Part ? column.parts.front() : FilledColumn::kWhole});
    delimiters = 0;
  }
  delimiters_after_ = delimiters;
  for (size_t tag = 0; tag < plan.reported.size(); ++tag)
    counted_property_.push_back(plan.reported[tag] ? static_cast<int>(plan.property_of_tag[tag])
                                                   : -1);
}

// A cell bare unless it holds the delimiter, a double quote, a tab, a CR or an LF; a target that
// wants them has its line feeds written as CR LF. A padded text (one of the card's values or
// parts) may be copied past its end. Always inlined: every cell of every row passes here.
[[gnu::always_inline]] inline void ImportWriter::append_cell(RowBuffer& row, std::string_view text,
                                                             bool padded) {
  if (text.empty()) return;
  if (format_.formulas != FormulaEscape::None) return append_escaped_cell(row, text);
  if (padded ? row.append_if_bare(text, format_.delimiter)
             : is_bare_import_cell(text, format_.delimiter)) {
    if (!padded) row.append(text);
    return;
  }
  append_quoted_cell(row, text);
}

// Line feeds written as CR LF, for a target that wants them.
std::string_view ImportWriter::with_crlf(std::string_view text) {
  if (!plan_.target->crlf_in_cells || text.find('\n') == std::string_view::npos) return text;
  scratch_.clear();
  for (size_t k = 0; k < text.size(); ++k) {
    if (text[k] == '\n' && (k == 0 || text[k - 1] != '\r')) scratch_ += '\r';
    scratch_ += text[k];
  }
  return scratch_;
}

// A cell that is not bare, without the formula escape: quoted straight into the row.
[[gnu::noinline]] void ImportWriter::append_quoted_cell(RowBuffer& row, std::string_view text) {
  text = with_crlf(text);
  char* const at = row.room(quoted_room(text.size()));
  row.advance(static_cast<size_t>(write_quoted(at, text) - at));
}

[[gnu::noinline]] void ImportWriter::append_escaped_cell(RowBuffer& row, std::string_view text) {
  append_import_cell(row.as_string(), with_crlf(text), format_.delimiter, format_.formulas);
  row.appended();
}

std::string ImportWriter::header() const {
  std::string line;
  for (size_t i = 0; i < plan_.headers.size(); ++i) {
    if (i > 0) line += format_.delimiter;
    if (plan_.target->quote_header) {
      append_value_field(line, plan_.headers[i]);
    } else {
      append_caption_cell(line, plan_.headers[i], format_.delimiter);
    }
  }
  return line;
}

[[gnu::noinline]] void ImportWriter::append_row(const CardValues& card, std::string& out,
                                                std::vector<int64_t>& unplaced) {
  if (unplaced.size() < plan_.properties.size()) unplaced.resize(plan_.properties.size());
  gather_values(card, unplaced);
  seat_values();
  write_cells(card, out);
  count_unplaced(unplaced);
  clear_pools();
}

// The card's values that the pools take, each with its parts, pool by pool, the preferred first
// and then in the order the card gave them. A value no pool takes has no place, and is counted
// here. Only the pools the card fills are walked: most of a target's pools are empty in a card.
void ImportWriter::gather_values(const CardValues& card, std::vector<int64_t>& unplaced) {
  if (value_at_.size() < card.tags.size()) value_at_.resize(card.tags.size());
  for (const int touched : card.touched) {
    const auto tag = static_cast<size_t>(touched);
    const int pool = plan_.pool_of_tag[tag];
    const size_t used = card.tags[tag].used;
    if (pool < 0) {
      if (const int property = counted_property_[tag]; property >= 0)
        unplaced[static_cast<size_t>(property)] += static_cast<int64_t>(used);
      continue;
    }
    size_t& in_pool = pool_count_[static_cast<size_t>(pool)];
    if (in_pool == 0 && used > 0) filled_pools_[filled_++] = static_cast<size_t>(pool);
    if (in_pool < 2 && in_pool + used >= 2) to_sort_[sorted_++] = static_cast<size_t>(pool);
    in_pool += used;
  }
  // Each pool's place in values_ from how many values it takes.
  size_t at = 0;
  for (const size_t p : filled_pools()) {
    pool_begin_[p] = next_in_pool_[p] = at;
    at += pool_count_[p];
  }
  values_.resize(at);
  Seated* const values = values_.data();
  for (const int touched : card.touched) {
    const auto tag = static_cast<size_t>(touched);
    const int pool = plan_.pool_of_tag[tag];
    if (pool < 0) continue;
    const TagSlots& slots_of_tag = card.tags[tag];
    size_t next = next_in_pool_[static_cast<size_t>(pool)];
    value_at_[tag] = next;
    for (size_t j = 0; j < slots_of_tag.used; ++j) {
      Seated& value = values[next++];
      value = Seated{};
      value.order =
          (value_is_preferred(card, tag, j) ? 0 : uint64_t{1} << 63) | value_arrival(card, tag, j);
      value.text = slots_of_tag.values[j];
      value.tag = tag;
      value.j = j;
      value.pool = pool;
    }
    next_in_pool_[static_cast<size_t>(pool)] = next;
  }
  for (const KeptParts& kept : card.kept_parts) {
    if (plan_.pool_of_tag[kept.tag] < 0 || kept.j >= card.tags[kept.tag].used) continue;
    Seated& value = values[value_at_[kept.tag] + kept.j];
    if (value.has_parts) continue;
    value.has_parts = true;
    value.parts = card.parts.data() + kept.first;
    value.part_count = kept.count;
  }
  // A pool holds a few values, most pools one or none: each pool of several is sorted in place
  // by insertion, which costs them less than std::sort's set-up.
  for (size_t k = 0; k < sorted_; ++k) {
    const size_t p = to_sort_[k];
    Seated* const begin = values + pool_begin_[p];
    Seated* const end = begin + pool_count_[p];
    for (Seated* value = begin + 1; value < end; ++value) {
      for (Seated* k = value; k != begin && k->order < (k - 1)->order; --k)
        std::swap(*k, *(k - 1));
    }
  }
  sorted_ = 0;
}

void ImportWriter::seat_values() {
  rest_.clear();
  for (const size_t p : filled_pools()) {
    const size_t begin = pool_begin_[p];
    const size_t count = pool_count_[p];
    seated_[p] = std::min(count, plan_.seats[p]);
    for (size_t k = 0; k < seated_[p]; ++k)
      seat_values_[seat_base_[p] + k] = &values_[begin + k];
    for (size_t k = seated_[p]; k < count; ++k)
      rest_.push_back(begin + k);
  }
  // What found no seat in its own pool takes a free one along its overflow, if any.
  for (const size_t value : rest_) {
    int pool = plan_.overflow[static_cast<size_t>(values_[value].pool)];
    for (size_t steps = 0; pool >= 0 && steps < seated_.size(); ++steps) {
      const auto p = static_cast<size_t>(pool);
      if (seated_[p] < plan_.seats[p]) {
        // A pool the card leaves empty is cleared with the others.
        if (seated_[p] == 0 && pool_count_[p] == 0) filled_pools_[filled_++] = p;
        seat_values_[seat_base_[p] + seated_[p]++] = &values_[value];
        break;
      }
      pool = plan_.overflow[p];
    }
  }
}

// Every seat and count the card took, left empty for the next card.
void ImportWriter::clear_pools() {
  for (const size_t p : filled_pools()) {
    for (size_t k = 0; k < seated_[p]; ++k)
      seat_values_[seat_base_[p] + k] = nullptr;
    seated_[p] = 0;
    pool_count_[p] = 0;
  }
  filled_ = 0;
}

// Part p of a value, empty where the value has fewer or kept none.
std::string_view ImportWriter::part_of(const Seated& value, size_t p) {
  return p < value.part_count ? as_view(value.parts[p]) : std::string_view();
}

ImportWriter::Seated* ImportWriter::seat(int pool, size_t k) {
  if (pool < 0) return nullptr;
  const auto p = static_cast<size_t>(pool);
  return k < seated_[p] ? seat_values_[seat_base_[p] + k] : nullptr;
}

// Each cell that some pool fills after the delimiters before it: a run of columns this row
// leaves empty, whether the layout or the card leaves them so, is one run of delimiters.
void ImportWriter::write_cells(const CardValues& card, std::string& out) {
  RowBuffer row(out);  // here, so that its ends can stay in registers
  const char delimiter = format_.delimiter;
  size_t delimiters = 0;
  for (const FilledColumn& column : filled_columns_) {
    delimiters += column.delimiters_before;
    std::string_view text;
    if (column.as_is) {
      // Nearly every cell shows its seat's value, or one part of it, as it is: text followed by
      // readable bytes.
      Seated* value = seat_values_[column.slot];
      if (value == nullptr) continue;
      value->read = true;
      text =
          column.part == FilledColumn::kWhole ? as_view(value->text) : part_of(*value, column.part);
    } else {
      text = cell(plan_.columns[column.index], column.index, card);
    }
    if (text.empty()) continue;
    row.put(delimiter, delimiters);
    delimiters = 0;
    append_cell(row, text, column.as_is);
  }
  row.put(delimiter, delimiters + delimiters_after_);
}

std::string_view ImportWriter::cell(const LayoutColumn& column, size_t index,
                                    const CardValues& card) {
  const int pool = plan_.column_pool[index];
  if (column.field == Field::List) return list_text(column, pool);
  Seated* value = seat(pool, column.seat);
  Seated* stand_in = seat(plan_.column_fallback[index], 0);
  if (value == nullptr) {
    // The fallback's value stands in whole: a full name where the card has no name parts.
    if (stand_in == nullptr) return {};
    stand_in->read = true;
    return as_view(stand_in->text);
  }
  value->read = true;
  // The value shown stands for its fallback too: the full name is the name's parts.
  if (stand_in != nullptr) stand_in->read = true;
  return field_text(column, *value, card);
}

std::string_view ImportWriter::field_text(const LayoutColumn& column, const Seated& value,
                                          const CardValues& card) {
  const auto part = [&](size_t p) { return part_of(value, p); };
  text_.clear();
  switch (column.field) {
    case Field::Value:
      return as_view(value.text);
    case Field::Part:
      return part(column.parts.front());
    case Field::Fixed:
      return column.text;
    case Field::Parts:
      return joined_parts(column, value);
    case Field::StreetLine:
      return street_line(part(2), part(1), column.parts.front(), text_);
    case Field::Label:
      return label_text(value, card);
    case Field::Date:
      append_date(text_, as_view(value.text), column.date);
      return text_;
    case Field::NameAndValue:
      if (Seated* name = seat(plan_.full_name_pool, 0)) {
        name->read = true;
        return name_and_value(as_view(name->text), as_view(value.text));
      }
      return as_view(value.text);
    case Field::List:
      break;
  }
  return {};
}

// Ada (ada@example.org), put together in text_ with one resize: an e-mail's display name.
std::string_view ImportWriter::name_and_value(std::string_view name, std::string_view value) {
  text_.resize(name.size() + value.size() + 3);
  char* out = text_.data();
  if (!name.empty()) std::memcpy(out, name.data(), name.size());
  out += name.size();
  *out++ = ' ';
  *out++ = '(';
  if (!value.empty()) std::memcpy(out, value.data(), value.size());
  out[value.size()] = ')';
  return text_;
}

// The column's parts that are not empty, joined by its text: the one part as it is where only
// one is filled.
std::string_view ImportWriter::joined_parts(const LayoutColumn& column, const Seated& value) {
  std::string_view only;
  size_t filled = 0;
  for (const size_t p : column.parts) {
    const std::string_view text = part_of(value, p);
    if (text.empty()) continue;
    if (++filled == 1) {
      only = text;
      continue;
    }
    if (filled == 2) text_.assign(only);
    text_.append(column.text).append(text);
  }
  return filled > 1 ? std::string_view(text_) : only;
}

std::string_view ImportWriter::list_text(const LayoutColumn& column, int pool) {
  text_.clear();
  // Every value of the pool: a list takes all of them, whatever its seats.
  const auto p = static_cast<size_t>(pool);
  for (size_t v = pool_begin_[p]; v < pool_begin_[p] + pool_count_[p]; ++v) {
    Seated& value = values_[v];
    const size_t parts = value.part_count;
    for (size_t k = 0; k < std::max<size_t>(parts, 1); ++k) {
      const std::string_view item = parts > 0 ? part_of(value, k) : as_view(value.text);
      if (item.empty()) continue;
      if (!text_.empty()) text_.append(column.text);
      text_.append(item);
    }
    value.read = true;
  }
  if (column.extra.empty()) return text_;
  if (!text_.empty()) text_.append(column.text);
  text_.append(column.extra);
  return text_;
}

std::string_view ImportWriter::label_text(const Seated& value, const CardValues& card) {
  std::string_view label = value_label(card, value.tag, value.j);
  if (label.empty()) label = plan_.label_of_tag[value.tag];
  if (!plan_.target->preferred_mark || !value_is_preferred(card, value.tag, value.j)) return label;
  text_.clear();
  text_.append(label.empty() ? "*" : "* ");
  text_.append(label);
  return text_;
}

// Of the values the pools take, those no cell showed.
void ImportWriter::count_unplaced(std::vector<int64_t>& unplaced) const {
  for (const Seated& value : values_) {
    if (value.read) continue;
    if (const int property = counted_property_[value.tag]; property >= 0)
      ++unplaced[static_cast<size_t>(property)];
  }
}

}  // namespace cardcsv
