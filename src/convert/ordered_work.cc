/*
 * Works numbered items on several threads while the calling thread delivers them strictly in index
 * order. Each index uses the slot index % window, and workers stay within window of the
 * deliveries, so a slot is not reused before it is delivered. An exception from work waits in its
 * slot and is rethrown on the calling thread. Without helper threads the same contract is kept in
 * slot 0. The other functions cut a length into stretches and choose a thread count.
 */
#include "convert/ordered_work.h"

#ifdef __linux__
#include <sched.h>
#endif

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "text/interruption.h"

namespace cardcsv {

namespace {

void work_on_this_thread(size_t count, const std::function<void(size_t index, size_t slot)>& work,
                         const std::function<bool(size_t index, size_t slot)>& deliver) {
  for (size_t index = 0; index < count; ++index) {
    throw_if_interrupted();
    std::exception_ptr failure;
    try {
      work(index, 0);
    } catch (...) {
      // Held until deliver has run for this index, as on the threaded path.
      failure = std::current_exception();
    }
    const bool go_on = deliver(index, 0);
    if (failure) std::rethrow_exception(failure);
    if (!go_on) return;
  }
}

// The bookkeeping the threads share, all of it under the mutex.
struct Shared {
  std::mutex mutex;
  std::condition_variable slot_freed;
  std::condition_variable slot_done;
  size_t next = 0;       // the next index to work
  size_t delivered = 0;  // indices below this are delivered
  bool stopping = false;
  std::vector<char> done;  // per slot
  std::vector<std::exception_ptr> failures;
};

void worker_loop(Shared& shared, size_t count, size_t window,
                 const std::function<void(size_t index, size_t slot)>& work) {
  for (;;) {
    size_t index;
    {
      std::unique_lock lock(shared.mutex);
      shared.slot_freed.wait(lock, [&] {
        // With a window of 4 and 2 delivered, indices 2 to 5 may be taken; 6 waits, because it
        // shares slot 2 with index 2.
        return shared.stopping || shared.next >= count || shared.next < shared.delivered + window;
      });
      if (shared.stopping || shared.next >= count) return;
      index = shared.next++;
    }
    const size_t slot = index % window;
    std::exception_ptr failure;
    try {
      work(index, slot);
    } catch (...) {
      failure = std::current_exception();
    }
    {
      std::lock_guard lock(shared.mutex);
      // Stored under the same lock as the done flag, so the delivering thread cannot see one
      // without the other.
      shared.failures[slot] = failure;
      shared.done[slot] = 1;
    }
    shared.slot_done.notify_all();
  }
}

// Stops the workers and waits for them on every way out, exceptions included.
struct Workers {
  Shared& shared;
  std::vector<std::thread> threads;

  ~Workers() {
    {
      std::lock_guard lock(shared.mutex);
      // Set under the mutex so that a worker about to wait cannot miss it. A worker in the middle
      // of an item finishes it before the join returns.
      shared.stopping = true;
    }
    shared.slot_freed.notify_all();
    for (std::thread& thread : threads)
      thread.join();
  }
};

}  // namespace

namespace {
uint64_t usable_size(size_t size) {
  // The minimum also keeps a size of 0 from dividing by zero.
  return std::max<uint64_t>(size, 4);
}
}  // namespace

size_t stretch_count(uint64_t length, size_t size) {
  const uint64_t step = usable_size(size);
  // Rounds up: length 10 in steps of 4 gives 3 stretches. Length 0 still gives one, which is
  // empty.
  return static_cast<size_t>(std::max<uint64_t>(1, length / step + (length % step != 0)));
}

Stretch stretch_at(size_t index, uint64_t length, size_t size) {
  const uint64_t step = usable_size(size);
  const uint64_t from = std::min<uint64_t>(index * step, length);
  // Compares what is left instead of from + step, which could overflow. For length 10 and step 4,
  // index 2 gives 8 to 10.
  return Stretch{from, length - from > step ? from + step : length};
}

unsigned default_thread_count() {
  unsigned processors = std::thread::hardware_concurrency();
#ifdef __linux__
  // The processors this process may run on, which taskset or a container may make fewer.
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    processors = static_cast<unsigned>(CPU_COUNT(&allowed));
  }
#endif
  // hardware_concurrency may return 0 when it cannot tell, hence the lower bound.
  return std::clamp(processors, 1u, 8u);
}

void work_in_order(size_t count, unsigned threads, size_t window,
                   const std::function<void(size_t index, size_t slot)>& work,
                   const std::function<bool(size_t index, size_t slot)>& deliver) {
  if (threads <= 1 || count <= 1 || window <= 1) {
    work_on_this_thread(count, work, deliver);
    return;
  }
  Shared shared;
  shared.done.assign(window, 0);
  shared.failures.resize(window);
  // Declared after shared, so it is destroyed first and the threads are joined while shared still
  // exists.
  Workers workers{shared, {}};
  const size_t thread_count = std::min<size_t>(threads, count);
  try {
    for (size_t i = 0; i < thread_count; ++i)
      workers.threads.emplace_back(worker_loop, std::ref(shared), count, window, std::cref(work));
  } catch (const std::system_error&) {
    // The system has no thread to spare: go on with those there are, or without any.
    if (workers.threads.empty()) {
      // No worker started, so no index has been taken and starting from 0 repeats nothing.
      work_on_this_thread(count, work, deliver);
      return;
    }
  }

  for (size_t index = 0; index < count; ++index) {
    throw_if_interrupted();
    const size_t slot = index % window;
    std::exception_ptr failure;
    {
      std::unique_lock lock(shared.mutex);
      shared.slot_done.wait(lock, [&] { return shared.done[slot] != 0; });
      failure = shared.failures[slot];
    }
    const bool go_on = deliver(index, slot);
    if (failure) std::rethrow_exception(failure);
    if (!go_on) return;
    {
      std::lock_guard lock(shared.mutex);
      // Cleared in the same locked step that raises delivered: once that lets a worker take index
      // + window, its own done flag must not be wiped.
      shared.done[slot] = 0;
      shared.failures[slot] = nullptr;
      ++shared.delivered;
    }
    shared.slot_freed.notify_all();
  }
}

}  // namespace cardcsv
