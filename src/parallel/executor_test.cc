#include "parallel/executor.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

std::vector<int> processors_of(pthread_t thread) {
  cpu_set_t set;
  CPU_ZERO(&set);
  EXPECT_EQ(pthread_getaffinity_np(thread, sizeof set, &set), 0);
  std::vector<int> processors;
  for (int p = 0; p < CPU_SETSIZE; ++p) {
    if (CPU_ISSET(p, &set)) processors.push_back(p);
  }
  return processors;
}

/// Confines this thread to `processors` for the life of the object.
class Confined {
 public:
  explicit Confined(const std::vector<int>& processors) {
    EXPECT_EQ(pthread_getaffinity_np(pthread_self(), sizeof before_, &before_), 0);
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int p : processors) CPU_SET(p, &set);
    EXPECT_EQ(pthread_setaffinity_np(pthread_self(), sizeof set, &set), 0);
  }
  ~Confined() { pthread_setaffinity_np(pthread_self(), sizeof before_, &before_); }

 private:
  cpu_set_t before_;
};

}  // namespace

TEST(Executor, ANewThreadIsKeptOffItsCreatorsProcessorAndStillRuns) {
  const std::vector<int> allowed = processors_of(pthread_self());
  if (allowed.size() < 2) GTEST_SKIP() << "one processor only";
  Confined confined({allowed[0], allowed[1]});
  std::atomic<bool> go{false};
  std::atomic<int> ran_on{-1};
  std::thread helper([&] {
    go.wait(false);
    ran_on = sched_getcpu();
  });
  Executor::keep_off_this_processor(helper.native_handle());
  const std::vector<int> left = processors_of(helper.native_handle());
  go = true;
  go.notify_all();
  helper.join();
  // The one of the two that this thread was not on is left to it.
  ASSERT_EQ(left.size(), 1u);
  EXPECT_TRUE(left[0] == allowed[0] || left[0] == allowed[1]);
  EXPECT_EQ(ran_on.load(), left[0]);
}

TEST(Executor, OnOneProcessorEveryThreadStaysWhereItMayRun) {
  const std::vector<int> allowed = processors_of(pthread_self());
  Confined confined({allowed[0]});
  std::atomic<bool> go{false};
  std::thread helper([&] { go.wait(false); });
  Executor::keep_off_this_processor(helper.native_handle());
  EXPECT_EQ(processors_of(helper.native_handle()), std::vector<int>{allowed[0]});
  go = true;
  go.notify_all();
  helper.join();

  // Every task of a batch is done there, on the executor's worker and on this thread.
  Executor executor(2);
  std::vector<int> done(8, 0);
  executor.run(done.size(), [&](size_t i) { ++done[i]; });
  EXPECT_EQ(done, std::vector<int>(8, 1));
}

namespace {

/// Thread counts that the executor must serve: one, two, more than the tasks of some batches,
/// and more than this machine may have.
const unsigned kThreadCounts[] = {1, 2, 3, 8, 33};

}  // namespace

TEST(Executor, EveryTaskRunsOnceAndEveryRangeIsCoveredInOrder) {
  for (unsigned threads : kThreadCounts) {
    Executor executor(threads);
    for (size_t count : {0, 1, 2, 7, 100, 2, 3}) {
      std::vector<std::atomic<int>> runs(count);
      std::atomic<int> beyond{0};
      executor.run(count, [&](size_t i) {
        // Slow tasks: workers come to the batch while the caller still runs its last task.
        if (count <= 3) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (i < count) {
          runs[i].fetch_add(1);
        } else {
          beyond.fetch_add(1);
        }
      });
      EXPECT_EQ(beyond.load(), 0) << threads << " threads, " << count << " tasks";
      for (size_t i = 0; i < count; ++i) {
        EXPECT_EQ(runs[i].load(), 1) << threads << " threads, " << count << " tasks, task " << i;
      }
    }
    struct Loop {
      size_t size;
      size_t pieces;
    };
    for (Loop loop : {Loop{0, 4}, Loop{10, 0}, Loop{3, 8}, Loop{10, 3}, Loop{1000, 16}}) {
      std::mutex mutex;
      std::vector<std::pair<size_t, size_t>> ranges;
      executor.for_ranges(loop.size, loop.pieces, [&](size_t begin, size_t end) {
        std::lock_guard<std::mutex> lock(mutex);
        ranges.emplace_back(begin, end);
      });
      std::sort(ranges.begin(), ranges.end());
      const std::string label = std::to_string(threads) + " threads, size " +
                                std::to_string(loop.size) + ", " + std::to_string(loop.pieces) +
                                " pieces";
      size_t covered = 0;
      for (const auto& [begin, end] : ranges) {
        EXPECT_EQ(begin, covered) << label;
        EXPECT_LT(begin, end) << label;
        covered = end;
      }
      EXPECT_EQ(covered, loop.pieces == 0 ? 0 : loop.size) << label;
      EXPECT_LE(ranges.size(), loop.pieces) << label;
    }
  }
}

TEST(Executor, TheLowestFailedTaskIsRaisedOnceEveryTaskHasEnded) {
  for (unsigned threads : kThreadCounts) {
    Executor executor(threads);
    std::atomic<int> ended{0};
    try {
      executor.run(40, [&](size_t i) {
        // The later failure is thrown first, so that the order of raising does not decide.
        if (i == 31) throw std::runtime_error("task 31");
        if (i == 9) {
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
          ended.fetch_add(1);
          throw std::runtime_error("task 9");
        }
        ended.fetch_add(1);
      });
      ADD_FAILURE() << threads << " threads: no failure raised";
    } catch (const std::runtime_error& failure) {
      EXPECT_STREQ(failure.what(), "task 9") << threads << " threads";
    }
    EXPECT_EQ(ended.load(), 39) << threads << " threads";
    // The executor serves the next batch as before.
    std::atomic<int> after{0};
    executor.run(5, [&](size_t) { after.fetch_add(1); });
    EXPECT_EQ(after.load(), 5) << threads << " threads";
  }
}

TEST(Executor, ATaskMayWaitForALowerIndexedOneAndBatchesMayNest) {
  for (unsigned threads : kThreadCounts) {
    Executor executor(threads);
    // Each task waits until every lower-indexed task has begun.
    std::atomic<size_t> begun{0};
    std::atomic<int> inner_runs{0};
    executor.run(6, [&](size_t i) {
      for (size_t seen = begun.load(); seen < i; seen = begun.load()) begun.wait(seen);
      begun.fetch_add(1);
      begun.notify_all();
      executor.run(4, [&](size_t) { inner_runs.fetch_add(1); });
    });
    EXPECT_EQ(begun.load(), 6u) << threads << " threads";
    EXPECT_EQ(inner_runs.load(), 24) << threads << " threads";
  }
}

TEST(Executor, ABackgroundTaskRunsBesideTheCallerOrWhenWaitedFor) {
  for (unsigned threads : kThreadCounts) {
    Executor executor(threads);
    // The task waits for what the caller does before `wait`, as the writer waits for the
    // optimizer: on a worker it runs beside, on one thread it runs within `wait`.
    std::atomic<int> published{0};
    int seen = -1;
    BackgroundTask task(executor, [&] {
      published.wait(0);
      seen = published.load();
    });
    published.store(7);
    published.notify_all();
    task.wait();
    EXPECT_EQ(seen, 7) << threads << " threads";

    BackgroundTask failing(executor, [] { throw std::runtime_error("background"); });
    EXPECT_THROW(failing.wait(), std::runtime_error) << threads << " threads";
    // Unwaited, its end is waited for when it goes, and its failure dropped.
    std::atomic<bool> ran{false};
    {
      BackgroundTask dropped(executor, [&] {
        ran = true;
        throw std::runtime_error("dropped");
      });
    }
    EXPECT_TRUE(ran.load()) << threads << " threads";
  }
}
