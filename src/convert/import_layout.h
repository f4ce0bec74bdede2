// The import layouts: a table that an importer takes as it is (Google Contacts, Outlook,
// Thunderbird). Each target is one data table (import_targets.cc) that this one planner reads:
// the header it writes, which of a card's values take which seat, and how each cell shows its
// seat's value. Every value that takes no seat is counted, so that the run can say so.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "convert/card_values.h"
#include "convert/column_rule.h"
#include "convert/import_dates.h"
#include "convert/table_layout.h"
#include "convert/tag_index.h"

namespace cardcsv {

// A target's word for a value's kind: the first whose types the value's key all has.
struct LabelWord {
  std::vector<std::string_view> types;  // empty: every value
  std::string_view word;
};

// The values of a card that a target seats together: those of the keys its rule matches (the
// first rule of the target that matches a key takes it), the preferred first, then in the order
// of the card's lines.
struct PoolRule {
  std::string_view name;                     // what the columns call it
  std::vector<std::string_view> properties;  // property names, upper case
  std::vector<std::string_view> types;       // types the key must all have
  // Seats the target has for them; kCountedSeats: as many as the fullest card needs.
  size_t seats = 1;
  std::string_view overflow;  // the pool that takes what finds no seat here; empty: no place
  std::vector<LabelWord> labels;
  // The importer takes only links here: a value written to a file (--photos) has no seat.
  bool links_only = false;
};

inline constexpr size_t kCountedSeats = static_cast<size_t>(-1);

// What a cell shows of the value in its seat.
enum class Field {
  Value,         // the value whole
  Part,          // one component
  Parts,         // several components, the empty ones left out, joined by `text`
  StreetLine,    // line `part` of the street and extended address (the last takes the rest)
  Label,         // the label text of the value's group, else the target's word for its kind
  Date,          // the value as a date, in `date` form
  List,          // the items of every value of the pool, joined by `text`, then `extra`
  Fixed,         // `text`, where the seat has a value
  NameAndValue,  // the card's full name and the value in brackets: Ada (ada@example.org)
};

struct LayoutColumn {
  std::string_view header;  // in a numbered group, "#" stands for the seat's number
  std::string_view pool;    // empty: the cell stays empty
  size_t seat = 0;          // in a numbered group, the group's seat
  Field field = Field::Value;
  std::vector<size_t> parts;  // Part, Parts, StreetLine
  std::string_view text;      // Parts, List: the separator; Fixed: the text
  std::string_view extra;     // List: a last item always there
  DateForm date = DateForm::Iso;
  std::string_view fallback;  // a pool whose first value stands in where the seat is empty
};

// A group column's header for a seat, numbered from 1: "E-mail # - Value" for seat 2 is
// "E-mail 2 - Value".
std::string numbered(std::string_view header, size_t number);

// A group of columns shown once per seat of its pool, numbered from 1 (Google's E-mail 1,
// E-mail 2, ...).
struct ColumnGroup {
  std::string_view pool;
  std::vector<LayoutColumn> columns;
};

struct ImportTarget {
  std::string_view name;  // as --format names it
  std::vector<PoolRule> pools;
  std::vector<LayoutColumn> columns;  // in header order
  std::vector<ColumnGroup> groups;    // after the columns, each group as often as its seats
  bool quote_header = false;          // every header cell quoted
  bool bom = false;                   // the UTF-8 byte-order mark first
  bool crlf_in_cells = false;         // line feeds inside cells written as CR LF
  bool preferred_mark = false;        // a preferred value's label starts with "* "
  std::string_view full_name_pool;    // for NameAndValue
};

// The targets, by name; null for another name.
const ImportTarget* find_import_target(std::string_view name);
// Every target's name, in the order the help lists them.
std::vector<std::string_view> import_target_names();

// The pool of target that takes a key's values (the index of its rule), -1 for none.
int pool_of_key(const ImportTarget& target, std::string_view key);

// Whether some pool of target has as many seats as the fullest card needs, which only a count of
// the cards tells.
bool has_counted_seats(const ImportTarget& target);

// The plan of one table in a target's layout: each key's pool, each pool's seats, and the columns
// with the specs that fill them.
struct ImportPlan {
  const ImportTarget* target = nullptr;
  std::vector<int> pool_of_tag;  // per tag index; -1: no place (or hidden)
  std::vector<bool> reported;    // per tag index: a value that finds no seat is counted
  std::vector<size_t> seats;     // per pool
  std::vector<int> overflow;     // per pool: the pool that takes the rest, -1: none
  int full_name_pool = -1;
  std::vector<LayoutColumn> columns;           // one per header column
  std::vector<std::string> headers;            // per column, numbered
  std::vector<std::string_view> label_of_tag;  // per tag index: the target's word for its kind
  std::vector<int> column_pool;                // per column: its pool, -1: none
  std::vector<int> column_fallback;            // per column: its fallback pool, -1: none
  std::vector<std::string> properties;         // the property names values are counted by
  std::vector<size_t> property_of_tag;         // per tag index, into properties
};

// Plans the table of target over the keys of table. captions tell the hidden keys (no caption),
// whose values are not counted; counts give the seats of each counted pool (KeyCounts with
// pool_of set to this target's pool_of_key).
std::shared_ptr<const ImportPlan> plan_import(const ImportTarget& target, const TagTable& table,
                                              const HeaderNames& captions, const KeyCounts& counts);

// The layout that writes such a plan.
TableLayout plan_import_table(std::shared_ptr<const ImportPlan> plan, const TableFormat& format,
                              size_t tag_count);

// The order of the lines that report values without a seat: a property that some column takes
// by the first such column, then the others by name. Each entry indexes plan.properties.
std::vector<size_t> report_order(const ImportPlan& plan);

// Writes the rows of a plan: seats each card's values, writes the cells, and counts what found
// no seat into unplaced (per plan.properties).
class ImportWriter {
 public:
  ImportWriter(const ImportPlan& plan, const TableFormat& format);

  std::string header() const;
  void append_row(const CardValues& card, std::string& out, std::vector<int64_t>& unplaced);

 private:
  // One of the card's values that some pool takes.
  struct Seated {
    uint64_t order = 0;  // the preferred first, then by arrival
    ValueSpan text;
    const ValueSpan* parts = nullptr;  // its parts, where the card kept them
    size_t part_count = 0;
    size_t tag = 0;
    size_t j = 0;
    int pool = -1;
    bool has_parts = false;
    bool read = false;  // some cell showed it
  };
  class RowBuffer;

  void gather_values(const CardValues& card, std::vector<int64_t>& unplaced);
  void seat_values();
  void clear_pools();
  std::span<const size_t> filled_pools() const { return {filled_pools_.data(), filled_}; }
  Seated* seat(int pool, size_t k);
  static std::string_view part_of(const Seated& value, size_t p);
  void write_cells(const CardValues& card, std::string& out);
  // The text of a cell: a view of the card's values where it shows one as it is, else text_.
  std::string_view cell(const LayoutColumn& column, size_t index, const CardValues& card);
  std::string_view field_text(const LayoutColumn& column, const Seated& value,
                              const CardValues& card);
  std::string_view joined_parts(const LayoutColumn& column, const Seated& value);
  std::string_view name_and_value(std::string_view name, std::string_view value);
  std::string_view list_text(const LayoutColumn& column, int pool);
  std::string_view label_text(const Seated& value, const CardValues& card);
  void count_unplaced(std::vector<int64_t>& unplaced) const;

  void append_cell(RowBuffer& row, std::string_view text, bool padded);
  void append_quoted_cell(RowBuffer& row, std::string_view text);
  void append_escaped_cell(RowBuffer& row, std::string_view text);
  std::string_view with_crlf(std::string_view text);

  const ImportPlan& plan_;
  TableFormat format_;
  // This card's values in its pools, pool by pool, each pool's in the order its seats take them;
  // pool p's are pool_count_[p] values from values_[pool_begin_[p]]. The rooms are kept from card
  // to card, so that a row allocates nothing once they have grown; between cards every count,
  // seat and list is empty.
  std::vector<Seated> values_;
  std::vector<size_t> pool_begin_;
  std::vector<size_t> pool_count_;
  // The first filled_ are the pools this card fills, in the order it fills them: each once.
  std::vector<size_t> filled_pools_;
  size_t filled_ = 0;
  std::vector<size_t> next_in_pool_;  // per pool, while gathering: where its next value goes
  std::vector<size_t> to_sort_;       // the first sorted_, while gathering: pools of several
  size_t sorted_ = 0;
  // Per pool, its seats at seat_base_[p] + k: the value in seat k, null while it is empty.
  std::vector<size_t> seat_base_;
  std::vector<Seated*> seat_values_;
  std::vector<size_t> seated_;    // per pool, the seats taken
  std::vector<size_t> rest_;      // values without a seat in their own pool
  std::vector<size_t> value_at_;  // per tag, while gathering: where its values start in values_
  // The columns some pool fills, each with the delimiters before it, and those after the last.
  struct FilledColumn {
    static constexpr size_t kWhole = static_cast<size_t>(-1);
    size_t index = 0;
    size_t delimiters_before = 0;
    // A cell that shows its seat's value whole, or part `part` of it, and has no fallback.
    bool as_is = false;
    int pool = -1;
    size_t slot = 0;  // its seat's, in seat_values_
    size_t part = kWhole;
  };
  std::vector<FilledColumn> filled_columns_;
  // Per tag, the property its values are counted by where they find no place; -1: not counted.
  std::vector<int> counted_property_;
  size_t delimiters_after_ = 0;
  std::string text_;  // a cell's text
  std::string scratch_;
};

}  // namespace cardcsv
