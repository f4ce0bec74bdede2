// The columns a user chose: --columns and --column name keys in the order wanted, --exclude drops
// keys by shell-style patterns. Keys left out get no column, and their values are not read.
#pragma once

#include <string>
#include <vector>

#include "convert/column_rule.h"
#include "convert/tag_table.h"

namespace cardcsv {

struct ColumnChoice {
  std::vector<std::string> columns;   // keys, in the order wanted; empty: every key
  std::vector<std::string> excludes;  // patterns with * ? and [...]

  bool empty() const { return columns.empty() && excludes.empty(); }
};

// Splits "A,B,C" at its commas; empty items are dropped.
std::vector<std::string> split_list(const std::string& list);

// Whether key matches a pattern, in any case: X-* matches x-aim.
bool matches_pattern(const std::string& pattern, const std::string& key);

// The tag indices that make the table's columns, in order: the chosen keys (in any case), or
// every key not excluded; only keys with a caption. Throws FatalError with the usage status for a
// chosen key the input does not have.
std::vector<size_t> choose_columns(const TagTable& table, const HeaderNames& captions,
                                   const ColumnChoice& choice);

// Whether the key at index is kept by the choice (a key without a caption is kept unless
// excluded: the markers stay in the table).
bool is_kept(const TagTable& table, size_t index, const ColumnChoice& choice);

}  // namespace cardcsv
