// The tag table: the distinct keys of a file in the order of their first occurrence, each with
// its index, and the ways both passes look a key up in it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "convert/capacities.h"
#include "convert/key_hash.h"

namespace cardcsv {

struct TagTable {
  int max_tag_index = MAX_TAG_INDEX;
  std::vector<std::string> keys;  // index = order of first occurrence
  // An open-addressing index beside the ordered keys: each bucket holds a key's index or -1, and
  // hashes[i] is the hash of keys[i], so most probes are rejected without touching a key.
  std::vector<int> buckets;
  std::vector<uint32_t> hashes;
};

// The highest used index k, -1 while the table is empty.
inline int highest_index(const TagTable& table) {
  return static_cast<int>(table.keys.size()) - 1;
}

// The index of key, or -1.
int find_tag(const TagTable& table, std::string_view key);

// The index of to_upper(raw_key), or -1, without building the upper-cased key: the card pass
// looks up the text before a line's ":" as it was read. For the tests: the passes look up
// through a KeyFinder, which comes here on a miss.
int find_line_key(const TagTable& table, std::string_view raw_key);

// Adds a key that find_tag does not know. False, with the table unchanged, when it is full.
bool add_tag(TagTable& table, std::string_view key);

// find_line_key for a stream of lines. Cards of one file tend to list their properties in the
// same order and spelling, so it first tries the keys that followed the previous one before,
// compared byte for byte with the spelling they had then; only a miss is upper-cased and hashed.
struct KeyFinder {
  int find(const TagTable& table, std::string_view raw_key);
  int find_and_remember(const TagTable& table, std::string_view raw_key);

  int previous = -1;
  // following[2 * i] and [2 * i + 1]: the last two different indices that came after index i,
  // so that a property some cards have and others lack is still foreseen.
  std::vector<int> following;
  std::vector<std::string> spelling;  // spelling[i]: key i as the file last wrote it
};

// Inline, as every property line of both passes comes here; a miss goes the long way.
inline int KeyFinder::find(const TagTable& table, std::string_view raw_key) {
  const size_t at = 2 * static_cast<size_t>(previous);
  if (previous >= 0 && at < following.size()) {
    for (const int guess : {following[at], following[at + 1]}) {
      if (guess >= 0 && exact_key_equals(spelling[static_cast<size_t>(guess)], raw_key)) {
        previous = guess;
        return guess;
      }
    }
  }
  return find_and_remember(table, raw_key);
}

}  // namespace cardcsv
