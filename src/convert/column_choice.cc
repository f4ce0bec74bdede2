/*
 * Turns the user's chosen and excluded keys into the tag indices that become columns. Both sides
 * are compared in upper case, choices by equality and exclusions by fnmatch, and an exclusion
 * beats a choice. An empty list of choices stands for every key, so it is handled apart from a
 * list that matches nothing.
 */
#include "convert/column_choice.h"

#include <fnmatch.h>

#include <algorithm>

#include "convert/fatal_error.h"
#include "text/text.h"

namespace cardcsv {

namespace {

bool is_chosen(const std::string& key, const ColumnChoice& choice) {
  return std::any_of(choice.columns.begin(), choice.columns.end(),
                     [&key](const std::string& column) { return to_upper(column) == key; });
}

bool is_excluded(const std::string& key, const ColumnChoice& choice) {
  return std::any_of(choice.excludes.begin(), choice.excludes.end(),
                     [&key](const std::string& pattern) { return matches_pattern(pattern, key); });
}

}  // namespace

std::vector<std::string> split_list(const std::string& list) {
  std::vector<std::string> items;
  size_t from = 0;
  while (from <= list.size()) {
    // Without a further comma, find gives npos and min turns that into the list's end. The last
    // item is then cut there, and from becomes size + 1, which ends the loop.
    const size_t comma = std::min(list.find(',', from), list.size());
    if (comma > from) items.push_back(list.substr(from, comma - from));
    from = comma + 1;
  }
  return items;
}

bool matches_pattern(const std::string& pattern, const std::string& key) {
  // Keys are upper-cased already; so is the pattern, rather than relying on FNM_CASEFOLD.
  return ::fnmatch(to_upper(pattern).c_str(), key.c_str(), 0) == 0;
}

// Captions play no part here, unlike in choose_columns, so a key that shows in no column can still
// be kept.
bool is_kept(const TagTable& table, size_t index, const ColumnChoice& choice) {
  const std::string& key = table.keys[index];
  if (is_excluded(key, choice)) return false;
  return choice.columns.empty() || is_chosen(key, choice);
}

std::vector<size_t> choose_columns(const TagTable& table, const HeaderNames& captions,
                                   const ColumnChoice& choice) {
  std::vector<size_t> chosen;
  if (choice.columns.empty()) {
    for (size_t i = 0; i < table.keys.size(); ++i) {
      if (!captions[i].empty() && !is_excluded(table.keys[i], choice)) chosen.push_back(i);
    }
    return chosen;
  }
  for (const std::string& column : choice.columns) {
    const int index = find_tag(table, to_upper(column));
    // This test precedes the exclusions, so an unknown key is an error even if a pattern would
    // have dropped it.
    if (index < 0 || captions[static_cast<size_t>(index)].empty()) {
      throw FatalError(FailureKind::Usage, "Unknown column: [" + column + "]");
    }
    const auto tag = static_cast<size_t>(index);
    // Repeats are found by tag index, so "N" and "n" give one column, at the place of the first.
    if (!is_excluded(table.keys[tag], choice) &&
        std::find(chosen.begin(), chosen.end(), tag) == chosen.end()) {
      chosen.push_back(tag);
    }
  }
  return chosen;
}

}  // namespace cardcsv
