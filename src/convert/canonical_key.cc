#include "convert/canonical_key.h"

#include <algorithm>
#include <cstring>

#include "convert/value_decoding.h"
#include "text/text.h"

namespace cardcsv {

namespace {

bool is_group_byte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

// The length of a group prefix with its ".", 0 when there is none.
size_t group_prefix_size(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && is_group_byte(text[i]))
    ++i;
  return i > 0 && i < text.size() && text[i] == '.' ? i + 1 : 0;
}

// Calls parameter(text) for each parameter of a key without its group: the texts between the
// ";" outside double quotes, after the name.
template <typename Parameter>
std::string_view for_each_parameter(std::string_view key, Parameter parameter) {
  size_t semicolon = key.find(';');
  const std::string_view name = key.substr(0, semicolon);
  while (semicolon != std::string_view::npos) {
    size_t end = semicolon + 1;
    bool quoted = false;
    while (end < key.size() && (quoted || key[end] != ';')) {
      if (key[end] == '"') quoted = !quoted;
      ++end;
    }
    parameter(key.substr(semicolon + 1, end - semicolon - 1));
    semicolon = end < key.size() ? end : std::string_view::npos;
  }
  return name;
}

std::string without_quotes(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c != '"') out += c;
  }
  return out;
}

// Whether text holds word (upper-case) in any case.
bool holds_upper(std::string_view text, std::string_view word) {
  for (size_t i = 0; i + word.size() <= text.size(); ++i) {
    if (equals_upper(text.substr(i, word.size()), word)) return true;
  }
  return false;
}

// The parameter words that name an encoding of the value.
bool is_encoding_word(std::string_view upper) {
  return upper == "QUOTED-PRINTABLE" || upper == "BASE64" || upper == "8BIT" || upper == "7BIT";
}

// The bare words that name a kind: the type words of vCard 2.1 and 3.0, the four of 4.0 that a
// 2.1 writer may borrow, and any X- word. Other bare words (charset names, language tags,
// INLINE, VCARD, URL) say nothing of the kind.
bool is_type_word(std::string_view upper) {
  static constexpr std::string_view kWords[] = {
      "DOM",       "INTL",    "POSTAL", "PARCEL",    "HOME",     "WORK",    "PREF",
      "VOICE",     "FAX",     "MSG",    "CELL",      "PAGER",    "BBS",     "MODEM",
      "CAR",       "ISDN",    "VIDEO",  "PCS",       "INTERNET", "X400",    "AOL",
      "APPLELINK", "ATTMAIL", "CIS",    "EWORLD",    "IBMMAIL",  "MCIMAIL", "POWERSHARE",
      "PRODIGY",   "TLX",     "TEXT",   "TEXTPHONE", "MAIN",     "OTHER",
  };
  if (upper.starts_with("X-")) return true;
  for (const std::string_view word : kWords) {
    if (upper == word) return true;
  }
  return false;
}

void read_encoding(KeyParts& parts, std::string_view upper_value) {
  if (upper_value == "QUOTED-PRINTABLE") parts.quoted_printable = true;
  if (upper_value == "B" || upper_value == "BASE64") parts.binary = true;
}

// PREF=n: n, from 1; a PREF whose value is no such number still marks the preferred value.
uint32_t preference_of(std::string_view value) {
  uint64_t n = 0;
  for (const char c : value) {
    if (c < '0' || c > '9') return 1;
    n = std::min<uint64_t>(n * 10 + static_cast<uint64_t>(c - '0'), UINT32_MAX);
  }
  return n == 0 ? 1 : static_cast<uint32_t>(n);
}

// The preference of a value is the best (lowest) its parameters give.
void prefer(KeyParts& parts, uint32_t preference) {
  if (parts.preference == 0 || preference < parts.preference) parts.preference = preference;
}

void add_kind(KeyParts& parts, std::string type) {
  if (type == "PREF") {
    prefer(parts, 1);
  } else {
    add_type(parts.types, std::move(type));
  }
}

// TYPE=a,b and X-SERVICE-TYPE=a,b: each value a kind.
void read_types(KeyParts& parts, std::string_view value) {
  const std::string types = to_upper(without_quotes(value));
  size_t start = 0;
  for (;;) {
    const size_t comma = types.find(',', start);
    std::string type = types.substr(start, comma - start);
    if (!type.empty()) add_kind(parts, std::move(type));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
}

void read_bare_word(KeyParts& parts, std::string_view parameter) {
  std::string word = to_upper(parameter);
  if (is_encoding_word(word)) {
    read_encoding(parts, word);
  } else if (is_type_word(word)) {
    add_kind(parts, std::move(word));
  }
}

void read_parameter(KeyParts& parts, std::string_view parameter) {
  if (parameter.empty()) return;
  const size_t equals = parameter.find('=');
  if (equals == std::string_view::npos) return read_bare_word(parts, parameter);
  const std::string name = to_upper(parameter.substr(0, equals));
  const std::string_view value = parameter.substr(equals + 1);
  if (name == "ENCODING") {
    read_encoding(parts, to_upper(without_quotes(value)));
  } else if (name == "CHARSET") {
    parts.charset = without_quotes(value);
  } else if (name == "TYPE" || name == "X-SERVICE-TYPE") {
    read_types(parts, value);
  } else if (name == "PREF") {
    prefer(parts, preference_of(without_quotes(value)));
  } else if (name == "VALUE") {
    parts.value_type = to_upper(without_quotes(value));
  }
}

// The properties whose types name a file format rather than a kind.
bool is_inline_file(std::string_view name) {
  return name == "PHOTO" || name == "LOGO" || name == "SOUND" || name == "KEY";
}

// The kinds that say nothing: a telephone is for voice and an e-mail address for the internet
// unless they say otherwise.
bool is_default_kind(std::string_view name, std::string_view type) {
  return (name == "TEL" && type == "VOICE") || (name == "EMAIL" && type == "INTERNET") ||
         type == "PREF";
}

// The key's end given the line's first ":" (npos: the line has none).
size_t key_end_from(std::string_view line, size_t colon) {
  if (colon == std::string_view::npos) return colon;
  // Nearly every key holds no quote.
  if (std::memchr(line.data(), '"', colon) == nullptr) return colon;
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '"') quoted = !quoted;
    if (line[i] == ':' && !quoted) return i;
  }
  return colon;
}

}  // namespace

size_t find_key_end(std::string_view line) {
  return key_end_from(line, line.find(':'));
}

size_t find_key_end(std::string_view line, size_t first_colon) {
  return first_colon == std::string_view::npos ? find_key_end(line)
                                               : key_end_from(line, first_colon);
}

std::string_view group_of(std::string_view raw_key) {
  const size_t size = group_prefix_size(raw_key);
  return size > 0 ? raw_key.substr(0, size - 1) : std::string_view();
}

std::string_view without_group(std::string_view raw_key) {
  return raw_key.substr(group_prefix_size(raw_key));
}

bool is_decoded_marker_slow(std::string_view line, std::string_view marker) {
  // Leading white space makes a fold, never a marker: only the end is trimmed.
  if (line.empty() || line.front() == ' ' || line.front() == '\t') return false;
  std::string_view rest = without_group(line);
  while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\0'))
    rest.remove_suffix(1);
  return equals_upper(rest, marker);
}

KeyParts parse_key(std::string_view raw_key) {
  KeyParts parts;
  const std::string_view name = for_each_parameter(
      without_group(raw_key),
      [&parts](std::string_view parameter) { read_parameter(parts, parameter); });
  parts.name = to_upper(name);
  return parts;
}

bool says_quoted_printable(std::string_view raw_key) {
  // Every spelling holds the word, so most keys are passed over without a parse.
  return holds_upper(raw_key, "QUOTED-PRINTABLE") && parse_key(raw_key).quoted_printable;
}

bool says_binary(std::string_view raw_key) {
  return (holds_upper(raw_key, "BASE64") || holds_upper(raw_key, "=B")) &&
         parse_key(raw_key).binary;
}

void add_type(std::vector<std::string>& types, std::string type) {
  const auto at = std::lower_bound(types.begin(), types.end(), type);
  if (at == types.end() || *at != type) types.insert(at, std::move(type));
}

std::string canonical_key(const KeyParts& parts, const std::vector<std::string>& extra_types) {
  std::string key = parts.name;
  const bool file = is_inline_file(parts.name);
  if (!file && parts.name != "N" && parts.name != "FN") {
    std::vector<std::string> types = parts.types;
    for (const std::string& type : extra_types)
      add_type(types, type);
    bool first = true;
    for (const std::string& type : types) {
      if (is_default_kind(parts.name, type)) continue;
      key += first ? ";TYPE=" : ",";
      key += type;
      first = false;
    }
  }
  if (file && !parts.value_type.empty()) key += ";VALUE=" + parts.value_type;
  if (is_valid_utf8(key)) return key;
  std::string utf8;
  append_utf8_or_windows1252(utf8, key);
  return utf8;
}

}  // namespace cardcsv
