#include "convert/tag_table.h"

#include <cstring>

#include "convert/csv_field.h"
#include "convert/fatal_error.h"
#include "text/line_file.h"
#include "text/text.h"

namespace cardcsv {

namespace {

// Up to this many keys a linear scan that rejects most entries by length and first byte beats
// hashing; past it the hash index takes over.
constexpr size_t kLinearSearchLimit = 32;

}  // namespace

size_t read_tag_key(std::string_view line, std::string& key) {
  const void* colon = line.empty() ? nullptr : std::memchr(line.data(), ':', line.size());
  if (colon == nullptr) return std::string_view::npos;
  const size_t at = static_cast<size_t>(static_cast<const char*>(colon) - line.data());
  key.clear();
  append_upper(key, line.substr(0, at));
  return at;
}

std::optional<std::string> tag_key_of(std::string_view line) {
  std::string key;
  if (read_tag_key(line, key) == std::string_view::npos) return std::nullopt;
  return key;
}

int find_tag(const TagTable& table, std::string_view key) {
  if (!table.index.empty()) {
    const auto found = table.index.find(key);
    return found == table.index.end() ? -1 : found->second;
  }
  const size_t count = table.keys.size();
  for (size_t i = 0; i < count; ++i) {
    const std::string& candidate = table.keys[i];
    if (candidate.size() != key.size()) continue;
    if (!key.empty() && candidate[0] != key[0]) continue;
    if (key.empty() || std::memcmp(candidate.data(), key.data(), key.size()) == 0) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

bool add_tag(TagTable& table, std::string_view key) {
  if (highest_index(table) + 1 > table.max_tag_index) return false;
  table.keys.emplace_back(key);
  if (!table.index.empty()) {
    table.index.emplace(std::string(key), highest_index(table));
  } else if (table.keys.size() > kLinearSearchLimit) {
    for (size_t i = 0; i < table.keys.size(); ++i) {
      table.index.emplace(table.keys[i], static_cast<int>(i));
    }
  }
  return true;
}

TagTable discover_tags(FileSystem& files, const std::string& input_name, int max_tag_index) {
  TagTable table;
  table.max_tag_index = max_tag_index;
  LineFile input = open_input(files, input_name);
  if (input.open_failed) throw file_error("Can't open input file", input_name);
  std::string line;
  std::string key;
  while (!at_end_of_input(input)) {
    read_line(input, line);
    if (read_tag_key(line, key) == std::string_view::npos) continue;
    if (find_tag(table, key) >= 0) continue;
    if (!add_tag(table, key)) {
      throw FatalError{"Exceeded " + to_decimal(max_tag_index) + " Tags."};
    }
  }
  if (input.read_failed) throw file_error("Can't read input file", input_name);
  close_file(input);
  return table;
}

HeaderNames build_captions(const TagTable& table) {
  HeaderNames captions;
  captions.reserve(table.keys.size());
  for (const std::string& key : table.keys) {
    std::string caption = key;
    if (caption == "BEGIN") caption.clear();
    if (caption == "END") caption.clear();
    if (caption == "VERSION") caption.clear();
    if (caption == "N") caption = "NAME";
    if (caption == "FN") caption = "FULL_NAME";
    if (caption.compare(0, 6, "PHOTO;") == 0) caption.clear();
    captions.push_back(std::move(caption));
  }
  return captions;
}

std::string header_line(const HeaderNames& captions) {
  std::string line;
  join_columns(captions, line,
               [&captions](std::string& out, size_t i) { append_caption_field(out, captions[i]); });
  return line;
}

}  // namespace cardcsv
