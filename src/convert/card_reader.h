// The card pass: reads the cards one by one and writes one row per card under the header.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "convert/normalise.h"
#include "convert/ordered_work.h"
#include "convert/pass_settings.h"
#include "convert/tag_table.h"
#include "text/console.h"
#include "text/line_file.h"

namespace cardcsv {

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
// thousands of columns costs each row what the row holds. append_row adds it to the end of out.
// With escape, a value that would start a formula gets a leading '.
void append_row(const HeaderNames& captions, const ColumnLayout& layout, CardValues& card,
                std::string& out, FormulaEscape escape = FormulaEscape::None);
void format_row(const HeaderNames& captions, const ColumnLayout& layout, CardValues& card,
                std::string& row);

// What the card pass reads and never changes: the table and its captions, and what follows from
// them once for the whole pass.
struct TableLayout;

struct CardContext {
  const TagTable* table = nullptr;
  const HeaderNames* captions = nullptr;
  ColumnLayout layout;
  std::vector<ValueRule> rules;  // per tag index
  int max_slot_index = MAX_SLOT_INDEX;
  bool decode = false;        // the cards are read by the decoding layer
  bool count_values = false;  // each batch counts the values and cards of each key
  // Set: the rows follow this table format; else the default column rule.
  const TableLayout* table_layout = nullptr;
  FormulaEscape formulas = FormulaEscape::None;  // of the default layout
  std::string input_encoding;                    // what the file was converted from, if it was
};

// Under decode an address is joined while it is decoded, so only telephone keys keep a rule.
CardContext make_card_context(const TagTable& table, const HeaderNames& captions,
                              int max_slot_index, bool decode = false);

// A console line of the card pass, and the number of rows its stretch wrote before it.
struct CardMessage {
  int64_t rows_before = 0;
  std::string text;
  // Not empty: the message is shown once per run, the first of this key in file order.
  std::string once_key;
};

// What one stretch of the card pass produced, to be handed on in file order.
struct CardBatch {
  std::string rows;  // row lines, each with its CR LF
  int64_t row_count = 0;
  std::vector<CardMessage> messages;
  bool data_ended = false;
  uint64_t through = 0;  // the end of its stretch in the file
  KeyCounts counts;      // with CardContext::count_values
};

// The card pass over one stretch of the input. Right after a line "END:VCARD" no card is open,
// whatever came before, so a stretch begins after the first such line that starts at or past
// from (at 0: at the start), and ends after the first one that starts at or past to, or at the
// end of the data. When no such line starts between from and to the stretch is empty: the one
// before runs on over its cards. The stretches thus share out the cards, each exactly once.
// Throws FatalError at a key the first pass did not see, at a value past the slots and at a
// failed read, with batch holding what came before.
void convert_stretch(const LineFile& input, uint64_t from, uint64_t to, const CardContext& context,
                     CardBatch& batch);

// The same for a file read by the decoding layer: cards in logical lines, canonical keys and
// decoded values. Its stretches meet at end markers that both sides can tell from the lines
// around them (is_stretch_end).
void convert_decoded_stretch(const LineFile& input, uint64_t from, uint64_t to,
                             const CardContext& context, CardBatch& batch);

// Runs the card pass over the open input, writing rows to the open output; returns the number of
// rows written. Reports duplicates and progress on the console; throws FatalError at a key the
// first pass did not see, at a value past the slots, and at a failed read or write. Stretches of
// the file are converted on parallelism.threads threads and handed on in file order.
int64_t convert_cards(const LineFile& input, LineFile& output, const TagTable& table,
                      const HeaderNames& captions, const PassSettings& settings, Console& console);
// The same with the default settings but for the slot capacity and the threads.
int64_t convert_cards(const LineFile& input, LineFile& output, const TagTable& table,
                      const HeaderNames& captions, int max_slot_index, Console& console,
                      const Parallelism& parallelism = {});

}  // namespace cardcsv
