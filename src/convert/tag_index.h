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
  // An open-addressing index beside the ordered keys, at most half full: each slot holds a key's
  // head, size and index (-1: empty), so that a probe reads one slot and compares two words.
  struct Slot {
    KeyHead head;
    uint32_t size = 0;
    int index = -1;
  };
  std::vector<Slot> slots;
};

// The highest used index k, -1 while the table is empty.
inline int highest_index(const TagTable& table) {
  return static_cast<int>(table.keys.size()) - 1;
}

// The index of key, or -1.
int find_tag(const TagTable& table, std::string_view key);

// The index of to_upper(raw_key), or -1, without building the upper-cased key: the card pass
// looks up the text before a line's ":" as it was read. For the tests: the passes look up
// through a KeyFinder, which reads the key with one wide load.
int find_line_key(const TagTable& table, std::string_view raw_key);

// Adds a key that find_tag does not know. False, with the table unchanged, when it is full.
bool add_tag(TagTable& table, std::string_view key);

namespace tag_index {

// The slot of the key with this head, size and hash: the index, or -1. Rest tells whether a key
// longer than its head is the one at an index.
template <typename Rest>
CARDCSV_HOT_INLINE int probe(const TagTable& table, KeyHead head, size_t size, uint32_t hash,
                             Rest rest_equals) {
  if (table.slots.empty()) return -1;
  const size_t mask = table.slots.size() - 1;
  for (size_t at = hash & mask;; at = (at + 1) & mask) {
    const TagTable::Slot& slot = table.slots[at];
    if (slot.index < 0) return -1;
    if (slot.head == head && slot.size == size && (size <= 16 || rest_equals(slot.index)))
      return slot.index;
  }
}

}  // namespace tag_index

// find_line_key for the keys of lines, which are followed by at least 16 readable bytes (a line
// lies in a block with padding after it), with no allocation and no byte-by-byte work but for a
// key with bytes from 0x80 up. Cards of one file tend to list their properties in the same order
// and spelling, so the key's head, read with one wide load, is first compared as it stands with
// the spellings of the keys that followed the previous one before; only a miss is upper-cased in
// the register, hashed and looked up in the table's slots.
struct KeyFinder {
  CARDCSV_HOT_INLINE int find(const TagTable& table, std::string_view raw_key) {
    const PaddedKey key(raw_key.data(), raw_key.size());
    const size_t at = 2 * static_cast<size_t>(previous);
    if (previous >= 0 && at < following.size()) {
      for (const int guess : {following[at], following[at + 1]}) {
        if (guess < 0) continue;
        const Spelling& seen = spelling[static_cast<size_t>(guess)];
        if (seen.size == raw_key.size() && key.head_equals(seen.head) &&
            (raw_key.size() <= 16 || seen.tail == raw_key.substr(16))) {
          previous = guess;
          return guess;
        }
      }
    }
    return find_and_remember(table, key, raw_key);
  }
  // The lookup of a key not foreseen, whose spelling is noted for the next time.
  int find_and_remember(const TagTable& table, const PaddedKey& key, std::string_view raw_key);

  // A key as the file last wrote it: its head as read, its size and the bytes past its head.
  struct Spelling {
    KeyHead head;
    size_t size = 0;
    std::string tail;
  };

  int previous = -1;
  // following[2 * i] and [2 * i + 1]: the last two different indices that came after index i,
  // so that a property some cards have and others lack is still foreseen.
  std::vector<int> following;
  std::vector<Spelling> spelling;  // spelling[i]: key i as the file last wrote it
};

}  // namespace cardcsv
