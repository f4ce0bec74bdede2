// Hashing and comparing tag keys a word or a register at a time, with upper-casing folded in, so
// that the text before a line's ":" can be looked up as read. The promise: key_head<true>(raw)
// equals key_head<false>(to_upper(raw)), and folded_key_equals(stored, raw) is
// stored == to_upper(raw).
//
// A key of 8 bytes or more is read as the words at 0, 8, 16, ... and one last word ending at its
// last byte (overlapping the one before unless the length is a multiple of 8); a shorter key as
// one zero-padded word. Defined here, and forced inline, because every property line of both
// passes comes through them: as calls they cost twice as much (measured with the microbenchmark).
#pragma once

#define CARDCSV_HOT_INLINE [[gnu::always_inline]] inline

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "text/text.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

}  // namespace key_words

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

// A key's first 16 bytes as two words, in memory order, zero past its end: with its size this
// tells nearly every key of a file from every other, so that a lookup compares two words.
struct KeyHead {
  uint64_t low = 0;
  uint64_t high = 0;
  bool operator==(const KeyHead&) const = default;
};

// The head of key, upper-cased as upper_byte does with Fold, from its bytes alone: the rule that
// the wide load below follows, and the way for a key with nothing readable past its end.
template <bool Fold>
CARDCSV_HOT_INLINE KeyHead key_head(std::string_view key) {
  char bytes[16] = {};
  std::memcpy(bytes, key.data(), std::min<size_t>(key.size(), 16));
  KeyHead head{load8(bytes), load8(bytes + 8)};
  if (Fold) head = KeyHead{key_words::fold_word(head.low), key_words::fold_word(head.high)};
  return head;
}

namespace key_words {

alignas(16) inline constexpr unsigned char kLengthMask[32] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

}  // namespace key_words

// A key followed by at least 16 readable bytes, as a key in a line of the input is: its head is
// read with one 16-byte load, compared as it stands and upper-cased in the register. A key with a
// byte from 0x80 up is upper-cased by the locale's table, the long way.
class PaddedKey {
 public:
  CARDCSV_HOT_INLINE PaddedKey(const char* key, size_t size) : key_(key), size_(size) {
#if defined(__SSE2__)
    const size_t in_head = size < 16 ? size : 16;
    head_ = _mm_and_si128(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(key)),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(key_words::kLengthMask + 16 - in_head)));
#endif
  }

  // Whether head is this key's own head, as read.
  CARDCSV_HOT_INLINE bool head_equals(const KeyHead& head) const {
#if defined(__SSE2__)
    const __m128i other = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&head));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(head_, other)) == 0xFFFF;
#else
    return key_head<false>(std::string_view(key_, size_)) == head;
#endif
  }

  // The head as read, and upper-cased with Fold.
  template <bool Fold>
  CARDCSV_HOT_INLINE KeyHead head() const {
#if defined(__SSE2__)
    __m128i bytes = head_;
    if (Fold) {
      if (_mm_movemask_epi8(bytes) != 0) [[unlikely]]
        return key_head<true>(std::string_view(key_, size_));
      // a to z are the bytes that 0x80 - 'a' added carries to below -128 + 26, as signed bytes.
      const __m128i shifted = _mm_add_epi8(bytes, _mm_set1_epi8(static_cast<char>(0x80 - 'a')));
      const __m128i lower = _mm_cmplt_epi8(shifted, _mm_set1_epi8(static_cast<char>(-128 + 26)));
      bytes = _mm_sub_epi8(bytes, _mm_and_si128(lower, _mm_set1_epi8(0x20)));
    }
    return KeyHead{static_cast<uint64_t>(_mm_cvtsi128_si64(bytes)),
                   static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(bytes, bytes)))};
#else
    return key_head<Fold>(std::string_view(key_, size_));
#endif
  }

 private:
  const char* key_;
  size_t size_;
#if defined(__SSE2__)
  __m128i head_;
#endif
};

template <bool Fold>
CARDCSV_HOT_INLINE KeyHead key_head_padded(const char* key, size_t size) {
  return PaddedKey(key, size).head<Fold>();
}

// The hash of a key by its head and size.
CARDCSV_HOT_INLINE uint32_t head_hash(KeyHead head, size_t size) {
  const uint64_t high = (head.high << 32) | (head.high >> 32);
  return static_cast<uint32_t>(((head.low ^ high ^ size) * 0x9E3779B97F4A7C15ull) >> 32);
}

}  // namespace cardcsv
