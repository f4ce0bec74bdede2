// Finding a line's end and its first ":" in one pass over the bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace cardcsv {

// Bytes that must be readable past the last byte given to find_line_end.
inline constexpr size_t kScanPadding = 32;

// The offset of the first LF in p[0, n), or npos; colon becomes the offset of the first ":"
// before it (or before n when there is no LF), or npos. Up to kScanPadding bytes past p + n may
// be read, never used. Inline: both passes call it for every line. With FindCr, cr becomes the
// offset of the first CR before that end in the same way, for readers that take a lone CR as a
// line end; without it, cr is left alone and the scan is the plain one. Without FindColon, for
// a reader that does not look at the ":" (the folds of a photo), colon is npos and not looked for.
template <bool FindCr = false, bool FindColon = true>
inline size_t find_line_end(const char* p, size_t n, size_t& colon, size_t* cr = nullptr);

// The plain rule, three memchr passes; compiled everywhere, so that the tests can pin the fast
// scan to it on any machine.
template <bool FindCr, bool FindColon = true>
inline size_t find_line_end_portable(const char* p, size_t n, size_t& colon, size_t* cr) {
  constexpr size_t kNone = std::string_view::npos;
  const void* lf = n ? std::memchr(p, '\n', n) : nullptr;
  const size_t end = lf ? static_cast<size_t>(static_cast<const char*>(lf) - p) : n;
  const void* found = FindColon && end ? std::memchr(p, ':', end) : nullptr;
  colon = found ? static_cast<size_t>(static_cast<const char*>(found) - p) : kNone;
  if constexpr (FindCr) {
    const void* found_cr = end ? std::memchr(p, '\r', end) : nullptr;
    *cr = found_cr ? static_cast<size_t>(static_cast<const char*>(found_cr) - p) : kNone;
  }
  return lf ? end : kNone;
}

#if defined(__SSE2__)

namespace line_scan {

inline uint32_t match_mask(__m128i low, __m128i high, __m128i byte) {
  const auto low_bits = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(low, byte)));
  const auto high_bits = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(high, byte)));
  return low_bits | (high_bits << 16);
}

}  // namespace line_scan

// Thirty-two bytes a step: two loads, four compares, two masks. Bytes past n are read (the
// caller pads) but what is found there is dropped at the end, so the loop itself checks nothing
// but the two masks.
template <bool FindCr, bool FindColon>
inline size_t find_line_end_sse2(const char* p, size_t n, size_t& colon, size_t* cr) {
  constexpr size_t kNone = std::string_view::npos;
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i colons = _mm_set1_epi8(':');
  const __m128i crs = _mm_set1_epi8('\r');
  colon = kNone;
  if constexpr (FindCr) *cr = kNone;
  size_t end = kNone;
  for (size_t i = 0; i < n; i += 32) {
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16));
    if constexpr (FindColon) {
      const uint32_t colon_bits = line_scan::match_mask(low, high, colons);
      if (colon == kNone && colon_bits != 0) {
        colon = i + static_cast<size_t>(__builtin_ctz(colon_bits));
      }
    }
    if constexpr (FindCr) {
      const uint32_t cr_bits = line_scan::match_mask(low, high, crs);
      if (*cr == kNone && cr_bits != 0) *cr = i + static_cast<size_t>(__builtin_ctz(cr_bits));
    }
    const uint32_t lf_bits = line_scan::match_mask(low, high, lf);
    if (lf_bits != 0) {
      end = i + static_cast<size_t>(__builtin_ctz(lf_bits));
      break;
    }
  }
  if (end >= n) end = kNone;
  if (colon >= (end == kNone ? n : end)) colon = kNone;
  if constexpr (FindCr) {
    if (*cr >= (end == kNone ? n : end)) *cr = kNone;
  }
  return end;
}

template <bool FindCr, bool FindColon>
inline size_t find_line_end(const char* p, size_t n, size_t& colon, size_t* cr) {
  return find_line_end_sse2<FindCr, FindColon>(p, n, colon, cr);
}

#else

template <bool FindCr, bool FindColon>
inline size_t find_line_end(const char* p, size_t n, size_t& colon, size_t* cr) {
  return find_line_end_portable<FindCr, FindColon>(p, n, colon, cr);
}

#endif

}  // namespace cardcsv
