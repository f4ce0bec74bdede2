// The values of one card, gathered key by key until its row is written: what both passes place
// and what every table layout reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "convert/capacities.h"

namespace cardcsv {

// Where one value lies in the card's arena.
struct ValueSpan {
  size_t offset = 0;
  size_t size = 0;
};

// The values one tag has in the current card, in order of arrival. Only values[0, used) count;
// the entries past it are kept for later cards.
struct TagSlots {
  std::vector<ValueSpan> values;
  size_t used = 0;
};

// The values of one card. Their bytes lie one after another in arena, so that a card costs no
// allocation once the buffers have grown.
struct CardValues {
  int max_slot_index = MAX_SLOT_INDEX;
  std::vector<TagSlots> tags;  // one per tag index
  // The tags the current card gave a value to, so that emptying a card costs what it used.
  std::vector<int> touched;
  std::string arena;
};

// Value j of tag index in the current card.
inline std::string_view slot_value(const CardValues& card, size_t index, size_t j) {
  const ValueSpan span = card.tags[index].values[j];
  return std::string_view(card.arena).substr(span.offset, span.size);
}

CardValues make_card_values(size_t tag_count, int max_slot_index = MAX_SLOT_INDEX);
void clear_card(CardValues& card);

enum class Placement { Stored, Duplicate, Full };

// Stores value after the tag's earlier values, unless one of them is byte-equal to it (Duplicate)
// or every slot holds another value (Full). An empty value is stored as nothing: it never shows,
// yet against full slots it still counts as one value too many.
Placement place_value(CardValues& card, int index, std::string_view value);

// What the cards of a file hold under each key: what the columns format and the list of columns
// are planned from.
struct KeyCounts {
  std::vector<size_t> most_values;  // per tag index: the most values one card had
  std::vector<int64_t> cards;       // per tag index: the cards with at least one value
};

// Counts the current card's values into counts, which grows to the card's tags.
void count_card_values(const CardValues& card, KeyCounts& counts);

// Adds the counts of the key at index `from` of one count to the key at index `to` of another.
void merge_key_count(KeyCounts& into, size_t to, const KeyCounts& from, size_t from_index);

}  // namespace cardcsv
