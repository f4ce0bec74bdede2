/*
 * Runs work_in_order with small counts and checks which indices are delivered, in which order, and
 * how a run ends early. Most cases repeat with one thread, where work and delivery alternate on
 * the caller, and with several, where results wait in slots. The deliver callbacks run on the
 * calling thread, so they fill a plain vector without a lock, while work callbacks share only
 * atomics or write to an element of their own. The last case checks the arithmetic that cuts a
 * file into stretches.
 */
#include "convert/ordered_work.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <stdexcept>
#include <thread>
#include <vector>

#include "text/interruption.h"

namespace cardcsv {
namespace {

TEST(OrderedWorkTest, DeliversEveryIndexInOrderWithinTheWindow) {
  for (const unsigned threads : {1u, 4u}) {
    const size_t count = 200;
    const size_t window = threads + 2;
    // Needs no lock: a slot belongs to one index from its work until its delivery, and marking it
    // done under the runner's mutex makes the write visible to the caller.
    std::vector<size_t> result_in_slot(window);
    std::atomic<int> in_flight{0};
    std::atomic<int> most_in_flight{0};
    std::vector<size_t> delivered;
    work_in_order(
        count, threads, window,
        [&](size_t index, size_t slot) {
          // Goes up as work starts and down at delivery, so it counts results waiting as well as
          // those being worked.
          const int now = ++in_flight;
          // A failed exchange reloads seen, so the loop ends once this thread's count is stored or
          // another has stored one as high.
          for (int seen = most_in_flight;
               now > seen && !most_in_flight.compare_exchange_weak(seen, now);) {
          }
          // Uneven work, so that later indices often finish first.
          if (index % 7 == 0) std::this_thread::sleep_for(std::chrono::microseconds(300));
          result_in_slot[slot] = index * index;
        },
        [&](size_t index, size_t slot) {
          EXPECT_EQ(result_in_slot[slot], index * index) << "slot overwritten before delivery";
          --in_flight;
          delivered.push_back(index);
          return true;
        });
    ASSERT_EQ(delivered.size(), count) << threads;
    for (size_t i = 0; i < count; ++i)
      EXPECT_EQ(delivered[i], i);
    EXPECT_LE(most_in_flight, static_cast<int>(window)) << threads;
  }
}

TEST(OrderedWorkTest, TheCallingThreadIsOneOfTheThreads) {
  // Index 0 waits for index 1 to be worked: with two threads, each works one, and as the caller
  // is one of the two, it works one of them.
  std::atomic<bool> second_done{false};
  std::vector<std::thread::id> worked_on(50);
  work_in_order(
      worked_on.size(), 2, 4,
      [&](size_t index, size_t) {
        worked_on[index] = std::this_thread::get_id();
        if (index == 1) second_done = true;
        if (index != 0) return;
        // The deadline turns a run that never works index 1 alongside index 0 into a failed check
        // instead of a hang.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!second_done && std::chrono::steady_clock::now() < until)
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
      },
      [](size_t, size_t) { return true; });
  ASSERT_TRUE(second_done);
  EXPECT_NE(worked_on[0], worked_on[1]);
  const std::thread::id caller = std::this_thread::get_id();
  EXPECT_TRUE(worked_on[0] == caller || worked_on[1] == caller);
  // std::unique drops only adjacent duplicates, so equal ids must be brought together first.
  std::sort(worked_on.begin(), worked_on.end());
  EXPECT_EQ(std::unique(worked_on.begin(), worked_on.end()) - worked_on.begin(), 2)
      << "threads that worked";
}

TEST(OrderedWorkTest, StopsWhenDeliveryDeclines) {
  for (const unsigned threads : {1u, 3u}) {
    std::vector<size_t> delivered;
    work_in_order(
        1000, threads, threads + 2, [](size_t, size_t) {},
        [&](size_t index, size_t) {
          delivered.push_back(index);
          // Index 5 is the first to return false; it has been delivered by then, so six entries
          // are expected.
          return index < 5;
        });
    EXPECT_EQ(delivered, (std::vector<size_t>{0, 1, 2, 3, 4, 5})) << threads;
  }
}

TEST(OrderedWorkTest, AnInterruptStopsTheWorkBeforeTheNextDelivery) {
  for (const unsigned threads : {1u, 3u}) {
    std::vector<size_t> delivered;
    EXPECT_THROW(work_in_order(
                     1000, threads, threads + 2, [](size_t, size_t) {},
                     [&](size_t index, size_t) {
                       delivered.push_back(index);
                       if (index == 5) set_interrupting_signal(SIGINT);
                       return true;
                     }),
                 Interrupted);
    // The signal outlasts the run; left set, it would stop the next one before its first delivery.
    set_interrupting_signal(0);
    EXPECT_EQ(delivered, (std::vector<size_t>{0, 1, 2, 3, 4, 5})) << threads;
  }
}

TEST(OrderedWorkTest, AFailedWorkIsDeliveredThenThrown) {
  for (const unsigned threads : {1u, 3u}) {
    std::vector<size_t> delivered;
    auto run = [&] {
      work_in_order(
          100, threads, threads + 2,
          [](size_t index, size_t) {
            // Index 40 is never reached: with 9 deliveries complete and a window of 5, only
            // indices below 14 can be taken.
            if (index == 9 || index == 40) throw std::runtime_error("at " + std::to_string(index));
          },
          [&](size_t index, size_t) {
            delivered.push_back(index);
            return true;
          });
    };
    try {
      run();
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), "at 9");
    }
    EXPECT_EQ(delivered.size(), 10u) << "indices 0 to 9, the failed one included";
  }
}

TEST(OrderedWorkTest, AnExceptionFromDeliveryEndsTheRun) {
  std::atomic<size_t> worked{0};
  EXPECT_THROW(work_in_order(
                   100000, 4, 6, [&](size_t, size_t) { ++worked; },
                   [](size_t index, size_t) -> bool {
                     if (index == 3) throw std::runtime_error("write failed");
                     return true;
                   }),
               std::runtime_error);
  // Three deliveries were complete when index 3 threw, so only indices below 3 + 6 could be taken.
  EXPECT_LE(worked.load(), 3u + 6u) << "no work past the window after the failure";
}

TEST(OrderedWorkTest, StretchesCoverTheFileOnce) {
  struct Case {
    uint64_t length;
    size_t size;
    size_t count;
  };
  // An empty file still gets one stretch. Size 1 counts as 4, so 7 bytes become [0, 4) and [4, 7).
  // SIZE_MAX checks that the end of a stretch is found without overflow.
  for (const Case c :
       {Case{0, 10, 1}, Case{10, 10, 1}, Case{11, 10, 2}, Case{7, 1, 2}, Case{100, SIZE_MAX, 1}}) {
    ASSERT_EQ(stretch_count(c.length, c.size), c.count) << c.length << "/" << c.size;
    uint64_t next = 0;
    for (size_t i = 0; i < c.count; ++i) {
      const Stretch s = stretch_at(i, c.length, c.size);
      EXPECT_EQ(s.from, next);
      EXPECT_TRUE(s.to > s.from || c.length == 0);
      next = s.to;
    }
    EXPECT_EQ(next, c.length);
  }
}

}  // namespace
}  // namespace cardcsv
