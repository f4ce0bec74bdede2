#include "text/line_file.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "text/line_scan.h"
#include "text/replacement.h"

namespace cardcsv {

void release_earlier_blocks(LineFile& file) {
  std::erase_if(file.earlier_blocks, [&file](const LineFileState::EarlierBlock& block) {
    return !block.held && block.end <= file.keep_from;
  });
}

void release_held_blocks(LineFile& file) {
  for (LineFileState::EarlierBlock& block : file.earlier_blocks)
    block.held = false;
  file.block_held = false;
  release_earlier_blocks(file);
}

namespace {

constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";
constexpr size_t kByteOrderMarkSize = 3;
constexpr char kEndOfData = 0x1A;

// Reads into the current block after its last byte until it is full or the data ends: a failed
// read, the end of the file or a byte 0x1A ends it. False when no byte came.
bool fill_block(LineFile& file) {
  const size_t before = file.end;
  const size_t room = file.buffer.size() - kScanPadding;
  while (!file.data_ended && file.end < room) {
    const long n =
        file.reader->read_at(file.read_offset, file.buffer.data() + file.end, room - file.end);
    if (n <= 0) {
      file.read_error_pending = n < 0;
      file.data_ended = true;
      break;
    }
    file.end += static_cast<size_t>(n);
    file.read_offset += static_cast<uint64_t>(n);
  }
  const char* fresh = file.buffer.data() + before;
  if (const void* stop = std::memchr(fresh, kEndOfData, file.end - before)) {
    file.end = static_cast<size_t>(static_cast<const char*>(stop) - file.buffer.data());
    file.data_ended = true;
    file.read_error_pending = false;  // the data ends before the failed read
  }
  // The scans read past the data into the padding; it holds nothing they look for.
  std::memset(file.buffer.data() + file.end, 0, kScanPadding);
  return file.end > before;
}

// The current block makes way for one that starts at byte carried_from of the file, holding its
// bytes from there on: it is kept while it is held or a byte before that lies at or past
// keep_from. The blocks that are neither any more are freed.
void retire_block(LineFile& file, uint64_t carried_from) {
  release_earlier_blocks(file);
  if (!file.buffer.empty() && (file.block_held || file.keep_from < carried_from)) {
    file.earlier_blocks.push_back({std::move(file.buffer), carried_from, file.block_held});
  }
  file.buffer = ByteBlock();
  file.block_held = false;
}

// Starts a new block of at least size bytes holding the unread bytes of the current one, then
// what more the file gives. False when no byte came.
bool read_block(LineFile& file, size_t size) {
  const size_t carried = file.end - file.begin;
  ByteBlock block(std::max(size, carried + kFileBufferSize) + kScanPadding);
  if (carried > 0) std::memcpy(block.data(), file.buffer.data() + file.begin, carried);
  const uint64_t start = file.position;
  retire_block(file, start);
  file.buffer = std::move(block);
  file.block_start = start;
  file.begin = 0;
  file.end = carried;
  return fill_block(file);
}

// The next block, of the size planned for it. False when no byte came.
bool read_next_block(LineFile& file) {
  if (file.data_ended) return false;
  const size_t size = file.next_block_size;
  file.next_block_size = kFileBufferSize;
  return read_block(file, size);
}

// The data ended before the next LF: a failed read behind that end cuts the line short.
void note_end_of_data(LineFile& file) {
  file.end_flag = true;
  if (file.read_error_pending) file.read_failed = true;
}

// A UTF-8 byte-order mark at the very start is an encoding mark, not part of the first line.
void skip_byte_order_mark(LineFile& file) {
  while (file.end < kByteOrderMarkSize && !file.data_ended)
    read_next_block(file);
  if (file.end >= kByteOrderMarkSize &&
      std::memcmp(file.buffer.data(), kByteOrderMark, kByteOrderMarkSize) == 0) {
    file.begin = kByteOrderMarkSize;
    file.position = kByteOrderMarkSize;
  }
}

std::string_view drop_end_of_data_padding(std::string_view line) {
  while (!line.empty() && line.back() == '\0')
    line.remove_suffix(1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

void flush_output(LineFile& file) {
  if (file.end == 0) return;
  if (!file.write_failed && !file.writer->write(file.buffer.data(), file.end)) {
    file.write_failed = true;
    file.reader_gone = file.writer->reader_gone();
  }
  file.end = 0;
}

void append_output(LineFile& file, std::string_view text) {
  const char* data = text.data();
  size_t size = text.size();
  while (size > 0) {
    if (file.end == file.buffer.size()) flush_output(file);
    const size_t room = file.buffer.size() - file.end;
    const size_t count = size < room ? size : room;
    std::memcpy(file.buffer.data() + file.end, data, count);
    file.end += count;
    data += count;
    size -= count;
  }
}

}  // namespace

LineFile::~LineFile() {
  close_file(*this);
}

LineFile& LineFile::operator=(LineFile&& other) noexcept {
  if (this != &other) {
    close_file(*this);
    LineFileState::operator=(std::move(other));
  }
  return *this;
}

LineFile open_input(FileSystem& files, const std::string& name) {
  LineFile opened;
  opened.kind = FileKind::Input;
  opened.name = name;
  opened.reader = files.open_for_reading(name, opened.length);
  opened.open = opened.reader != nullptr;
  if (!opened.open) {
    opened.open_failed = true;
    return opened;
  }
  return open_stretch(opened, 0);
}

LineFile open_stretch(const LineFile& input, uint64_t from) {
  return open_stretch(input, from, from);
}

LineFile open_stretch(const LineFile& input, uint64_t from, uint64_t to) {
  LineFile file;
  file.kind = FileKind::Input;
  file.name = input.name;
  file.open = input.open && input.kind == FileKind::Input;
  if (!file.open) return file;
  file.reader = input.reader;
  file.length = input.length;
  file.position = from;
  file.read_offset = from;
  file.block_start = from;
  // A stretch of a small file needs no more than its bytes (a file that grew since its length
  // was measured is still read whole, in more blocks).
  const uint64_t rest = file.length > from ? file.length - from : 0;
  const uint64_t wanted = std::max<uint64_t>(to, from) - from + kStretchTail;
  file.next_block_size = static_cast<size_t>(std::min<uint64_t>(wanted, rest + 64));
  if (from == 0) skip_byte_order_mark(file);
  return file;
}

bool at_end_of_input(const LineFile& file) {
  return !file.open || file.end_flag || file.position >= file.length;
}

bool skip_past_line_end(LineFile& file, uint64_t limit) {
  if (!file.open || file.kind != FileKind::Input) return false;
  while (file.position < limit) {
    if (file.begin == file.end && !read_next_block(file)) {
      note_end_of_data(file);
      return false;
    }
    const char* start = file.buffer.data() + file.begin;
    const size_t available = file.end - file.begin;
    const size_t searched =
        static_cast<size_t>(std::min<uint64_t>(available, limit - file.position));
    if (const void* lf = std::memchr(start, '\n', searched)) {
      const size_t count = static_cast<size_t>(static_cast<const char*>(lf) - start) + 1;
      file.begin += count;
      file.position += count;
      return true;
    }
    file.begin += searched;
    file.position += searched;
  }
  return false;
}

namespace {

// Reads size bytes at offset of the input into out, all of them or a failed read.
bool read_exactly(LineFile& file, uint64_t offset, char* out, size_t size) {
  while (size > 0) {
    const long n = file.reader->read_at(offset, out, size);
    if (n <= 0) return false;
    offset += static_cast<uint64_t>(n);
    out += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Reads on from read_offset without keeping the bytes, up to the next LF or the end of the data
// (a failed read, the end of the file or a byte 0x1A): the number of bytes before it, and whether
// it was an LF.
size_t measure_rest_of_line(LineFile& file, bool& found_lf) {
  ByteBlock piece(kFileBufferSize);
  uint64_t offset = file.read_offset;
  size_t measured = 0;
  found_lf = false;
  for (;;) {
    const long n = file.reader->read_at(offset, piece.data(), piece.size());
    if (n <= 0) {
      file.read_error_pending = n < 0;
      file.data_ended = true;
      return measured;
    }
    const size_t count = static_cast<size_t>(n);
    const void* lf = std::memchr(piece.data(), '\n', count);
    const void* stop = std::memchr(piece.data(), kEndOfData, count);
    if (stop != nullptr && (lf == nullptr || stop < lf)) {
      file.data_ended = true;
      return measured + static_cast<size_t>(static_cast<const char*>(stop) - piece.data());
    }
    if (lf != nullptr) {
      found_lf = true;
      return measured + static_cast<size_t>(static_cast<const char*>(lf) - piece.data());
    }
    measured += count;
    offset += static_cast<uint64_t>(n);
  }
}

// The current block, begun at the line, holds no LF: the line is longer than a block. It is
// measured first, then read once into a block of its own size and a buffer's worth after it
// (so that a reader sees what follows the line), since growing the block as the line comes would
// copy the line and hold it twice meanwhile.
void read_long_line(LineFile& file) {
  const uint64_t rest_offset = file.read_offset;
  bool found_lf = false;
  const size_t rest = measure_rest_of_line(file, found_lf);
  const size_t have = file.end;
  const size_t more = rest + (found_lf ? 1 : 0);
  ByteBlock block(have + more + kFileBufferSize + kScanPadding);
  std::memcpy(block.data(), file.buffer.data(), have);
  if (!read_exactly(file, rest_offset, block.data() + have, more)) {
    file.read_failed = true;
    file.data_ended = true;
  }
  // The block replaced held nothing but the start of this line, which the new one holds.
  file.buffer = std::move(block);
  file.begin = 0;
  file.end = have + more;
  file.read_offset = rest_offset + more;
  fill_block(file);
}

}  // namespace

[[gnu::noinline]] Line next_line_across_fills(LineFile& file) {
  if (!file.open || file.kind != FileKind::Input) return {};
  // The rest of the block starts a line that the next block nearly always completes.
  const size_t carried = file.end - file.begin;
  if (read_next_block(file) && !file.data_ended &&
      std::memchr(file.buffer.data() + carried, '\n', file.end - carried) == nullptr) {
    read_long_line(file);
  }
  const char* start = file.buffer.data() + file.begin;
  const void* lf = std::memchr(start, '\n', file.end - file.begin);
  const size_t count = lf != nullptr ? static_cast<size_t>(static_cast<const char*>(lf) - start)
                                     : file.end - file.begin;
  file.begin += count;
  file.position += count;
  if (lf != nullptr) {
    ++file.begin;
    ++file.position;
  } else {
    note_end_of_data(file);
  }
  const std::string_view line(start, count);
  const std::string_view text =
      lf != nullptr ? drop_terminator_crs(line) : drop_end_of_data_padding(line);
  return Line{text, text.find(':')};
}

void read_line(LineFile& file, std::string& line) {
  if (!file.open || file.kind != FileKind::Input) return;
  line.assign(next_line(file).text);
}

namespace {

// An output handle on writer, closed when there is none.
LineFile output_file(const std::string& name, std::unique_ptr<WritableFile> writer) {
  LineFile file;
  file.kind = FileKind::Output;
  file.name = name;
  file.writer = std::move(writer);
  file.open = file.writer != nullptr;
  file.open_failed = !file.open;
  if (file.open) file.buffer = ByteBlock(kFileBufferSize);
  return file;
}

}  // namespace

LineFile open_output(FileSystem& files, const std::string& name) {
  return output_file(name, open_replacement(files, name));
}

LineFile open_standard_output(FileSystem& files) {
  return output_file("-", files.open_standard_output());
}

LineFile open_console_file(Console& console) {
  LineFile file;
  file.kind = FileKind::Console;
  file.console = &console;
  file.open = true;
  return file;
}

void write_line(LineFile& file, std::string_view text) {
  if (!file.open) return;
  if (file.kind == FileKind::Console) {
    file.console->error_line(text);
    return;
  }
  if (file.kind != FileKind::Output) return;
  append_output(file, text);
  append_output(file, "\r\n");
}

void write_lines(LineFile& file, std::string_view lines) {
  if (!file.open || file.kind != FileKind::Output) return;
  if (lines.size() < file.buffer.size()) {
    append_output(file, lines);
    return;
  }
  // More than a buffer's worth: straight to the file, after what is pending.
  flush_output(file);
  if (!file.write_failed && !file.writer->write(lines.data(), lines.size())) {
    file.write_failed = true;
    file.reader_gone = file.writer->reader_gone();
  }
}

void close_file(LineFile& file) {
  if (!file.open) return;
  file.open = false;
  if (file.kind == FileKind::Output) {
    flush_output(file);
    if (!file.writer->close()) file.write_failed = true;
  }
  file.reader.reset();
  file.writer.reset();
  file.console = nullptr;
}

void abandon_file(LineFile& file) {
  if (file.kind != FileKind::Output) {
    close_file(file);
    return;
  }
  file.open = false;
  file.end = 0;
  file.writer.reset();  // without its close: a replacement removes its temporary file
}

}  // namespace cardcsv
