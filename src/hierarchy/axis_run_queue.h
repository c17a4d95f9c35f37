#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <span>
#include <vector>

/// A run of positions [first, first + size) of the list along `axis`, to be ordered on its own.
struct AxisRun {
  int axis = 0;
  size_t first = 0;
  size_t size = 0;
  /// The lopsided cuts in a row that made it (0 for a whole list).
  unsigned lopsided_cuts = 0;
};

/// The runs waiting to be ordered, shared by the threads that order them, the largest taken
/// first. A thread that takes a run may cut it into smaller runs, which it gives back when it
/// ends its work on the run; so a thread that finds no run waiting waits while any is in work.
class AxisRunQueue {
 public:
  /// Adds a run to those waiting (the runs a thread has not taken from the queue).
  void add(const AxisRun& run);

  /// Takes the largest waiting run into `run`, waiting while none waits and some is in work.
  /// Returns false, taking none, once none waits and none is in work, or once `stop`ped.
  bool take(AxisRun& run);

  /// Ends the work on a run that this thread took, adding the runs `made` from it. When they
  /// cannot be added (no memory), stops the queue and raises the failure.
  void give_back(std::span<const AxisRun> made);

  /// Ends every wait: `take` returns false from now on. For a thread whose run failed, so that
  /// the others do not wait for the runs it would have given back.
  void stop();

 private:
  static bool smaller(const AxisRun& a, const AxisRun& b) { return a.size < b.size; }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<AxisRun> waiting_;  // a heap, the largest on top
  size_t in_work_ = 0;
  bool stopped_ = false;
};
