#include "text/line_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace cardcsv {
namespace {

// Every length, and a line end, a colon and a CR at every place (and none), against the plain
// memchr rule: the fast scan must agree with it byte for byte, padding beyond n included.
template <bool FindCr, bool FindColon = true>
void expect_same_as_portable(const std::string& text, size_t n) {
  size_t colon = 0, fast_colon = 0, cr = 0, fast_cr = 0;
  const size_t end = find_line_end_portable<FindCr, FindColon>(text.data(), n, colon, &cr);
  const size_t fast_end = find_line_end<FindCr, FindColon>(text.data(), n, fast_colon, &fast_cr);
  EXPECT_EQ(fast_end, end) << n;
  EXPECT_EQ(fast_colon, colon) << n;
  if constexpr (FindCr) {
    EXPECT_EQ(fast_cr, cr) << n;
  }
}

TEST(LineScanTest, TheFastScanFollowsThePlainRule) {
  for (size_t n = 0; n <= 70; ++n) {
    for (size_t lf = 0; lf <= n + 1; ++lf) {
      for (size_t mark : {size_t{0}, lf / 2, lf + 1, n + 3}) {
        // Padding past n holds every byte the scan looks for: what lies there must not count.
        std::string text(n + kScanPadding, 'x');
        std::fill(text.begin() + static_cast<long>(n), text.end(), '\n');
        text[n + 1] = ':';
        text[n + 2] = '\r';
        if (lf < n) text[lf] = '\n';
        if (mark < n) text[mark] = ':';
        if (mark + 1 < n) text[mark + 1] = '\r';
        expect_same_as_portable<false>(text, n);
        expect_same_as_portable<true>(text, n);
        expect_same_as_portable<true, false>(text, n);
      }
    }
  }
}

}  // namespace
}  // namespace cardcsv
