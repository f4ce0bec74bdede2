#include "convert/card_values.h"

#include <algorithm>

namespace cardcsv {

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
  card.arena.clear();  // keeps its capacity for the next card
}

Placement place_value(CardValues& card, int index, std::string_view value) {
  TagSlots& slots = card.tags[static_cast<size_t>(index)];
  for (size_t j = 0; j < slots.used; ++j) {
    if (slot_value(card, static_cast<size_t>(index), j) == value) return Placement::Duplicate;
  }
  if (slots.used > static_cast<size_t>(card.max_slot_index)) return Placement::Full;
  if (value.empty()) return Placement::Stored;
  if (slots.used == slots.values.size()) slots.values.emplace_back();
  slots.values[slots.used] = ValueSpan{card.arena.size(), value.size()};
  card.arena.append(value);
  if (slots.used == 0) card.touched.push_back(index);
  ++slots.used;
  return Placement::Stored;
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
