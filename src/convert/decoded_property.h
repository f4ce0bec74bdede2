// What the decoding reader knows of one property line: its key as parsed once per spelling, and
// what it found out about its value on the way. Card assembly (decoded_cards.h) hands these to
// the passes, and value decoding (value_decoder.h) reads them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "convert/canonical_key.h"
#include "convert/value_decoding.h"

namespace cardcsv {

// A console line that decoding asks for. A line with a once_key is shown once per run: the
// first of its key in file order. One that names a line of the file ends in its number, which
// is counted only when the line is shown.
struct DecodeMessage {
  static constexpr uint64_t kNoLine = UINT64_MAX;

  std::string once_key;
  std::string text;
  uint64_t line_at = kNoLine;  // the file offset of the line whose number ends the text
};

// The parts of one decoded value, each unescaped: the components of a structured value, the items
// of a list.
struct ValueParts {
  std::string text;
  std::vector<TextSpan> spans;  // in text
};

// One spelling of a key, parsed.
struct ParsedKey {
  KeyParts parts;
  std::string canonical;  // without the types of group labels
  bool label = false;     // X-ABLABEL
  bool version = false;   // VERSION
  bool structured = false;
  bool address = false;
  // The byte its value's parts are split at: ";" for N, ORG and ADR, "," for the lists
  // CATEGORIES and NICKNAME; 0 for a value of one part.
  char part_separator = 0;
  bool agent = false;  // AGENT
  // Spelled BEGIN or END, without parameters: with VCARD for a value, the line is a card marker.
  bool begin_marker = false;
  bool end_marker = false;
  // Its lines are read for more than their keys: a marker, VERSION (which sets the card's
  // folding and escapes), AGENT (which may be followed by a card of its own), and a key that
  // declares the card's charset.
  bool special = false;
  mutable int note = -1;  // see DecodedProperty::note; the pass sets it
  // When only the keys are wanted: the sink has had this key in its own spelling, so that a line
  // of it outside a group needs nothing more.
  mutable bool handed_on = false;
  // The same where values are wanted, but the sink wants none of this key's: a line of it is read
  // as when only the keys are.
  mutable bool values_unwanted = false;
  // Of such a key, the sink counts the lines and decodes their values only once the card is
  // read, if at all: each line is told to it as read (see known_property in decoded_cards.h).
  mutable bool values_deferred = false;
};

// One property that takes a place in the table: inline binary values and group labels never do.
// It lives until the reader goes on.
struct DecodedProperty {
  const std::string* key = nullptr;  // canonical
  // A number the pass may keep for this key (its column, say), found again by the next property
  // with the same key; -1 until the pass sets it.
  int* note = nullptr;
  std::string_view line;  // the logical line
  size_t key_end = 0;     // the ":" after the key
  const ParsedKey* parsed = nullptr;
  bool version21 = false;  // the card's VERSION said 2.1 before this line
  bool utf8 = false;       // the value is known to be well-formed UTF-8
  bool plain = false;      // the value is known to be ASCII without a backslash
  // The text of its group's label (item1.X-ABLabel), as written; null when it has none.
  const std::string* label = nullptr;

  std::string_view value() const { return line.substr(key_end + 1); }
};

}  // namespace cardcsv
