#pragma once

// The quadratic sort that defines the axis lists' arrangement, for the tests and the benchmark to
// compare the fast one with.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "hierarchy/axis_order.h"

/// Sorts `order` by ascending keys[id] with the partition steps of `partition_axis_range`, the low
/// run before the high one, the pending runs on an explicit stack. Quadratic time on sorted or
/// all-equal input.
inline void sort_axis_range_literal(std::span<uint32_t> order, const float* keys) {
  if (order.empty()) return;
  struct Run {
    size_t first;
    size_t last;
  };
  std::vector<Run> runs{{0, order.size() - 1}};
  while (!runs.empty()) {
    const Run run = runs.back();
    runs.pop_back();
    if (run.first == run.last) continue;
    const size_t lo =
        run.first + partition_axis_range(order.subspan(run.first, run.last - run.first + 1), keys);
    // The high run goes on the stack first, so the low run is sorted first, as in the nested
    // steps (the two are disjoint, so the result would be the same either way).
    if (lo != run.last) runs.push_back({lo + 1, run.last});
    if (lo != run.first) runs.push_back({run.first, lo - 1});
  }
}
