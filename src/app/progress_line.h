// The --progress line: the share of the bytes done, cards per second and the time left, redrawn
// in place on a terminal's standard error.
#pragma once

#include <chrono>
#include <cstdint>

#include "text/console.h"

namespace cardcsv {

class ProgressLine {
 public:
  ProgressLine(Console& console, uint64_t total_bytes)
      : console_(console), total_(total_bytes), start_(Clock::now()) {}

  // Drawn when the first stretch is done, then at most ten times a second.
  void show(uint64_t bytes_done, int64_t rows);
  // Clears the line, if it was drawn.
  void clear();

 private:
  using Clock = std::chrono::steady_clock;
  Console& console_;
  uint64_t total_;
  Clock::time_point start_;
  Clock::time_point last_;
  bool drawn_ = false;
};

}  // namespace cardcsv
