// The values of one card, gathered key by key until its row is written: what both passes place
// and what every table layout reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "convert/capacities.h"
#include "text/text.h"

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

inline std::string_view as_view(ValueSpan span) {
  return std::string_view(span.data, span.size);
}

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

// The parts of one value (the components of a structured value), kept only where a layout shows
// them: value j of tag, its parts at parts[first, first + count) of the card.
struct KeptParts {
  size_t tag = 0;
  size_t j = 0;
  size_t first = 0;
  size_t count = 0;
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
  // Beside values[0, used) when placed by place_marked_value: each value's place in the order the
  // card gave its values, whatever their tags, for the layouts that gather several tags.
  std::vector<uint32_t> arrival;
  size_t used = 0;
};

// The values of one card: views into the input where its bytes stay put for the card's life,
// copies in arena where they do not.
struct CardValues {
  int max_slot_index = MAX_SLOT_INDEX;
  std::vector<TagSlots> tags;  // one per tag index
  // The tags the current card gave a value to, so that emptying a card costs what it used.
  std::vector<int> touched;
  // Of those, placed with marks: the tags with an index, and those with a preferred value.
  std::vector<int> indexed;
  std::vector<int> preferred;
  ValueArena arena;
  size_t value_bytes = 0;  // of the values stored in the current card
  size_t value_count = 0;
  // The parts of the few values that keep theirs, each in the arena.
  std::vector<KeptParts> kept_parts;
  std::vector<ValueSpan> parts;
};

// Value j of tag index in the current card.
inline std::string_view slot_value(const CardValues& card, size_t index, size_t j) {
  return as_view(card.tags[index].values[j]);
}

// The parts value j of tag index kept, null where it kept none.
inline const KeptParts* kept_parts_of(const CardValues& card, size_t index, size_t j) {
  for (const KeptParts& kept : card.kept_parts) {
    if (kept.tag == index && kept.j == j) return &kept;
  }
  return nullptr;
}

// The number of parts of value j of tag index (0 where its parts were not kept), and part p.
inline size_t part_count(const CardValues& card, size_t index, size_t j) {
  const KeptParts* kept = kept_parts_of(card, index, j);
  return kept != nullptr ? kept->count : 0;
}
inline std::string_view kept_part(const CardValues& card, const KeptParts& kept, size_t p) {
  return as_view(card.parts[kept.first + p]);
}
inline std::string_view value_part(const CardValues& card, size_t index, size_t j, size_t p) {
  return kept_part(card, *kept_parts_of(card, index, j), p);
}

// The marks of value j of tag index; none where the values were placed without them.
inline ValueMarks slot_marks(const CardValues& card, size_t index, size_t j) {
  const TagSlots& slots = card.tags[index];
  return j < slots.marked ? slots.marks[j] : ValueMarks{};
}

// Where value j of tag index came among the card's values; by tag and slot where the values were
// placed without their marks.
inline uint64_t value_arrival(const CardValues& card, size_t index, size_t j) {
  const TagSlots& slots = card.tags[index];
  return j < slots.arrival.size() ? slots.arrival[j] : (uint64_t{1} << 32) + (index << 16) + j;
}

// Text the card keeps beside its values, such as a label.
inline std::string_view arena_text(const CardValues&, ValueSpan span) {
  return as_view(span);
}

// What reading said of value j beyond its text: whether its card marked it preferred, and the
// label its group gave it (an X-ABLabel's text, empty without one).
inline bool value_is_preferred(const CardValues& card, size_t index, size_t j) {
  return slot_marks(card, index, j).preferred();
}
inline std::string_view value_label(const CardValues& card, size_t index, size_t j) {
  return arena_text(card, slot_marks(card, index, j).label);
}

CardValues make_card_values(size_t tag_count, int max_slot_index = MAX_SLOT_INDEX);
void clear_card(CardValues& card);
// The same for a card whose values were placed with their marks.
void clear_marked_card(CardValues& card);

enum class Placement { Stored, Duplicate, Full };

// Stores a copy of value after the tag's earlier values, unless one of them is byte-equal to it
// (Duplicate) or every slot holds another value (Full). An empty value is stored as nothing: it
// never shows, yet against full slots it still counts as one value too many.
Placement place_value(CardValues& card, int index, std::string_view value);
// The same, keeping value where it lies: its bytes must stay put until the card is cleared, and
// be followed by kValuePadding readable bytes.
Placement place_kept_value(CardValues& card, int index, std::string_view value);

// Keeps the parts of the value the tag at index was given last (parts.text with its spans).
void keep_parts(CardValues& card, int index, std::string_view text,
                const std::vector<TextSpan>& spans);
// The same for parts already appended to card.parts from `first` on, kept where their text lies:
// its bytes must stay put until the card is cleared, and be followed by kValuePadding readable
// bytes, as place_kept_value's.
void keep_appended_parts(CardValues& card, int index, size_t first);

// The same as place_value for a decoded value, with its marks: preference (0: none) and its
// group's label; with kept, the value stays where it lies, as place_kept_value keeps it. The
// duplicate test costs the same however many values the tag holds. A duplicate keeps the best
// preference of the two, and the label of the first that has one.
Placement place_marked_value(CardValues& card, int index, std::string_view value,
                             uint32_t preference, std::string_view label, bool kept = false);

// Puts the preferred values of each tag first, the most preferred (lowest PREF=n) first, the
// rest in order of arrival: called once the card is whole, before its row is written.
void order_preferred_first(CardValues& card);

// What the cards of a file hold under each key: what the columns format and the list of columns
// are planned from.
struct KeyCounts {
  std::vector<size_t> most_values;  // per tag index: the most values one card had
  std::vector<int64_t> cards;       // per tag index: the cards with at least one value
  // Set before the counting: the parts of structured values are counted too, into filled_parts:
  // per tag index, per value number, per part, whether some card has that part not empty.
  bool with_parts = false;
  std::vector<std::vector<std::vector<bool>>> filled_parts;
  // Set before the counting: the pool each key's values go to in an import layout (-1: none),
  // whose most values in one card are counted into most_in_pool.
  std::function<int(const std::string& key)> pool_of;
  std::vector<size_t> most_in_pool;
  // Unset, only the keys of the pools are counted (the other keys' counts stay 0).
  bool per_key = true;
};

// Counts the current card's values into counts, which grows to the card's tags.
void count_card_values(const CardValues& card, KeyCounts& counts);

// Counts the current card's values by pool into counts.most_in_pool; pool_of_tag gives each tag's
// pool (-1: none). in_card is room kept from card to card, so that a card allocates nothing.
void count_card_pools(const CardValues& card, const std::vector<int>& pool_of_tag,
                      KeyCounts& counts, std::vector<size_t>& in_card);

// Adds the counts of the key at index `from` of one count to the key at index `to` of another.
void merge_key_count(KeyCounts& into, size_t to, const KeyCounts& from, size_t from_index);

}  // namespace cardcsv
