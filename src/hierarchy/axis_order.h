#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

/// Orders `order` (triangle ids) by ascending keys[id] with exactly the arrangement of ties that
/// the pivot-moving partition sort gives (see `partition_axis_range` for its steps). Keys are
/// compared as floats, so 0.0 and -0.0 are equal; no key may be NaN. `keys` must hold an entry
/// for every id in `order`. O(n log n)-like on sorted, reversed, all-equal, organ-pipe and random
/// inputs alike (O(n log^2 n) at worst); the sub-runs wait on an explicit stack, so deep nesting
/// cannot overflow the call stack. A non-decreasing list is checked in linear time and left as it
/// is; otherwise a copy of the keys and a summary of about one byte per entry are allocated for
/// the call, and for a list of thousands whose keys rarely repeat, 16 bytes per entry more for the
/// ranks that let runs of distinct keys be put in place at once. Keeps no state between calls, so
/// different lists may be ordered at the same time.
void sort_axis_range(std::span<uint32_t> order, const float* keys);

/// Room for the ranks that calls of `sort_axis_range` on one thread may pass on to each other,
/// so that only the first touches new memory. Released with the object.
struct AxisSortScratch {
  std::unique_ptr<uint64_t[]> first;
  std::unique_ptr<uint64_t[]> second;
  size_t size = 0;  // entries of each
};

/// Gives the room of `scratch` back.
void release_sort_scratch(AxisSortScratch& scratch);

/// `sort_axis_range` taking the room for its ranks from `scratch`, which it enlarges if need be.
void sort_axis_range(std::span<uint32_t> order, const float* keys, AxisSortScratch& scratch);

/// One partition step of the sort that defines the arrangement, on the whole of `order` (at
/// least one entry): P is the key of the triangle at F = 0, lo = F and hi = L = size - 1; the back
/// scan lowers hi while key(hi) >= P and hi != lo, then (if hi != lo) the triangles at lo and hi
/// are exchanged; the front scan raises lo while key(lo) <= P and lo != hi, then (if lo != hi) the
/// triangles at lo and hi are exchanged and the back scan resumes. Returns M = lo = hi, the
/// pivot's resting place. The runs F..M-1 and M+1..L are then sorted the same way, each on its
/// own, so the two can be sorted at the same time.
size_t partition_axis_range(std::span<uint32_t> order, const float* keys);
