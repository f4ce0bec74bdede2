// Logical lines: the input read as a vCard reader reads it, a folded line whole again.
//
// A physical line ends at LF, CR LF or a lone CR. A physical line that starts with a space or a
// tab continues the previous non-empty line: in a 2.1 card only the line break goes, elsewhere
// the line break and that one space or tab. In a quoted-printable property a physical line that
// ends in "=" goes on in the next one, whatever that starts with: the "=" and the line break go
// (at the very end of the data the "=" stays). Empty lines are skipped.
//
// An inline binary value (ENCODING=B, BASE64) has no place in a table, so only its first
// physical line is kept: the folds after it are read past, not joined; unless the reader is
// to keep them, for a file the value is written to.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "text/line_file.h"

namespace cardcsv {

struct LogicalLine {
  std::string_view text;  // lives until the next read
  uint64_t start = 0;     // the file offset of its first physical line
  // The offset of its first ":" when the line scan found it already (npos: not known).
  size_t first_colon = std::string_view::npos;

  // Where it stands among the file's LF-ended lines, for the stretches to agree on where a card
  // ends: whether it is one such line whole (one physical line with no CR in it, nothing folded
  // onto it), and the start of the LF-ended line before it and whether that one ended in "=".
  bool whole_file_line = false;
  bool has_previous = false;
  uint64_t previous_start = 0;
  bool previous_ends_in_equals = false;
};

class LogicalLines {
 public:
  explicit LogicalLines(LineFile& input) : input_(input) {}

  // Folding as in a 2.1 card: the line break goes and the white space stays. Set by the card
  // reader as it reads each card's VERSION line; it applies to the lines read after.
  void set_version21(bool version21) { version21_ = version21; }

  // Inline binary values are joined as every other line is, for the files they are written to.
  void set_keeps_binary(bool keeps) { keeps_binary_ = keeps; }

  // The next logical line; false at the end of the data. Throws FatalError at a failed read.
  bool next(LogicalLine& line);

  // Reads past the physical lines that continue a line begun before: a stretch that starts
  // inside a long folded value need not join it, since a fold is never a card's marker. False
  // when the line of the file that one of them lies in starts at or past to: no line of the
  // stretch starts a card then.
  bool skip_continuations(uint64_t to);

  // Frees the room a line many times the size of a buffer took, when no line read still points
  // into it: called at the end of a card, before its row is written.
  void release_large_buffers(std::string_view last_line);

  // True while a physical line is read but not yet used: the data goes on past the last line.
  bool holds_more() const { return have_peeked_ || file_line_rest_ != std::string_view::npos; }

  // Keeps *view, the line read last, valid across the reads that follow: a line of the input
  // stays where it lies, its block held until the next card begins; where a joined line would be
  // overwritten, it is copied (or its room is taken over) first and *view points to it there.
  // Null: no line is held. The card reader holds a property until it knows whether the next line
  // continues it.
  void hold(std::string_view* view) {
    held_ = view;
    if (view != nullptr) input_.block_held = true;
  }

 private:
  struct Physical {
    std::string_view text;
    uint64_t start = 0;
    bool whole_file_line = false;
  };

  bool read_file_line();  // the next LF-ended line of the file; false at the end of the data
  bool peek();            // makes peeked_ the next physical line; false at the end of the data
  void take() { have_peeked_ = false; }
  bool peek_non_empty();
  // Reads past the folds of a value that is not kept (inline binary) without splitting them;
  // true when it read any.
  bool skip_whole_folds();
  // True when the next byte is in the buffer already and starts a physical line that is neither
  // empty nor a fold.
  bool next_byte_starts_a_line() const;
  bool nothing_can_follow(std::string_view text) const;
  bool read_non_empty_file_line();
  // Where line stands among the lines of the file, for the stretches (see LogicalLine).
  void note_place(LogicalLine& line, uint64_t start, bool whole) const;
  // Joins to first the physical lines that continue it: folds, and the lines after a
  // quoted-printable soft break.
  void join_continuations(std::string_view first, LogicalLine& line);
  // Moves the held line out of room (a buffer about to be overwritten), if it lies there.
  void keep_held_line_out_of(const char* room, size_t size, std::string* owner);

  // What the key of a line being joined says, once enough of the line is read to know it.
  struct ContinuedKey {
    bool known = false;
    size_t searched = 0;  // the joined text holds no ":" before this
    bool quoted_printable = false;
    bool binary = false;
    bool keeps_binary = false;  // binary values are joined as the others are
    void look_at(const std::string& text);
  };

  LineFile& input_;
  bool version21_ = false;
  bool keeps_binary_ = false;
  std::string text_;  // the logical line being built

  // The LF-ended line that the physical lines come from, and what is left of it.
  std::string_view file_line_;
  uint64_t file_line_start_ = 0;
  size_t file_line_rest_ = std::string_view::npos;   // npos: used up
  size_t file_line_cr_ = std::string_view::npos;     // its first CR
  size_t file_line_colon_ = std::string_view::npos;  // its first ":"
  bool read_any_ = false;
  bool has_previous_ = false;
  uint64_t previous_start_ = 0;
  bool previous_ends_in_equals_ = false;
  Physical peeked_;
  bool have_peeked_ = false;
  std::string_view* held_ = nullptr;
  std::string held_room_;  // where the held line went when its bytes were to be overwritten
};

// The number, from 1, of the physical line (as this reader counts them: each LF, CR LF, CR CR LF
// or lone CR ends one) that starts at byte offset of input, for the messages that name a line.
// It reads the input from its start. Throws FatalError at a failed read.
uint64_t physical_line_number(const LineFile& input, uint64_t offset);

}  // namespace cardcsv
