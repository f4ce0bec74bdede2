// How the passes read a file: each physical line as it stands, or as a vCard reader reads it.
// A mode is chosen once, from the command line, as one of the rows below; the passes and the
// captions ask it for its rules, so that no flag travels through them.
#pragma once

#include <string_view>

#include "convert/capacities.h"

namespace cardcsv {

struct ReadingMode {
  std::string_view name;
  // The file is read in logical lines with decoded values and canonical keys (DecodedCards);
  // otherwise every physical line is taken as it stands (PhysicalCards).
  bool decodes = false;
  // PHOTO;... keys get no column. A line taken as it stands cannot tell an inline photo from a
  // link; the decoding reader reads past inline values itself, so a PHOTO;... key it leaves is a
  // link and keeps its column.
  bool hides_photo_keys = false;
  // ADR;... values are joined by the address rule; the decoding reader joins each address as it
  // decodes it.
  bool joins_addresses = false;
  // A file in UTF-16 is told by its start and converted to UTF-8 before the passes.
  bool detects_utf16 = false;
  // TEL;... values are rewritten by the telephone rule; a mode that promises the values a phone
  // shows keeps the numbers as written.
  bool formats_phones = false;
  // The capacities when the command line gives none (highest indices, as --max-tags=N and
  // --max-values=N give N - 1): the fixed ones of the classic converter, or none at all behind a
  // decoded table.
  int default_max_tag_index = MAX_TAG_INDEX;
  int default_max_slot_index = MAX_SLOT_INDEX;
  // Inline values (photos and other files) are handed on to be written to files, their keys
  // columns of their own; otherwise the decoding reader reads past them, and counts them.
  bool writes_inline_files = false;
};

// The default: every line as it stands.
const ReadingMode& lines_mode();
// --decode.
const ReadingMode& decoding_mode();
// --photos=DIR: --decode, with the inline values written to files.
const ReadingMode& photos_mode();
// The one the command line chooses.
const ReadingMode& reading_mode(bool decode);

}  // namespace cardcsv
