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

// Works one index and marks its slot done, with the failure if it threw.
void work_one(Shared& shared, size_t index, size_t window,
              const std::function<void(size_t index, size_t slot)>& work) {
  const size_t slot = index % window;
  std::exception_ptr failure;
  try {
    work(index, slot);
  } catch (...) {
    failure = std::current_exception();
  }
  std::lock_guard lock(shared.mutex);
  shared.failures[slot] = failure;
  shared.done[slot] = 1;
}

// Whether an index is left to work and the window has a slot for it; under the mutex.
bool can_take(const Shared& shared, size_t count, size_t window) {
  return shared.next < count && shared.next < shared.delivered + window;
}

void worker_loop(Shared& shared, size_t count, size_t window,
                 const std::function<void(size_t index, size_t slot)>& work) {
  for (;;) {
    size_t index;
    {
      std::unique_lock lock(shared.mutex);
      shared.slot_freed.wait(lock, [&] {
        return shared.stopping || shared.next >= count || can_take(shared, count, window);
      });
      if (shared.stopping || shared.next >= count) return;
      index = shared.next++;
    }
    work_one(shared, index, window, work);
    shared.slot_done.notify_one();  // only the calling thread waits for it
  }
}

// Waits until slot is done. Meanwhile the calling thread works the next index itself wherever the
// window allows, rather than sleep: it is one of the threads the run was given, so that the
// workers and the writing never share a processor with a thread more than the machine has.
void wait_for_slot(Shared& shared, size_t slot, size_t count, size_t window,
                   const std::function<void(size_t index, size_t slot)>& work) {
  std::unique_lock lock(shared.mutex);
  while (shared.done[slot] == 0) {
    if (!can_take(shared, count, window)) {
      shared.slot_done.wait(lock);
      continue;
    }
    const size_t index = shared.next++;
    lock.unlock();
    work_one(shared, index, window, work);
    lock.lock();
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
  Workers workers{shared, {}};
  // The calling thread is one of them.
  const size_t thread_count = std::min<size_t>(threads, count) - 1;
  try {
    for (size_t i = 0; i < thread_count; ++i)
      workers.threads.emplace_back(worker_loop, std::ref(shared), count, window, std::cref(work));
  } catch (const std::system_error&) {
    // The system has no thread to spare: go on with those there are, or without any.
    if (workers.threads.empty()) {
      work_on_this_thread(count, work, deliver);
      return;
    }
  }

  for (size_t index = 0; index < count; ++index) {
    throw_if_interrupted();
    const size_t slot = index % window;
    wait_for_slot(shared, slot, count, window, work);
    std::exception_ptr failure;
    {
      std::lock_guard lock(shared.mutex);
      failure = shared.failures[slot];
    }
    const bool go_on = deliver(index, slot);
    if (failure) std::rethrow_exception(failure);
    if (!go_on) return;
    {
      std::lock_guard lock(shared.mutex);
      shared.done[slot] = 0;
      shared.failures[slot] = nullptr;
      ++shared.delivered;
    }
    // One slot is free, for one worker: waking them all would send all but one back to sleep.
    shared.slot_freed.notify_one();
  }
}

}  // namespace cardcsv
