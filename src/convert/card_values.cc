/*
 * Gathers the values of one card per tag, drops repeats, and feeds the counts kept across cards.
 * Values lie in the arena or stay where the caller holds them, and the slots hold only spans, so
 * clearing a card ends the life of what the arena gave out. A tag's slots, marks and arrival
 * numbers run in parallel by slot, and its hash index points into them. A card is filled, put in
 * preferred order if it has marks, then read or counted, and cleared before the next one.
 */
#include "convert/card_values.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace cardcsv {

namespace {

constexpr size_t kChunkSize = 64 << 10;

}  // namespace

// Moves on to the first chunk with space for n bytes plus the padding; the rest of a chunk passed
// over stays unused until clear(). No chunk is ever resized, so spans given out earlier stay
// valid.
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
  // The padding is not counted as used: the next value may overwrite it, which is fine since those
  // bytes need only be readable, not hold anything particular.
  used_ += n;
  return at;
}

std::string_view ValueArena::keep(std::string_view text) {
  char* at = room(text.size());
  // An empty view may have a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (!text.empty()) std::memcpy(at, text.data(), text.size());
  size_ += text.size();
  return std::string_view(at, text.size());
}

void ValueArena::clear() {
  // A chunk many times the usual size, left by a long value, is given back; the others are
  // kept for the next card.
  std::erase_if(chunks_, [](const Chunk& chunk) { return chunk.capacity > 4 * kChunkSize; });
  // The chunks left are filled again from the first, so views handed out before now point at bytes
  // that later values overwrite.
  current_ = 0;
  used_ = 0;
  size_ = 0;
}

// The tags get their number here and the functions that place values index them unchecked, so an
// index must be below tag_count.
CardValues make_card_values(size_t tag_count, int max_slot_index) {
  CardValues card;
  card.max_slot_index = max_slot_index;
  card.tags.resize(tag_count);
  return card;
}

// Resets only the tags in touched and leaves their vectors at full length, so later cards reuse
// the entries without allocating.
void clear_card(CardValues& card) {
  for (const int index : card.touched)
    card.tags[static_cast<size_t>(index)].used = 0;
  card.touched.clear();
  card.arena.clear();
  card.value_bytes = 0;
  card.value_count = 0;
  card.kept_parts.clear();
  card.parts.clear();
}

void clear_marked_card(CardValues& card) {
  // An index left filled would lead the next card to slots of this one, and make_room_in_index
  // lists a tag in indexed only when its index is empty.
  for (const int index : card.indexed)
    card.tags[static_cast<size_t>(index)].index.clear();
  card.indexed.clear();
  card.preferred.clear();
  clear_card(card);
}

namespace {

// Tests in a fixed order: a repeat is a Duplicate even when the slots are full, and an empty value
// is refused as Full before it can pass as Stored.
template <bool Copy>
Placement place(CardValues& card, int index, std::string_view value) {
  TagSlots& slots = card.tags[static_cast<size_t>(index)];
  for (size_t j = 0; j < slots.used; ++j) {
    if (slot_value(card, static_cast<size_t>(index), j) == value) return Placement::Duplicate;
  }
  // The limit is the highest slot index, not a count: with max_slot_index 2, slots 0, 1 and 2 fill
  // and a fourth distinct value is Full.
  if (slots.used > static_cast<size_t>(card.max_slot_index)) return Placement::Full;
  if (value.empty()) return Placement::Stored;
  if (slots.used == slots.values.size()) slots.values.emplace_back();
  if constexpr (Copy) value = card.arena.keep(value);
  slots.values[slots.used] = ValueSpan{value.data(), value.size()};
  card.value_bytes += value.size();
  ++card.value_count;
  // Only the tag's first value adds it, so touched names a tag once per card and the counts below
  // can add one per entry.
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

// Needs a value already stored for the tag, since slots.used - 1 would wrap at 0, and takes all
// parts from first to the end as that value's own.
void keep_appended_parts(CardValues& card, int index, size_t first) {
  const TagSlots& slots = card.tags[static_cast<size_t>(index)];
  card.kept_parts.push_back(
      KeptParts{static_cast<size_t>(index), slots.used - 1, first, card.parts.size() - first});
}

[[gnu::noinline]] void keep_parts(CardValues& card, int index, std::string_view text,
                                  const std::vector<TextSpan>& spans) {
  // An empty value is reported as Stored but takes no slot, so the tag may have nothing to attach
  // parts to.
  if (card.tags[static_cast<size_t>(index)].used == 0) return;
  // The text is copied once and the spans are offsets into it, so the parts are views into that
  // one copy.
  const std::string_view kept = card.arena.keep(text);
  const size_t first = card.parts.size();
  for (const TextSpan& span : spans)
    card.parts.push_back(ValueSpan{kept.data() + span.offset, span.size});
  keep_appended_parts(card, index, first);
}

namespace {

// Only ever sets bits, so the result is the union over all calls: parts filled as 1,0 in one card
// and 0,1 in another leave both marked.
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

namespace {

// A tag compares a new value with each of its first values; past them it keeps an index.
constexpr size_t kLinearValues = 8;

constexpr uint64_t kSlotBits = 0xFFFFFFFFull;

uint64_t value_hash(std::string_view value) {
  // The upper half marks an entry, so it is never 0.
  return (std::hash<std::string_view>{}(value) << 32) | (uint64_t{1} << 63);
}

// Puts slot j of slots into its index, which has a free entry.
void add_to_index(std::vector<uint64_t>& index, uint64_t hash, size_t j) {
  // The mask works as a remainder because the index size is a power of two; the probe below ends
  // only because a free entry exists.
  const size_t mask = index.size() - 1;
  size_t at = static_cast<size_t>(hash >> 32) & mask;
  while (index[at] != 0)
    at = (at + 1) & mask;
  // Slot 8 is stored as 9 in the lower half, beside the hash in the upper half.
  index[at] = (hash & ~kSlotBits) | (j + 1);
}

// The index of the tag, with room for one more value: built when the tag passes its first
// values, and twice as large whenever it is half full.
void make_room_in_index(CardValues& card, int tag) {
  TagSlots& slots = card.tags[static_cast<size_t>(tag)];
  // Keeps the index at most half full with the next value counted in. It starts at 64 entries; at
  // 32 values 2 * 33 exceeds 64, and the first doubling to reach 4 * 33 = 132 is 256.
  if (!slots.index.empty() && 2 * (slots.used + 1) <= slots.index.size()) return;
  if (slots.index.empty()) card.indexed.push_back(tag);
  size_t size = 64;
  while (size < 4 * (slots.used + 1))
    size *= 2;
  slots.index.assign(size, 0);
  for (size_t j = 0; j < slots.used; ++j) {
    add_to_index(slots.index, value_hash(slot_value(card, static_cast<size_t>(tag), j)), j);
  }
}

// The slot of the tag's value equal to value, or npos.
size_t find_value(CardValues& card, int tag, std::string_view value, uint64_t& hash) {
  TagSlots& slots = card.tags[static_cast<size_t>(tag)];
  const auto index = static_cast<size_t>(tag);
  // On this path hash is left as the caller set it; the caller adds to the index only from
  // kLinearValues values on, when it has been computed.
  if (slots.used < kLinearValues) {
    for (size_t j = 0; j < slots.used; ++j) {
      if (slot_value(card, index, j) == value) return j;
    }
    return std::string_view::npos;
  }
  // Must precede the mask, since it may change the index size. The ninth value's test builds the
  // index from slots 0 to 7.
  make_room_in_index(card, tag);
  hash = value_hash(value);
  const size_t mask = slots.index.size() - 1;
  for (size_t at = static_cast<size_t>(hash >> 32) & mask; slots.index[at] != 0;
       at = (at + 1) & mask) {
    const uint64_t entry = slots.index[at];
    // The upper halves only rule values out; different values can share one, so the bytes are
    // compared as well.
    if ((entry & ~kSlotBits) != (hash & ~kSlotBits)) continue;
    const size_t j = static_cast<size_t>(entry & kSlotBits) - 1;
    if (slot_value(card, index, j) == value) return j;
  }
  return std::string_view::npos;
}

ValueSpan keep_in_arena(CardValues& card, std::string_view text) {
  const std::string_view kept = card.arena.keep(text);
  return ValueSpan{kept.data(), kept.size()};
}

// The marks of the tag's values from now on: those before have none.
void start_marks(TagSlots& slots) {
  if (slots.marks.size() < slots.used) slots.marks.resize(slots.used);
  // The entries may still hold marks from an earlier card, so they are blanked and not just
  // counted.
  std::fill(slots.marks.begin(), slots.marks.begin() + static_cast<ptrdiff_t>(slots.used),
            ValueMarks{});
  slots.marked = slots.used;
}

// A duplicate adds what its marks say to the value kept.
void merge_marks(CardValues& card, TagSlots& slots, size_t kept, uint32_t preference,
                 std::string_view label) {
  if (preference == 0 && label.empty()) return;
  if (slots.marked == 0) start_marks(slots);
  ValueMarks& marks = slots.marks[kept];
  // A lower number is the stronger preference and 0 means none: 2 met by 1 becomes 1, 0 met by 3
  // becomes 3, and 1 met by 2 stays.
  if (preference > 0 && (marks.preference == 0 || preference < marks.preference)) {
    marks.preference = preference;
  }
  if (marks.label.size == 0 && !label.empty()) marks.label = keep_in_arena(card, label);
}

// Stores the marks of the value just placed at slot used.
void store_marks(CardValues& card, TagSlots& slots, uint32_t preference, std::string_view label) {
  // Once a tag has marks, each further value stores its own, blank or not, so marked equals used
  // here and the new entry lands at the value's slot.
  if (slots.marked == 0) start_marks(slots);
  if (slots.marked == slots.marks.size()) slots.marks.emplace_back();
  slots.marks[slots.marked++] =
      ValueMarks{preference, label.empty() ? ValueSpan{} : keep_in_arena(card, label)};
}

}  // namespace

Placement place_marked_value(CardValues& card, int index, std::string_view value,
                             uint32_t preference, std::string_view label, bool kept) {
  TagSlots& slots = card.tags[static_cast<size_t>(index)];
  // clear_card leaves marked as it was, so a count from an earlier card is dropped here, before
  // the tests below rely on it.
  if (slots.used == 0) slots.marked = 0;  // the tag's first value in this card
  uint64_t hash = 0;
  const size_t same = find_value(card, index, value, hash);
  if (same != std::string_view::npos) {
    merge_marks(card, slots, same, preference, label);
    // A repeat can make a plain value preferred. The tag may be listed several times;
    // order_preferred_first removes the repeats.
    if (preference > 0) card.preferred.push_back(index);
    return Placement::Duplicate;
  }
  if (slots.used > static_cast<size_t>(card.max_slot_index)) return Placement::Full;
  if (value.empty()) return Placement::Stored;
  if (slots.used == slots.values.size()) slots.values.emplace_back();
  slots.values[slots.used] =
      kept ? ValueSpan{value.data(), value.size()} : keep_in_arena(card, value);
  if (slots.arrival.size() <= slots.used) slots.arrival.resize(slots.used + 1);
  // Taken before value_count goes up, so the numbers run from 0 across all tags of the card.
  slots.arrival[slots.used] = static_cast<uint32_t>(card.value_count);
  card.value_bytes += value.size();
  ++card.value_count;
  if (slots.used >= kLinearValues) add_to_index(slots.index, hash, slots.used);
  if (slots.used == 0) card.touched.push_back(index);
  // Nearly no value has marks: only a tag that has some keeps them.
  if (preference > 0 || !label.empty() || slots.marked > 0) {
    // Must come before used goes up: start_marks blanks the slots already filled, and the new
    // value is not yet one of them.
    store_marks(card, slots, preference, label);
    if (preference > 0) card.preferred.push_back(index);
  }
  ++slots.used;
  return Placement::Stored;
}

// The index, which knows the values by slot, is not used again in this card.
[[gnu::noinline]] void order_preferred_first(CardValues& card) {
  if (card.preferred.empty()) return;
  std::sort(card.preferred.begin(), card.preferred.end());
  card.preferred.erase(std::unique(card.preferred.begin(), card.preferred.end()),
                       card.preferred.end());
  struct Arrival {
    ValueMarks marks;
    ValueSpan value;
    uint32_t arrival;
    size_t slot;
  };
  std::vector<Arrival> values;
  std::vector<size_t> new_slot;
  for (const int index : card.preferred) {
    TagSlots& slots = card.tags[static_cast<size_t>(index)];
    values.clear();
    // Reading marks for every slot holds because a tag gets into preferred only after its marks
    // were started, and they then cover all its values.
    for (size_t j = 0; j < slots.used; ++j)
      values.push_back(Arrival{slots.marks[j], slots.values[j], slots.arrival[j], j});
    // Not preferred sorts as the largest preference.
    std::stable_sort(values.begin(), values.end(), [](const Arrival& a, const Arrival& b) {
      // The subtraction is unsigned, so 0 wraps to the largest value and sorts last. Preferences
      // 0, 2, 1, 0 in slots 0 to 3 give the slot order 2, 1, 0, 3; the stable sort keeps the two
      // plain values as they arrived.
      return a.marks.preference - 1 < b.marks.preference - 1;
    });
    new_slot.assign(slots.used, 0);
    for (size_t j = 0; j < slots.used; ++j) {
      slots.marks[j] = values[j].marks;
      slots.values[j] = values[j].value;
      slots.arrival[j] = values[j].arrival;
      // Maps old slot to new: in that example slot 2 goes to 0 and slot 0 to 2.
      new_slot[values[j].slot] = j;
    }
    // The parts kept for a value follow it to its new slot.
    for (KeptParts& kept : card.kept_parts) {
      if (kept.tag == static_cast<size_t>(index)) kept.j = new_slot[kept.j];
    }
  }
  card.preferred.clear();
}

// Reads touched and used, so it must run before the card is cleared; a tag without values in this
// card keeps its counts.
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
                      KeyCounts& counts, std::vector<size_t>& in_card) {
  // Most cards of a layout that defers its values place none: nothing to raise.
  if (card.touched.empty()) return;
  in_card.assign(counts.most_in_pool.size(), 0);
  for (const int touched : card.touched) {
    const int pool = pool_of_tag[static_cast<size_t>(touched)];
    if (pool < 0) continue;
    const auto p = static_cast<size_t>(pool);
    if (in_card.size() <= p) in_card.resize(p + 1);
    // Tags of one pool are summed within the card before the maximum is taken: tags with 2 and 3
    // values make 5, which counts only if no earlier card had more.
    in_card[p] += card.tags[static_cast<size_t>(touched)].used;
  }
  if (counts.most_in_pool.size() < in_card.size()) counts.most_in_pool.resize(in_card.size());
  for (size_t p = 0; p < in_card.size(); ++p)
    counts.most_in_pool[p] = std::max(counts.most_in_pool[p], in_card[p]);
}

// The two counts may number their keys differently, hence two indexes. Most values merge by
// maximum, cards by sum and filled parts by union; most_in_pool is not touched here.
void merge_key_count(KeyCounts& into, size_t to, const KeyCounts& from, size_t from_index) {
  // A count that never grew to this index saw no card with the key, so there is nothing to add.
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
