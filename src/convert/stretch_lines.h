// Reading the lines of one stretch of the input, as both passes do: where a stretch's first line
// starts, the card markers, and where the cards of a stretch begin.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "text/line_file.h"

namespace cardcsv {

[[noreturn]] void throw_read_error(const LineFile& input);

// next_line for both passes: a failed read ends the run at once, since the line it leaves behind
// is cut short and not the file's. Throws FatalError. Inline: both passes read every line here.
inline Line read_next_line(LineFile& input) {
  const Line line = next_line(input);
  if (input.read_failed) throw_read_error(input);
  return line;
}

// The same, noting the first CR in the line (cr, npos when none) for the reading of --decode,
// where a lone CR ends a line too.
inline Line read_next_line_noting_cr(LineFile& input, size_t& cr) {
  const Line line = next_line_noting_cr(input, cr);
  if (input.read_failed) throw_read_error(input);
  return line;
}

// The key of a line: the text before its first ":", upper-cased, nothing trimmed. A line without
// ":" has none. tag_key_of("tel;type=cell:+1") == "TEL;TYPE=CELL"; tag_key_of(":x") == "".
// For the tests, as the next split_property is: the passes split a line the line file read.
std::optional<std::string> tag_key_of(std::string_view line);

// Splits a property line at its first ":" into the key as read (not yet upper-cased) and the
// value, everything after that ":". False for a line without ":". "X-A:b:c" gives "X-A", "b:c".
bool split_property(std::string_view line, std::string_view& raw_key, std::string_view& value);
// The same for a line whose first ":" the line file already found. Inline: both passes split
// every line here.
inline bool split_property(const Line& line, std::string_view& raw_key, std::string_view& value) {
  if (line.first_colon == std::string_view::npos) return false;
  raw_key = line.text.substr(0, line.first_colon);
  value = line.text.substr(line.first_colon + 1);
  return true;
}

// A line or a row many times the size of a buffer: room of its own size is kept only while it is
// needed, so that a long line is not held a third time while its card's row is written.
inline constexpr size_t kLargeLineSize = size_t{4} << 20;

inline void release_large_spill(std::string& spill) {
  if (spill.capacity() > kLargeLineSize) std::string().swap(spill);
}

// Opens stretch on the open input at the first line that starts at or after byte from, since the
// line that runs across from belongs to the stretch before, reading the stretch whole in its first
// block. False when no line starts before byte to. Throws FatalError at a failed read.
bool open_at_line_start(const LineFile& input, uint64_t from, uint64_t to, LineFile& stretch);

// True when line, without leading spaces and trailing spaces or 0x00 bytes, equals marker in any
// case: is_marker(" begin:vcard ", "BEGIN:VCARD") holds, "BEGIN:VCARD\t" does not.
bool is_marker(std::string_view line, std::string_view marker);

// Skips the lines up to and including the first end marker that starts before to: the cards
// before it are the previous stretch's. False when there is none.
bool skip_past_first_card_end(LineFile& stretch, uint64_t to);

}  // namespace cardcsv
