// How a run reads its inputs: the reading mode, the capacities, the threads, and each input with
// the encoding it was converted from. Built once from the command line; both passes read it.
#pragma once

#include <string>

#include "convert/capacities.h"
#include "convert/ordered_work.h"
#include "convert/reading_mode.h"

namespace cardcsv {

struct ReadSettings {
  const ReadingMode* mode = &lines_mode();
  int max_tag_index = MAX_TAG_INDEX;
  int max_slot_index = MAX_SLOT_INDEX;
  Parallelism parallelism;
};

// One input of a run, as both passes read it.
struct InputFile {
  std::string name;
  // Not empty: the file was converted from this encoding to UTF-8 before the passes. Its values
  // are then UTF-8 already, and a CHARSET= parameter speaks only for quoted-printable bytes.
  std::string encoding;
};

}  // namespace cardcsv
