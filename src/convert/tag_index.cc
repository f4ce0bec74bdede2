#include "convert/tag_index.h"

namespace cardcsv {

namespace {

template <bool Fold>
int lookup(const TagTable& table, std::string_view key) {
  if (table.buckets.empty()) return -1;
  const uint32_t hash = Fold ? hash_folded_key(key) : hash_key(key);
  const size_t mask = table.buckets.size() - 1;
  for (size_t at = hash & mask;; at = (at + 1) & mask) {
    const int index = table.buckets[at];
    if (index < 0) return -1;
    const std::string& stored = table.keys[static_cast<size_t>(index)];
    if (table.hashes[static_cast<size_t>(index)] == hash &&
        (Fold ? folded_key_equals(stored, key) : stored == key)) {
      return index;
    }
  }
}

void insert_into_buckets(TagTable& table, int index) {
  const size_t mask = table.buckets.size() - 1;
  size_t at = table.hashes[static_cast<size_t>(index)] & mask;
  while (table.buckets[at] >= 0)
    at = (at + 1) & mask;
  table.buckets[at] = index;
}

// At most half the buckets are in use, so that probe runs stay short.
void grow_buckets(TagTable& table) {
  table.buckets.assign(table.buckets.empty() ? 64 : table.buckets.size() * 2, -1);
  for (size_t i = 0; i < table.keys.size(); ++i)
    insert_into_buckets(table, static_cast<int>(i));
}

}  // namespace

int find_tag(const TagTable& table, std::string_view key) {
  return lookup<false>(table, key);
}

int find_line_key(const TagTable& table, std::string_view raw_key) {
  return lookup<true>(table, raw_key);
}

[[gnu::noinline]] int KeyFinder::find_and_remember(const TagTable& table,
                                                   std::string_view raw_key) {
  const int index = lookup<true>(table, raw_key);
  if (index >= 0) {
    if (spelling.size() <= static_cast<size_t>(index)) spelling.resize(table.keys.size());
    spelling[static_cast<size_t>(index)].assign(raw_key);
  }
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
  table.hashes.push_back(hash_key(key));
  if (table.keys.size() * 2 > table.buckets.size()) {
    grow_buckets(table);
  } else {
    insert_into_buckets(table, highest_index(table));
  }
  return true;
}

}  // namespace cardcsv
