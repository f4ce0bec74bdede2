#include "convert/decoded_cards.h"

#include "text/text.h"

namespace cardcsv {

namespace {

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

// A value given inline as a data: URL, which is binary too.
bool is_data_url(std::string_view value) {
  return value.size() >= 5 && (value[0] == 'd' || value[0] == 'D') &&
         equals_upper(value.substr(0, 5), "DATA:");
}

}  // namespace

bool is_stretch_end(const LogicalLine& line, uint64_t to) {
  return line.whole_file_line && line.has_previous && line.previous_start >= to &&
         !line.previous_ends_in_equals && is_decoded_marker(line.text, "END:VCARD");
}

DecodedCards::DecodedCards(LineFile& input, uint64_t from, uint64_t to,
                           const std::string& input_encoding, bool values)
    : input_(input),
      from_(from),
      to_(to),
      values_(values),
      lines_reader_(input),
      decoder_(input_encoding) {}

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
  spellings_.bound();
  if (read_line()) return true;
  done_ = true;
  return false;
}

bool DecodedCards::take_outside_line(DecodedProperty& property) {
  size_t group_size = 0;
  return take_property(line_.text, line_.first_colon, false, property, group_size);
}

void DecodedCards::start_card() {
  release_held_blocks(input_);  // the rows of the cards before are written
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
                       ? spellings_.recent(std::string_view(line.data(), first_colon))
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
    key = &spellings_.parsed(raw_key.substr(group_size));
  }
  property =
      DecodedProperty{&key->canonical, &key->note, line, key_end, key, version21, false, false};
  if (!decoder_.converted() && !key->parts.charset.empty() && card_charset_.empty() &&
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
  if (!values_ || decoder_.converted() || !property.parsed->parts.charset.empty()) return false;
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

[[gnu::noinline]] void DecodedCards::label_kept_lines() {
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

std::string DecodedCards::decode_label(const DecodedProperty& property) {
  std::vector<DecodeMessage> unused;  // a label shows in no cell; its key carries it
  return std::string(decoder_.decode(property, card_charset_, unused));
}

bool DecodedCards::keep_value(std::string_view value) {
  // A line handed on where it was read lies in the input's current block; a joined one, or one
  // kept until its card's end, lies in a string of the reader's own.
  const auto at = reinterpret_cast<uintptr_t>(value.data());
  const auto block = reinterpret_cast<uintptr_t>(input_.buffer.data());
  if (value.empty() || at < block || at + value.size() > block + input_.end) return false;
  input_.block_held = true;
  return true;
}

std::string_view DecodedCards::value(const DecodedProperty& property,
                                     std::vector<DecodeMessage>& messages) {
  return decoder_.decode(property, card_charset_, messages);
}

}  // namespace cardcsv
