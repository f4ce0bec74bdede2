// Splitting a text at every place of one byte: the parts of a structured value, as written.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace cardcsv {

// Bytes that must be readable past the text given to split_padded.
inline constexpr size_t kSplitPadding = 15;

// Tells part(offset, size) of each part of text between the separators, in order: one part more
// than text has separators, so an empty text is one empty part. The plain rule, a memchr per
// part; compiled everywhere, so that the tests can pin the fast split to it on any machine.
template <typename Part>
inline void split_portable(std::string_view text, char separator, Part&& part) {
  size_t from = 0;
  for (;;) {
    const void* found = from < text.size()
                            ? std::memchr(text.data() + from, separator, text.size() - from)
                            : nullptr;
    const size_t end =
        found ? static_cast<size_t>(static_cast<const char*>(found) - text.data()) : text.size();
    part(from, end - from);
    if (found == nullptr) return;
    from = end + 1;
  }
}

#if defined(__SSE2__)

// The same, sixteen bytes a step: one load, one compare, one mask, whose bits are the
// separators. Up to kSplitPadding bytes past the text are read, and what is found there is
// dropped. A part costs a few instructions rather than a call: a structured value has many short
// parts.
template <typename Part>
inline void split_padded(std::string_view text, char separator, Part&& part) {
  const __m128i separators = _mm_set1_epi8(separator);
  const size_t n = text.size();
  size_t from = 0;
  for (size_t i = 0; i < n; i += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
    auto bits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, separators)));
    if (n - i < 16) bits &= (1u << (n - i)) - 1;
    while (bits != 0) {
      const size_t end = i + static_cast<size_t>(__builtin_ctz(bits));
      part(from, end - from);
      from = end + 1;
      bits &= bits - 1;
    }
  }
  part(from, n - from);
}

#else

template <typename Part>
inline void split_padded(std::string_view text, char separator, Part&& part) {
  split_portable(text, separator, part);
}

#endif

}  // namespace cardcsv
