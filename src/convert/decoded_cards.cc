#include "convert/decoded_cards.h"

#include "convert/key_hash.h"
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

struct ParsedKey {
  KeyParts parts;
  std::string canonical;  // without the types of group labels
  bool label = false;     // X-ABLABEL
  bool version = false;   // VERSION
  bool structured = false;
  bool address = false;
  int note = -1;  // see DecodedProperty::note
  // When only the keys are wanted: the sink has had this key in its own spelling, so that a line
  // of it outside a group needs nothing more.
  mutable bool handed_on = false;
};

bool is_stretch_end(const LogicalLine& line, uint64_t to) {
  return line.whole_file_line && line.has_previous && line.previous_start >= to &&
         !line.previous_ends_in_equals && is_decoded_marker(line.text, "END:VCARD");
}

DecodedCards::DecodedCards(LineFile& input, uint64_t from, uint64_t to,
                           const std::string& input_encoding, bool values)
    : input_(input),
      from_(from),
      to_(to),
      converted_(!input_encoding.empty()),
      values_(values),
      bytes_charset_(is_wide_encoding(input_encoding) ? "" : input_encoding),
      lines_reader_(input) {}

DecodedCards::~DecodedCards() = default;

bool DecodedCards::skip_to_first_card() {
  if (!lines_reader_.skip_continuations(to_)) return false;
  while (read_line()) {
    // Only a line whose line before starts at or past from can begin the stretch; once that one
    // starts at or past to, the end marker found is the next stretch's.
    if (line_.has_previous && line_.previous_start >= to_) return false;
    if (is_stretch_end(line_, from_)) return true;
  }
  return false;
}

bool DecodedCards::read_line() {
  if (lines_reader_.next(line_)) return true;
  data_ended_ = true;
  return false;
}

bool DecodedCards::start_unit() {
  if (done_) return false;
  if (parsed_keys_.size() > kParsedKeyLimit) {
    parsed_keys_.clear();
    recent_.fill(Recent{});
  }
  if (read_line()) return true;
  done_ = true;
  return false;
}

bool DecodedCards::take_outside_line(DecodedProperty& property) {
  size_t group_size = 0;
  return take_property(line_.text, line_.first_colon, false, property, group_size);
}

void DecodedCards::start_card() {
  keeping_ = false;
  arena_.clear();
  kept_.clear();
  labelled_keys_.clear();
  card_charset_.clear();
  version21_ = false;
  has_end_ = false;
  lines_reader_.set_version21(false);
}

bool DecodedCards::read_card_line(CardLine& card_line) {
  if (!read_line()) return false;
  if (is_decoded_marker(line_.text, "END:VCARD")) {
    has_end_ = true;
    if (is_stretch_end(line_, to_)) done_ = true;
    return false;
  }
  DecodedProperty& property = card_line.property;
  property = DecodedProperty{};
  size_t group_size = 0;
  card_line.takes_place =
      take_property(line_.text, line_.first_colon, version21_, property, group_size);
  if (property.parsed != nullptr && property.parsed->version) {
    // Folding and escapes follow the version from its line on.
    version21_ = trim(line_.text.substr(property.key_end + 1)) == "2.1";
    lines_reader_.set_version21(version21_);
  }
  if (!keeping_ && property.parsed != nullptr) keeping_ = needs_whole_card(property, group_size);
  card_line.kept = keeping_ && property.parsed != nullptr;
  if (card_line.kept) {
    kept_.push_back(StoredLine{arena_.size(), line_.text.size(), property, group_size});
    arena_.append(line_.text);
  }
  return true;
}

void DecodedCards::end_card() {
  lines_reader_.set_version21(false);
  lines_reader_.release_large_buffers(line_.text);
}

bool DecodedCards::take_property(std::string_view line, size_t first_colon, bool version21,
                                 DecodedProperty& property, size_t& group_size) {
  // A spelling met lately, up to the line's first ":", is known to hold no group and no quote,
  // so the key ends at that ":"; any other key is found and parsed the long way.
  ParsedKey* key = first_colon != std::string_view::npos
                       ? recent_key(std::string_view(line.data(), first_colon))
                       : nullptr;
  size_t key_end = first_colon;
  if (key != nullptr) {
    group_size = 0;
    // Only new keys are wanted, and this line's is not.
    if (!values_ && key->handed_on && !key->version) return false;
  } else {
    key_end = find_key_end(line, first_colon);
    if (key_end == std::string_view::npos) return false;  // no key: not a property
    const std::string_view raw_key(line.data(), key_end);
    group_size = raw_key.size() - without_group(raw_key).size();
    key = &parsed(raw_key.substr(group_size));
  }
  property =
      DecodedProperty{&key->canonical, &key->note, line, key_end, key, version21, false, false};
  if (!converted_ && !key->parts.charset.empty() && card_charset_.empty() &&
      !is_utf8_name(key->parts.charset)) {
    card_charset_ = key->parts.charset;
  }
  // Inline binary (a photo, a logo, a sound) has no place in a table.
  return !key->parts.binary && !is_data_url(line.substr(key_end + 1));
}

void DecodedCards::note_handed_on(const DecodedProperty& property) {
  if (property.key == &property.parsed->canonical) property.parsed->handed_on = true;
}

bool DecodedCards::needs_whole_card(DecodedProperty& property, size_t group_size) {
  if (group_size > 0) return true;
  if (!values_ || converted_ || !property.parsed->parts.charset.empty()) return false;
  // 8-bit text without a charset of its own reads in one another property declares.
  if (property.parsed->parts.quoted_printable) return true;
  const std::string_view value = property.line.substr(property.key_end + 1);
  property.plain = is_plain_ascii(value);
  property.utf8 = property.plain || is_valid_utf8(value);
  return !property.utf8;
}

void DecodedCards::prepare_kept_lines() {
  for (StoredLine& kept : kept_) {
    kept.property.line = std::string_view(arena_).substr(kept.offset, kept.size);
  }
  label_kept_lines();
}

bool DecodedCards::kept_line_takes_place(const StoredLine& kept) const {
  const ParsedKey& key = *kept.property.parsed;
  const bool binary =
      key.parts.binary || is_data_url(kept.property.line.substr(kept.property.key_end + 1));
  return !binary && !(key.label && kept.group_size > 0);
}

void DecodedCards::label_kept_lines() {
  // A label gives its text as one more type to the other properties of its group.
  std::vector<std::pair<std::string, std::string>> labels;  // upper-cased group, type
  for (const StoredLine& kept : kept_) {
    if (!kept.property.parsed->label || kept.group_size == 0) continue;
    std::string type = to_upper(without_apple_coding(decode_label(kept.property)));
    if (type.empty()) continue;
    labels.emplace_back(to_upper(kept.property.line.substr(0, kept.group_size - 1)),
                        std::move(type));
  }
  if (labels.empty()) return;
  for (StoredLine& kept : kept_) {
    if (kept.group_size == 0 || kept.property.parsed->label) continue;
    const std::string group = to_upper(kept.property.line.substr(0, kept.group_size - 1));
    std::vector<std::string> types;
    for (const auto& [label_group, type] : labels) {
      if (label_group == group) types.push_back(type);
    }
    if (types.empty()) continue;
    LabelledKey& labelled = labelled_keys_.emplace_back(
        LabelledKey{canonical_key(kept.property.parsed->parts, types), -1});
    kept.property.key = &labelled.key;
    kept.property.note = &labelled.note;
  }
}

DecodedCards::Recent& DecodedCards::recent_slot(std::string_view spelling) {
  // The length and the first and last eight bytes tell nearly every spelling of a file apart.
  const uint64_t first = key_words::word_at(spelling, 0);
  const uint64_t last =
      spelling.size() > 8 ? key_words::load8(spelling.data() + spelling.size() - 8) : 0;
  const uint64_t hash =
      (first ^ (last * 0x9E3779B97F4A7C15ull) ^ spelling.size()) * 0xBF58476D1CE4E5B9ull;
  return recent_[(hash >> 56) % recent_.size()];
}

ParsedKey* DecodedCards::recent_key(std::string_view raw_key) {
  const Recent& recent = recent_slot(raw_key);
  return recent.key != nullptr && exact_key_equals(recent.spelling, raw_key) ? recent.key : nullptr;
}

void DecodedCards::remember(std::string_view spelling, ParsedKey* key) {
  // Only spellings that look grouped neither themselves nor hold a quote, so that a hit tells
  // of no group, and that the key ends at the line's first ":".
  if (without_group(spelling).size() == spelling.size() &&
      spelling.find('"') == std::string_view::npos) {
    recent_slot(spelling) = Recent{spelling, key};
  }
}

ParsedKey& DecodedCards::parsed(std::string_view spelling) {
  auto found = parsed_keys_.find(spelling);
  if (found != parsed_keys_.end()) {
    remember(found->first, found->second.get());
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
  remember(added->first, added->second.get());
  return *added->second;
}

std::string DecodedCards::decode_label(const DecodedProperty& property) {
  std::vector<DecodeMessage> unused;  // a label shows in no cell; its key carries it
  return std::string(decode(property, unused));
}

std::string_view DecodedCards::value(const DecodedProperty& property,
                                     std::vector<DecodeMessage>& messages) {
  return decode(property, messages);
}

std::string_view DecodedCards::decode(const DecodedProperty& property,
                                      std::vector<DecodeMessage>& messages) {
  std::string_view value = property.line.substr(property.key_end + 1);
  const ParsedKey& key = *property.parsed;
  const KeyParts& parts = key.parts;
  const bool labelled = !parts.charset.empty() && (!converted_ || parts.quoted_printable);
  // Nearly every value: plain UTF-8 with nothing to undo.
  if (!parts.quoted_printable && !labelled && !key.address &&
      (property.plain ||
       (value.find('\\') == std::string_view::npos && (property.utf8 || is_valid_utf8(value))))) {
    return value;
  }
  bool utf8 = property.utf8;  // of the value as it was read
  if (parts.quoted_printable) {
    decoded_[0].clear();
    append_quoted_printable(decoded_[0], value);
    value = decoded_[0];
    utf8 = false;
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
  } else if (!utf8 && !is_valid_utf8(value)) {
    decoded_[1].clear();
    const std::string& charset = converted_ ? bytes_charset_ : card_charset_;
    if (charset.empty() || !converter_.append_as_utf8(decoded_[1], charset, value)) {
      decoded_[1].clear();
      append_windows1252_as_utf8(decoded_[1], value);
      messages.push_back(DecodeMessage{
          "windows-1252", "Text not in UTF-8 read as Windows-1252: [" + *property.key + "]"});
    }
    value = decoded_[1];
  }
  const Escapes escapes = property.version21 ? Escapes::Version21 : Escapes::Version30;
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
