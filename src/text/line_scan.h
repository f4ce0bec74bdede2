// Finding a line's end and its first ":" in one pass over the bytes.
#pragma once

#include <cstddef>

namespace cardcsv {

// Bytes that must be readable past the last byte given to find_line_end.
inline constexpr size_t kScanPadding = 32;

// The offset of the first LF in p[0, n), or npos; colon becomes the offset of the first ":"
// before it (or before n when there is no LF), or npos. Up to kScanPadding bytes past p + n may
// be read, never used.
size_t find_line_end(const char* p, size_t n, size_t& colon);

}  // namespace cardcsv
