#include "convert/decoded_cards.h"

#include <cctype>

#include "text/line_scan.h"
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

// Inline binary (a photo, a logo, a sound) has no place in a table.
bool is_inline_binary(const ParsedKey& key, std::string_view value) {
  return key.parts.binary || is_data_url(value);
}

}  // namespace

namespace {

// The value without the spaces and 0x00 bytes after it.
std::string_view without_trailing_padding(std::string_view value) {
  while (!value.empty() && (value.back() == ' ' || value.back() == '\0'))
    value.remove_suffix(1);
  return value;
}

}  // namespace

bool is_card_begin_value(std::string_view value) {
  return equals_upper(without_trailing_padding(value), "VCARD");
}

bool is_card_end_value(std::string_view value) {
  if (value.size() < 5 || !equals_upper(value.substr(0, 5), "VCARD")) return false;
  const std::string_view rest = without_trailing_padding(value.substr(5));
  if (rest.empty()) return true;
  const auto next = static_cast<unsigned char>(rest.front());
  return next < 0x80 && !std::isalnum(next);
}

bool is_card_end(const LogicalLine& line) {
  const std::string_view text = line.text;
  if (text.empty() || text.front() == ' ' || text.front() == '\t') return false;
  const std::string_view rest = without_group(text);
  return rest.size() >= 4 && equals_upper(rest.substr(0, 4), "END:") &&
         is_card_end_value(rest.substr(4));
}

bool is_stretch_end(const LogicalLine& line, uint64_t to) {
  return line.whole_file_line && line.has_previous && line.previous_start >= to &&
         !line.previous_ends_in_equals && is_card_end(line);
}

bool is_stretch_start(const LogicalLine& line) {
  return line.whole_file_line && is_decoded_marker(line.text, "BEGIN:VCARD");
}

DecodedCards::DecodedCards(LineFile& input, uint64_t from, uint64_t to,
                           const std::string& input_encoding, bool values, bool inline_files)
    : input_(input),
      from_(from),
      to_(to),
      values_(values),
      inline_files_(inline_files),
      lines_reader_(input),
      decoder_(input_encoding) {
  // Where inline values go to files, both passes read their folds as any line's, so that a key
  // whose quoted parameter runs into a fold is the same key in both.
  lines_reader_.set_keeps_binary(inline_files);
}

DecodedCards::~DecodedCards() = default;

bool DecodedCards::skip_to_first_card() {
  if (!lines_reader_.skip_continuations(to_)) return false;
  bool after_end = false;
  while (read_line()) {
    if (after_end && is_stretch_start(line_)) {
      have_line_ = true;
      return true;
    }
    // Only a line whose line before starts at or past from can end the stretch before; once that
    // one starts at or past to, the end found is the next stretch's.
    if (line_.has_previous && line_.previous_start >= to_) return false;
    after_end = is_stretch_end(line_, from_);
  }
  return false;
}

bool DecodedCards::read_line() {
  if (lines_reader_.next(line_)) return true;
  data_ended_ = true;
  return false;
}

bool DecodedCards::take_line() {
  if (!have_line_) return read_line();
  have_line_ = false;
  return true;
}

bool DecodedCards::start_unit() {
  if (done_) return false;
  spellings_.bound();
  if (take_line()) return true;
  done_ = true;
  return false;
}

void DecodedCards::look_past_stretch_end() {
  if (!read_line()) return;
  if (is_stretch_start(line_)) {
    done_ = true;
    left_line_ = true;
  } else {
    have_line_ = true;
  }
}

void DecodedCards::start_card() {
  release_held_blocks(input_);  // the rows of the cards before are written
  keeping_ = false;
  holding_ = false;
  told_known_ = false;
  arena_.clear();
  kept_.clear();
  // Nearly every card has none of these, and a deque costs its clearing even when empty.
  if (!labelled_keys_.empty()) labelled_keys_.clear();
  if (!label_texts_.empty()) label_texts_.clear();
  if (!agent_lines_.empty()) agent_lines_.clear();
  card_charset_.clear();
  version21_ = false;
  lines_reader_.set_version21(false);
}

void DecodedCards::end_card() {
  lines_reader_.hold(nullptr);
  lines_reader_.set_version21(false);
  lines_reader_.release_large_buffers(line_.text);
}

void DecodedCards::join_to_held(std::string_view continuation) {
  if (!holding_) return;  // nothing before it in the card to continue
  DecodedProperty& property = held_->property;
  if (property.line.data() != joined_.data()) joined_.assign(property.line);
  // A line that ends in a backslash goes on in the next as a line break (Android's streets).
  if (!joined_.empty() && joined_.back() == '\\') joined_.back() = '\n';
  joined_.append(continuation);
  property.line = joined_;
  property.utf8 = false;
  property.plain = false;
}

DecodedCards::Take DecodedCards::take_property(std::string_view line, size_t first_colon,
                                               bool version21, DecodedProperty& property,
                                               size_t& group_size, bool unwanted_known) {
  // A spelling met lately, up to the line's first ":", is known to hold no group and no quote,
  // so the key ends at that ":"; any other key is found and parsed the long way.
  ParsedKey* key = first_colon != std::string_view::npos
                       ? spellings_.recent(std::string_view(line.data(), first_colon), line.size())
                       : nullptr;
  size_t key_end = first_colon;
  if (key != nullptr) {
    // Only new keys are wanted, and this line's is not. A special key is always read: it may
    // declare the card's charset, which the values wanted are read in.
    if ((!values_ || (unwanted_known && key->values_unwanted)) && key->handed_on && !key->special) {
      property.parsed = key;
      return Take::Known;
    }
    group_size = 0;
  } else {
    key_end = find_key_end(line, first_colon);
    if (key_end == std::string_view::npos) return Take::NoKey;  // no key: not a property
    const std::string_view raw_key(line.data(), key_end);
    group_size = raw_key.size() - without_group(raw_key).size();
    key = &spellings_.parsed(raw_key.substr(group_size));
  }
  property.key = &key->canonical;
  property.note = &key->note;
  property.line = line;
  property.key_end = key_end;
  property.parsed = key;
  property.version21 = version21;
  property.utf8 = false;
  property.plain = false;
  property.label = nullptr;
  if (!decoder_.converted() && !key->parts.charset.empty() && card_charset_.empty() &&
      !is_utf8_name(key->parts.charset)) {
    card_charset_ = key->parts.charset;
  }
  if (is_inline_binary(*key, line.substr(key_end + 1))) return Take::Binary;
  return Take::Place;
}

bool DecodedCards::inline_binary(const DecodedProperty& property) const {
  return is_inline_binary(*property.parsed, property.value());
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
  return !(kept.property.parsed->label && kept.group_size > 0);
}

[[gnu::noinline]] void DecodedCards::label_kept_lines() {
  // A label gives its text as one more type to the other properties of its group, and stays
  // with their values as written.
  struct Label {
    std::string group;  // upper-cased
    std::string type;
    const std::string* text;
  };
  std::vector<Label> labels;
  for (const StoredLine& kept : kept_) {
    if (!kept.property.parsed->label || kept.group_size == 0) continue;
    const std::string& text =
        label_texts_.emplace_back(without_apple_coding(decode_label(kept.property)));
    if (text.empty()) continue;
    labels.push_back(
        Label{to_upper(kept.property.line.substr(0, kept.group_size - 1)), to_upper(text), &text});
  }
  if (labels.empty()) return;
  for (StoredLine& kept : kept_) {
    if (kept.group_size == 0 || kept.property.parsed->label) continue;
    const std::string group = to_upper(kept.property.line.substr(0, kept.group_size - 1));
    std::vector<std::string> types;
    for (const Label& label : labels) {
      if (label.group != group) continue;
      if (types.empty()) kept.property.label = label.text;
      types.push_back(label.type);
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
  // kept until its card's end, lies in a string of the reader's own. Every block keeps readable
  // bytes past its end, more than a value kept in place must have.
  static_assert(kScanPadding >= kValuePadding);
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
