#include "convert/card_values.h"

#include <algorithm>
#include <cstring>

namespace cardcsv {

namespace {

constexpr size_t kChunkSize = 64 << 10;

}  // namespace

char* ValueArena::room(size_t n) {
  while (current_ < chunks_.size() && chunks_[current_].capacity - used_ < n + kValuePadding) {
    ++current_;
    used_ = 0;
  }
  if (current_ == chunks_.size()) {
    const size_t capacity = std::max(kChunkSize, n + kValuePadding);
    chunks_.push_back(Chunk{std::make_unique_for_overwrite<char[]>(capacity), capacity});
  }
  char* at = chunks_[current_].bytes.get() + used_;
  used_ += n;
  return at;
}

std::string_view ValueArena::keep(std::string_view text) {
  char* at = room(text.size());
  if (!text.empty()) std::memcpy(at, text.data(), text.size());
  size_ += text.size();
  return std::string_view(at, text.size());
}

void ValueArena::clear() {
  // A chunk many times the usual size, left by a long value, is given back; the others are
  // kept for the next card.
  std::erase_if(chunks_, [](const Chunk& chunk) { return chunk.capacity > 4 * kChunkSize; });
  current_ = 0;
  used_ = 0;
  size_ = 0;
}

CardValues make_card_values(size_t tag_count, int max_slot_index) {
  CardValues card;
  card.max_slot_index = max_slot_index;
  card.tags.resize(tag_count);
  return card;
}

void clear_card(CardValues& card) {
  for (const int index : card.touched)
    card.tags[static_cast<size_t>(index)].used = 0;
  card.touched.clear();
  card.arena.clear();
  card.value_bytes = 0;
  card.value_count = 0;
}

namespace {

template <bool Copy>
Placement place(CardValues& card, int index, std::string_view value) {
  TagSlots& slots = card.tags[static_cast<size_t>(index)];
  for (size_t j = 0; j < slots.used; ++j) {
    if (slot_value(card, static_cast<size_t>(index), j) == value) return Placement::Duplicate;
  }
  if (slots.used > static_cast<size_t>(card.max_slot_index)) return Placement::Full;
  if (value.empty()) return Placement::Stored;
  if (slots.used == slots.values.size()) slots.values.emplace_back();
  if constexpr (Copy) value = card.arena.keep(value);
  slots.values[slots.used] = ValueSpan{value.data(), value.size()};
  card.value_bytes += value.size();
  ++card.value_count;
  if (slots.used == 0) card.touched.push_back(index);
  ++slots.used;
  return Placement::Stored;
}

}  // namespace

Placement place_value(CardValues& card, int index, std::string_view value) {
  return place<true>(card, index, value);
}

Placement place_kept_value(CardValues& card, int index, std::string_view value) {
  return place<false>(card, index, value);
}

void count_card_values(const CardValues& card, KeyCounts& counts) {
  if (counts.cards.size() < card.tags.size()) {
    counts.cards.resize(card.tags.size());
    counts.most_values.resize(card.tags.size());
  }
  for (const int touched : card.touched) {
    const auto index = static_cast<size_t>(touched);
    counts.most_values[index] = std::max(counts.most_values[index], card.tags[index].used);
    ++counts.cards[index];
  }
}

void merge_key_count(KeyCounts& into, size_t to, const KeyCounts& from, size_t from_index) {
  if (from_index >= from.cards.size()) return;
  if (into.cards.size() <= to) {
    into.cards.resize(to + 1);
    into.most_values.resize(to + 1);
  }
  into.most_values[to] = std::max(into.most_values[to], from.most_values[from_index]);
  into.cards[to] += from.cards[from_index];
}

}  // namespace cardcsv
