#include "convert/import_layout.h"

#include <algorithm>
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

std::string numbered(std::string_view header, size_t number) {
  std::string text(header);
  const size_t at = text.find('#');
  if (at != std::string::npos) text.replace(at, 1, to_decimal(static_cast<int64_t>(number)));
  return text;
}

void add_columns(const ImportTarget& target, ImportPlan& plan) {
  const auto add = [&](ColumnSpec column, std::string header) {
    plan.headers.push_back(std::move(header));
    plan.column_pool.push_back(column.pool.empty() ? -1 : pool_index(target, column.pool));
    plan.column_fallback.push_back(column.fallback.empty() ? -1
                                                           : pool_index(target, column.fallback));
    plan.columns.push_back(column);
  };
  for (const ColumnSpec& column : target.columns)
    add(column, std::string(column.header));
  for (const ColumnGroup& group : target.groups) {
    const int pool = pool_index(target, group.pool);
    for (size_t seat = 0; pool >= 0 && seat < plan.seats[static_cast<size_t>(pool)]; ++seat) {
      for (ColumnSpec column : group.columns) {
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

ImportWriter::ImportWriter(const ImportPlan& plan, const TableFormat& format)
    : plan_(plan), format_(format) {
  for (const char c : {'"', '\r', '\n', '\t', format.delimiter})
    quoted_bytes_[static_cast<unsigned char>(c)] = true;
}

// A cell bare unless it holds the delimiter, a double quote, a tab, a CR or an LF (as
// append_import_cell has it, by a table made once); a target that wants them has its line feeds
// written as CR LF.
void ImportWriter::append_cell(std::string& out, std::string_view text) {
  if (text.empty()) return;
  bool plain = format_.formulas == FormulaEscape::None;
  for (size_t k = 0; plain && k < text.size(); ++k)
    plain = !quoted_bytes_[static_cast<unsigned char>(text[k])];
  if (plain) {
    out.append(text);
    return;
  }
  if (plan_.target->crlf_in_cells && text.find('\n') != std::string_view::npos) {
    scratch_.clear();
    for (size_t k = 0; k < text.size(); ++k) {
      if (text[k] == '\n' && (k == 0 || text[k - 1] != '\r')) scratch_ += '\r';
      scratch_ += text[k];
    }
    text = scratch_;
  }
  append_import_cell(out, text, format_.delimiter, format_.formulas);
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
  seat_values(card);
  for (size_t i = 0; i < plan_.columns.size(); ++i) {
    if (i > 0) out += format_.delimiter;
    if (plan_.column_pool[i] < 0) continue;  // a column this layout leaves empty
    append_cell(out, cell(plan_.columns[i], i, card));
  }
  count_unplaced(card, unplaced);
}

void ImportWriter::seat_values(const CardValues& card) {
  // The rooms are kept from card to card, so that a row allocates nothing once they have grown.
  const size_t pools = plan_.seats.size();
  seated_.resize(pools);
  own_.resize(pools);
  for (size_t p = 0; p < pools; ++p) {
    seated_[p].clear();
    own_[p].clear();
  }
  if (read_base_.size() < card.tags.size()) read_base_.resize(card.tags.size());
  read_.clear();
  for (const int touched : card.touched) {
    const auto tag = static_cast<size_t>(touched);
    read_base_[tag] = read_.size();
    read_.resize(read_.size() + card.tags[tag].used, 0);
    const int pool = plan_.pool_of_tag[tag];
    if (pool < 0) continue;
    for (size_t j = 0; j < card.tags[tag].used; ++j)
      own_[static_cast<size_t>(pool)].push_back(Seated{tag, j});
  }
  // The preferred first, then in the order the card gave them.
  const auto before = [&card](const Seated& a, const Seated& b) {
    const bool pa = value_is_preferred(card, a.tag, a.j);
    const bool pb = value_is_preferred(card, b.tag, b.j);
    if (pa != pb) return pa;
    return value_arrival(card, a.tag, a.j) < value_arrival(card, b.tag, b.j);
  };
  rest_.clear();
  for (size_t p = 0; p < pools; ++p) {
    std::vector<Seated>& values = own_[p];
    if (values.size() > 1) std::sort(values.begin(), values.end(), before);
    for (const Seated& value : values) {
      if (seated_[p].size() < plan_.seats[p]) {
        seated_[p].push_back(value);
      } else {
        rest_.push_back(std::pair{value, static_cast<int>(p)});
      }
    }
  }
  // What found no seat in its own pool takes a free one along its overflow, if any.
  for (const auto& [value, own_pool] : rest_) {
    int pool = plan_.overflow[static_cast<size_t>(own_pool)];
    for (size_t steps = 0; pool >= 0 && steps < plan_.seats.size(); ++steps) {
      const auto p = static_cast<size_t>(pool);
      if (seated_[p].size() < plan_.seats[p]) {
        seated_[p].push_back(value);
        break;
      }
      pool = plan_.overflow[p];
    }
  }
}

const ImportWriter::Seated* ImportWriter::seat(int pool, size_t k) const {
  if (pool < 0) return nullptr;
  const std::vector<Seated>& values = seated_[static_cast<size_t>(pool)];
  return k < values.size() ? &values[k] : nullptr;
}

std::string_view ImportWriter::cell(const ColumnSpec& column, size_t index,
                                    const CardValues& card) {
  const int pool = plan_.column_pool[index];
  if (pool < 0) return {};
  if (column.field == Field::List) return list_text(column, pool, card);
  const Seated* value = seat(pool, column.seat);
  const Seated* stand_in = seat(plan_.column_fallback[index], 0);
  if (value == nullptr) {
    // The fallback's value stands in whole: a full name where the card has no name parts.
    if (stand_in == nullptr) return {};
    mark_read(*stand_in, card);
    return slot_value(card, stand_in->tag, stand_in->j);
  }
  mark_read(*value, card);
  // The value shown stands for its fallback too: the full name is the name's parts.
  if (stand_in != nullptr) mark_read(*stand_in, card);
  return field_text(column, *value, card);
}

std::string_view ImportWriter::field_text(const ColumnSpec& column, const Seated& value,
                                          const CardValues& card) {
  const std::string_view whole = slot_value(card, value.tag, value.j);
  // Looked up once: a cell may take several parts of its value.
  const KeptParts* kept = kept_parts_of(card, value.tag, value.j);
  const auto part = [&](size_t p) {
    return kept != nullptr && p < kept->count ? kept_part(card, *kept, p) : std::string_view();
  };
  text_.clear();
  switch (column.field) {
    case Field::Value:
      return whole;
    case Field::Part:
      return part(column.parts.front());
    case Field::Fixed:
      return column.text;
    case Field::Parts:
      for (const size_t p : column.parts) {
        if (part(p).empty()) continue;
        if (!text_.empty()) text_.append(column.text);
        text_.append(part(p));
      }
      break;
    case Field::StreetLine:
      append_street_line(text_, part(2), part(1), column.parts.front());
      break;
    case Field::Label:
      label_text(value, card);
      break;
    case Field::Date:
      append_date(text_, whole, column.date);
      break;
    case Field::NameAndValue:
      if (const Seated* name = seat(plan_.full_name_pool, 0)) {
        text_.append(slot_value(card, name->tag, name->j)).append(" (");
        text_.append(whole).append(")");
        mark_read(*name, card);
      } else {
        return whole;
      }
      break;
    case Field::List:
      break;
  }
  return text_;
}

std::string_view ImportWriter::list_text(const ColumnSpec& column, int pool,
                                         const CardValues& card) {
  text_.clear();
  // Every value of the pool: a list takes all of them, whatever its seats.
  for (const Seated& value : own_[static_cast<size_t>(pool)]) {
    const KeptParts* kept = kept_parts_of(card, value.tag, value.j);
    const size_t parts = kept != nullptr ? kept->count : 0;
    for (size_t p = 0; p < std::max<size_t>(parts, 1); ++p) {
      const std::string_view item =
          parts > 0 ? kept_part(card, *kept, p) : slot_value(card, value.tag, value.j);
      if (item.empty()) continue;
      if (!text_.empty()) text_.append(column.text);
      text_.append(item);
    }
    mark_read(value, card);
  }
  if (column.extra.empty()) return text_;
  if (!text_.empty()) text_.append(column.text);
  text_.append(column.extra);
  return text_;
}

void ImportWriter::label_text(const Seated& value, const CardValues& card) {
  std::string_view label = value_label(card, value.tag, value.j);
  if (label.empty()) label = plan_.label_of_tag[value.tag];
  if (plan_.target->preferred_mark && value_is_preferred(card, value.tag, value.j)) {
    text_.append(label.empty() ? "*" : "* ");
  }
  text_.append(label);
}

void ImportWriter::mark_read(const Seated& value, const CardValues&) {
  read_[read_base_[value.tag] + value.j] = 1;
}

void ImportWriter::count_unplaced(const CardValues& card, std::vector<int64_t>& unplaced) {
  if (unplaced.size() < plan_.properties.size()) unplaced.resize(plan_.properties.size());
  for (const int touched : card.touched) {
    const auto tag = static_cast<size_t>(touched);
    if (!plan_.reported[tag]) continue;
    for (size_t j = 0; j < card.tags[tag].used; ++j) {
      if (read_[read_base_[tag] + j] == 0) ++unplaced[plan_.property_of_tag[tag]];
    }
  }
}

}  // namespace cardcsv
