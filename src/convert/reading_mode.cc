/*
 * Holds one constant row per reading mode and returns it by reference; the rows are static, so
 * pointers kept in settings stay valid throughout the run.
 */
#include "convert/reading_mode.h"

namespace cardcsv {

const ReadingMode& lines_mode() {
  // Values follow the field order of ReadingMode; the omitted last one, writes_inline_files, stays
  // false.
  static constexpr ReadingMode mode{"lines", false, true,          true,
                                    false,   true,  MAX_TAG_INDEX, MAX_SLOT_INDEX};
  return mode;
}

const ReadingMode& decoding_mode() {
  static constexpr ReadingMode mode{"decode", true,  false,           false,
                                    true,     false, kUnlimitedIndex, kUnlimitedIndex};
  return mode;
}

const ReadingMode& photos_mode() {
  static constexpr ReadingMode mode{
      "photos", true, false, false, true, false, kUnlimitedIndex, kUnlimitedIndex, true};
  return mode;
}

const ReadingMode& reading_mode(bool decode) {
  return decode ? decoding_mode() : lines_mode();
}

}  // namespace cardcsv
