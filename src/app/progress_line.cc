/*
 * Draws a status line from the bytes and rows done so far, and blanks it again through the same
 * console.
 */
#include "app/progress_line.h"

#include <string>

#include "text/text.h"

namespace cardcsv {

void ProgressLine::show(uint64_t bytes_done, int64_t rows) {
  const Clock::time_point now = Clock::now();
  if (drawn_ && now - last_ < std::chrono::milliseconds(100)) return;
  last_ = now;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  // With no bytes to read the share counts as 1, which avoids a division by zero.
  const double share = total_ > 0 ? static_cast<double>(bytes_done) / total_ : 1.0;
  std::string line = to_decimal(static_cast<int64_t>(share * 100)) + "% done, " +
                     to_decimal(static_cast<int64_t>(seconds > 0 ? rows / seconds : 0)) +
                     " cards/s";
  if (share > 0) {
    // Assumes the rate so far holds: 10 s at a share of 0.25 gives 10 * 0.75 / 0.25 = 30 s, and
    // the 0.5 rounds to the nearest second.
    line += ", about " + to_decimal(static_cast<int64_t>(seconds * (1 - share) / share + 0.5)) +
            " s left";
  }
  console_.error_status(line);
  drawn_ = true;
}

void ProgressLine::clear() {
  if (drawn_) console_.error_status("");
  drawn_ = false;
}

}  // namespace cardcsv
