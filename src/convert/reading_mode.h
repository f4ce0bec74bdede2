// How the passes read a file: each physical line as it stands, or as a vCard reader reads it.
// A mode is chosen once, from the command line, as one of the rows below; the passes and the
// captions ask it for its rules, so that no flag travels through them.
#pragma once

#include <string_view>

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
};

// The default: every line as it stands.
const ReadingMode& lines_mode();
// --decode.
const ReadingMode& decoding_mode();

}  // namespace cardcsv
