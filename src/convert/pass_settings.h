// What both passes of a run are told: the capacities, the threads, and how the file is read.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "convert/csv_field.h"
#include "convert/ordered_work.h"

namespace cardcsv {

// The highest index of the tag table: 31 distinct keys fit, a 32nd ends the run.
inline constexpr int MAX_TAG_INDEX = 30;

// The highest slot index of one tag within one card: 11 distinct values fit, a 12th ends the run.
inline constexpr int MAX_SLOT_INDEX = 10;

struct TableLayout;

// What the card pass can count of each key: for the columns format and the list of columns.
struct KeyCounts {
  std::vector<size_t> most_values;  // per tag index: the most values one card had
  std::vector<int64_t> cards;       // per tag index: the cards with at least one value
};

inline void merge_key_counts(KeyCounts& into, const KeyCounts& from) {
  if (into.most_values.size() < from.most_values.size()) {
    into.most_values.resize(from.most_values.size());
    into.cards.resize(from.cards.size());
  }
  for (size_t i = 0; i < from.most_values.size(); ++i) {
    into.most_values[i] = std::max(into.most_values[i], from.most_values[i]);
    into.cards[i] += from.cards[i];
  }
}

struct PassSettings {
  int max_tag_index = MAX_TAG_INDEX;
  int max_slot_index = MAX_SLOT_INDEX;
  Parallelism parallelism;
  // Read the file as a vCard reader does: logical lines, decoded values, canonical keys. Off, every
  // physical line is taken as it stands.
  bool decode = false;
  // Not empty: the file was converted from this encoding to UTF-8 before the passes. Its values
  // are then UTF-8 already, and a CHARSET= parameter speaks only for quoted-printable bytes.
  std::string input_encoding;

  // The card pass's progress: the "N written." lines, counting on from first_row (the rows of
  // the files before this one in one table), and a call after each stretch with the bytes of the
  // file done and the rows of the run so far.
  bool progress_lines = true;
  int64_t first_row = 0;
  std::function<void(uint64_t bytes_done, int64_t rows)> on_progress;
  // Set: the card pass counts here, for each key, the most distinct values one card had and the
  // cards that had any.
  KeyCounts* key_counts = nullptr;

  // The card pass's table: a format beside the default one, and the keys a column choice left
  // out (per tag index; their values are not read).
  const TableLayout* table_layout = nullptr;
  FormulaEscape formulas = FormulaEscape::None;  // for the default layout
  std::vector<bool> dropped_keys;
};

}  // namespace cardcsv
