/*
 * Tests start a thread, apply `keep_off_this_processor` to it and compare the affinity mask it is
 * left with against the processors allowed. Each first narrows its own mask, which threads started
 * later inherit on Linux. An atomic flag holds the helper alive until its mask has been read.
 */
#include "driver/side_by_side.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <atomic>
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
  // The old mask is saved before the new one is set, so that the destructor can put it back.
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

TEST(SideBySide, ANewThreadIsKeptOffItsCreatorsProcessorAndStillRuns) {
  const std::vector<int> allowed = processors_of(pthread_self());
  if (allowed.size() < 2) GTEST_SKIP() << "one processor only";
  Confined confined({allowed[0], allowed[1]});
  std::atomic<bool> go{false};
  std::atomic<int> ran_on{-1};
  std::thread helper([&] {
    go.wait(false);
    ran_on = sched_getcpu();
  });
  keep_off_this_processor(helper.native_handle());
  const std::vector<int> left = processors_of(helper.native_handle());
  go = true;
  go.notify_all();
  // Joined before the assertion that can leave the test early: destroying a joinable `std::thread`
  // terminates the program.
  helper.join();
  // The one of the two that this thread was not on is left to it.
  ASSERT_EQ(left.size(), 1u);
  // Either may be left, since the system chooses which of the two this thread runs on: on 0 of {0,
  // 1}, the helper keeps {1}.
  EXPECT_TRUE(left[0] == allowed[0] || left[0] == allowed[1]);
  EXPECT_EQ(ran_on.load(), left[0]);
}

TEST(SideBySide, OnOneProcessorEveryThreadStaysWhereItMayRun) {
  const std::vector<int> allowed = processors_of(pthread_self());
  Confined confined({allowed[0]});
  std::atomic<bool> go{false};
  std::thread helper([&] { go.wait(false); });
  keep_off_this_processor(helper.native_handle());
  EXPECT_EQ(processors_of(helper.native_handle()), std::vector<int>{allowed[0]});
  go = true;
  go.notify_all();
  helper.join();

  // Both parts of a side-by-side run and of a kept helper's run are done there.
  int here_done = 0;
  int beside_done = 0;
  run_side_by_side([&] { ++beside_done; }, [&] { ++here_done; });
  HelperThread kept;
  kept.run([&] { ++beside_done; }, [&] { ++here_done; });
  // One from each run; plain ints suffice because both calls return only after `beside` has
  // finished.
  EXPECT_EQ(here_done, 2);
  EXPECT_EQ(beside_done, 2);
}
