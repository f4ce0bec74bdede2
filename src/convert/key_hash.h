// Hashing and comparing tag keys eight bytes at a time, with upper-casing folded in, so that the
// text before a line's ":" can be looked up as read. The promise: hash_folded_key(raw) equals
// hash_key(to_upper(raw)), and folded_key_equals(stored, raw) is stored == to_upper(raw).
//
// A key of 8 bytes or more is read as the words at 0, 8, 16, ... and one last word ending at its
// last byte (overlapping the one before unless the length is a multiple of 8); a shorter key as
// one zero-padded word. Defined here, and forced inline, because every property line of both
// passes comes through them: as calls they cost twice as much (measured with the microbenchmark).
#pragma once

#define CARDCSV_HOT_INLINE [[gnu::always_inline]] inline

#include <cstdint>
#include <cstring>
#include <string_view>

#include "text/text.h"

namespace cardcsv {

namespace key_words {

CARDCSV_HOT_INLINE uint64_t load_short(const char* p, size_t n) {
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

// The word of key at word position at: 0, 8, 16, ... below key.size().
CARDCSV_HOT_INLINE uint64_t word_at(std::string_view key, size_t at) {
  if (key.size() < 8) return load_short(key.data(), key.size());
  return load8(key.data() + (at + 8 < key.size() ? at : key.size() - 8));
}

uint64_t fold_word_by_table(uint64_t word);

// Upper-cases a word as upper_byte does each byte: a to z in parallel while every byte is ASCII,
// the locale's table for a word with a byte from 0x80 up.
CARDCSV_HOT_INLINE uint64_t fold_word(uint64_t word) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHigh = 0x8080808080808080ull;
  if ((word & kHigh) != 0) return fold_word_by_table(word);
  const uint64_t at_least_a = word + (0x80 - 'a') * kOnes;  // high bit set where byte >= 'a'
  const uint64_t above_z = word + (0x7F - 'z') * kOnes;     // high bit set where byte > 'z'
  return word ^ ((at_least_a & ~above_z & kHigh) >> 2);     // clear 0x20 in a to z
}

template <bool Fold>
CARDCSV_HOT_INLINE uint32_t hash_words(std::string_view key) {
  uint64_t hash = key.size() * 0x9E3779B97F4A7C15ull;
  for (size_t at = 0; at < key.size(); at += 8) {
    const uint64_t word = word_at(key, at);
    hash = (hash ^ (Fold ? fold_word(word) : word)) * 0xBF58476D1CE4E5B9ull;
  }
  return static_cast<uint32_t>(hash ^ (hash >> 32));
}

}  // namespace key_words

CARDCSV_HOT_INLINE uint32_t hash_key(std::string_view key) {
  return key_words::hash_words<false>(key);
}

CARDCSV_HOT_INLINE uint32_t hash_folded_key(std::string_view raw) {
  return key_words::hash_words<true>(raw);
}

CARDCSV_HOT_INLINE bool exact_key_equals(std::string_view stored, std::string_view key) {
  if (stored.size() != key.size()) return false;
  if (key.size() < 4) {  // N, FN, URL: bytes are cheaper than assembling words
    for (size_t i = 0; i < key.size(); ++i) {
      if (stored[i] != key[i]) return false;
    }
    return true;
  }
  for (size_t at = 0; at < key.size(); at += 8) {
    if (key_words::word_at(stored, at) != key_words::word_at(key, at)) return false;
  }
  return true;
}

CARDCSV_HOT_INLINE bool folded_key_equals(std::string_view stored, std::string_view raw) {
  if (stored.size() != raw.size()) return false;
  for (size_t at = 0; at < raw.size(); at += 8) {
    const uint64_t word = key_words::fold_word(key_words::word_at(raw, at));
    if (key_words::word_at(stored, at) != word) return false;
  }
  return true;
}

}  // namespace cardcsv
