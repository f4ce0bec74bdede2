// The reading layer of --decode, shared by both passes: the cards of a stretch in logical lines,
// with canonical keys and decoded values.
//
// A card's properties are handed on as they are read, until one needs the rest of its card: a
// property in a group (a label for the group, item1.X-ABLabel:Work, may come after it), or 8-bit
// text without a charset (another property of the card may declare one). From there on the card
// is kept until its end and handed on then, in the order of its lines.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "convert/canonical_key.h"
#include "convert/decoded_property.h"
#include "convert/key_spellings.h"
#include "convert/logical_lines.h"
#include "convert/tag_index.h"
#include "convert/value_decoder.h"
#include "text/line_file.h"

namespace cardcsv {

class DecodedCards {
 public:
  // Reads the stretch [from, to) of input: the unit whose end marker is the first to start a
  // line past `to` (see is_stretch_end) is the stretch's last. input_encoding: what the whole file
  // was converted from, empty when it is read as it stands. With values false only the keys are
  // wanted (value may not be called), which costs less.
  DecodedCards(LineFile& input, uint64_t from, uint64_t to, const std::string& input_encoding,
               bool values);
  ~DecodedCards();

  // For a stretch that starts past the start of the file: skips to just past its first end
  // marker; the cards before it are the previous stretch's. False when the stretch has none.
  bool skip_to_first_card();

  // Reads the next unit, a logical line outside any card or a whole card (from its BEGIN:VCARD
  // line to its END:VCARD line or the end of the data), and tells sink of it as the physical-line
  // reader does (physical_cards.h), each property as a DecodedEvent. False at the end of the data
  // and after the stretch's last unit. Throws FatalError at a failed read, and what sink throws.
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

  // Whether value, of the property handed on last, lies in the input, which then keeps it where
  // it is until the card ends.
  bool keep_value(std::string_view value);

  // Whether the data ended within this stretch's reading: no stretch after it has any.
  bool data_ended() const {
    return data_ended_ || (at_end_of_input(input_) && !lines_reader_.holds_more());
  }

 private:
  // A line of a card kept until its end.
  struct StoredLine {
    size_t offset = 0;  // in arena_
    size_t size = 0;
    DecodedProperty property;  // line set once the card is whole
    size_t group_size = 0;     // of the group prefix with its "."
  };

  // A line of the card being read, as read_card_line found it.
  struct CardLine {
    DecodedProperty property;
    bool takes_place = false;  // it gives the card a value
    bool kept = false;         // it waits for the card's end, in kept_
  };

  bool read_line();
  // Reads the line that starts the next unit; false when there is none.
  bool start_unit();
  // Reads a line outside any card into property; false when it holds no key.
  bool take_outside_line(DecodedProperty& property);
  template <typename Sink>
  void read_card(Sink& sink);
  void start_card();
  // Reads the next line of the card begun; false at its END:VCARD line (has_end_ set) or at the
  // end of the data.
  bool read_card_line(CardLine& line);
  void end_card();
  void note_handed_on(const DecodedProperty& property);
  // Reads the key of line (first_colon: its first ":" if known, else npos) into property; false
  // when the line has no key, or its value is inline binary.
  bool take_property(std::string_view line, size_t first_colon, bool version21,
                     DecodedProperty& property, size_t& group_size);
  // Also notes in property when its value is found to be UTF-8.
  bool needs_whole_card(DecodedProperty& property, size_t group_size);
  template <typename Sink>
  void hand_on(Sink& sink, const DecodedProperty& property);
  template <typename Sink>
  void hand_on_kept_lines(Sink& sink);
  // The kept lines made ready to be handed on: their texts found in the arena, their labels
  // given to the keys of their groups.
  void prepare_kept_lines();
  // Whether a kept line gives the card a value: inline binary and group labels do not.
  bool kept_line_takes_place(const StoredLine& kept) const;
  void label_kept_lines();
  std::string decode_label(const DecodedProperty& property);

  LineFile& input_;
  const uint64_t from_;
  const uint64_t to_;
  const bool values_;
  LogicalLines lines_reader_;
  KeySpellings spellings_;
  ValueDecoder decoder_;
  LogicalLine line_;
  bool done_ = false;
  bool data_ended_ = false;

  // The card markers, as keys of their own.
  struct MarkerKey {
    std::string key;
    int note = -1;
  };
  MarkerKey begin_marker_{"BEGIN"};
  MarkerKey end_marker_{"END"};

  // The card being read.
  bool version21_ = false;  // its VERSION said 2.1, on the lines after it
  bool has_end_ = false;    // its END:VCARD line was read
  bool keeping_ = false;    // its lines are kept until its end
  std::string arena_;       // the kept lines, one after another
  std::vector<StoredLine> kept_;
  // The keys that labels gave types to, each with its note; a deque, so that they stay put.
  struct LabelledKey {
    std::string key;
    int note = -1;
  };
  std::deque<LabelledKey> labelled_keys_;
  std::string card_charset_;  // the first charset other than UTF-8 that the card declares
};

// Whether a logical line is the end marker at which a stretch with end `to` ends and the next
// one begins: a whole LF-ended line of the file, not folded, reading END:VCARD, whose line before
// starts at or past `to` and does not end in "=" (so it cannot be a soft-broken value's tail).
// Both stretches around `to` judge the same line by this alone.
bool is_stretch_end(const LogicalLine& line, uint64_t to);

// A property or a card marker as the decoding reader hands it on; it lives until the reader goes
// on.
class DecodedEvent {
 public:
  DecodedEvent(const DecodedProperty& property, DecodedCards& cards)
      : property_(property), cards_(&cards) {}

  static constexpr bool kTellsMessages = true;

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
  // A value that needed no decoding lies in its line, which the reader can keep where it is
  // until the card ends; one that decoding built lives until the reader goes on.
  bool keep_value(std::string_view value) const { return cards_->keep_value(value); }

 private:
  const DecodedProperty& property_;
  DecodedCards* cards_;
};

template <typename Sink>
bool DecodedCards::next(Sink& sink) {
  if (!start_unit()) return false;
  if (is_decoded_marker(line_.text, "BEGIN:VCARD")) {
    read_card(sink);
  } else {
    if (is_stretch_end(line_, to_)) done_ = true;
    DecodedProperty property;
    if (take_outside_line(property)) {
      const DecodedEvent line(property, *this);
      sink.outside_line(&line);
    } else {
      sink.outside_line(static_cast<const DecodedEvent*>(nullptr));
    }
  }
  if (data_ended_) done_ = true;
  return true;
}

template <typename Sink>
void DecodedCards::read_card(Sink& sink) {
  start_card();
  DecodedProperty begin;
  begin.key = &begin_marker_.key;
  begin.note = &begin_marker_.note;
  sink.begin_card(DecodedEvent(begin, *this));
  CardLine line;
  while (read_card_line(line)) {
    if (line.takes_place && !line.kept) hand_on(sink, line.property);
  }
  if (keeping_) hand_on_kept_lines(sink);
  end_card();
  if (has_end_) {
    DecodedProperty end;
    end.key = &end_marker_.key;
    end.note = &end_marker_.note;
    const DecodedEvent marker(end, *this);
    sink.end_card(&marker);
  } else {
    sink.end_card(static_cast<const DecodedEvent*>(nullptr));
  }
}

template <typename Sink>
void DecodedCards::hand_on(Sink& sink, const DecodedProperty& property) {
  sink.property(DecodedEvent(property, *this));
  note_handed_on(property);
}

template <typename Sink>
void DecodedCards::hand_on_kept_lines(Sink& sink) {
  prepare_kept_lines();
  for (const StoredLine& kept : kept_) {
    if (kept_line_takes_place(kept)) hand_on(sink, kept.property);
  }
}

}  // namespace cardcsv
