/*
 * Prints the columns a conversion would have as a small CSV table, without converting. For
 * ordinary formats each chosen key is a line; for an importer's layout the plan is read backwards,
 * from each column to its pools and from the pools to the keys that feed them.
 */
#include "app/column_listing.h"

#include <algorithm>

#include "convert/csv_field.h"
#include "text/text.h"

namespace cardcsv {

void list_columns(const TagTable& table, const HeaderNames& captions,
                  const std::vector<size_t>& columns, const KeyCounts& counts, Console& console) {
  print_message(console, "KEY,CAPTION,CARDS");
  for (const size_t tag : columns) {
    std::string line;
    append_caption_field(line, table.keys[tag]);
    line += ',';
    append_caption_field(line, captions[tag]);
    // counts may cover fewer keys than the table has; those beyond its end print 0.
    line += ',' + to_decimal(tag < counts.cards.size() ? counts.cards[tag] : 0);
    print_message(console, line);
  }
}

namespace {

// The keys of table, joined by spaces, whose values go to one of pools.
std::string keys_of_pools(const ImportPlan& plan, const TagTable& table,
                          const std::vector<int>& pools) {
  std::string keys;
  for (size_t tag = 0; tag < table.keys.size(); ++tag) {
    const int pool = plan.pool_of_tag[tag];
    // A negative pool means that the key feeds none.
    if (pool < 0 || std::find(pools.begin(), pools.end(), pool) == pools.end()) continue;
    if (!keys.empty()) keys += ' ';
    keys += table.keys[tag];
  }
  return keys;
}

void print_pair(Console& console, std::string_view first, std::string_view second) {
  std::string line;
  append_caption_field(line, first);
  line += ',';
  append_caption_field(line, second);
  print_message(console, line);
}

}  // namespace

void list_import_columns(const ImportPlan& plan, const TagTable& table, Console& console) {
  print_message(console, "COLUMN,KEYS");
  // Marks the pools that some column draws on, for the search for leftover keys below.
  std::vector<bool> used_pool(plan.seats.size(), false);
  for (size_t i = 0; i < plan.columns.size(); ++i) {
    std::vector<int> pools;
    // A column can have a main pool and a fallback; either is negative when absent.
    for (const int pool : {plan.column_pool[i], plan.column_fallback[i]}) {
      if (pool < 0) continue;
      pools.push_back(pool);
      used_pool[static_cast<size_t>(pool)] = true;
    }
    print_pair(console, plan.headers[i], keys_of_pools(plan, table, pools));
  }
  std::string none;
  for (size_t tag = 0; tag < table.keys.size(); ++tag) {
    const int pool = plan.pool_of_tag[tag];
    // A pool alone is not enough: a key in pool 3 still counts as left over when no column uses
    // pool 3. Keys the plan does not report are passed over.
    if (!plan.reported[tag] || (pool >= 0 && used_pool[static_cast<size_t>(pool)])) continue;
    if (!none.empty()) none += ' ';
    none += table.keys[tag];
  }
  // Printed even when no key is left over, so the last line is there in each listing.
  print_pair(console, "(no column)", none);
}

}  // namespace cardcsv
