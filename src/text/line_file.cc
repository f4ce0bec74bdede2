#include "text/line_file.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "text/line_scan.h"
#include "text/replacement.h"

namespace cardcsv {

namespace {

constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";
constexpr size_t kByteOrderMarkSize = 3;
constexpr char kEndOfData = 0x1A;

// Reads more bytes into the buffer, which holds no unread byte, until it holds at least wanted
// bytes or the data ends. Returns false when no byte came: at the end of the file, at a failed
// read, or at a byte 0x1A.
bool fill_buffer(LineFile& file, size_t wanted = 1) {
  if (file.data_ended) return false;
  file.begin = 0;
  file.end = 0;
  while (file.end < wanted) {
    const long n = file.reader->read_at(file.read_offset, file.buffer.data() + file.end,
                                        file.buffer.size() - kScanPadding - file.end);
    if (n <= 0) {
      if (n < 0) file.read_failed = true;
      file.data_ended = true;
      break;
    }
    file.end += static_cast<size_t>(n);
    file.read_offset += static_cast<uint64_t>(n);
  }
  if (const void* stop = std::memchr(file.buffer.data(), kEndOfData, file.end)) {
    file.end = static_cast<size_t>(static_cast<const char*>(stop) - file.buffer.data());
    file.data_ended = true;
  }
  return file.begin < file.end;
}

// A UTF-8 byte-order mark at the very start is an encoding mark, not part of the first line.
void skip_byte_order_mark(LineFile& file) {
  fill_buffer(file, kByteOrderMarkSize);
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
  LineFile file;
  file.kind = FileKind::Input;
  file.name = input.name;
  file.open = input.open && input.kind == FileKind::Input;
  if (!file.open) return file;
  file.reader = input.reader;
  file.length = input.length;
  file.position = from;
  file.read_offset = from;
  // A stretch of a small file needs no more than its bytes (a file that grew since its length
  // was measured is still read whole, in more reads). The padding lets the line scan read whole
  // 16-byte blocks at the end of the data.
  const uint64_t rest = file.length > from ? file.length - from : 0;
  const size_t capacity = static_cast<size_t>(std::min<uint64_t>(kFileBufferSize, rest + 64));
  file.buffer.resize(capacity + kScanPadding);
  if (from == 0) skip_byte_order_mark(file);
  return file;
}

bool at_end_of_input(const LineFile& file) {
  return !file.open || file.end_flag || file.position >= file.length;
}

bool skip_past_line_end(LineFile& file, uint64_t limit) {
  if (!file.open || file.kind != FileKind::Input) return false;
  while (file.position < limit) {
    if (file.begin == file.end && !fill_buffer(file)) {
      file.end_flag = true;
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

// Moves the input past the freshly filled buffer's bytes up to its first LF, or past all of them
// when it holds none: the number of bytes before that LF, or of the buffer, and whether it held
// one.
size_t take_buffer_up_to_lf(LineFile& file, bool& found_lf) {
  const char* start = file.buffer.data();
  const void* lf = std::memchr(start, '\n', file.end);
  found_lf = lf != nullptr;
  const size_t count =
      found_lf ? static_cast<size_t>(static_cast<const char*>(lf) - start) : file.end;
  file.begin = found_lf ? count + 1 : count;
  file.position += file.begin;
  return count;
}

// Moves the input past the rest of a line that runs on beyond the buffer, keeping nothing:
// the number of bytes before its LF (or the end of the data), and whether there was an LF.
size_t measure_rest_of_line(LineFile& file, bool& found_lf) {
  size_t measured = 0;
  found_lf = false;
  while (!found_lf) {
    if (!fill_buffer(file)) {
      file.end_flag = true;
      break;
    }
    measured += take_buffer_up_to_lf(file, found_lf);
  }
  return measured;
}

}  // namespace

[[gnu::noinline]] Line next_line_across_fills(LineFile& file, std::string& spill) {
  if (!file.open || file.kind != FileKind::Input) return {};
  // The rest of the buffer starts a line that the next fill nearly always completes.
  spill.assign(file.buffer.data() + file.begin, file.end - file.begin);
  file.position += file.end - file.begin;
  file.begin = file.end;
  bool found_lf = false;
  if (fill_buffer(file)) {
    spill.append(file.buffer.data(), take_buffer_up_to_lf(file, found_lf));
  } else {
    file.end_flag = true;
  }
  if (!found_lf && !file.end_flag) {
    // A line longer than the buffer is measured first, then read once into a spill of its own
    // size: growing the spill as the line comes would copy it and hold it twice meanwhile.
    const uint64_t rest_offset = file.read_offset;
    const size_t rest = measure_rest_of_line(file, found_lf);
    if (!file.read_failed && rest > 0) {
      const size_t kept = spill.size();
      spill.resize(kept + rest);
      if (!read_exactly(file, rest_offset, spill.data() + kept, rest)) file.read_failed = true;
    }
  }
  const std::string_view text =
      found_lf ? drop_terminator_crs(spill) : drop_end_of_data_padding(spill);
  return Line{text, text.find(':')};
}

void read_line(LineFile& file, std::string& line) {
  if (!file.open || file.kind != FileKind::Input) return;
  const std::string_view next = next_line(file, line).text;
  if (next.data() == line.data()) {
    line.resize(next.size());  // the line was gathered in place
  } else {
    line.assign(next);
  }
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
  if (file.open) file.buffer.resize(kFileBufferSize);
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
