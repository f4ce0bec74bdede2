#include "convert/tag_table.h"

#include <cstring>

#include "convert/csv_field.h"
#include "convert/fatal_error.h"
#include "text/line_file.h"
#include "text/text.h"

namespace cardcsv {

namespace {

// Keys are hashed and compared eight bytes at a time: a key of 8 bytes or more as the words at
// 0, 8, 16, ... and one last word ending at its last byte (overlapping the one before unless the
// length is a multiple of 8); a shorter key as one zero-padded word.
[[gnu::always_inline]] inline uint64_t load8(const char* p) {
  uint64_t word;
  std::memcpy(&word, p, 8);
  return word;
}

[[gnu::always_inline]] inline uint64_t load_short(const char* p, size_t n) {
  if (n >= 4) {
    // Two overlapping loads cover 4 to 7 bytes; the overlap holds the same bytes in both.
    uint32_t first, last;
    std::memcpy(&first, p, 4);
    std::memcpy(&last, p + n - 4, 4);
    return first | (static_cast<uint64_t>(last) << ((n - 4) * 8));
  }
  if (n == 0) return 0;
  const auto byte = [p](size_t i) {
    return static_cast<uint64_t>(static_cast<unsigned char>(p[i]));
  };
  return byte(0) | (byte(n / 2) << (n / 2 * 8)) | (byte(n - 1) << ((n - 1) * 8));
}

// The word of key at word position at (see above); at is 0, 8, 16, ... below key.size().
[[gnu::always_inline]] inline uint64_t word_at(std::string_view key, size_t at) {
  if (key.size() < 8) return load_short(key.data(), key.size());
  return load8(key.data() + (at + 8 < key.size() ? at : key.size() - 8));
}

// Upper-cases a word as upper_byte does each byte: a to z in parallel while every byte is ASCII,
// the locale's table for a word with a byte from 0x80 up.
[[gnu::noinline]] uint64_t fold_word_by_table(uint64_t word) {
  uint64_t folded = 0;
  for (int shift = 0; shift < 64; shift += 8) {
    const char c = static_cast<char>((word >> shift) & 0xFF);
    folded |= static_cast<uint64_t>(static_cast<unsigned char>(upper_byte(c))) << shift;
  }
  return folded;
}

[[gnu::always_inline]] inline uint64_t fold_word(uint64_t word) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHigh = 0x8080808080808080ull;
  if ((word & kHigh) != 0) return fold_word_by_table(word);
  const uint64_t at_least_a = word + (0x80 - 'a') * kOnes;  // high bit set where byte >= 'a'
  const uint64_t above_z = word + (0x7F - 'z') * kOnes;     // high bit set where byte > 'z'
  return word ^ ((at_least_a & ~above_z & kHigh) >> 2);     // clear 0x20 in a to z
}

// A hash of the key's bytes, upper-cased first when Fold is set: hash_key<true>(raw) equals
// hash_key<false>(to_upper(raw)).
template <bool Fold>
[[gnu::always_inline]] inline uint32_t hash_key(std::string_view key) {
  uint64_t hash = key.size() * 0x9E3779B97F4A7C15ull;
  for (size_t at = 0; at < key.size(); at += 8) {
    const uint64_t word = word_at(key, at);
    hash = (hash ^ (Fold ? fold_word(word) : word)) * 0xBF58476D1CE4E5B9ull;
  }
  return static_cast<uint32_t>(hash ^ (hash >> 32));
}

template <bool Fold>
[[gnu::always_inline]] inline bool key_equals(const std::string& stored, std::string_view key) {
  if (stored.size() != key.size()) return false;
  for (size_t at = 0; at < key.size(); at += 8) {
    const uint64_t word = word_at(key, at);
    if (word_at(stored, at) != (Fold ? fold_word(word) : word)) return false;
  }
  return true;
}

template <bool Fold>
int lookup(const TagTable& table, std::string_view key) {
  if (table.buckets.empty()) return -1;
  const uint32_t hash = hash_key<Fold>(key);
  const size_t mask = table.buckets.size() - 1;
  for (size_t at = hash & mask;; at = (at + 1) & mask) {
    const int index = table.buckets[at];
    if (index < 0) return -1;
    if (table.hashes[static_cast<size_t>(index)] == hash &&
        key_equals<Fold>(table.keys[static_cast<size_t>(index)], key)) {
      return index;
    }
  }
}

void insert_into_buckets(TagTable& table, int index) {
  const size_t mask = table.buckets.size() - 1;
  size_t at = table.hashes[static_cast<size_t>(index)] & mask;
  while (table.buckets[at] >= 0)
    at = (at + 1) & mask;
  table.buckets[at] = index;
}

// At most half the buckets are in use, so that probe runs stay short.
void grow_buckets(TagTable& table) {
  table.buckets.assign(table.buckets.empty() ? 64 : table.buckets.size() * 2, -1);
  for (size_t i = 0; i < table.keys.size(); ++i)
    insert_into_buckets(table, static_cast<int>(i));
}

}  // namespace

bool split_property(const Line& line, std::string_view& raw_key, std::string_view& value) {
  if (line.first_colon == std::string_view::npos) return false;
  raw_key = line.text.substr(0, line.first_colon);
  value = line.text.substr(line.first_colon + 1);
  return true;
}

bool split_property(std::string_view line, std::string_view& raw_key, std::string_view& value) {
  return split_property(Line{line, line.find(':')}, raw_key, value);
}

std::optional<std::string> tag_key_of(std::string_view line) {
  std::string_view raw_key, value;
  if (!split_property(line, raw_key, value)) return std::nullopt;
  return to_upper(raw_key);
}

int find_tag(const TagTable& table, std::string_view key) {
  return lookup<false>(table, key);
}

int find_line_key(const TagTable& table, std::string_view raw_key) {
  return lookup<true>(table, raw_key);
}

int KeyFinder::find(const TagTable& table, std::string_view raw_key) {
  int index = -1;
  if (previous >= 0 && static_cast<size_t>(previous) < following.size()) {
    const int guess = following[static_cast<size_t>(previous)];
    if (guess >= 0 && spelling[static_cast<size_t>(guess)] == raw_key) index = guess;
  }
  if (index < 0) {
    index = lookup<true>(table, raw_key);
    if (index >= 0) {
      if (spelling.size() <= static_cast<size_t>(index)) spelling.resize(table.keys.size());
      spelling[static_cast<size_t>(index)].assign(raw_key);
    }
    if (previous >= 0) {
      if (following.size() <= static_cast<size_t>(previous))
        following.resize(table.keys.size(), -1);
      following[static_cast<size_t>(previous)] = index;
    }
  }
  previous = index;
  return index;
}

bool add_tag(TagTable& table, std::string_view key) {
  if (highest_index(table) + 1 > table.max_tag_index) return false;
  table.keys.emplace_back(key);
  table.hashes.push_back(hash_key<false>(key));
  if (table.keys.size() * 2 > table.buckets.size()) {
    grow_buckets(table);
  } else {
    insert_into_buckets(table, highest_index(table));
  }
  return true;
}

TagTable discover_tags(FileSystem& files, const std::string& input_name, int max_tag_index) {
  TagTable table;
  table.max_tag_index = max_tag_index;
  LineFile input = open_input(files, input_name);
  if (input.open_failed) throw file_error("Can't open input file", input_name);
  std::string spill;
  KeyFinder finder;
  while (!at_end_of_input(input)) {
    std::string_view raw_key, value;
    if (!split_property(next_line(input, spill), raw_key, value)) continue;
    if (finder.find(table, raw_key) >= 0) continue;
    if (!add_tag(table, to_upper(raw_key))) {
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

ColumnLayout layout_columns(const HeaderNames& captions) {
  ColumnLayout layout;
  layout.shown_before.resize(captions.size() + 1);
  for (size_t i = 0; i < captions.size(); ++i) {
    layout.shown_before[i + 1] = layout.shown_before[i] + (captions[i].empty() ? 0 : 1);
  }
  return layout;
}

size_t commas_of_empty_columns(const HeaderNames& captions, const ColumnLayout& layout, size_t from,
                               size_t to) {
  size_t commas = layout.shown_before[to] - layout.shown_before[from];
  const size_t last = captions.size() - 1;
  if (from <= last && last < to && !captions[last].empty()) --commas;
  return commas;
}

}  // namespace cardcsv
