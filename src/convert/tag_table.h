// Tag discovery and the column header. The table has one column for each distinct tag key of the
// file, in the order of first occurrence, so the whole file is read once before any row.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "text/file_system.h"

namespace cardcsv {

// The highest index of the tag table: 31 distinct keys fit, a 32nd ends the run.
inline constexpr int MAX_TAG_INDEX = 30;

struct StringHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

struct TagTable {
  int max_tag_index = MAX_TAG_INDEX;
  std::vector<std::string> keys;  // index = order of first occurrence
  // Beside the ordered keys once the table is large, so that lookups stay fast.
  std::unordered_map<std::string, int, StringHash, std::equal_to<>> index;
};

// One caption per key; a blank caption suppresses the column in the header and in every row.
using HeaderNames = std::vector<std::string>;

// The highest used index k, -1 while the table is empty.
inline int highest_index(const TagTable& table) {
  return static_cast<int>(table.keys.size()) - 1;
}

// The key of a line: the text before its first ":", upper-cased, nothing trimmed. A line without
// ":" has none. tag_key_of("tel;type=cell:+1") == "TEL;TYPE=CELL"; tag_key_of(":x") == "".
std::optional<std::string> tag_key_of(std::string_view line);

// The same without allocating: puts the key into key and returns the position of the first ":"
// (counted from 0), or npos with key untouched when the line has none.
size_t read_tag_key(std::string_view line, std::string& key);

// The index of key, or -1.
int find_tag(const TagTable& table, std::string_view key);

// Adds a key that find_tag does not know. False, with the table unchanged, when it is full.
bool add_tag(TagTable& table, std::string_view key);

// The first pass: every key of the file, from every line that holds a ":", wherever it stands.
// Throws FatalError when the input cannot be opened or read, or at a key past the capacity.
TagTable discover_tags(FileSystem& files, const std::string& input_name,
                       int max_tag_index = MAX_TAG_INDEX);

// BEGIN, END, VERSION and PHOTO;... are suppressed; N becomes NAME, FN becomes FULL_NAME.
HeaderNames build_captions(const TagTable& table);

// The column rule shared by the header and every row: for each index whose caption is not blank,
// the column's text, then a comma unless it is the highest index. A suppressed last column hence
// leaves a trailing comma; suppressed columns elsewhere leave nothing.
template <typename AppendText>
void join_columns(const HeaderNames& captions, std::string& line, AppendText append_text) {
  const size_t count = captions.size();
  for (size_t i = 0; i < count; ++i) {
    if (captions[i].empty()) continue;
    append_text(line, i);
    if (i + 1 < count) line += ',';
  }
}

std::string header_line(const HeaderNames& captions);

}  // namespace cardcsv
