// Line files: the vCard input read as lines, the table output written as lines, and the console
// file that carries the usage screen to standard error.
//
// Towards the conversion these operations never fail: a file that cannot be opened is a closed
// handle, which reads as empty and swallows writes. Each handle also records what went wrong (its
// open, a read, a write), so that the run can report it and end with a failure status.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "text/console.h"
#include "text/file_system.h"
#include "text/line_scan.h"

namespace cardcsv {

// Output is transferred through buffers of this size, and input that runs on past a stretch
// in blocks of this size. 64 KiB halves the system time of 8 KiB on large files; 256 KiB is
// slower again (measured with make bench).
inline constexpr size_t kFileBufferSize = 65536;

// What a stretch's first block reads past the stretch's end, where its last card nearly always
// ends.
inline constexpr size_t kStretchTail = kFileBufferSize;

enum class FileKind { Input, Output, Console };

// Whether a handle is open: a flag that a move leaves false, so that a moved-from handle is
// closed and owns nothing.
class OpenFlag {
 public:
  OpenFlag() = default;
  OpenFlag(OpenFlag&& other) noexcept : open_(std::exchange(other.open_, false)) {}
  OpenFlag& operator=(OpenFlag&& other) noexcept {
    open_ = std::exchange(other.open_, false);
    return *this;
  }
  OpenFlag& operator=(bool open) {
    open_ = open;
    return *this;
  }
  operator bool() const { return open_; }

 private:
  bool open_ = false;
};

// Room for bytes that are written before they are read, so that it is not filled first.
class ByteBlock {
 public:
  ByteBlock() = default;
  explicit ByteBlock(size_t size)
      : bytes_(std::make_unique_for_overwrite<char[]>(size)), size_(size) {}
  char* data() { return bytes_.get(); }
  const char* data() const { return bytes_.get(); }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  char operator[](size_t i) const { return bytes_[i]; }

 private:
  std::unique_ptr<char[]> bytes_;
  size_t size_ = 0;
};

// The state of a handle, a plain record; LineFile adds what happens when one ends.
struct LineFileState {
  FileKind kind = FileKind::Input;
  std::string name;
  OpenFlag open;

  // What went wrong, for the run to report.
  bool open_failed = false;
  bool read_failed = false;
  bool write_failed = false;
  bool reader_gone = false;  // the failed write went to a pipe whose reader left

  // Input: the length measured at opening, the read position in bytes of the file (a CR LF pair
  // counts two), and the end flag, set once a read found no further byte of data.
  uint64_t length = 0;
  uint64_t position = 0;
  bool end_flag = false;

  // Input: the open file, which the stretches of one pass share, and the offset of the next read.
  std::shared_ptr<const ReadableFile> reader;
  uint64_t read_offset = 0;
  std::unique_ptr<WritableFile> writer;
  Console* console = nullptr;

  // Input: the block read last, its unread bytes buffer[begin, end); it starts at byte
  // block_start of the file. Output: pending bytes are buffer[0, end).
  ByteBlock buffer;
  size_t begin = 0;
  size_t end = 0;
  uint64_t block_start = 0;
  bool data_ended = false;  // input: the file, a failed read or a Ctrl-Z ended the data
  // Input: a read failed where the data ended; the line that runs into that end is cut short.
  bool read_error_pending = false;

  // Input: the bytes of the next block, the whole stretch for its first one.
  size_t next_block_size = kFileBufferSize;
  // Input: the blocks read before the current one, each with the file offset of its end. Lines
  // handed out never move, so that a reader may keep views into them: a block stays while a byte
  // in it lies at or past keep_from, the first byte its reader still looks at, or while it is
  // held, because its reader keeps a view into it (a value of the card it is reading).
  struct EarlierBlock {
    ByteBlock bytes;
    uint64_t end = 0;
    bool held = false;
  };
  std::vector<EarlierBlock> earlier_blocks;
  uint64_t keep_from = 0;
  bool block_held = false;  // the current block
};

struct LineFile : LineFileState {
  LineFile() = default;
  LineFile(LineFile&&) noexcept = default;
  // A handle that is replaced is closed first, so that nothing written to it is lost.
  LineFile& operator=(LineFile&& other) noexcept;
  // A handle still open when it goes out of scope is closed, so an output file keeps every line
  // written to it on every way out of the program but an interrupt, which abandons it first.
  ~LineFile();
};

LineFile open_input(FileSystem& files, const std::string& name);

// Another handle on the open input file, reading from byte `from` with the same length and rules,
// so that threads can read stretches of one file at once. At 0 it is the file from its start, the
// byte-order mark skipped. A closed input gives a closed handle. With `to`, the handle reads the
// stretch up to there and kStretchTail beyond in its first block, by positional reads as large as
// the file system gives, so that its lines lie in one piece of memory that stays put.
LineFile open_stretch(const LineFile& input, uint64_t from);
LineFile open_stretch(const LineFile& input, uint64_t from, uint64_t to);

// Frees the blocks that are not held and hold no byte at or past file.keep_from, at once rather
// than when the next block is read: for a reader that is done with a long line before it writes
// its row.
void release_earlier_blocks(LineFile& file);
// Lets go of the blocks held: the views kept into them are no longer looked at. Those that hold
// no byte at or past file.keep_from are freed.
void release_held_blocks(LineFile& file);

bool at_end_of_input(const LineFile& file);

// Moves past the next LF without keeping the bytes before it, but not past the byte at offset
// limit: true when an LF lay before limit. A failed read sets read_failed and gives false.
bool skip_past_line_end(LineFile& file, uint64_t limit);

// Replaces line with the next line, without its LF or CR LF. On a closed handle line is left as
// it is. A CR LF pair reads as LF; a byte 0x1A ends the data; the UTF-8 byte-order mark at the
// very start of the file is skipped. At the end of the data, trailing 0x00 bytes and then one CR
// are dropped: "AB\r\0\0" at the end reads as "AB". For the tests: the passes read with next_line.
void read_line(LineFile& file, std::string& line);

// A line as next_line hands it out: its text, and the offset of its first ":" (npos when it has
// none), found in the same scan as its end since both passes want it. The text lies in a block of
// the file, followed by at least kScanPadding readable bytes, so that wide loads may run past it.
struct Line {
  std::string_view text;
  size_t first_colon = std::string_view::npos;
};

// The same line as read_line, without copying it: a view into a block of the file, where a line
// that runs across the end of one block is read whole into the next. It stays put until its block
// is freed: while it starts at or past file.keep_from, and at least until the next read. On a
// closed handle the line is empty.
inline Line next_line(LineFile& file);

// The text of a line without its terminator's CRs: the file's CR LF reads as LF, and one CR
// before that LF belongs to the terminator too, so "X\r\r" (before the LF) reads as "X".
inline std::string_view drop_terminator_crs(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// next_line for a line that does not lie whole in the current block, and for a closed handle.
Line next_line_across_fills(LineFile& file);

// What scan_next_line does before it refills the buffer: by default nothing.
struct NothingBeforeFills {
  void operator()() const {}
};

// Nearly every line lies whole in the buffer and is handed out where it is; this part is inline
// because both passes come here for every line of the file. With FindCr, cr becomes the offset
// of the first CR in the line's text, npos when it has none.
template <bool FindCr = false>
inline Line scan_next_line(LineFile& file, size_t* cr = nullptr) {
  if (file.kind == FileKind::Input && file.open) {
    const char* start = file.buffer.data() + file.begin;
    size_t colon;
    size_t count = find_line_end<FindCr>(start, file.end - file.begin, colon, cr);
    if (count != std::string_view::npos) {
      file.begin += count + 1;
      file.position += count + 1;
      const Line line{drop_terminator_crs(std::string_view(start, count)), colon};
      if constexpr (FindCr) {
        if (*cr >= line.text.size()) *cr = std::string_view::npos;  // the terminator's own
      }
      return line;
    }
  }
  const Line line = next_line_across_fills(file);
  if constexpr (FindCr) *cr = line.text.find('\r');
  return line;
}

inline Line next_line(LineFile& file) {
  return scan_next_line(file);
}

// next_line for readers that take a lone CR as a line end too: cr is the offset of the first
// CR in the line's text, npos when there is none.
inline Line next_line_noting_cr(LineFile& file, size_t& cr) {
  return scan_next_line<true>(file, &cr);
}

// An output file that appears whole when it is closed (text/replacement.h): until then an
// existing file of that name is left as it was.
LineFile open_output(FileSystem& files, const std::string& name);
// The same on standard output.
LineFile open_standard_output(FileSystem& files);
LineFile open_console_file(Console& console);

// Writes the bytes of text unchanged, then CR LF. Nothing happens on a closed handle.
void write_line(LineFile& file, std::string_view text);

// Writes text that is already whole lines, each with its CR LF; much of it goes in one write.
void write_lines(LineFile& file, std::string_view lines);

// Writes out what is buffered and releases the file; nothing happens on a closed handle.
void close_file(LineFile& file);

// Lets an output go unfinished, for a run that was interrupted: what is buffered is dropped, and a
// replaced file is left as it was. Another handle is closed as by close_file.
void abandon_file(LineFile& file);

}  // namespace cardcsv
