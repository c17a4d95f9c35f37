/*
 * Hands runs between threads through one mutex-guarded heap; each successful take needs one
 * give_back, or later takes can wait on an empty queue until stop.
 */
#include "hierarchy/axis_run_queue.h"

#include <algorithm>

void AxisRunQueue::add(const AxisRun& run) {
  std::lock_guard<std::mutex> lock(mutex_);
  waiting_.push_back(run);
  std::push_heap(waiting_.begin(), waiting_.end(), smaller);
  changed_.notify_one();
}

bool AxisRunQueue::take(AxisRun& run) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return stopped_ || !waiting_.empty() || in_work_ == 0; });
  if (stopped_ || waiting_.empty()) return false;
  // Moves the largest run to the back, so removing it leaves a valid heap.
  std::pop_heap(waiting_.begin(), waiting_.end(), smaller);
  run = waiting_.back();
  waiting_.pop_back();
  ++in_work_;
  return true;
}

void AxisRunQueue::give_back(std::span<const AxisRun> made) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Lowered under the lock that also adds the runs, so no waiter sees an empty queue with nothing
  // in work in between.
  --in_work_;
  try {
    for (const AxisRun& run : made) {
      waiting_.push_back(run);
      std::push_heap(waiting_.begin(), waiting_.end(), smaller);
    }
  } catch (...) {
    // Runs not yet pushed are lost, so even those still waiting are no longer handed out.
    stopped_ = true;
    changed_.notify_all();
    throw;
  }
  // Waiters wake for the runs added, and all of them when the last run in work has ended.
  changed_.notify_all();
}

void AxisRunQueue::stop() {
  std::lock_guard<std::mutex> lock(mutex_);
  stopped_ = true;
  changed_.notify_all();
}
