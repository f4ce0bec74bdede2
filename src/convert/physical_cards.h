// The reader of the default mode: the cards of one stretch in physical lines, each line taken as
// it stands. A card runs from a BEGIN:VCARD line to the next END:VCARD line (any case, spaces
// around allowed); every line with a ":" between them is a property of that card, and every
// other line is outside any card.
//
// Like every reader it tells a sink what it finds: begin_card(marker), property(p),
// end_card(marker or null when the data ended first), and outside_line(line or null when the
// line holds no key). The sink is a template parameter, so that the line loop and what the pass
// does with each line are one piece of code.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "convert/stretch_lines.h"
#include "convert/tag_index.h"
#include "text/line_file.h"
#include "text/text.h"

namespace cardcsv {

// A line with a key, as the physical-line reader hands it on. It lives until the reader goes on.
class PhysicalProperty {
 public:
  // The key as read lies in a line of the input, followed by its padding.
  PhysicalProperty(std::string_view raw_key, std::string_view value, KeyFinder& finder,
                   LineFile& input)
      : raw_key_(raw_key), value_(value), finder_(&finder), input_(&input) {}

  // Values are taken as they stand: there is nothing to tell about them, and they carry no marks.
  static constexpr bool kTellsMessages = false;
  static constexpr bool kKeepsMarks = false;
  // A value lies in its line, in the input's current block, which is then held until the next
  // card begins.
  bool keep_value(std::string_view) const {
    input_->block_held = true;
    return true;
  }

  // The index of the key in table, -1 when it is not there: the text before the ":" is looked up
  // as it was read, its upper-casing folded into the lookup.
  int column(const TagTable& table) const { return finder_->find(table, raw_key_); }
  // The key as the table holds it.
  std::string key() const { return to_upper(raw_key_); }
  std::string_view raw_key() const { return raw_key_; }
  template <typename Messages>
  std::string_view value(Messages&) const {
    return value_;
  }
  // A line as it stands is one part.
  template <typename Parts>
  bool parts(Parts&) const {
    return false;
  }

 private:
  std::string_view raw_key_;
  std::string_view value_;
  KeyFinder* finder_;
  LineFile* input_;
};

// The state of the reader between two lines.
enum class ReaderState : int {
  ClearCard = 1,
  SeekBegin = 2,
  ReadProperty = 3,
  StoreProperty = 4,
  WriteRow = 5,
  Done = -1,
};

class PhysicalCards {
 public:
  // Reads input up to the stretch end `to`: the stretch ends after the first END:VCARD line that
  // starts at or past it, where no card can be open whatever came before.
  PhysicalCards(LineFile& input, uint64_t to) : input_(input), to_(to) {}

  // For a stretch that starts past the start of the file: skips past its first end marker; the
  // cards before it are the previous stretch's. False when the stretch has none.
  bool skip_to_first_card() { return skip_past_first_card_end(input_, to_); }

  // Reads the stretch to its end, or until the sink says it has stopped (checked between cards).
  // A sink that wants no values is told only the keys: every line with one as a property, the
  // markers' too, in the order of the lines, with no card begun or ended, since which card a key
  // stands in changes nothing about it. Throws FatalError at a failed read, and what the sink
  // throws.
  template <typename Sink>
  void read(Sink& sink);

  // Whether the data ended within this stretch's reading: no stretch after it has any.
  bool data_ended() const { return at_end_of_input(input_); }

 private:
  template <typename Sink>
  void read_keys(Sink& sink);
  template <typename Sink>
  ReaderState step(ReaderState state, Sink& sink);
  template <typename Sink>
  ReaderState seek_begin(Sink& sink);
  ReaderState read_property();
  template <typename Sink>
  ReaderState write_row(Sink& sink);
  // The line read last as a property of its own, for a marker or a line outside any card; false
  // when it holds no key.
  bool line_property(std::string_view& raw_key, std::string_view& value) const {
    return split_property(line_, raw_key, value);
  }
  // The next line; the lines before it are not looked at again.
  Line read_line() {
    input_.keep_from = input_.position;
    return read_next_line(input_);
  }

  LineFile& input_;
  const uint64_t to_;
  KeyFinder finder_;
  Line line_;                     // lives until the next read
  bool end_marker_ = false;       // the card ended at its END:VCARD line, not at the data's end
  bool last_card_ = false;        // the card ends the stretch
  std::string_view pending_key_;  // as read: upper-casing is folded into the lookup
  std::string_view pending_value_;
};

template <typename Sink>
void PhysicalCards::read(Sink& sink) {
  if (!sink.wants_values()) return read_keys(sink);
  ReaderState state = ReaderState::ClearCard;
  while (static_cast<int>(state) > 0)
    state = step(state, sink);
}

// Every end marker is one whatever card it may stand in, so the first that starts past the
// stretch's last byte ends the stretch here too. The loop keeps a finder of its own, which the
// compiler can hold in registers.
template <typename Sink>
void PhysicalCards::read_keys(Sink& sink) {
  KeyFinder finder;
  const auto take_key = [this, &sink, &finder](const Line& line) {
    std::string_view raw_key, value;
    if (split_property(line, raw_key, value))
      sink.property(PhysicalProperty(raw_key, value, finder, input_));
  };
  while (!at_end_of_input(input_) && input_.position < to_ && !sink.stopped())
    take_key(read_line());
  while (!at_end_of_input(input_) && !sink.stopped()) {
    const Line line = read_line();
    take_key(line);
    if (is_marker(line.text, "END:VCARD")) return;
  }
}

template <typename Sink>
ReaderState PhysicalCards::step(ReaderState state, Sink& sink) {
  switch (state) {
    case ReaderState::ClearCard:
      return sink.stopped() ? ReaderState::Done : ReaderState::SeekBegin;
    case ReaderState::SeekBegin:
      return seek_begin(sink);
    case ReaderState::ReadProperty:
      return read_property();
    case ReaderState::StoreProperty:
      sink.property(PhysicalProperty(pending_key_, pending_value_, finder_, input_));
      return ReaderState::ReadProperty;
    case ReaderState::WriteRow:
      return write_row(sink);
    case ReaderState::Done:
      break;
  }
  return ReaderState::Done;
}

// Lines outside a card are told as such; an end marker past the stretch's last byte hands over
// to the next stretch.
template <typename Sink>
ReaderState PhysicalCards::seek_begin(Sink& sink) {
  if (at_end_of_input(input_) || sink.stopped()) return ReaderState::Done;
  const uint64_t line_start = input_.position;
  line_ = read_line();
  std::string_view raw_key, value;
  const bool has_key = line_property(raw_key, value);
  const PhysicalProperty line(raw_key, value, finder_, input_);
  if (is_marker(line_.text, "BEGIN:VCARD")) {
    release_held_blocks(input_);  // the rows of the cards before this one are written
    sink.begin_card(line);
    return ReaderState::ReadProperty;
  }
  sink.outside_line(has_key ? &line : nullptr);
  if (line_start >= to_ && is_marker(line_.text, "END:VCARD")) return ReaderState::Done;
  return ReaderState::SeekBegin;
}

inline ReaderState PhysicalCards::read_property() {
  // A card left open at the end of the file still gets its row.
  if (at_end_of_input(input_)) {
    end_marker_ = false;
    return ReaderState::WriteRow;
  }
  const uint64_t line_start = input_.position;
  line_ = read_line();
  if (is_marker(line_.text, "END:VCARD")) {
    end_marker_ = true;
    last_card_ = line_start >= to_;
    return ReaderState::WriteRow;
  }
  if (split_property(line_, pending_key_, pending_value_)) return ReaderState::StoreProperty;
  return ReaderState::ReadProperty;
}

template <typename Sink>
ReaderState PhysicalCards::write_row(Sink& sink) {
  if (end_marker_) {
    std::string_view raw_key, value;
    line_property(raw_key, value);
    const PhysicalProperty marker(raw_key, value, finder_, input_);
    sink.end_card(&marker);
  } else {
    sink.end_card(static_cast<const PhysicalProperty*>(nullptr));
  }
  return last_card_ ? ReaderState::Done : ReaderState::ClearCard;
}

}  // namespace cardcsv
