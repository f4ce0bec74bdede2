// The reading layer of --decode, shared by both passes: the cards of a stretch in logical lines,
// with canonical keys and decoded values.
//
// A card runs from a BEGIN:VCARD line to its END:VCARD line (or END:VCARD followed by a byte that
// is no letter or digit, as some phones write END:VCARD.). A BEGIN:VCARD line inside a card ends
// that card there and begins the next, so that one lost end never merges cards; but after an
// AGENT property with an empty value, the card that follows to its matching end is the agent's:
// none of its lines is a value of the card around it, and the AGENT takes its name.
//
// A property is held until the next line is read, since a line with no ":" that does not start
// with white space continues it. It is then handed on, unless it needs the rest of its card: a
// property in a group (a label for the group, item1.X-ABLabel:Work, may come after it), or 8-bit
// text without a charset (another property of the card may declare one). From there on the card
// is kept until its end and handed on then, in the order of its lines.
#pragma once

#include <concepts>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "convert/canonical_key.h"
#include "convert/card_values.h"
#include "convert/decoded_property.h"
#include "convert/key_spellings.h"
#include "convert/logical_lines.h"
#include "convert/tag_index.h"
#include "convert/value_decoder.h"
#include "text/byte_split.h"
#include "text/line_file.h"

namespace cardcsv {

// The values that make a line whose key is spelled BEGIN or END (any case, with a group or
// none, no parameter) a card's marker: VCARD, with spaces or 0x00 bytes after it; an END also
// with VCARD followed by a byte that is no letter or digit (the END:VCARD. of some phones). The
// card reader judges the lines by their keys, which it reads anyway.
bool is_card_begin_value(std::string_view value);
bool is_card_end_value(std::string_view value);

// The same judged on a line's text alone, where stretches are cut: a line that starts with white
// space is a fold, never a marker.
bool is_card_end(const LogicalLine& line);

// Whether a logical line is the end at which a stretch with end `to` ends, and the next one
// begins after it: a whole LF-ended line of the file, not folded, that ends a card, whose line
// before starts at or past `to` and does not end in "=" (so it cannot be a soft-broken value's
// tail), when the next logical line is a card's start (see is_stretch_start). Both stretches
// around `to` judge the same lines by this alone: after such a pair no card is open, whatever
// came before, since a BEGIN:VCARD line that no empty AGENT precedes ends every card open.
bool is_stretch_end(const LogicalLine& line, uint64_t to);
// A whole LF-ended line of the file, not folded, reading BEGIN:VCARD: what follows it reads the
// same whatever the lines before it, since nothing was joined to it.
bool is_stretch_start(const LogicalLine& line);

class DecodedCards {
 public:
  // Reads the stretch [from, to) of input: the unit whose end is the first to start a line past
  // `to` (see is_stretch_end) is the stretch's last. input_encoding: what the whole file was
  // converted from, empty when it is read as it stands. With values false only the keys are
  // wanted (value may not be called), which costs less. An inline binary value of a card is
  // told to a sink that has inline_value(const DecodedEvent&); with inline_files its lines are
  // joined, in both passes, and held where values are wanted, for the file it goes to.
  DecodedCards(LineFile& input, uint64_t from, uint64_t to, const std::string& input_encoding,
               bool values, bool inline_files = false);
  ~DecodedCards();

  // For a stretch that starts past the start of the file: skips to the start of the first card
  // after its first stretch end; the cards before it are the previous stretch's. False when the
  // stretch has none.
  bool skip_to_first_card();

  // Reads the next unit, a logical line outside any card or a whole card (from its BEGIN:VCARD
  // line to its end, the next card's start, or the end of the data), and tells sink of it as the
  // physical-line reader does (physical_cards.h), each property as a DecodedEvent. A sink that
  // has reading_note(DecodeMessage) hears of the lines read otherwise than as they stand: a card
  // without its end, a line outside any card, a line joined to the one before. False at the end
  // of the data and after the stretch's last unit. Throws FatalError at a failed read, and what
  // sink throws.
  template <typename Sink>
  bool next(Sink& sink);

  // Reads every unit of the stretch, or until the sink says it has stopped.
  template <typename Sink>
  void read(Sink& sink) {
    while (!sink.stopped() && next(sink)) {
    }
  }

  // The decoded value of property; messages gets what decoding had to say. The view lives until
  // the next call.
  std::string_view value(const DecodedProperty& property, std::vector<DecodeMessage>& messages);
  // Its parts (see ValueDecoder::decode_parts).
  bool value_parts(const DecodedProperty& property, ValueParts& parts) {
    return decoder_.decode_parts(property, card_charset_, parts);
  }

  // Whether property holds an inline binary value, which has no place in a table.
  bool inline_binary(const DecodedProperty& property) const;

  // Whether value, of the property handed on last, lies in the input, which then keeps it where
  // it is until the card ends.
  bool keep_value(std::string_view value);
  // The parts of property as spans of its value as read, appended to parts, where they need no
  // decoding and the input keeps them where they are until the card ends (as keep_value keeps a
  // value).
  bool keep_parts_as_read(const DecodedProperty& property, std::vector<ValueSpan>& parts) {
    // A value kept where it lies has the padding that its split reads past it.
    static_assert(kValuePadding >= kSplitPadding);
    return keep_value(property.value()) && decoder_.parts_as_read(property, parts);
  }

  // Whether the data ended within this stretch's reading: no stretch after it has any.
  bool data_ended() const {
    return !left_line_ && (data_ended_ || (at_end_of_input(input_) && !lines_reader_.holds_more()));
  }

 private:
  // A line of a card kept until its end.
  struct StoredLine {
    size_t offset = 0;  // in arena_
    size_t size = 0;
    DecodedProperty property;  // line set once the card is whole
    size_t group_size = 0;     // of the group prefix with its "."
  };

  // What a line's key says of it.
  enum class Take {
    NoKey,   // no ":": not a property
    Known,   // only keys are wanted, and this one has been told already
    Binary,  // inline binary, which has no place in a table
    Place,   // a value for the card
  };

  // A property line of the card being read, held until the next line is read.
  struct CardLine {
    DecodedProperty property;
    size_t group_size = 0;
    bool inline_value = false;  // inline binary, held to be written to a file
  };

  // How a card came to its end.
  enum class CardEnd {
    Marker,   // its END:VCARD line
    NewCard,  // a BEGIN:VCARD line, in line_, which begins the next card
    DataEnd,  // the end of the data
  };

  // The messages of the reading itself, each told at most once per stretch.
  enum Note : unsigned {
    kCardWithoutEnd = 1,
    kOutsideLine = 2,
    kJoinedLine = 4,
  };

  bool read_line();
  // The line read ahead, when there is one, else the next; false at the end of the data.
  bool take_line();
  // Reads the line that starts the next unit; false when there is none.
  bool start_unit();
  // After a line that may end the stretch: reads the next, which either begins the next stretch
  // (done_) or is kept for the next read.
  void look_past_stretch_end();
  template <typename Sink>
  void read_outside_line(Sink& sink);
  template <typename Sink>
  void read_card(Sink& sink);
  template <typename Sink>
  CardEnd read_card_lines(Sink& sink);
  // Whether the held property is an AGENT with an empty value, whose card may follow.
  bool holds_empty_agent() const {
    return holding_ && !held_->inline_value && held_->property.parsed->agent &&
           trim(held_->property.value()).empty();
  }
  // Reads the card of the AGENT held, from the line after its BEGIN:VCARD to its matching end,
  // and hands the AGENT on with that card's name (its FN line, else its N line) for its value.
  template <typename Sink>
  CardEnd read_agent_card(Sink& sink);
  void start_card();
  void end_card();
  // Hands the held property on, or keeps it until the card's end.
  template <typename Sink>
  void finish_held_line(Sink& sink);
  // Holds the property just read in spare_ until the next line is read.
  void hold_spare() {
    std::swap(held_, spare_);
    holding_ = true;
    lines_reader_.hold(&held_->property.line);
  }
  // Joins a line without ":" to the held property.
  void join_to_held(std::string_view continuation);
  // Tells a sink that defers the values of the line's key of a line that was not held: the line
  // as read, and any line without ":" that the card pass would join to it, if the sink kept the
  // line (tell_known is true).
  template <typename Sink>
  bool tell_known(Sink& sink, DecodedProperty& property);
  template <typename Sink>
  void tell_known_continuation(Sink& sink, std::string_view continuation);
  // Tells sink of a line read otherwise than as it stands: the text, then the line's number.
  template <typename Sink>
  void note(Sink& sink, Note note, const char* once_key, const char* text, uint64_t line_at);
  void note_handed_on(const DecodedProperty& property);
  // Reads the key of line (first_colon: its first ":" if known, else npos) into property; of a
  // Known key only property.parsed. With unwanted_known, a key whose values the sink does not
  // want is Known too, once handed on.
  Take take_property(std::string_view line, size_t first_colon, bool version21,
                     DecodedProperty& property, size_t& group_size, bool unwanted_known = false);
  // Also notes in property when its value is found to be UTF-8.
  bool needs_whole_card(DecodedProperty& property, size_t group_size);
  template <typename Sink>
  void hand_on(Sink& sink, const DecodedProperty& property);
  // Tells a sink that wants them of an inline binary value of the card.
  template <typename Sink>
  void hand_on_inline(Sink& sink, const DecodedProperty& property);
  template <typename Sink>
  void hand_on_kept_lines(Sink& sink);
  // The kept lines made ready to be handed on: their texts found in the arena, their labels
  // given to the keys of their groups.
  void prepare_kept_lines();
  // Whether a kept line gives the card a value: group labels do not.
  bool kept_line_takes_place(const StoredLine& kept) const;
  void label_kept_lines();
  std::string decode_label(const DecodedProperty& property);

  LineFile& input_;
  const uint64_t from_;
  const uint64_t to_;
  const bool values_;
  const bool inline_files_;
  LogicalLines lines_reader_;
  KeySpellings spellings_;
  ValueDecoder decoder_;
  LogicalLine line_;
  bool have_line_ = false;  // line_ was read ahead and is the next line
  bool left_line_ = false;  // line_ begins the next stretch's first card
  bool done_ = false;
  bool data_ended_ = false;
  unsigned noted_ = 0;  // the notes this stretch has told

  // The card markers, as keys of their own.
  struct MarkerKey {
    std::string key;
    int note = -1;
  };
  MarkerKey begin_marker_{"BEGIN"};
  MarkerKey end_marker_{"END"};

  // The card being read.
  bool version21_ = false;  // its VERSION said 2.1, on the lines after it
  bool keeping_ = false;    // its lines are kept until its end
  CardLine card_lines_[2];
  CardLine* held_ = &card_lines_[0];
  CardLine* spare_ = &card_lines_[1];
  bool holding_ = false;  // held_ is a property of the card that takes a place, not yet handed on
  bool told_known_ = false;              // the last line was told to the sink, which kept it
  std::string joined_;                   // the held property with the lines joined to it
  std::deque<std::string> agent_lines_;  // the names the AGENTs of the card took
  std::string arena_;                    // the kept lines, one after another
  std::vector<StoredLine> kept_;
  // The keys that labels gave types to, each with its note, the labels' texts and the agents'
  // names; deques, so that they stay put.
  struct LabelledKey {
    std::string key;
    int note = -1;
  };
  std::deque<LabelledKey> labelled_keys_;
  std::deque<std::string> label_texts_;
  std::string card_charset_;  // the first charset other than UTF-8 that the card declares
};

// A property or a card marker as the decoding reader hands it on; it lives until the reader goes
// on.
class DecodedEvent {
 public:
  DecodedEvent(const DecodedProperty& property, DecodedCards& cards)
      : property_(property), cards_(&cards) {}

  static constexpr bool kTellsMessages = true;
  static constexpr bool kKeepsMarks = true;

  // The index of the key in table, -1 when it is not there. Found once per key and stretch, then
  // kept beside the key.
  int column(const TagTable& table) const {
    int& note = *property_.note;
    if (note < 0) note = find_tag(table, *property_.key);
    return note;
  }
  const std::string& key() const { return *property_.key; }
  // The decoded value; messages gets what decoding had to say.
  std::string_view value(std::vector<DecodeMessage>& messages) const {
    return cards_->value(property_, messages);
  }
  // The parts of a structured or list value; false for a key of one-part values.
  bool parts(ValueParts& parts) const { return cards_->value_parts(property_, parts); }
  // The same as spans appended to parts, where they lie in the input as read and stay there
  // until the card ends; false, appending nothing, where parts must build them.
  bool parts_in_place(std::vector<ValueSpan>& parts) const {
    return cards_->keep_parts_as_read(property_, parts);
  }
  // The marks its value keeps: PREF (1) or PREF=n (n), 0 when it has none; its group's label.
  uint32_t preference() const {
    return property_.parsed != nullptr ? property_.parsed->parts.preference : 0;
  }
  std::string_view label() const {
    return property_.label != nullptr ? std::string_view(*property_.label) : std::string_view();
  }
  // A value that needed no decoding lies in its line, which the reader can keep where it is
  // until the card ends; one that decoding built lives until the reader goes on.
  bool keep_value(std::string_view value) const { return cards_->keep_value(value); }

  // For a sink that decodes some values only once its card is read: the property, and the same
  // property with its line moved to where the sink keeps a copy of it. The reader keeps what the
  // rest refers to until the next card begins.
  const DecodedProperty& property() const { return property_; }
  DecodedEvent moved_to(const DecodedProperty& property) const {
    return DecodedEvent(property, *cards_);
  }

  // Whether a property told by known_property is inline binary after all: its value a data: URL.
  bool inline_binary() const { return cards_->inline_binary(property_); }

  // Of an inline binary value: its text as written (base64, or a data: URL), the property's
  // name (PHOTO) and the format its TYPE declares (JPEG), empty when none.
  std::string_view inline_text() const { return property_.value(); }
  std::string_view property_name() const { return property_.parsed->parts.name; }
  std::string_view declared_type() const {
    const std::vector<std::string>& types = property_.parsed->parts.types;
    return types.empty() ? std::string_view() : std::string_view(types.front());
  }

 private:
  const DecodedProperty& property_;
  DecodedCards* cards_;
};

// A sink that defers the values of some keys (defers_values_of) and is told their lines as read;
// known_property says whether it kept the line, to which a line without ":" is then joined.
template <typename Sink>
concept TellsKnownLines = requires(Sink& sink, const DecodedEvent& event, std::string_view text) {
  { sink.known_property(event) } -> std::same_as<bool>;
  sink.known_continuation(text);
};

template <typename Sink>
bool DecodedCards::next(Sink& sink) {
  if (!start_unit()) return false;
  if (is_decoded_marker(line_.text, "BEGIN:VCARD")) {
    read_card(sink);
  } else {
    read_outside_line(sink);
  }
  if (data_ended_) done_ = true;
  return true;
}

template <typename Sink>
void DecodedCards::note(Sink& sink, Note note, const char* once_key, const char* text,
                        uint64_t line_at) {
  if constexpr (requires(DecodeMessage message) { sink.reading_note(std::move(message)); }) {
    if ((noted_ & note) != 0) return;
    noted_ |= note;
    sink.reading_note(DecodeMessage{once_key, text, line_at});
  }
}

template <typename Sink>
void DecodedCards::read_outside_line(Sink& sink) {
  if (line_.text.find_first_not_of(" \t") != std::string_view::npos) {
    note(sink, kOutsideLine, "outside line", "Line outside any card skipped: line ", line_.start);
  }
  DecodedProperty property;
  size_t group_size = 0;
  if (take_property(line_.text, line_.first_colon, false, property, group_size) == Take::Place) {
    const DecodedEvent line(property, *this);
    sink.outside_line(&line);
  } else {
    sink.outside_line(static_cast<const DecodedEvent*>(nullptr));
  }
  if (is_stretch_end(line_, to_)) look_past_stretch_end();
}

template <typename Sink>
void DecodedCards::read_card(Sink& sink) {
  start_card();
  DecodedProperty begin;
  begin.key = &begin_marker_.key;
  begin.note = &begin_marker_.note;
  sink.begin_card(DecodedEvent(begin, *this));
  const CardEnd end = read_card_lines(sink);
  finish_held_line(sink);
  if (keeping_) hand_on_kept_lines(sink);
  end_card();
  if (end == CardEnd::Marker) {
    DecodedProperty marker;
    marker.key = &end_marker_.key;
    marker.note = &end_marker_.note;
    const DecodedEvent event(marker, *this);
    sink.end_card(&event);
    if (is_stretch_end(line_, to_)) look_past_stretch_end();
    return;
  }
  sink.end_card(static_cast<const DecodedEvent*>(nullptr));
  if (end == CardEnd::NewCard) {
    note(sink, kCardWithoutEnd, "card without end", "Card without END:VCARD ended at line ",
         line_.start);
    // The next card begins at that line, unless it is the next stretch's.
    have_line_ = !done_;
  }
}

template <typename Sink>
DecodedCards::CardEnd DecodedCards::read_card_lines(Sink& sink) {
  while (take_line()) {
    CardLine& line = *spare_;
    const Take take = take_property(line_.text, line_.first_colon, version21_, line.property,
                                    line.group_size, true);
    if (take == Take::NoKey) {
      note(sink, kJoinedLine, "joined line", "Line without ':' joined to the line before it: line ",
           line_.start);
      if (told_known_) {
        tell_known_continuation(sink, line_.text);
      } else {
        join_to_held(line_.text);
      }
      continue;
    }
    if constexpr (TellsKnownLines<Sink>) {
      // Nothing more is read of a Known line; a sink that defers its key's values is told of it.
      told_known_ = false;
      if (take == Take::Known) {
        finish_held_line(sink);
        if (line.property.parsed->values_deferred) told_known_ = tell_known(sink, line.property);
        continue;
      }
    }
    const ParsedKey& key = *line.property.parsed;
    if (key.special) {
      const std::string_view value = line.property.value();
      if (key.end_marker && is_card_end_value(value)) return CardEnd::Marker;
      if (key.begin_marker && is_card_begin_value(value)) {
        if (!holds_empty_agent()) return CardEnd::NewCard;
        const CardEnd agent_end = read_agent_card(sink);
        if (agent_end != CardEnd::Marker) return agent_end;
        continue;
      }
      if (key.version) {
        // Folding and escapes follow the version from its line on.
        version21_ = trim(value) == "2.1";
        lines_reader_.set_version21(version21_);
      }
    }
    finish_held_line(sink);
    // A line that takes no place is not held: a line without ":" after it is joined to nothing,
    // as to an inline value whose folds are read past. An inline value written to a file is
    // held, so that base64 lines a 2.1 export wrote without their fold's space join it.
    line.inline_value = take == Take::Binary && inline_files_ && values_;
    if (take == Take::Place || line.inline_value) {
      hold_spare();
    } else if (take == Take::Binary) {
      hand_on_inline(sink, line.property);
    }
  }
  return CardEnd::DataEnd;
}

template <typename Sink>
bool DecodedCards::tell_known(Sink& sink, DecodedProperty& property) {
  if constexpr (TellsKnownLines<Sink>) {
    const ParsedKey& key = *property.parsed;
    property.key = &key.canonical;
    property.note = &key.note;
    property.line = line_.text;
    property.key_end = line_.first_colon;  // a spelling met lately ends there
    property.version21 = version21_;
    property.utf8 = false;
    property.plain = false;
    property.label = nullptr;
    return sink.known_property(DecodedEvent(property, *this));
  }
  return false;
}

template <typename Sink>
void DecodedCards::tell_known_continuation(Sink& sink, std::string_view continuation) {
  if constexpr (TellsKnownLines<Sink>) sink.known_continuation(continuation);
}

template <typename Sink>
DecodedCards::CardEnd DecodedCards::read_agent_card(Sink& sink) {
  const bool outer_version21 = version21_;
  std::string outer_charset;
  outer_charset.swap(card_charset_);
  version21_ = false;
  lines_reader_.set_version21(false);
  std::string& name_line = agent_lines_.emplace_back();  // the FN (else N) line, as read
  DecodedProperty name;
  bool joining_name = false;
  bool inner_agent = false;  // an AGENT with an empty value in the agent's card
  int depth = 1;             // the agents' cards open
  CardEnd end = CardEnd::DataEnd;
  while (take_line()) {
    DecodedProperty property;
    size_t group_size = 0;
    const Take take =
        take_property(line_.text, line_.first_colon, version21_, property, group_size);
    const ParsedKey* key = property.parsed;
    if (take != Take::NoKey && key->end_marker && is_card_end_value(property.value())) {
      joining_name = inner_agent = false;
      if (--depth == 0) {
        end = CardEnd::Marker;
        break;
      }
      // Every stretch end is one, wherever it stands: the card that follows ends every card.
      if (is_stretch_end(line_, to_)) look_past_stretch_end();
      if (done_) {
        end = CardEnd::NewCard;
        break;
      }
      continue;
    }
    if (take != Take::NoKey && key->begin_marker && is_card_begin_value(property.value())) {
      if (!inner_agent) {
        end = CardEnd::NewCard;  // a card of its own, which ends the agent's and the one around
        break;
      }
      ++depth;
      inner_agent = false;
      continue;
    }
    if (take == Take::NoKey) {
      note(sink, kJoinedLine, "joined line", "Line without ':' joined to the line before it: line ",
           line_.start);
      if (joining_name) {
        if (!name_line.empty() && name_line.back() == '\\') name_line.back() = '\n';
        name_line.append(line_.text);
      }
      continue;
    }
    joining_name = false;
    inner_agent = key->agent && trim(property.value()).empty();
    if (depth > 1 || take == Take::Known) continue;
    if (key->version) {
      version21_ = trim(property.value()) == "2.1";
      lines_reader_.set_version21(version21_);
    }
    const std::string& named = key->parts.name;
    const bool better = named == "FN" ? name.parsed == nullptr || name.parsed->parts.name != "FN"
                                      : named == "N" && name.parsed == nullptr;
    if (values_ && better && take == Take::Place) {
      name = property;
      name_line.assign(property.line);
      joining_name = true;
    }
  }
  // What follows is read as the card around the agent's reads it.
  version21_ = outer_version21;
  lines_reader_.set_version21(version21_);
  card_charset_.swap(outer_charset);
  // The AGENT's value is the name's, decoded by the name's own key.
  DecodedProperty& agent = held_->property;
  if (name.parsed != nullptr) {
    agent.line = name_line;
    agent.key_end = name.key_end;
    agent.parsed = name.parsed;
    agent.version21 = name.version21;
  } else {
    name_line.assign(agent.line);
    agent.line = name_line;
  }
  agent.utf8 = agent.plain = false;
  finish_held_line(sink);
  if (end == CardEnd::Marker && is_stretch_end(line_, to_)) {
    look_past_stretch_end();
    if (done_) return CardEnd::NewCard;  // the next stretch's card ends the one around
  }
  return end;
}

template <typename Sink>
void DecodedCards::finish_held_line(Sink& sink) {
  if (!holding_) return;
  holding_ = false;
  CardLine& line = *held_;
  if (line.inline_value) return hand_on_inline(sink, line.property);
  if (!keeping_) keeping_ = needs_whole_card(line.property, line.group_size);
  if (!keeping_) return hand_on(sink, line.property);
  kept_.push_back(
      StoredLine{arena_.size(), line.property.line.size(), line.property, line.group_size});
  arena_.append(line.property.line);
}

template <typename Sink>
void DecodedCards::hand_on(Sink& sink, const DecodedProperty& property) {
  const DecodedEvent event(property, *this);
  sink.property(event);
  note_handed_on(property);
  // A sink that counts some keys' values reads the other keys' lines as cheaply as keys alone.
  if constexpr (requires { sink.wants_values_of(event); }) {
    if (values_ && property.key == &property.parsed->canonical) {
      property.parsed->values_unwanted = !sink.wants_values_of(event);
      if constexpr (requires { sink.defers_values_of(event); }) {
        property.parsed->values_deferred = sink.defers_values_of(event);
      }
    }
  }
}

template <typename Sink>
void DecodedCards::hand_on_inline(Sink& sink, const DecodedProperty& property) {
  if constexpr (requires(const DecodedEvent& event) { sink.inline_value(event); }) {
    sink.inline_value(DecodedEvent(property, *this));
    // Without inline files the sink only counts the value: its key is no column.
    if (inline_files_) note_handed_on(property);
  }
}

template <typename Sink>
void DecodedCards::hand_on_kept_lines(Sink& sink) {
  prepare_kept_lines();
  for (const StoredLine& kept : kept_) {
    if (kept_line_takes_place(kept)) hand_on(sink, kept.property);
  }
}

}  // namespace cardcsv
