// What both passes of a run are told: the capacities, the threads, and how the file is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "convert/capacities.h"
#include "convert/card_values.h"
#include "convert/csv_field.h"
#include "convert/ordered_work.h"
#include "convert/reading_mode.h"

namespace cardcsv {

struct TableLayout;

struct PassSettings {
  int max_tag_index = MAX_TAG_INDEX;
  int max_slot_index = MAX_SLOT_INDEX;
  Parallelism parallelism;
  const ReadingMode* mode = &lines_mode();
  // Not empty: the file was converted from this encoding to UTF-8 before the passes. Its values
  // are then UTF-8 already, and a CHARSET= parameter speaks only for quoted-printable bytes.
  std::string input_encoding;

  // The card pass's progress: the "N written." lines, counting on from first_row (the rows of
  // the files before this one in one table), and a call after each stretch with the bytes of the
  // file done and the rows of the run so far.
  bool progress_lines = true;
  int64_t first_row = 0;
  std::function<void(uint64_t bytes_done, int64_t rows)> on_progress;
  // Set: the first pass counts here, for each key, the most distinct values one card had and the
  // cards that had any.
  KeyCounts* key_counts = nullptr;

  // The card pass's table: a format beside the default one, and the keys a column choice left
  // out (per tag index; their values are not read).
  const TableLayout* table_layout = nullptr;
  std::vector<bool> dropped_keys;
};

}  // namespace cardcsv
