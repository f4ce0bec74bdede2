/*
 * Keeps each key's index in a hash table with linear probing, beside the ordered list of keys.
 * Lookups and insertions start from the same head hash and step to the next slot until they meet
 * the key or an empty slot. KeyFinder's slow path also records what it found, so that its inline
 * find can guess the next key without hashing.
 */
#include "convert/tag_index.h"

namespace cardcsv {

namespace {

// The key must already be in table.keys and a slot must be free, or the probe would never end.
void insert_into_slots(TagTable& table, int index) {
  const std::string& key = table.keys[static_cast<size_t>(index)];
  const KeyHead head = key_head<false>(key);
  // Slot counts start at 64 and double, so size - 1 works as a bit mask.
  const size_t mask = table.slots.size() - 1;
  size_t at = head_hash(head, key.size()) & mask;
  while (table.slots[at].index >= 0)
    at = (at + 1) & mask;
  table.slots[at] = TagTable::Slot{head, static_cast<uint32_t>(key.size()), index};
}

// At most half the slots are in use, so that probe runs stay short.
void grow_slots(TagTable& table) {
  // A key's slot depends on the mask, so all keys are inserted afresh; their indices stay the
  // same.
  table.slots.assign(table.slots.empty() ? 64 : table.slots.size() * 2, TagTable::Slot{});
  for (size_t i = 0; i < table.keys.size(); ++i)
    insert_into_slots(table, static_cast<int>(i));
}

}  // namespace

int find_tag(const TagTable& table, std::string_view key) {
  const KeyHead head = key_head<false>(key);
  return tag_index::probe(
      table, head, key.size(), head_hash(head, key.size()),
      [&table, key](int index) { return table.keys[static_cast<size_t>(index)] == key; });
}

int find_line_key(const TagTable& table, std::string_view raw_key) {
  const KeyHead head = key_head<true>(raw_key);
  return tag_index::probe(
      table, head, raw_key.size(), head_hash(head, raw_key.size()), [&table, raw_key](int index) {
        return folded_key_equals(table.keys[static_cast<size_t>(index)], raw_key);
      });
}

[[gnu::noinline]] int KeyFinder::find_and_remember(const TagTable& table, const PaddedKey& key,
                                                   std::string_view raw_key) {
  const KeyHead head = key.head<true>();
  const int index = tag_index::probe(
      table, head, raw_key.size(), head_hash(head, raw_key.size()), [&table, raw_key](int found) {
        return folded_key_equals(
            std::string_view(table.keys[static_cast<size_t>(found)]).substr(16),
            raw_key.substr(16));
      });
  if (index >= 0) {
    // Done before the index enters following, since find reads spelling at a guess without a
    // bounds check.
    if (spelling.size() <= static_cast<size_t>(index)) spelling.resize(table.keys.size());
    Spelling& seen = spelling[static_cast<size_t>(index)];
    seen.head = key.head<false>();
    seen.size = raw_key.size();
    seen.tail.assign(raw_key.size() > 16 ? raw_key.substr(16) : std::string_view());
  }
  // With previous 3, entry 6 moves to 7 and the new index goes into 6. An unknown key is stored as
  // -1, which find skips.
  if (previous >= 0) {
    const size_t at = 2 * static_cast<size_t>(previous);
    if (following.size() <= at) following.resize(2 * table.keys.size(), -1);
    following[at + 1] = following[at];
    following[at] = index;
  }
  previous = index;
  return index;
}

[[gnu::noinline]] bool add_tag(TagTable& table, std::string_view key) {
  if (highest_index(table) + 1 > table.max_tag_index) return false;
  table.keys.emplace_back(key);
  // The 33rd key makes 66 > 64, so the slots grow to 128; growing inserts the new key too.
  if (table.keys.size() * 2 > table.slots.size()) {
    grow_slots(table);
  } else {
    insert_into_slots(table, highest_index(table));
  }
  return true;
}

}  // namespace cardcsv
