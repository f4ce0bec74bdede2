#include "convert/logical_lines.h"

#include <algorithm>

#include "convert/canonical_key.h"
#include "convert/stretch_lines.h"

namespace cardcsv {

namespace {

bool ends_in_equals(std::string_view text) {
  return !text.empty() && text.back() == '=';
}

bool starts_with_white_space(std::string_view text) {
  return !text.empty() && (text.front() == ' ' || text.front() == '\t');
}

}  // namespace

inline bool LogicalLines::read_file_line() {
  if (at_end_of_input(input_)) return false;
  // The line about to be replaced becomes the previous one; its view dies with the read.
  has_previous_ = read_any_;
  previous_start_ = file_line_start_;
  previous_ends_in_equals_ = ends_in_equals(file_line_);
  file_line_start_ = input_.position;
  // Nothing before this line is looked at again: a joined line is built in text_.
  input_.keep_from = input_.position;
  const Line line = read_next_line_noting_cr(input_, file_line_cr_);
  file_line_colon_ = line.first_colon;
  read_any_ = true;
  file_line_ = line.text;
  file_line_rest_ = 0;
  return true;
}

bool LogicalLines::peek() {
  if (have_peeked_) return true;
  if (file_line_rest_ == std::string_view::npos && !read_file_line()) return false;
  // A CR left inside a line ends a physical line of its own.
  const size_t from = file_line_rest_;
  const size_t cr = from == 0 ? file_line_cr_ : file_line_.find('\r', from);
  peeked_.text = file_line_.substr(from, cr == std::string_view::npos ? cr : cr - from);
  peeked_.start = file_line_start_ + from;
  peeked_.whole_file_line = from == 0 && cr == std::string_view::npos;
  file_line_rest_ = cr == std::string_view::npos ? cr : cr + 1;
  have_peeked_ = true;
  return true;
}

bool LogicalLines::next_byte_starts_a_line() const {
  if (input_.begin >= input_.end) return false;  // not read yet: the long way tells
  const char c = input_.buffer[input_.begin];
  return c != ' ' && c != '\t' && c != '\r' && c != '\n';
}

bool LogicalLines::skip_whole_folds() {
  if (have_peeked_ || file_line_rest_ != std::string_view::npos || !input_.open) return false;
  // A photo is folded over thousands of short lines, so its folds are walked in the buffer
  // itself, each only an LF to find and a CR to rule out, as scan_next_line would read them.
  // What ends the walk (a CR inside a fold, a line that runs across a refill, the end of the
  // buffer) is left to the physical-line steps.
  const char* const buffer = input_.buffer.data();
  size_t at = input_.begin;
  std::string_view last;  // the last fold walked
  size_t last_at = 0;
  while (at < input_.end && (buffer[at] == ' ' || buffer[at] == '\t')) {
    size_t colon;
    size_t cr;
    const size_t count = find_line_end<true, false>(buffer + at, input_.end - at, colon, &cr);
    if (count == std::string_view::npos) break;
    const std::string_view text = drop_terminator_crs(std::string_view(buffer + at, count));
    if (cr < text.size()) break;  // a lone CR splits it
    last = text;
    last_at = at;
    at += count + 1;
  }
  if (last.data() == nullptr) return false;
  // The last fold is the line of the file read last, as if each had been read: the next read
  // takes it as the previous line.
  file_line_start_ = input_.position + (last_at - input_.begin);
  file_line_ = last;
  file_line_cr_ = std::string_view::npos;
  file_line_colon_ = std::string_view::npos;
  input_.position += at - input_.begin;
  input_.begin = at;
  return true;
}

bool LogicalLines::skip_continuations(uint64_t to) {
  while (peek_non_empty() && starts_with_white_space(peeked_.text)) {
    // As for every line, what counts is where its LF-ended line of the file starts: after a
    // lone CR a fold may start past to in a line that starts before it.
    if (file_line_start_ >= to) return false;
    take();
    skip_whole_folds();
  }
  return true;
}

void LogicalLines::release_large_buffers(std::string_view last_line) {
  if (have_peeked_ || file_line_rest_ != std::string_view::npos) return;
  const auto holds = [](const std::string& room, std::string_view text) {
    return text.data() >= room.data() && text.data() <= room.data() + room.size();
  };
  release_earlier_blocks(input_);
  if (!holds(text_, last_line)) release_large_spill(text_);
  if (held_ == nullptr || !holds(held_room_, *held_)) release_large_spill(held_room_);
}

bool LogicalLines::peek_non_empty() {
  while (peek() && peeked_.text.empty())
    take();
  return have_peeked_;
}

// Nearly every logical line ends where it stands: it ends in no "=" that a quoted-printable
// value could go on after, and the byte after it, already read, starts a line that is neither
// empty nor folded. Such a line is handed out where it lies, without a copy.
inline bool LogicalLines::nothing_can_follow(std::string_view text) const {
  return !ends_in_equals(text) && next_byte_starts_a_line();
}

inline bool LogicalLines::read_non_empty_file_line() {
  do {
    if (!read_file_line()) return false;
  } while (file_line_.empty() && file_line_cr_ == std::string_view::npos);
  return true;
}

inline void LogicalLines::note_place(LogicalLine& line, uint64_t start, bool whole) const {
  line.start = start;
  line.whole_file_line = whole;
  line.has_previous = has_previous_;
  line.previous_start = previous_start_;
  line.previous_ends_in_equals = previous_ends_in_equals_;
}

bool LogicalLines::next(LogicalLine& line) {
  // The fast way: a whole line of the file, with no CR inside and nothing after it that could
  // continue it.
  if (!have_peeked_ && file_line_rest_ == std::string_view::npos) {
    if (!read_non_empty_file_line()) return false;
    if (file_line_cr_ == std::string_view::npos && nothing_can_follow(file_line_)) {
      file_line_rest_ = std::string_view::npos;
      note_place(line, file_line_start_, true);
      line.text = file_line_;
      line.first_colon = file_line_colon_;
      return true;
    }
  }
  // Physical lines: the first one that is not empty, then what continues it.
  if (!peek_non_empty()) return false;
  note_place(line, peeked_.start, peeked_.whole_file_line);
  const std::string_view first = peeked_.text;
  take();
  if (file_line_rest_ == std::string_view::npos && nothing_can_follow(first)) {
    line.text = first;
    line.first_colon = line.whole_file_line ? file_line_colon_ : std::string_view::npos;
    return true;
  }
  join_continuations(first, line);
  return true;
}

// Whether the value is quoted-printable, or binary, is known once the key is whole: each fold is
// searched for the key's end once.
void LogicalLines::ContinuedKey::look_at(const std::string& text) {
  if (known || text.find(':', searched) == std::string::npos) {
    searched = text.size();
    return;
  }
  const size_t key_end = find_key_end(text);
  if (key_end == std::string::npos) {
    searched = text.size();
    return;
  }
  known = true;
  const std::string_view key = std::string_view(text).substr(0, key_end);
  // A key that says binary and quoted-printable both is binary, its value kept or not: base64
  // has no soft breaks, so the line after it (an END:VCARD) is never joined to it.
  const bool says_binary_value = says_binary(key);
  binary = !keeps_binary && says_binary_value;
  quoted_printable = !says_binary_value && says_quoted_printable(key);
}

[[gnu::noinline]] void LogicalLines::keep_held_line_out_of(const char* room, size_t size,
                                                           std::string* owner) {
  if (held_ == nullptr || held_->data() == nullptr) return;
  const char* at = held_->data();
  if (at < room || at > room + size) return;
  // A long line is not copied: the held line takes its room over, and the buffer gets another.
  if (owner != nullptr && held_->size() > 4096) {
    held_room_.swap(*owner);
    return;
  }
  held_room_.assign(*held_);
  *held_ = held_room_;
}

[[gnu::noinline]] void LogicalLines::join_continuations(std::string_view first, LogicalLine& line) {
  line.first_colon = std::string_view::npos;
  keep_held_line_out_of(text_.data(), text_.size(), &text_);
  text_.assign(first);
  bool last_ends_in_equals = ends_in_equals(first);
  ContinuedKey key;
  // Under keeps_binary_ an inline value is read as any other, so it is never taken for binary.
  if (keeps_binary_) key.keeps_binary = true;
  for (;;) {
    key.look_at(text_);
    if (key.quoted_printable && last_ends_in_equals) {
      if (!peek()) break;  // an "=" at the very end of the data stays
      text_.pop_back();
      text_.append(peeked_.text);
      last_ends_in_equals = ends_in_equals(peeked_.text);
      take();
      line.whole_file_line = false;
      continue;
    }
    if (key.binary && skip_whole_folds()) line.whole_file_line = false;
    if (!peek_non_empty() || !starts_with_white_space(peeked_.text)) break;
    if (!key.binary) text_.append(version21_ ? peeked_.text : peeked_.text.substr(1));
    last_ends_in_equals = ends_in_equals(peeked_.text);
    take();
    line.whole_file_line = false;
  }
  line.text = text_;
}

uint64_t physical_line_number(const LineFile& input, uint64_t offset) {
  LineFile file = open_stretch(input, 0);
  uint64_t number = 1;
  while (!at_end_of_input(file) && file.position <= offset) {
    const uint64_t start = file.position;
    file.keep_from = start;  // the lines before are not looked at again
    size_t cr;
    const std::string_view text = read_next_line_noting_cr(file, cr).text;
    // A CR inside a line of the file ends a physical line too.
    const size_t before = static_cast<size_t>(std::min<uint64_t>(offset - start, text.size()));
    for (size_t at = cr; at < before; at = text.find('\r', at + 1))
      ++number;
    if (file.position > offset) break;
    ++number;
  }
  return number;
}

}  // namespace cardcsv
