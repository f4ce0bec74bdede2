#include "convert/input_encoding.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "convert/fatal_error.h"
#include "text/interruption.h"
#include "text/text.h"

namespace cardcsv {

namespace {

constexpr size_t kChunkSize = 65536;
constexpr std::string_view kFirstLine = "BEGIN:VCARD";

iconv_t open_to_utf8(const std::string& encoding) {
  if (encoding.empty() || encoding.find('\0') != std::string::npos) {
    return reinterpret_cast<iconv_t>(-1);
  }
  return iconv_open("UTF-8", encoding.c_str());
}

// The iconv converter of one conversion, closed on every way out.
class Converter {
 public:
  explicit Converter(const std::string& encoding) : converter_(open_to_utf8(encoding)) {}
  ~Converter() {
    if (ok()) iconv_close(converter_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  bool ok() const { return converter_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return converter_; }

 private:
  iconv_t converter_;
};

// Whether bytes hold kFirstLine in 16-bit units, the letter in the unit's low byte at `low` (1
// for big-endian, 0 for little-endian) and 0x00 in the other.
bool is_utf16_first_line(const char* bytes, size_t low) {
  for (size_t i = 0; i < kFirstLine.size(); ++i) {
    if (bytes[2 * i + (1 - low)] != '\0' || upper_byte(bytes[2 * i + low]) != kFirstLine[i]) {
      return false;
    }
  }
  return true;
}

FatalError conversion_error(const std::string& name, uint64_t line) {
  return FatalError{"Can't convert input file: [" + name + "], line " +
                    to_decimal(static_cast<int64_t>(line))};
}

}  // namespace

bool is_known_encoding(const std::string& name) {
  return Converter(name).ok();
}

std::string detect_utf16(FileSystem& files, const std::string& name) {
  uint64_t length = 0;
  const std::shared_ptr<ReadableFile> file = files.open_for_reading(name, length);
  if (file == nullptr) return "";
  char start[2 * kFirstLine.size()];
  size_t count = 0;
  while (count < sizeof start) {
    const long n = file->read_at(count, start + count, sizeof start - count);
    if (n <= 0) break;
    count += static_cast<size_t>(n);
  }
  if (count >= 2 &&
      ((start[0] == '\xFF' && start[1] == '\xFE') || (start[0] == '\xFE' && start[1] == '\xFF'))) {
    return "UTF-16";
  }
  if (count < sizeof start) return "";
  if (is_utf16_first_line(start, 1)) return "UTF-16BE";
  if (is_utf16_first_line(start, 0)) return "UTF-16LE";
  return "";
}

std::shared_ptr<ReadableFile> convert_to_utf8(FileSystem& files, const std::string& name,
                                              const std::string& encoding, uint64_t& length) {
  uint64_t input_length = 0;
  const std::shared_ptr<ReadableFile> input = files.open_for_reading(name, input_length);
  if (input == nullptr) throw file_error("Can't open input file", name);
  const std::unique_ptr<SpoolFile> spool = files.create_spool();
  if (spool == nullptr) throw file_error("Can't create a temporary file for", name);
  const Converter converter(encoding);
  if (!converter.ok()) throw conversion_error(name, 1);

  std::vector<char> in(kChunkSize);
  std::vector<char> out(4 * kChunkSize + 16);
  size_t pending = 0;  // bytes of a character cut by the end of the last read
  uint64_t offset = 0;
  uint64_t lines = 1;  // the line being converted
  for (;;) {
    throw_if_interrupted();  // a large file takes a while
    const long n = input->read_at(offset, in.data() + pending, in.size() - pending);
    if (n < 0) throw file_error("Can't read input file", name);
    offset += static_cast<uint64_t>(n);
    const bool last = n == 0;
    char* from = in.data();
    size_t left = pending + static_cast<size_t>(n);
    for (;;) {
      char* to = out.data();
      size_t room = out.size();
      const size_t result = last && left == 0 ? iconv(converter.get(), nullptr, nullptr, &to, &room)
                                              : iconv(converter.get(), &from, &left, &to, &room);
      const int error = result == static_cast<size_t>(-1) ? errno : 0;
      const size_t produced = static_cast<size_t>(to - out.data());
      lines += static_cast<uint64_t>(std::count(out.data(), to, '\n'));
      if (produced > 0 && !spool->write(out.data(), produced)) {
        throw file_error("Can't create a temporary file for", name);
      }
      if (error == E2BIG) continue;  // the output buffer is full: empty it and go on
      // Bytes that are no character, or a character the file's end cuts short.
      if (error == EILSEQ || (error == EINVAL && last)) throw conversion_error(name, lines);
      break;
    }
    if (last && left == 0) break;
    // What a read cut short waits at the front for the rest of its character.
    std::memmove(in.data(), from, left);
    pending = left;
    if (last) throw conversion_error(name, lines);
  }
  std::shared_ptr<ReadableFile> converted = spool->finish(length);
  if (converted == nullptr) throw file_error("Can't create a temporary file for", name);
  return converted;
}

}  // namespace cardcsv
