#include "hierarchy/axis_order_steps.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace axis_order {

/// The literal partition of first..last, walking the keys in batches; returns M, like
/// `partition_by_walk`. The summary is not updated.
///
/// The literal steps keep the pivot at lo or hi and exchange it with the entry a scan stops at,
/// so the pivot's place is a hole that each exchange fills from the scan's stop. The back scans
/// stop, in turn, at the positions with smaller keys taken from the right, the front scans at
/// those with larger keys taken from the left, until the next one would lie beyond the hole. So
/// both kinds are classified ahead in batches without branching on the keys (positions ahead of
/// a scan are untouched until that scan reaches them), and taken one by one.
size_t partition_by_batched_walk(AxisSortState& s, size_t first, size_t last) {
  constexpr size_t kBatch = 64;
  float* key = s.key;
  uint32_t* order = s.order;
  const float pivot = key[first];
  const uint32_t pivot_id = order[first];
  size_t below[kBatch];  // positions with smaller keys, falling
  size_t above[kBatch];  // positions with larger keys, rising
  size_t below_next = 0;
  size_t below_count = 0;
  size_t above_next = 0;
  size_t above_count = 0;
  size_t back = last + 1;    // positions back..last are classified for the back scans
  size_t front = first + 1;  // positions first+1..front-1 are classified for the front scans
  size_t hole = first;
  for (;;) {
    while (below_next == below_count && back > hole + 1) {
      const size_t stop = back - hole - 1 > kBatch ? back - kBatch : hole + 1;
      below_next = 0;
      below_count = 0;
      for (size_t p = back; p > stop;) {
        --p;
        below[below_count] = p;
        below_count += key[p] < pivot;
      }
      back = stop;
    }
    if (below_next == below_count || below[below_next] <= hole) break;
    const size_t smaller = below[below_next++];
    key[hole] = key[smaller];
    order[hole] = order[smaller];
    hole = smaller;

    while (above_next == above_count && front < hole) {
      const size_t stop = hole - front > kBatch ? front + kBatch : hole;
      above_next = 0;
      above_count = 0;
      for (size_t p = front; p < stop; ++p) {
        above[above_count] = p;
        above_count += key[p] > pivot;
      }
      front = stop;
    }
    if (above_next == above_count || above[above_next] >= hole) break;
    const size_t larger = above[above_next++];
    key[hole] = key[larger];
    order[hole] = order[larger];
    hole = larger;
  }
  key[hole] = pivot;
  order[hole] = pivot_id;
  return hole;
}

/// The literal partition of first..last, walking the keys; returns M. The summary is not updated.
size_t partition_by_walk(AxisSortState& s, size_t first, size_t last) {
  float* key = s.key;
  uint32_t* order = s.order;
  const float pivot = key[first];
  size_t lo = first;
  size_t hi = last;
  for (;;) {
    while (!(key[hi] < pivot) && hi != lo) --hi;
    if (hi == lo) return lo;
    std::swap(key[lo], key[hi]);
    std::swap(order[lo], order[hi]);
    while (!(key[lo] > pivot) && lo != hi) ++lo;
    if (lo == hi) return lo;
    std::swap(key[lo], key[hi]);
    std::swap(order[lo], order[hi]);
  }
}

/// Whether the keys at first..last never fall.
bool is_non_decreasing(const float* key, size_t first, size_t last) {
  for (size_t p = first; p < last; ++p) {
    if (key[p + 1] < key[p]) return false;
  }
  return true;
}

}  // namespace axis_order
