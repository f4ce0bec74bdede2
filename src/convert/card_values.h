// The values of one card, gathered key by key until its row is written: what both passes place
// and what every table layout reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "convert/capacities.h"

namespace cardcsv {

// Readable bytes that follow every value a card holds, so that its row is written with wide
// loads that may run past the value's end.
inline constexpr size_t kValuePadding = 16;

// Where one value lies: in the input, which stays put until the card is cleared, or in its
// card's arena.
struct ValueSpan {
  const char* data = nullptr;
  size_t size = 0;
};

// The bytes of the values a card was given to keep, in chunks that never move, so that a card
// costs no allocation once the chunks have grown. Every value stored is followed by
// kValuePadding readable bytes.
class ValueArena {
 public:
  // A copy of text in the arena, which lives until clear().
  std::string_view keep(std::string_view text);
  void clear();
  // The bytes kept since the last clear().
  size_t size() const { return size_; }

 private:
  struct Chunk {
    std::unique_ptr<char[]> bytes;
    size_t capacity = 0;
  };
  char* room(size_t n);

  std::vector<Chunk> chunks_;
  size_t current_ = 0;  // the chunk being filled
  size_t used_ = 0;     // of it
  size_t size_ = 0;
};

// The values one tag has in the current card, in order of arrival. Only values[0, used) count;
// the entries past it are kept for later cards.
struct TagSlots {
  std::vector<ValueSpan> values;
  size_t used = 0;
};

// The values of one card: views into the input where its bytes stay put for the card's life,
// copies in arena where they do not.
struct CardValues {
  int max_slot_index = MAX_SLOT_INDEX;
  std::vector<TagSlots> tags;  // one per tag index
  // The tags the current card gave a value to, so that emptying a card costs what it used.
  std::vector<int> touched;
  ValueArena arena;
  size_t value_bytes = 0;  // of the values stored in the current card
  size_t value_count = 0;
};

// Value j of tag index in the current card.
inline std::string_view slot_value(const CardValues& card, size_t index, size_t j) {
  const ValueSpan span = card.tags[index].values[j];
  return std::string_view(span.data, span.size);
}

CardValues make_card_values(size_t tag_count, int max_slot_index = MAX_SLOT_INDEX);
void clear_card(CardValues& card);

enum class Placement { Stored, Duplicate, Full };

// Stores a copy of value after the tag's earlier values, unless one of them is byte-equal to it
// (Duplicate) or every slot holds another value (Full). An empty value is stored as nothing: it
// never shows, yet against full slots it still counts as one value too many.
Placement place_value(CardValues& card, int index, std::string_view value);
// The same, keeping value where it lies: its bytes must stay put until the card is cleared, and
// be followed by kValuePadding readable bytes.
Placement place_kept_value(CardValues& card, int index, std::string_view value);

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
