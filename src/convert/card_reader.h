// The card pass: reads the cards one by one and writes one row per card under the header.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "convert/card_values.h"
#include "convert/decoded_property.h"
#include "convert/inline_file_writer.h"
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
  std::vector<ValueRule> rules;  // per tag index; Drop for a key the layout leaves out
  // Per tag index: the layout shows the parts of its values. Bytes, not bits: every value of a
  // card asks.
  std::vector<uint8_t> keeps_parts;
  bool keeps_any_parts = false;
  int max_slot_index = MAX_SLOT_INDEX;
  Parallelism parallelism;
  // Where the inline values go (--photos); null: they are read past, and counted.
  InlineFileWriter* inline_files = nullptr;
  int full_name_tag = -1;  // FN, whose value names a card's files; else N's
  int name_tag = -1;
  // Per tag index: the property of an import layout that counts a file of this key among the
  // values without a seat (a photo column that takes only links); -1 where the file is seated.
  std::vector<int> unseated_files;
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
  // Set: the inline values read past are added here.
  int64_t* inline_skipped = nullptr;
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
  // The text ends in the number of the row of the card being read, counted when it is shown.
  bool names_row = false;
};

// One value of a card as the card pass placed it, kept for a row written where the rows are
// handed on.
struct LoggedValue {
  int index = 0;
  ValueRule rule = ValueRule::Keep;
  std::string value;  // empty for a file's path
  uint32_t preference = 0;
  std::string label;
  int file = -1;  // the card's file whose path is the value; -1: the value is value
  bool has_parts = false;
  ValueParts parts;
};

// A card with inline files: its files get their names, and its row is written, only where the
// rows are handed on in file order, since the names begin with the row number.
struct DeferredRow {
  size_t at = 0;    // where its row goes in the stretch's rows
  int64_t row = 0;  // of the stretch's rows, from 0
  std::string card_name;
  std::vector<PendingFile> files;
  std::vector<LoggedValue> values;  // in the order they were placed
};

// What one stretch of the card pass produced, to be handed on in file order.
struct CardBatch {
  std::string rows;  // row lines, each with its CR LF
  int64_t row_count = 0;
  std::vector<CardMessage> messages;
  bool data_ended = false;
  uint64_t through = 0;           // the end of its stretch in the file
  std::vector<int64_t> unplaced;  // an import layout's values without a seat, per property
  int64_t inline_skipped = 0;     // inline values read past (no --photos)
  std::vector<DeferredRow> deferred;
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
