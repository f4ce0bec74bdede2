// Canonical keys: the one spelling that every way of writing a property's name and kinds comes
// to, so that one property of one kind gets one column. item2.tel;type=voice;TYPE=cell,
// TEL;CELL;VOICE;PREF and TEL;LANGUAGE=de;TYPE=cell are all TEL;TYPE=CELL.
#pragma once

#include <cstdint>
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
  std::vector<std::string> types;  // upper-cased, each once, sorted; PREF is not among them
  std::string value_type;          // VALUE=, upper-cased; empty without it
  std::string charset;             // as written; empty without CHARSET=
  // The value is the preferred one of its kind: PREF, TYPE=PREF (1) or PREF=n (n); 0 when not.
  uint32_t preference = 0;
  bool quoted_printable = false;  // ENCODING=QUOTED-PRINTABLE or the bare word
  bool binary = false;            // ENCODING=B, ENCODING=BASE64 or the bare word BASE64
};

// Reads the name and parameters of a key (the text before its ":"), group prefix included or not.
// The parameters that describe an encoding (ENCODING, CHARSET, QUOTED-PRINTABLE, BASE64, 8BIT,
// 7BIT) are taken out. The kinds go into types: the values of TYPE (TYPE=a,b, TYPE="a,b",
// repeated) and of X-SERVICE-TYPE (which names an instant-messaging service), and a bare word
// that is a type word of vCard 2.1 and 3.0 (HOME, CELL, INTERNET, ...) or starts with X-. PREF in
// any of its forms is the preference. Every other parameter says nothing of the kind and is
// dropped: LANGUAGE, SORT-AS, ALTID, PID, GEO, LABEL, X- parameters, and bare words such as
// charset names, language tags, INLINE or VCARD.
KeyParts parse_key(std::string_view raw_key);

// True when the parameters of raw_key say quoted-printable, or an inline binary encoding: cheaper
// than parse_key, for the reader that must know it before it joins the value's lines.
bool says_quoted_printable(std::string_view raw_key);
bool says_binary(std::string_view raw_key);

// NAME;TYPE=A,B: the types, with extra_types added, each once and sorted, right after the name,
// less those that say nothing of the kind: VOICE on TEL and INTERNET on EMAIL, the defaults, and
// PREF. A name has no kinds (N, FN), and the types of an inline file (PHOTO, LOGO, SOUND, KEY)
// name its format, so those keys keep none; an inline file keeps its VALUE= instead, so that a
// link has a column of its own: PHOTO;VALUE=URI. The key is UTF-8: a byte that is not is read as
// its Windows-1252 character.
std::string canonical_key(const KeyParts& parts, const std::vector<std::string>& extra_types = {});

// Adds type to the sorted, distinct types.
void add_type(std::vector<std::string>& types, std::string type);

}  // namespace cardcsv
