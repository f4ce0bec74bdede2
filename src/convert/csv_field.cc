#include "convert/csv_field.h"

#include <array>
#include <cstring>

namespace cardcsv {

namespace {

constexpr std::array<bool, 256> caption_quoting_table() {
  std::array<bool, 256> table{};
  table[static_cast<unsigned char>(',')] = true;
  table[static_cast<unsigned char>('"')] = true;
  table[static_cast<unsigned char>('\r')] = true;
  table[static_cast<unsigned char>('\n')] = true;
  return table;
}

constexpr std::array<bool, 256> kCaptionNeedsQuotes = caption_quoting_table();

bool needs_quotes(std::string_view caption) {
  for (const char c : caption) {
    if (kCaptionNeedsQuotes[static_cast<unsigned char>(c)]) return true;
  }
  return false;
}

void append_quoted(std::string& line, std::string_view text) {
  line += '"';
  for (;;) {
    const void* quote = text.empty() ? nullptr : std::memchr(text.data(), '"', text.size());
    if (quote == nullptr) break;
    const size_t count = static_cast<size_t>(static_cast<const char*>(quote) - text.data()) + 1;
    line.append(text.data(), count);
    line += '"';
    text.remove_prefix(count);
  }
  line.append(text);
  line += '"';
}

}  // namespace

void append_caption_field(std::string& line, std::string_view caption) {
  if (needs_quotes(caption)) {
    append_quoted(line, caption);
  } else {
    line.append(caption);
  }
}

void append_value_field(std::string& line, std::string_view value) {
  append_quoted(line, value);
}

}  // namespace cardcsv
