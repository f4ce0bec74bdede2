#include "convert/decoded_cards.h"

#include "text/text.h"

namespace cardcsv {

namespace {

// Parsed spellings kept at most: enough for every real file, and a bound for a hostile one.
constexpr size_t kParsedKeyLimit = 4096;

bool equals_upper(std::string_view text, std::string_view upper) {
  if (text.size() != upper.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (upper_byte(text[i]) != upper[i]) return false;
  }
  return true;
}

bool is_utf8_name(std::string_view charset) {
  return equals_upper(charset, "UTF-8") || equals_upper(charset, "UTF8");
}

// Apple writes its standard labels coded: _$!<Mobile>!$_ is Mobile.
std::string_view without_apple_coding(std::string_view label) {
  constexpr std::string_view open = "_$!<";
  constexpr std::string_view close = ">!$_";
  if (label.size() >= open.size() + close.size() && label.substr(0, open.size()) == open &&
      label.substr(label.size() - close.size()) == close) {
    return label.substr(open.size(), label.size() - open.size() - close.size());
  }
  return label;
}

// UTF-16, UTF-32 and UCS-2 or -4: encodings that single bytes from quoted-printable never are.
bool is_wide_encoding(std::string_view encoding) {
  const std::string upper = to_upper(encoding);
  return upper.rfind("UTF-16", 0) == 0 || upper.rfind("UTF16", 0) == 0 ||
         upper.rfind("UTF-32", 0) == 0 || upper.rfind("UTF32", 0) == 0 ||
         upper.rfind("UCS", 0) == 0;
}

// A value given inline as a data: URL, which is binary too.
bool is_data_url(std::string_view value) {
  return value.size() >= 5 && (value[0] == 'd' || value[0] == 'D') &&
         equals_upper(value.substr(0, 5), "DATA:");
}

}  // namespace

struct DecodedCards::ParsedKey {
  KeyParts parts;
  std::string canonical;  // without the types of group labels
  bool label = false;     // X-ABLABEL
  bool version = false;   // VERSION
  bool structured = false;
  bool address = false;
  int note = -1;  // see key_note
};

bool is_stretch_end(const LogicalLine& line, uint64_t to) {
  return line.whole_file_line && line.has_previous && line.previous_start >= to &&
         !line.previous_ends_in_equals && is_decoded_marker(line.text, "END:VCARD");
}

DecodedCards::DecodedCards(LineFile& input, uint64_t to, const std::string& input_encoding,
                           bool values)
    : input_(input),
      to_(to),
      converted_(!input_encoding.empty()),
      values_(values),
      bytes_charset_(is_wide_encoding(input_encoding) ? "" : input_encoding),
      lines_reader_(input) {}

DecodedCards::~DecodedCards() = default;

bool DecodedCards::skip_to_first_card(uint64_t from) {
  while (read_line()) {
    // Only a line whose line before starts at or past from can begin the stretch; once that one
    // starts at or past to, the end marker found is the next stretch's.
    if (line_.has_previous && line_.previous_start >= to_) return false;
    if (is_stretch_end(line_, from)) return true;
  }
  return false;
}

bool DecodedCards::read_line() {
  if (lines_reader_.next(line_)) return true;
  data_ended_ = true;
  return false;
}

bool DecodedCards::next() {
  if (done_) return false;
  arena_.clear();
  lines_.clear();
  properties_.clear();
  labelled_keys_.clear();
  card_charset_.clear();
  card_has_end_ = false;
  if (parsed_keys_.size() > kParsedKeyLimit) {
    parsed_keys_.clear();
    recent_.fill(Recent{});
  }
  if (!read_line()) {
    done_ = true;
    return false;
  }
  if (is_decoded_marker(line_.text, "BEGIN:VCARD")) {
    unit_ = Unit::Card;
    read_card();
    resolve_properties();
  } else {
    unit_ = Unit::OutsideLine;
    if (is_stretch_end(line_, to_)) done_ = true;
    resolve_outside_line();
  }
  if (data_ended_) done_ = true;
  return true;
}

void DecodedCards::read_card() {
  bool version21 = false;
  lines_reader_.set_version21(false);
  while (read_line()) {
    if (is_decoded_marker(line_.text, "END:VCARD")) {
      card_has_end_ = true;
      if (is_stretch_end(line_, to_)) done_ = true;
      break;
    }
    const size_t key_end = find_key_end(line_.text);
    if (key_end == std::string_view::npos) continue;  // no key: not a property
    StoredLine& line = store_line(line_.text, key_end);
    if (line.parsed->version) {
      // Folding and escapes follow the version from its line on.
      version21 = trim(line_.text.substr(key_end + 1)) == "2.1";
      lines_reader_.set_version21(version21);
    }
    line.version21 = version21;
  }
  lines_reader_.set_version21(false);
}

DecodedCards::StoredLine& DecodedCards::store_line(std::string_view text, size_t key_end) {
  const std::string_view raw_key = text.substr(0, key_end);
  const size_t group_size = raw_key.size() - without_group(raw_key).size();
  ParsedKey& key = parsed(raw_key.substr(group_size));
  const bool binary = key.parts.binary || is_data_url(text.substr(key_end + 1));
  const std::string_view kept = values_ || key.label ? text : text.substr(0, group_size);
  lines_.push_back(StoredLine{arena_.size(), kept.size(), key_end, group_size, &key, binary, false});
  arena_.append(kept);
  return lines_.back();
}

std::string_view DecodedCards::line_text(size_t line) const {
  const StoredLine& stored = lines_[line];
  return std::string_view(arena_).substr(stored.offset, stored.size);
}

DecodedCards::ParsedKey& DecodedCards::parsed(std::string_view spelling) {
  const size_t slot = spelling.empty() ? 0
                                       : (spelling.size() * 31 + static_cast<uint8_t>(spelling[0]) +
                                          static_cast<uint8_t>(spelling.back()) * 7) %
                                             recent_.size();
  Recent& recent = recent_[slot];
  if (recent.key != nullptr && recent.spelling == spelling) return *recent.key;
  auto found = parsed_keys_.find(spelling);
  if (found != parsed_keys_.end()) {
    recent = Recent{found->first, found->second.get()};
    return *found->second;
  }
  auto key = std::make_unique<ParsedKey>();
  key->parts = parse_key(spelling);
  key->canonical = canonical_key(key->parts);
  const std::string& name = key->parts.name;
  key->label = name == "X-ABLABEL";
  key->version = name == "VERSION";
  key->structured = name == "N" || name == "ORG";
  key->address = name == "ADR";
  const auto added = parsed_keys_.emplace(std::string(spelling), std::move(key)).first;
  recent = Recent{added->first, added->second.get()};
  return *added->second;
}

void DecodedCards::resolve_outside_line() {
  const size_t key_end = find_key_end(line_.text);
  if (key_end == std::string_view::npos) return;
  const StoredLine& line = store_line(line_.text, key_end);
  if (line.binary) return;
  ParsedKey& key = *line.parsed;
  properties_.push_back(Property{0, &key, &key.canonical, false, -1});
}

void DecodedCards::resolve_properties() {
  // A label gives its text as one more type to the other properties of its group.
  std::vector<std::pair<std::string, std::string>> labels;  // upper-cased group, type
  for (size_t i = 0; i < lines_.size(); ++i) {
    const StoredLine& line = lines_[i];
    ParsedKey& key = *line.parsed;
    if (!converted_ && card_charset_.empty() && !key.parts.charset.empty() &&
        !is_utf8_name(key.parts.charset)) {
      card_charset_ = key.parts.charset;
    }
    // Inline binary (a photo, a logo, a sound) has no place in a table.
    if (line.binary) continue;
    if (key.label && line.group_size > 0) {
      const std::string_view group = line_text(i).substr(0, line.group_size - 1);
      std::string type = to_upper(without_apple_coding(decode_label(line, key)));
      if (!type.empty()) labels.emplace_back(to_upper(group), std::move(type));
      continue;
    }
    properties_.push_back(Property{i, &key, &key.canonical, false, -1});
  }
  if (labels.empty()) return;
  for (Property& property : properties_) {
    const StoredLine& line = lines_[property.line];
    if (line.group_size == 0) continue;
    const std::string group = to_upper(line_text(property.line).substr(0, line.group_size - 1));
    std::vector<std::string> types;
    for (const auto& [label_group, type] : labels) {
      if (label_group == group) types.push_back(type);
    }
    if (types.empty()) continue;
    property.key = &labelled_keys_.emplace_back(canonical_key(property.parsed->parts, types));
    property.labelled = true;
  }
}

std::string DecodedCards::decode_label(const StoredLine& line, const ParsedKey& key) {
  std::vector<DecodeMessage> unused;  // a label shows in no cell; its key carries it
  const std::string_view text = std::string_view(arena_).substr(line.offset, line.size);
  return std::string(decode(line, key, text.substr(0, line.key_end), key.canonical, unused));
}

int& DecodedCards::key_note(size_t i) {
  Property& property = properties_[i];
  return property.labelled ? property.own_note : property.parsed->note;
}

std::string_view DecodedCards::value(size_t i, std::vector<DecodeMessage>& messages) {
  const Property& property = properties_[i];
  const StoredLine& line = lines_[property.line];
  const std::string_view text = line_text(property.line);
  return decode(line, *property.parsed, text.substr(0, line.key_end), *property.key, messages);
}

std::string_view DecodedCards::decode(const StoredLine& line, const ParsedKey& key,
                                      std::string_view raw_key, const std::string& canonical,
                                      std::vector<DecodeMessage>& messages) {
  std::string_view value = std::string_view(arena_).substr(line.offset + raw_key.size() + 1,
                                                           line.size - raw_key.size() - 1);
  const KeyParts& parts = key.parts;
  const bool labelled = !parts.charset.empty() && (!converted_ || parts.quoted_printable);
  // Nearly every value: plain UTF-8 with nothing to undo.
  if (!parts.quoted_printable && !labelled && !key.address &&
      value.find('\\') == std::string_view::npos && is_valid_utf8(value)) {
    return value;
  }
  if (parts.quoted_printable) {
    decoded_[0].clear();
    append_quoted_printable(decoded_[0], value);
    value = decoded_[0];
  }
  if (labelled) {
    decoded_[1].clear();
    if (converter_.append_as_utf8(decoded_[1], parts.charset, value)) {
      value = decoded_[1];
    } else {
      messages.push_back(
          DecodeMessage{"charset " + to_upper(parts.charset),
                        "Unknown character set, value kept: [" + std::string(parts.charset) + "]"});
    }
  } else if (!is_valid_utf8(value)) {
    decoded_[1].clear();
    const std::string& charset = converted_ ? bytes_charset_ : card_charset_;
    if (charset.empty() || !converter_.append_as_utf8(decoded_[1], charset, value)) {
      decoded_[1].clear();
      append_windows1252_as_utf8(decoded_[1], value);
      messages.push_back(DecodeMessage{
          "windows-1252", "Text not in UTF-8 read as Windows-1252: [" + canonical + "]"});
    }
    value = decoded_[1];
  }
  const Escapes escapes = line.version21 ? Escapes::Version21 : Escapes::Version30;
  decoded_[2].clear();
  if (key.address) {
    append_address_lines(decoded_[2], value, escapes);
  } else if (key.structured) {
    append_structured(decoded_[2], value, escapes);
  } else {
    append_unescaped(decoded_[2], value, escapes);
  }
  return decoded_[2];
}

}  // namespace cardcsv
