/*
 * Checks that split_padded and split_portable cut a text at ";" into the same parts. parts_of
 * collects the offset and size that either one reports, and the second test holds the portable
 * split, the reference in the first, to parts written out by hand.
 */
#include "text/byte_split.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "text/text.h"

namespace cardcsv {
namespace {

std::vector<TextSpan> parts_of(std::string_view text, bool fast) {
  std::vector<TextSpan> parts;
  const auto part = [&parts](size_t offset, size_t size) { parts.push_back({offset, size}); };
  if (fast) {
    split_padded(text, ';', part);
  } else {
    split_portable(text, ';', part);
  }
  return parts;
}

// Every length, with separators at every pair of places (and none), against the plain memchr
// rule: padding past the text holds separators, and they must not count.
TEST(ByteSplitTest, TheFastSplitFollowsThePlainRule) {
  for (size_t n = 0; n <= 40; ++n) {
    for (size_t a = 0; a <= n; ++a) {
      // Places at or past n set nothing: for n = 3, a = b = 3 leaves "xxx", a = b = 1 gives "x;x",
      // and a = 0, b = 2 gives ";x;".
      for (size_t b = a; b <= n + 1; ++b) {
        std::string text(n + kSplitPadding, ';');
        std::fill(text.begin(), text.begin() + static_cast<long>(n), 'x');
        if (a < n) text[a] = ';';
        if (b < n) text[b] = ';';
        const std::string_view view(text.data(), n);
        const std::vector<TextSpan> plain = parts_of(view, false);
        const std::vector<TextSpan> fast = parts_of(view, true);
        // Ends the test on a mismatch, since the loop below indexes fast by the size of plain.
        ASSERT_EQ(fast.size(), plain.size()) << n << " " << a << " " << b;
        for (size_t k = 0; k < plain.size(); ++k) {
          EXPECT_EQ(fast[k].offset, plain[k].offset) << n << " " << a << " " << b;
          EXPECT_EQ(fast[k].size, plain[k].size) << n << " " << a << " " << b;
        }
      }
    }
  }
}

TEST(ByteSplitTest, EachSeparatorEndsAPart) {
  const std::string text = ";;1 Main St;Town;;;";
  const std::vector<TextSpan> parts = parts_of(text, false);
  // Six separators make seven parts, the last one empty because the text ends in a separator.
  const std::vector<std::string> expected{"", "", "1 Main St", "Town", "", "", ""};
  ASSERT_EQ(parts.size(), expected.size());
  for (size_t k = 0; k < parts.size(); ++k)
    EXPECT_EQ(text.substr(parts[k].offset, parts[k].size), expected[k]);
}

}  // namespace
}  // namespace cardcsv
