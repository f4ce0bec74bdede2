// The card pass: reads the cards one by one and writes one row per card under the header.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "convert/card_values.h"
#include "convert/decoded_property.h"
#include "convert/normalise.h"
#include "convert/ordered_work.h"
#include "convert/read_settings.h"
#include "convert/reading_mode.h"
#include "convert/table_format.h"
#include "convert/tag_table.h"
#include "text/console.h"
#include "text/line_file.h"

namespace cardcsv {

struct StretchSource;

// What the card pass reads and never changes: the table and its layout, and what follows from
// them once for the whole pass.
struct CardContext {
  const TagTable* table = nullptr;
  const TableLayout* layout = nullptr;
  std::vector<ValueRule> rules;   // per tag index; Drop for a key the layout leaves out
  std::vector<bool> keeps_parts;  // per tag index: the layout shows the parts of its values
  bool keeps_any_parts = false;
  int max_slot_index = MAX_SLOT_INDEX;
  Parallelism parallelism;
};

// The context of a card pass over table in layout, as read says: the value rules follow the mode
// (a mode that joins addresses as it decodes them keeps only the telephone rule).
CardContext make_card_context(const TagTable& table, const ReadSettings& read,
                              const TableLayout& layout);

// What the run hears of the card pass as the stretches are handed on.
struct CardProgress {
  bool lines = true;      // "N written." after every tenth row of the run
  int64_t first_row = 0;  // the rows of the inputs before this one in one table
  // Called after each stretch with the bytes of the input done and the rows of the run so far.
  std::function<void(uint64_t bytes_done, int64_t rows)> on_stretch;
  // Set: an import layout's values without a seat are added here, per property of its plan.
  std::vector<int64_t>* unplaced = nullptr;
};

// A console line of the card pass, and the number of rows its stretch wrote before it.
struct CardMessage {
  int64_t rows_before = 0;
  std::string text;
  // Not empty: the message is shown once per run, the first of this key in file order.
  std::string once_key;
  // The file offset of a line whose number the text ends in, counted when it is shown;
  // DecodeMessage::kNoLine when it names none.
  uint64_t line_at = DecodeMessage::kNoLine;
};

// What one stretch of the card pass produced, to be handed on in file order.
struct CardBatch {
  std::string rows;  // row lines, each with its CR LF
  int64_t row_count = 0;
  std::vector<CardMessage> messages;
  bool data_ended = false;
  uint64_t through = 0;           // the end of its stretch in the file
  std::vector<int64_t> unplaced;  // an import layout's values without a seat, per property
};

// The card pass over one stretch of the source (stretch_reader.h), in either mode. Throws
// FatalError at a key the first pass did not see, at a value past the slots and at a failed
// read, with batch holding what came before.
void convert_stretch(const StretchSource& source, const Stretch& stretch,
                     const CardContext& context, CardBatch& batch);

// Runs the card pass over the source's open input, writing rows to the open output; returns the
// number of rows written. Reports duplicates and progress on the console; throws FatalError at a
// key the first pass did not see, at a value past the slots, and at a failed read or write.
// Stretches of the file are converted on context.parallelism.threads threads and handed on in
// file order.
int64_t convert_cards(const StretchSource& source, const CardContext& context, LineFile& output,
                      const CardProgress& progress, Console& console);
// The same over a file as it stands into the default table of captions, with the default
// settings but for the slot capacity and the threads. For the tests: the run builds its own.
int64_t convert_cards(const LineFile& input, LineFile& output, const TagTable& table,
                      const HeaderNames& captions, int max_slot_index, Console& console,
                      const Parallelism& parallelism = {});

}  // namespace cardcsv
