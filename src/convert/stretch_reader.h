// One stretch of a file read by the reader its mode chooses, for either pass. Both passes cut a
// file alike: right after a line END:VCARD no card is open, whatever came before, so a stretch
// begins after the first end marker that starts at or past its first byte (at 0: at the start)
// and ends after the first one that starts at or past its end, or at the end of the data. When
// no end marker starts in it the stretch is empty, and the one before runs on over its cards. The
// stretches thus share out the lines, each exactly once, and every card lies whole in one.
#pragma once

#include <string>

#include "convert/decoded_cards.h"
#include "convert/ordered_work.h"
#include "convert/physical_cards.h"
#include "convert/reading_mode.h"
#include "convert/stretch_lines.h"
#include "text/line_file.h"

namespace cardcsv {

// What a pass reads the stretches of one file with.
struct StretchSource {
  const LineFile* input = nullptr;  // open; its stretches read it by position
  const ReadingMode* mode = nullptr;
  // What the whole file was converted from before the passes; empty when it is read as it stands.
  std::string input_encoding;
};

// A sink receives what a reader finds, in the order of the lines:
//   bool stopped() const            true once it wants no more (checked between cards)
//   bool wants_values() const       whether it reads values; one that reads only keys may be
//                                   told them as properties alone, markers' keys included
//   begin_card(const P& marker)     a BEGIN:VCARD line
//   property(const P& property)     a property of the card begun
//   end_card(const P* marker)       the card's END:VCARD line, or null where the data ended first
//   outside_line(const P* line)     a line outside any card; null when it holds no key
// where P is the reader's own type of property (PhysicalProperty or DecodedEvent):
//   int column(const TagTable&)     the key's index, or -1
//   key()                           the key as the table holds it
//   value(messages)                 the value, as the mode reads it
//   kTellsMessages                  whether value may add messages
//   keep_value(value)               for value as value() gave it: whether its bytes stay put,
//                                   followed by kValuePadding readable bytes, until the card's
//                                   end_card; the reader keeps them so, where it can

// Reads the stretch [from, to) of the source's division and tells sink of its lines. Returns
// whether the data ended in it (and the sink did not stop before). Throws FatalError at a failed
// read, and what the sink throws.
template <typename Sink>
bool read_stretch(const StretchSource& source, const Stretch& stretch, Sink& sink);

namespace detail {

template <typename Reader, typename Sink>
bool read_cards(Reader& cards, const Stretch& stretch, Sink& sink) {
  if (stretch.from > 0 && !cards.skip_to_first_card()) return false;
  cards.read(sink);
  return !sink.stopped() && cards.data_ended();
}

// Each reading mode's stretch in one flattened function: the file handle and the reader are its
// own locals, so that the compiler may keep their state in registers.
template <typename Sink>
[[gnu::flatten]] bool read_decoded_stretch(const StretchSource& source, const Stretch& stretch,
                                           Sink& sink) {
  LineFile lines;
  if (!open_at_line_start(*source.input, stretch.from, stretch.to, lines)) return false;
  DecodedCards cards(lines, stretch.from, stretch.to, source.input_encoding, sink.wants_values(),
                     source.mode->writes_inline_files);
  return read_cards(cards, stretch, sink);
}

template <typename Sink>
[[gnu::flatten]] bool read_physical_stretch(const StretchSource& source, const Stretch& stretch,
                                            Sink& sink) {
  LineFile lines;
  if (!open_at_line_start(*source.input, stretch.from, stretch.to, lines)) return false;
  PhysicalCards cards(lines, stretch.to);
  return read_cards(cards, stretch, sink);
}

}  // namespace detail

template <typename Sink>
bool read_stretch(const StretchSource& source, const Stretch& stretch, Sink& sink) {
  if (source.mode->decodes) return detail::read_decoded_stretch(source, stretch, sink);
  return detail::read_physical_stretch(source, stretch, sink);
}

}  // namespace cardcsv
