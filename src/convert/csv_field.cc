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

const char* find_quote(std::string_view text) {
  return text.empty() ? nullptr
                      : static_cast<const char*>(std::memchr(text.data(), '"', text.size()));
}

void append_quoted(std::string& line, std::string_view text) {
  const char* quote = find_quote(text);
  if (quote == nullptr) {
    // Nearly every value: one resize and one copy.
    const size_t at = line.size();
    line.resize(at + text.size() + 2);
    char* out = line.data() + at;
    out[0] = '"';
    if (!text.empty()) std::memcpy(out + 1, text.data(), text.size());
    out[text.size() + 1] = '"';
    return;
  }
  line += '"';
  for (; quote != nullptr; quote = find_quote(text)) {
    const size_t count = static_cast<size_t>(quote - text.data()) + 1;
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
