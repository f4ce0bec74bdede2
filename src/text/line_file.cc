#include "text/line_file.h"

#include <cstring>
#include <utility>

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
    const long n = file.reader->read(file.buffer.data() + file.end, file.buffer.size() - file.end);
    if (n <= 0) {
      if (n < 0) file.read_failed = true;
      file.data_ended = true;
      break;
    }
    file.end += static_cast<size_t>(n);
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

void drop_terminator_crs(std::string& line) {
  // The file's CR LF reads as LF, and one CR before that LF is part of the terminator too, so
  // "X\r\r\n" reads as "X".
  for (int i = 0; i < 2 && !line.empty() && line.back() == '\r'; ++i)
    line.pop_back();
}

void drop_end_of_data_padding(std::string& line) {
  while (!line.empty() && line.back() == '\0')
    line.pop_back();
  if (!line.empty() && line.back() == '\r') line.pop_back();
}

void flush_output(LineFile& file) {
  if (file.end == 0) return;
  if (!file.write_failed && !file.writer->write(file.buffer.data(), file.end)) {
    file.write_failed = true;
  }
  file.end = 0;
}

}  // namespace

LineFile::~LineFile() {
  close_file(*this);
}

LineFile::LineFile(LineFile&& other) noexcept {
  *this = std::move(other);
}

LineFile& LineFile::operator=(LineFile&& other) noexcept {
  if (this == &other) return *this;
  close_file(*this);
  kind = other.kind;
  name = std::move(other.name);
  open = other.open;
  open_failed = other.open_failed;
  read_failed = other.read_failed;
  write_failed = other.write_failed;
  length = other.length;
  position = other.position;
  end_flag = other.end_flag;
  reader = std::move(other.reader);
  writer = std::move(other.writer);
  console = other.console;
  buffer = std::move(other.buffer);
  begin = other.begin;
  end = other.end;
  data_ended = other.data_ended;
  // The moved-from handle is closed and owns nothing, so its destructor does nothing.
  other.open = false;
  return *this;
}

LineFile open_input(FileSystem& files, const std::string& name) {
  LineFile file;
  file.kind = FileKind::Input;
  file.name = name;
  file.reader = files.open_for_reading(name, file.length);
  file.open = file.reader != nullptr;
  file.open_failed = !file.open;
  if (file.open) {
    file.buffer.resize(kFileBufferSize);
    skip_byte_order_mark(file);
  }
  return file;
}

bool at_end_of_input(const LineFile& file) {
  return !file.open || file.end_flag || file.position >= file.length;
}

void read_line(LineFile& file, std::string& line) {
  if (!file.open || file.kind != FileKind::Input) return;
  line.clear();
  for (;;) {
    if (file.begin == file.end && !fill_buffer(file)) {
      file.end_flag = true;
      drop_end_of_data_padding(line);
      return;
    }
    const char* start = file.buffer.data() + file.begin;
    const size_t available = file.end - file.begin;
    if (const void* lf = std::memchr(start, '\n', available)) {
      const size_t count = static_cast<size_t>(static_cast<const char*>(lf) - start);
      line.append(start, count);
      file.begin += count + 1;
      file.position += count + 1;
      drop_terminator_crs(line);
      return;
    }
    line.append(start, available);
    file.begin = file.end;
    file.position += available;
  }
}

LineFile open_output(FileSystem& files, const std::string& name) {
  LineFile file;
  file.kind = FileKind::Output;
  file.name = name;
  file.writer = files.create_for_writing(name);
  file.open = file.writer != nullptr;
  file.open_failed = !file.open;
  if (file.open) file.buffer.resize(kFileBufferSize);
  return file;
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
  auto append = [&file](const char* data, size_t size) {
    while (size > 0) {
      if (file.end == file.buffer.size()) flush_output(file);
      const size_t room = file.buffer.size() - file.end;
      const size_t count = size < room ? size : room;
      std::memcpy(file.buffer.data() + file.end, data, count);
      file.end += count;
      data += count;
      size -= count;
    }
  };
  append(text.data(), text.size());
  append("\r\n", 2);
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

}  // namespace cardcsv
