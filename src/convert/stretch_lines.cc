#include "convert/stretch_lines.h"

#include "convert/fatal_error.h"
#include "text/text.h"

namespace cardcsv {

void throw_read_error(const LineFile& input) {
  throw input_error("Can't read input file", input.name);
}

bool split_property(std::string_view line, std::string_view& raw_key, std::string_view& value) {
  return split_property(Line{line, line.find(':')}, raw_key, value);
}

std::optional<std::string> tag_key_of(std::string_view line) {
  std::string_view raw_key, value;
  if (!split_property(line, raw_key, value)) return std::nullopt;
  return to_upper(raw_key);
}

[[gnu::noinline]] bool open_at_line_start(const LineFile& input, uint64_t from, uint64_t to,
                                          LineFile& stretch) {
  if (from == 0) {
    stretch = open_stretch(input, 0, to);
    return true;
  }
  // From the byte before, so that a line starting exactly at from is not taken for the tail of
  // the one before: that tail is then just the LF. A line start at to or later is the next
  // stretch's, so the search ends at the byte before to.
  stretch = open_stretch(input, from - 1, to);
  const bool found = skip_past_line_end(stretch, to - 1);
  if (stretch.read_failed) throw_read_error(stretch);
  return found;
}

bool is_marker(std::string_view line, std::string_view marker) {
  // Nearly every line fails here already: too short, or starting with neither a space nor the
  // marker's first letter in either case.
  if (line.size() < marker.size()) return false;
  if (line[0] != ' ' && upper_byte(line[0]) != marker[0]) return false;
  const std::string_view trimmed = trim(line);
  if (trimmed.size() != marker.size()) return false;
  for (size_t i = 0; i < marker.size(); ++i) {
    if (upper_byte(trimmed[i]) != marker[i]) return false;
  }
  return true;
}

[[gnu::noinline]] bool skip_past_first_card_end(LineFile& stretch, uint64_t to) {
  while (!at_end_of_input(stretch) && stretch.position < to) {
    stretch.keep_from = stretch.position;
    if (is_marker(read_next_line(stretch).text, "END:VCARD")) return true;
  }
  return false;
}

}  // namespace cardcsv
