#include "convert/input_encoding.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "convert/fatal_error.h"
#include "convert/utf8_conversion.h"
#include "text/interruption.h"
#include "text/text.h"

namespace cardcsv {

namespace {

constexpr size_t kChunkSize = 65536;
constexpr std::string_view kFirstLine = "BEGIN:VCARD";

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
  return FatalError(FailureKind::Input, "Can't convert input file: [" + name + "], line " +
                                            to_decimal(static_cast<int64_t>(line)));
}

}  // namespace

bool is_known_encoding(const std::string& name) {
  return Utf8Conversion(name).ok();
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
  if (input == nullptr) throw input_error("Can't open input file", name);
  const std::unique_ptr<SpoolFile> spool = files.create_spool();
  if (spool == nullptr) throw input_error("Can't create a temporary file for", name);
  Utf8Conversion conversion(encoding);
  if (!conversion.ok()) throw conversion_error(name, 1);
  std::vector<char> in(kChunkSize);
  std::string out;
  size_t pending = 0;  // bytes of a character cut by the end of the last read
  uint64_t offset = 0;
  uint64_t lines = 1;  // the line being converted
  for (;;) {
    throw_if_interrupted();  // a large file takes a while
    const long n = input->read_at(offset, in.data() + pending, in.size() - pending);
    if (n < 0) throw input_error("Can't read input file", name);
    offset += static_cast<uint64_t>(n);
    const bool last = n == 0;
    std::string_view chunk(in.data(), pending + static_cast<size_t>(n));
    out.clear();
    const Utf8Conversion::Stop stop = conversion.convert(chunk, out);
    if (last && chunk.empty()) conversion.finish(out);
    lines += static_cast<uint64_t>(std::count(out.begin(), out.end(), '\n'));
    if (!out.empty() && !spool->write(out.data(), out.size())) {
      throw input_error("Can't create a temporary file for", name);
    }
    // Bytes that are no character, or a character the file's end cuts short.
    if (stop == Utf8Conversion::Stop::Invalid || (last && !chunk.empty())) {
      throw conversion_error(name, lines);
    }
    if (last) break;
    // What a read cut short waits at the front for the rest of its character.
    std::memmove(in.data(), chunk.data(), chunk.size());
    pending = chunk.size();
  }
  std::shared_ptr<ReadableFile> converted = spool->finish(length);
  if (converted == nullptr) throw input_error("Can't create a temporary file for", name);
  return converted;
}

}  // namespace cardcsv
