// The card pass: reads the cards one by one and writes one row per card under the header.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "convert/tag_table.h"
#include "text/console.h"
#include "text/line_file.h"

namespace cardcsv {

// The highest slot index of one tag within one card: 11 distinct values fit, a 12th ends the run.
inline constexpr int MAX_SLOT_INDEX = 10;

enum class ReaderState : int {
  ClearCard = 1,
  SeekBegin = 2,
  ReadProperty = 3,
  StoreProperty = 4,
  WriteRow = 5,
  Done = -1,
};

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

// The row of the current card: each shown column's values as quoted fields joined by ";", under
// the column rule of the header: "Doe;Jane;;;","Jane Doe","a";"b",
// It visits only the columns the card has values for (sorting card.touched), so that a table of
// thousands of columns costs each row what the row holds.
void format_row(const HeaderNames& captions, const ColumnLayout& layout, CardValues& card,
                std::string& row);

// True when line, without leading spaces and trailing spaces or 0x00 bytes, equals marker in any
// case: is_marker(" begin:vcard ", "BEGIN:VCARD") holds, "BEGIN:VCARD\t" does not.
bool is_marker(std::string_view line, std::string_view marker);

// Runs the card pass over the open input, writing rows to the open output; returns the number of
// rows written. Reports duplicates and progress on the console; throws FatalError at a key the
// first pass did not see, at a value past the slots, and at a failed read or write.
int64_t convert_cards(LineFile& input, LineFile& output, const TagTable& table,
                      const HeaderNames& captions, int max_slot_index, Console& console);

}  // namespace cardcsv
