// What both passes of a run are told: the capacities, the threads, and how the file is read.
#pragma once

#include <string>

#include "convert/ordered_work.h"

namespace cardcsv {

// The highest index of the tag table: 31 distinct keys fit, a 32nd ends the run.
inline constexpr int MAX_TAG_INDEX = 30;

// The highest slot index of one tag within one card: 11 distinct values fit, a 12th ends the run.
inline constexpr int MAX_SLOT_INDEX = 10;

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
};

}  // namespace cardcsv
