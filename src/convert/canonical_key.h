// Canonical keys: the one spelling that every way of writing a property's name and parameters
// comes to, so that one property gets one column. item2.tel;type=voice;TYPE=cell and
// TEL;CELL;VOICE are both TEL;TYPE=CELL,VOICE.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "text/text.h"

namespace cardcsv {

// The offset of the ":" that ends a logical line's key: the first one outside double quotes,
// since a quoted parameter value may hold a ":". When the quotes never close, the first ":" of
// all, so that a stray quote loses no line. npos when the line has no ":".
size_t find_key_end(std::string_view line);
// The same when the line's first ":" is known already (first_colon; npos: not known).
size_t find_key_end(std::string_view line, size_t first_colon);

// The group prefix of a key ("item1" of item1.TEL;TYPE=CELL), empty when there is none.
std::string_view group_of(std::string_view raw_key);
std::string_view without_group(std::string_view raw_key);

// True when the line, without its group prefix and trailing spaces or 0x00 bytes, equals marker
// in any case: home.begin:vcard is BEGIN:VCARD. A line that starts with a space or a tab is a
// fold, never a marker (even where nothing before it is there to continue, as at the start of a
// stretch, so that every stretch judges a line alike).
bool is_decoded_marker_slow(std::string_view line, std::string_view marker);

// Inline, since every line of a card is tested: nearly every one fails on its last byte, as a
// marker ends in its last letter or in spaces or 0x00 bytes.
inline bool is_decoded_marker(std::string_view line, std::string_view marker) {
  if (line.size() < marker.size()) return false;
  const char last = line.back();
  if (last != ' ' && last != '\0' && upper_byte(last) != marker.back()) return false;
  return is_decoded_marker_slow(line, marker);
}

// What a key's name and parameters say, with the group prefix gone.
struct KeyParts {
  std::string name;                // upper-cased
  std::vector<std::string> types;  // upper-cased, each once, sorted
  std::string other_parameters;    // ";NAME=VALUE..." upper-cased, in their order
  std::string charset;             // as written; empty without CHARSET=
  bool quoted_printable = false;   // ENCODING=QUOTED-PRINTABLE or the bare word
  bool binary = false;             // ENCODING=B, ENCODING=BASE64 or the bare word BASE64
};

// Reads the name and parameters of a key (the text before its ":"), group prefix included or not.
// The parameters that describe an encoding (ENCODING, CHARSET, QUOTED-PRINTABLE, BASE64, 8BIT,
// 7BIT) are taken out; every type (a bare word, TYPE=a,b, TYPE="a,b", repeated TYPE=, and PREF=1
// as PREF) goes into types.
KeyParts parse_key(std::string_view raw_key);

// True when the parameters of raw_key say quoted-printable, or an inline binary encoding: cheaper
// than parse_key, for the reader that must know it before it joins the value's lines.
bool says_quoted_printable(std::string_view raw_key);
bool says_binary(std::string_view raw_key);

// NAME;TYPE=A,B;OTHER=...: the types, with extra_types added, each once and sorted, right after
// the name, then the other parameters in their order.
std::string canonical_key(const KeyParts& parts, const std::vector<std::string>& extra_types = {});

// Adds type to the sorted, distinct types.
void add_type(std::vector<std::string>& types, std::string type);

}  // namespace cardcsv
