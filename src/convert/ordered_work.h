// Work on the stretches of a file on several threads, with the results handed over in file order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace cardcsv {

// How a pass divides its work: threads that work stretches of about stretch_size bytes each.
struct Parallelism {
  unsigned threads = 1;
  size_t stretch_size = size_t{1} << 18;
};

// The bytes [from, to) of a file of length bytes cut every `size` bytes: stretch_count of them,
// the last one shorter. Sizes below 4 count as 4, so that a byte-order mark never spans a cut.
// What a stretch means to a pass is the pass's own rule: the first pass reads the lines that
// start in it, whole, however far they run.
struct Stretch {
  uint64_t from = 0;
  uint64_t to = 0;
};
size_t stretch_count(uint64_t length, size_t size);
Stretch stretch_at(size_t index, uint64_t length, size_t size);

// Results a pass keeps at once: one in work for every thread, and two done ahead of the writing,
// which measured as fast as more while holding less memory.
inline size_t result_window(const Parallelism& parallelism) {
  return static_cast<size_t>(parallelism.threads > 0 ? parallelism.threads : 1) + 2;
}

// As many threads as the machine offers, up to a few: beyond that the writing of the table and
// the memory held by finished stretches gain nothing.
unsigned default_thread_count();

// Calls work(index, slot) for every index from 0 to count - 1, on up to `threads` threads, the
// calling one among them, and deliver(index, slot) for each index in ascending order on the
// calling thread, which works an index only while it would otherwise wait for a delivery. Slot
// numbers are below `window`: a slot is handed to the next work only after its delivery, so that no
// more than `window` results wait at once. An exception from work(index) is thrown from here right
// after deliver(index), so a stretch that fails still hands over what it did before. The run stops
// early when deliver returns false, and an exception from deliver ends it too; so does an
// interrupt, looked for before each delivery (text/interruption.h). Every thread has ended before
// this returns or throws. With one thread, everything runs on the calling thread.
void work_in_order(size_t count, unsigned threads, size_t window,
                   const std::function<void(size_t index, size_t slot)>& work,
                   const std::function<bool(size_t index, size_t slot)>& deliver);

// Both passes in one shape: work(stretch, batch) for every stretch of a file of length bytes,
// and deliver(batch) for each in file order, each result in a Batch of its own window slot (the
// work empties it first: a slot is used again). Stops early when deliver returns false.
template <typename Batch, typename Work, typename Deliver>
void work_stretches(uint64_t length, const Parallelism& parallelism, Work work, Deliver deliver) {
  std::vector<Batch> batches(result_window(parallelism));
  work_in_order(
      stretch_count(length, parallelism.stretch_size), parallelism.threads, batches.size(),
      [&](size_t index, size_t slot) {
        work(stretch_at(index, length, parallelism.stretch_size), batches[slot]);
      },
      [&](size_t, size_t slot) { return deliver(batches[slot]); });
}

}  // namespace cardcsv
