#pragma once

#include <atomic>
#include <cassert>
#include <cstdint>

#include "hierarchy/group.h"

/// The contract between the optimizer, which grows the hierarchy, and a writer that reads it at
/// the same time, on another thread:
///
///  1. Groups never move: the group store's chunks keep their place while groups are added.
///  2. The optimizer takes leaves in list order and publishes a list position that never
///     decreases and never lies beyond the start of the leaf it works on (it publishes in steps,
///     so it may lag behind).
///  3. The optimizer writes only at or after the current leaf: the leaf itself, the groups it
///     makes from it, and their parent, whose box and counts it updates; every one of them ends
///     after the published position.
///  4. The writer reads only below the published position: a group's run and links once the
///     group starts below it, and its box and counts once the optimizer works at or after the
///     group's end, i.e. once the last leaf below it starts below it and the walk has passed it.
///
/// Debug builds assert points 2 to 4 where the two sides read and write.
class ReadyPosition {
 public:
  /// The position published last, with acquire order: every change of the optimizer for the
  /// groups that end at or before it is visible.
  uint32_t load() const { return published_.load(std::memory_order_acquire); }

  /// Blocks while the published position is `seen`.
  void wait_beyond(uint32_t seen) const { published_.wait(seen, std::memory_order_acquire); }

  /// The optimizer takes up the leaf that starts at `start`; it publishes that start (release
  /// order) when it lies `step` positions or more past the one published last.
  void take_up_leaf(uint32_t start, uint32_t step) {
    assert(start >= working_start_.load(std::memory_order_relaxed));
#ifndef NDEBUG
    working_start_.store(start, std::memory_order_release);
#endif
    const uint32_t published = published_.load(std::memory_order_relaxed);
    if (start > published && start - published >= step) {
      published_.store(start, std::memory_order_release);
      published_.notify_all();
    }
  }

  /// Every group is final: the optimizer is done or has failed.
  void publish_all() {
#ifndef NDEBUG
    working_start_.store(UINT32_MAX, std::memory_order_release);
#endif
    published_.store(UINT32_MAX, std::memory_order_release);
    published_.notify_all();
  }

  /// Point 3, before the optimizer changes `group`.
  void check_write(const Group& group) const {
    assert(group.end > published_.load(std::memory_order_relaxed));
    static_cast<void>(group);
  }

  /// Point 4 for a group's run and links.
  void check_links_read(const Group& group) const {
    assert(group.begin < published_.load(std::memory_order_acquire));
    static_cast<void>(group);
  }

  /// Point 4 for a group's box and counts.
  void check_box_read(const Group& group) const {
    assert(group.end <= working_start_.load(std::memory_order_acquire));
    static_cast<void>(group);
  }

 private:
  std::atomic<uint32_t> published_{0};
#ifndef NDEBUG
  /// The start of the leaf that the optimizer works on, exactly; kept for the checks only.
  std::atomic<uint32_t> working_start_{0};
#endif
};
