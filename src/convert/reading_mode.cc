#include "convert/reading_mode.h"

namespace cardcsv {

const ReadingMode& lines_mode() {
  static constexpr ReadingMode mode{"lines", false, true, true, false};
  return mode;
}

const ReadingMode& decoding_mode() {
  static constexpr ReadingMode mode{"decode", true, false, false, true};
  return mode;
}

}  // namespace cardcsv
