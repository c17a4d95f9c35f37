#pragma once

#include <atomic>
#include <cassert>
#include <cstdint>
#include <mutex>
#include <set>
#include <vector>

#include "hierarchy/group.h"

/// The contract between the optimizer, which grows the hierarchy, and a writer that reads it at
/// the same time, on another thread:
///
///  1. Groups never move: the group store's chunks keep their place while groups are added.
///  2. The optimizer takes leaves in list order and publishes a list position that never
///     decreases and never lies beyond the start of the leaf it works on (it publishes in steps,
///     so it may lag behind). On several threads, each working subtree (a lane) takes its leaves
///     in list order, and the position published is the least of the lanes' positions.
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

  /// One working subtree of an optimizer on several threads, kept by the thread that works on
  /// it: its number and the position it published last.
  struct Lane {
    uint32_t number = 0;
    uint32_t stepped = 0;
  };

  /// A working subtree that starts at `start` (not below any open lane's position): opens a
  /// lane at that position. Throws std::bad_alloc.
  Lane open_lane(uint32_t start) {
    std::lock_guard<std::mutex> lock(lanes_lock_);
#ifndef NDEBUG
    exact_of_lane_.reserve(exact_of_lane_.size() + 1);
    auto exact = exact_.insert(start);
    try {
      stepped_.insert(start);
    } catch (...) {
      exact_.erase(exact);
      throw;
    }
    exact_of_lane_.push_back(start);
#else
    stepped_.insert(start);
#endif
    return Lane{lanes_++, start};
  }

  /// `lane` takes up the leaf that starts at `start`: as `take_up_leaf`, with the least position
  /// of the open lanes published. Takes the lock only to publish (and, for the checks, always).
  void take_up_leaf_in(Lane& lane, uint32_t start, uint32_t step) {
    const bool publish = start > lane.stepped && start - lane.stepped >= step;
#ifdef NDEBUG
    if (!publish) return;
#endif
    std::lock_guard<std::mutex> lock(lanes_lock_);
#ifndef NDEBUG
    uint32_t& exact = exact_of_lane_[lane.number];
    assert(start >= exact);
    move_value(exact_, exact, start);
    exact = start;
#endif
    if (publish) {
      move_value(stepped_, lane.stepped, start);
      lane.stepped = start;
    }
    publish_least();
  }

  /// `lane` is done: every group of its subtree is final.
  void close_lane(const Lane& lane) {
    std::lock_guard<std::mutex> lock(lanes_lock_);
    stepped_.erase(stepped_.find(lane.stepped));
#ifndef NDEBUG
    exact_.erase(exact_.find(exact_of_lane_[lane.number]));
#endif
    publish_least();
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
  /// Replaces one `from` of `values` by `to`: a node is reused, so nothing is allocated.
  static void move_value(std::multiset<uint32_t>& values, uint32_t from, uint32_t to) {
    auto node = values.extract(values.find(from));
    node.value() = to;
    values.insert(std::move(node));
  }

  /// Publishes the least stepped position of the open lanes when it has grown (under the lock).
  /// With none open, the positions stay as they are: the optimizer's caller publishes the rest.
  void publish_least() {
    if (stepped_.empty()) return;
#ifndef NDEBUG
    working_start_.store(*exact_.begin(), std::memory_order_release);
#endif
    const uint32_t least = *stepped_.begin();
    if (least > published_.load(std::memory_order_relaxed)) {
      published_.store(least, std::memory_order_release);
      published_.notify_all();
    }
  }

  std::atomic<uint32_t> published_{0};
  /// The lanes of an optimizer on several threads, under `lanes_lock_`: how many were opened,
  /// and the multisets of the open lanes' stepped (and, for the checks, exact) positions.
  std::mutex lanes_lock_;
  uint32_t lanes_ = 0;
  std::multiset<uint32_t> stepped_;
#ifndef NDEBUG
  std::multiset<uint32_t> exact_;
  std::vector<uint32_t> exact_of_lane_;
#endif
#ifndef NDEBUG
  /// The start of the leaf that the optimizer works on, exactly; kept for the checks only.
  std::atomic<uint32_t> working_start_{0};
#endif
};
