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

// What a decoded value carries beside its text, for the layouts that read it: whether it is the
// preferred one of its kind, and the label its group gave it (item1.X-ABLabel:Work), as written.
struct ValueMarks {
  uint32_t preference = 0;  // PREF (1) or PREF=n (n); 0: not preferred
  ValueSpan label;          // in the card's arena; empty when the value has none

  bool preferred() const { return preference > 0; }
};

// The values one tag has in the current card, in order of arrival (under --decode, the preferred
// ones first once the card is finished). Only values[0, used) count; the entries past it are kept
// for later cards.
struct TagSlots {
  std::vector<ValueSpan> values;
  // Beside values[0, marked): their marks, once a value of the tag in this card has one (placed
  // by place_marked_value); marked is 0 while none has, and then the values have none.
  std::vector<ValueMarks> marks;
  size_t marked = 0;
  // Where a key holds many values in one card: an open-addressing index of them by hash, so that
  // the duplicate test of the next costs the same however many there are. Each entry is the
  // value's hash in its upper half and its slot plus one in its lower half; 0 is free.
  std::vector<uint64_t> index;
  size_t used = 0;
};

// The values of one card. Their bytes lie one after another in arena, so that a card costs no
// allocation once the buffers have grown.
struct CardValues {
  int max_slot_index = MAX_SLOT_INDEX;
  std::vector<TagSlots> tags;  // one per tag index
  // The tags the current card gave a value to, so that emptying a card costs what it used.
  std::vector<int> touched;
  // Of those, placed with marks: the tags with an index, and those with a preferred value.
  std::vector<int> indexed;
  std::vector<int> preferred;
  std::string arena;
};

// Value j of tag index in the current card.
inline std::string_view slot_value(const CardValues& card, size_t index, size_t j) {
  const ValueSpan span = card.tags[index].values[j];
  return std::string_view(card.arena).substr(span.offset, span.size);
}

// The marks of value j of tag index; none where the values were placed without them.
inline ValueMarks slot_marks(const CardValues& card, size_t index, size_t j) {
  const TagSlots& slots = card.tags[index];
  return j < slots.marked ? slots.marks[j] : ValueMarks{};
}

// Text of the card's arena, such as a label.
inline std::string_view arena_text(const CardValues& card, ValueSpan span) {
  return std::string_view(card.arena).substr(span.offset, span.size);
}

CardValues make_card_values(size_t tag_count, int max_slot_index = MAX_SLOT_INDEX);
void clear_card(CardValues& card);
// The same for a card whose values were placed with their marks.
void clear_marked_card(CardValues& card);

enum class Placement { Stored, Duplicate, Full };

// Stores value after the tag's earlier values, unless one of them is byte-equal to it (Duplicate)
// or every slot holds another value (Full). An empty value is stored as nothing: it never shows,
// yet against full slots it still counts as one value too many.
Placement place_value(CardValues& card, int index, std::string_view value);

// The same for a decoded value, with its marks: preference (0: none) and its group's label. The
// duplicate test costs the same however many values the tag holds. A duplicate keeps the best
// preference of the two, and the label of the first that has one.
Placement place_marked_value(CardValues& card, int index, std::string_view value,
                             uint32_t preference, std::string_view label);

// Puts the preferred values of each tag first, the most preferred (lowest PREF=n) first, the
// rest in order of arrival: called once the card is whole, before its row is written.
void order_preferred_first(CardValues& card);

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
