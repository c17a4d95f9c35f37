#include "hierarchy/axis_run_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

TEST(AxisRunQueue, TakesTheLargestRunFirstAndEndsWhenNoneIsInWork) {
  AxisRunQueue queue;
  for (const AxisRun& run : {AxisRun{0, 0, 5, 0}, AxisRun{1, 10, 20, 0}, AxisRun{2, 40, 10, 0}}) {
    queue.add(run);
  }
  std::vector<size_t> sizes;
  AxisRun run;
  while (queue.take(run)) {
    sizes.push_back(run.size);
    // The run of 20 is cut into runs of 12 and 7.
    if (run.size == 20) {
      const AxisRun made[] = {{1, 10, 12, 0}, {1, 23, 7, 1}};
      queue.give_back(made);
    } else {
      queue.give_back({});
    }
  }
  EXPECT_EQ(sizes, (std::vector<size_t>{20, 12, 10, 7, 5}));
}

TEST(AxisRunQueue, AThreadWithNoRunWaitsForTheRunsOfOneInWork) {
  AxisRunQueue queue;
  queue.add({0, 0, 100, 0});
  AxisRun taken;
  ASSERT_TRUE(queue.take(taken));
  std::atomic<size_t> other_got{0};
  std::atomic<bool> other_ended{false};
  std::thread other([&] {
    AxisRun run;
    while (queue.take(run)) {
      other_got += run.size;
      queue.give_back({});
    }
    other_ended = true;
  });
  // The other thread finds nothing waiting, but a run in work: it must not end.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(other_ended);
  const AxisRun made[] = {{0, 0, 60, 0}, {0, 61, 39, 0}};
  queue.give_back(made);
  AxisRun run;
  while (queue.take(run)) queue.give_back({});
  other.join();
  EXPECT_TRUE(other_ended);
  EXPECT_LE(other_got, 99u);
}

TEST(AxisRunQueue, StopEndsTheWaitsAndTheTaking) {
  AxisRunQueue queue;
  queue.add({0, 0, 100, 0});
  queue.add({1, 0, 50, 0});
  AxisRun taken;
  ASSERT_TRUE(queue.take(taken));
  std::atomic<bool> other_ended{false};
  std::thread other([&] {
    AxisRun run;
    // The run of 50 is taken and kept in work; the next take waits on the run of 100.
    if (queue.take(run)) {
      AxisRun next;
      EXPECT_FALSE(queue.take(next));
    }
    other_ended = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(other_ended);
  queue.stop();
  other.join();
  EXPECT_TRUE(other_ended);
  queue.add({2, 0, 10, 0});
  EXPECT_FALSE(queue.take(taken));
}

}  // namespace
