#include "convert/card_values.h"

#include <algorithm>
#include <functional>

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
  card.kept_parts.clear();
  card.parts.clear();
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

[[gnu::noinline]] void keep_parts(CardValues& card, int index, std::string_view text,
                                  const std::vector<TextSpan>& spans) {
  TagSlots& slots = card.tags[static_cast<size_t>(index)];
  if (slots.used == 0) return;
  card.kept_parts.push_back(
      KeptParts{static_cast<size_t>(index), slots.used - 1, card.parts.size(), spans.size()});
  const size_t at = card.arena.size();
  card.arena.append(text);
  for (const TextSpan& span : spans)
    card.parts.push_back(ValueSpan{at + span.offset, span.size});
}

namespace {

void mark_parts(std::vector<std::vector<bool>>& filled, size_t j, size_t parts,
                const std::function<bool(size_t)>& is_filled) {
  if (filled.size() <= j) filled.resize(j + 1);
  std::vector<bool>& slot = filled[j];
  if (slot.size() < parts) slot.resize(parts);
  for (size_t p = 0; p < parts; ++p) {
    if (is_filled(p)) slot[p] = true;
  }
}

void count_parts(const CardValues& card, size_t index, KeyCounts& counts) {
  if (counts.filled_parts.size() <= index) counts.filled_parts.resize(index + 1);
  for (size_t j = 0; j < card.tags[index].used; ++j) {
    mark_parts(counts.filled_parts[index], j, part_count(card, index, j),
               [&](size_t p) { return !value_part(card, index, j, p).empty(); });
  }
}

}  // namespace

void count_card_values(const CardValues& card, KeyCounts& counts) {
  if (counts.cards.size() < card.tags.size()) {
    counts.cards.resize(card.tags.size());
    counts.most_values.resize(card.tags.size());
  }
  for (const int touched : card.touched) {
    const auto index = static_cast<size_t>(touched);
    counts.most_values[index] = std::max(counts.most_values[index], card.tags[index].used);
    ++counts.cards[index];
    if (counts.with_parts) count_parts(card, index, counts);
  }
}

void count_card_pools(const CardValues& card, const std::vector<int>& pool_of_tag,
                      KeyCounts& counts) {
  std::vector<size_t> in_card(counts.most_in_pool.size());
  for (const int touched : card.touched) {
    const int pool = pool_of_tag[static_cast<size_t>(touched)];
    if (pool < 0) continue;
    const auto p = static_cast<size_t>(pool);
    if (in_card.size() <= p) in_card.resize(p + 1);
    in_card[p] += card.tags[static_cast<size_t>(touched)].used;
  }
  if (counts.most_in_pool.size() < in_card.size()) counts.most_in_pool.resize(in_card.size());
  for (size_t p = 0; p < in_card.size(); ++p)
    counts.most_in_pool[p] = std::max(counts.most_in_pool[p], in_card[p]);
}

void merge_key_count(KeyCounts& into, size_t to, const KeyCounts& from, size_t from_index) {
  if (from_index >= from.cards.size()) return;
  if (into.cards.size() <= to) {
    into.cards.resize(to + 1);
    into.most_values.resize(to + 1);
  }
  into.most_values[to] = std::max(into.most_values[to], from.most_values[from_index]);
  into.cards[to] += from.cards[from_index];
  if (from_index >= from.filled_parts.size()) return;
  if (into.filled_parts.size() <= to) into.filled_parts.resize(to + 1);
  const std::vector<std::vector<bool>>& source = from.filled_parts[from_index];
  for (size_t j = 0; j < source.size(); ++j) {
    mark_parts(into.filled_parts[to], j, source[j].size(),
               [&](size_t p) { return static_cast<bool>(source[j][p]); });
  }
}

}  // namespace cardcsv
