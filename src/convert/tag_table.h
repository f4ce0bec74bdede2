// Tag discovery and the column header. The table has one column for each distinct tag key of the
// file, in the order of first occurrence, so the whole file is read once before any row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "convert/column_rule.h"
#include "convert/key_hash.h"
#include "convert/ordered_work.h"
#include "convert/pass_settings.h"
#include "convert/stretch_lines.h"
#include "text/file_system.h"
#include "text/line_file.h"

namespace cardcsv {

struct TagTable {
  int max_tag_index = MAX_TAG_INDEX;
  std::vector<std::string> keys;  // index = order of first occurrence
  // An open-addressing index beside the ordered keys: each bucket holds a key's index or -1, and
  // hashes[i] is the hash of keys[i], so most probes are rejected without touching a key.
  std::vector<int> buckets;
  std::vector<uint32_t> hashes;
};

// The highest used index k, -1 while the table is empty.
inline int highest_index(const TagTable& table) {
  return static_cast<int>(table.keys.size()) - 1;
}

// The key of a line: the text before its first ":", upper-cased, nothing trimmed. A line without
// ":" has none. tag_key_of("tel;type=cell:+1") == "TEL;TYPE=CELL"; tag_key_of(":x") == "".
std::optional<std::string> tag_key_of(std::string_view line);

// Splits a property line at its first ":" into the key as read (not yet upper-cased) and the
// value, everything after that ":". False for a line without ":". "X-A:b:c" gives "X-A", "b:c".
bool split_property(std::string_view line, std::string_view& raw_key, std::string_view& value);
// The same for a line whose first ":" the line file already found.
bool split_property(const Line& line, std::string_view& raw_key, std::string_view& value);

// The index of key, or -1.
int find_tag(const TagTable& table, std::string_view key);

// The index of to_upper(raw_key), or -1, without building the upper-cased key: the card pass
// looks up the text before a line's ":" as it was read.
int find_line_key(const TagTable& table, std::string_view raw_key);

// find_line_key for a stream of lines. Cards of one file tend to list their properties in the
// same order and spelling, so it first tries the keys that followed the previous one before,
// compared byte for byte with the spelling they had then; only a miss is upper-cased and hashed.
struct KeyFinder {
  int find(const TagTable& table, std::string_view raw_key);
  int find_and_remember(const TagTable& table, std::string_view raw_key);

  int previous = -1;
  // following[2 * i] and [2 * i + 1]: the last two different indices that came after index i,
  // so that a property some cards have and others lack is still foreseen.
  std::vector<int> following;
  std::vector<std::string> spelling;  // spelling[i]: key i as the file last wrote it
};

// Inline, as every property line of both passes comes here; a miss goes the long way.
inline int KeyFinder::find(const TagTable& table, std::string_view raw_key) {
  const size_t at = 2 * static_cast<size_t>(previous);
  if (previous >= 0 && at < following.size()) {
    for (const int guess : {following[at], following[at + 1]}) {
      if (guess >= 0 && exact_key_equals(spelling[static_cast<size_t>(guess)], raw_key)) {
        previous = guess;
        return guess;
      }
    }
  }
  return find_and_remember(table, raw_key);
}

// Adds a key that find_tag does not know. False, with the table unchanged, when it is full.
bool add_tag(TagTable& table, std::string_view key);

// What one stretch of the first pass found: its distinct keys in order of first occurrence, and
// whether the data ended in it. It stops at one key past the capacity, which is enough to know
// that the file has too many.
struct KeyBatch {
  TagTable keys;
  bool data_ended = false;
};

// The first pass over the lines that start in [from, to). Throws FatalError at a failed read,
// with batch holding the keys found before it.
void collect_keys(const LineFile& input, uint64_t from, uint64_t to, int max_tag_index,
                  KeyBatch& batch);

// The same for a file read by the decoding layer: the canonical keys of its cards (BEGIN and END
// for their markers) and of the lines between them, in the stretches of the card pass.
void collect_decoded_keys(const LineFile& input, uint64_t from, uint64_t to, int max_tag_index,
                          const std::string& input_encoding, KeyBatch& batch);

// The first pass: every key of the file, from every line that holds a ":", wherever it stands.
// Throws FatalError when the input cannot be opened or read, or at a key past the capacity.
// Stretches of the file are read on parallelism.threads threads, and merged in file order.
TagTable discover_tags(FileSystem& files, const std::string& input_name,
                       const PassSettings& settings);
// The same adding the keys of one more file to table, after those it holds: the first pass over
// several files that make one table.
void discover_more_tags(FileSystem& files, const std::string& input_name,
                        const PassSettings& settings, TagTable& table);
// The same with the default settings but for the tag capacity and the threads.
TagTable discover_tags(FileSystem& files, const std::string& input_name,
                       int max_tag_index = MAX_TAG_INDEX, const Parallelism& parallelism = {});

// BEGIN, END, VERSION and PHOTO;... are suppressed; N becomes NAME, FN becomes FULL_NAME.
// Under decode, inline photos are skipped where they are read, so a PHOTO;... key that is left is
// a link and keeps its column.
HeaderNames build_captions(const TagTable& table, bool decode = false);

}  // namespace cardcsv
