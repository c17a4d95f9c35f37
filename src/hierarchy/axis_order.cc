#include "hierarchy/axis_order.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "hierarchy/axis_order_steps.h"

size_t partition_axis_range(std::span<uint32_t> order, const float* keys) {
  size_t lo = 0;
  size_t hi = order.size() - 1;
  const float pivot = keys[order[0]];
  for (;;) {
    while (!(keys[order[hi]] < pivot) && hi != lo) --hi;
    if (hi == lo) break;
    std::swap(order[lo], order[hi]);
    while (!(keys[order[lo]] > pivot) && lo != hi) ++lo;
    if (lo == hi) break;
    std::swap(order[lo], order[hi]);
  }
  return lo;
}

// How sort_axis_range reproduces the literal arrangement quickly.
//
// Every run is partitioned with exactly the literal steps: the same pivot, the same exchanges in
// the same sequence, the same resting place M. Only the way a scan finds where it stops differs:
//  - linear mode walks the keys, as the literal steps do (cheap when the split is even); runs of
//    more than a few entries are walked in batches classified without branching on the keys;
//  - tree mode asks a min/max summary of the positions: the back scan stops at the last position
//    in (lo, hi] whose key is below the pivot, the front scan at the first position in [lo, hi)
//    whose key is above it. Equal keys are never exchanged by the scans, so a partition makes at
//    most about 2 * (smaller side) + 1 exchanges and the total stays O(n log^2 n) however
//    lopsided the splits are.
// A run is partitioned in tree mode when its parent's split was lopsided (the literal cost would
// be the whole run for a small gain); an even split sends its children back to linear mode. Runs
// of a few entries always go linear. Which mode runs never changes the result, only the time.
//
// The summary holds the smallest and largest key of each block of kBlock positions, and a binary
// tree of min/max over the blocks. A scan walks the keys of the partly covered blocks at its ends
// and asks the tree about the whole blocks between; it is small enough to stay in cache. It is
// built for a run when the run enters tree mode; after a tree-mode partition, only the blocks its
// exchanges touched are brought up to date, and only where a child in tree mode will read them.
//
// Two shortcuts skip partitions whose outcome is known without exchanging anything:
//  - a non-decreasing run stays as it is: its first key is its smallest, so the back scan comes
//    down to F, M = F and the same holds for F+1..L, and so on;
//  - more generally, while the key at F is not above any later key of the run, the partition
//    leaves everything in place with M = F, and the run continues as F+1..L. Such entries come
//    in stretches, so in tree mode this is looked for once a partition has moved nothing.
// Sub-runs are disjoint, so the order in which they are taken does not matter; the larger one is
// parked on the stack and the smaller one taken at once, which keeps the stack O(log n).

// Runs whose keys are all distinct need no partitioning at all. The partitions keep every run to
// the positions its entries end at, and the result is in key order, so a run F..L holds the keys
// of sorted positions F..L; when no two of those are equal, the run's only arrangement is key
// order, and each entry goes straight to its place. To find such runs and places, the keys are
// first sorted on the side (by radix, ties in any order) and replaced by ranks: an entry's rank
// is the first sorted position of its key. Ranks compare as the keys do (equal keys, equal
// ranks), so the partitions of the runs that are still taken in steps come out the same. A run
// F..L is free of ties when no sorted position in F+1..L repeats the key before it (a running
// count of such repeats tells at once), and its entry of rank r then goes to max(F, r): a key
// whose repeats begin before F has its one entry in the run at F. Where keys repeat more than
// rarely (a grid, a flat mesh), few runs would be let go, and the side sort is left out.

// Lists whose keys take two values only (a strip's lower and upper triangles along the strip's
// width) are a case of their own: every partition there is lopsided and moves one entry or none,
// so the steps above would take one partition per entry. Their outcome is simple. With a < b the
// two values, a run starting with a leaves it in place (M = F) and goes on as F+1..L; a run
// starting with b exchanges it with the run's last a, which then rests at F while the b rests at
// M, the last a's old place, and everything after M holds b. So one walk from the front, taking
// the last a from the back each time the front holds a b, gives the literal arrangement.

using namespace axis_order;

void sort_axis_range(std::span<uint32_t> order, const float* keys) {
  AxisSortScratch scratch;
  sort_axis_range(order, keys, scratch);
}

namespace {

/// Whether the keys of `order` never fall along it.
bool in_key_order(std::span<const uint32_t> order, const float* keys) {
  size_t p = 1;
  while (p < order.size() && !(keys[order[p]] < keys[order[p - 1]])) ++p;
  return p >= order.size();
}

/// Sets `s` up to order `order` (at least two entries): the keys copied in position order and
/// padded to whole blocks, and their ranks when they pay. Returns whether the keys are ranked.
bool start_sort_state(AxisSortState& s, std::span<uint32_t> order, const float* keys,
                      AxisSortScratch& scratch) {
  const size_t n = order.size();
  s.order = order.data();
  const size_t blocks = (n + kBlock - 1) / kBlock;
  s.base = std::bit_ceil(blocks);
  s.key_store = std::make_unique_for_overwrite<float[]>(blocks * kBlock);
  s.key = s.key_store.get();
  for (size_t p = 0; p < n; ++p) s.key[p] = keys[order[p]];
  // The padding is never inside a run, but the last block's span is computed over it.
  std::fill(s.key + n, s.key + blocks * kBlock, 0.0f);
  return n >= kRankFrom && n < kRankBelow && rank_keys(s, n, scratch);
}

/// The runs either side of a partition's resting place, with their sizes (a run of size 0 or 1
/// is in place; its bounds then mean nothing).
struct RunChildren {
  AxisSortRun low;
  AxisSortRun high;
  size_t low_size;
  size_t high_size;
};

/// Partitions `run` by tree or by walk, as its mode and size say, and sets `children`. Returns
/// false, setting nothing, when a shortcut put the whole run in place instead.
bool partition_run(AxisSortState& s, bool ranked, const AxisSortRun& run, RunChildren& children) {
  size_t first = run.first;
  const size_t last = run.last;
  if (ranked && s.repeats[last] == s.repeats[first]) {
    place_distinct_run(s, first, last);
    return false;
  }
  const bool by_tree = run.by_tree && last - first >= kSmallRun;
  size_t mid;
  if (by_tree) {
    if (!run.tree_ready) rebuild_summary(s, first, last);
    if (run.after_still_pivot && skip_leading_minimums(s, first, last)) return false;
    mid = partition_by_tree(s, first, last);
  } else {
    if (is_non_decreasing(s.key, first, last)) return false;
    // A batch costs more than it saves on a few entries.
    mid = last - first < kSmallRun ? partition_by_walk(s, first, last)
                                   : partition_by_batched_walk(s, first, last);
  }
  const size_t size = last - first + 1;
  const size_t low_size = mid - first;
  const size_t high_size = last - mid;
  const bool lopsided = std::min(low_size, high_size) * kLopsided < size;
  if (by_tree) {
    // Only children that go on in tree mode read the summary.
    const bool low_reads = lopsided && low_size > kSmallRun;
    const bool high_reads = lopsided && high_size > kSmallRun;
    if (low_reads || high_reads) {
      settle_summary(s, low_reads ? first : 1, low_reads ? mid - 1 : 0, high_reads ? mid + 1 : 1,
                     high_reads ? last : 0);
    }
    s.dirty_low.clear();
    s.dirty_high.clear();
  }
  // Children that go on in tree mode after a tree-mode partition find the summary settled for
  // them; after a walk they must build it.
  children.low = {first, mid - 1, lopsided, by_tree, false};
  children.high = {mid + 1, last, lopsided, by_tree, low_size == 0};
  children.low_size = low_size;
  children.high_size = high_size;
  return true;
}

/// The child of `children` to go on with at once, in `run`: the smaller when both have two
/// entries or more, the larger then parked on `pending`. Returns false when neither has.
bool next_run(const RunChildren& children, std::vector<AxisSortRun>& pending, AxisSortRun& run) {
  const bool has_low = children.low_size >= 2;
  const bool has_high = children.high_size >= 2;
  if (has_low && has_high) {
    const bool low_smaller = children.low_size < children.high_size;
    pending.push_back(low_smaller ? children.high : children.low);
    run = low_smaller ? children.low : children.high;
    return true;
  }
  if (!has_low && !has_high) return false;
  run = has_low ? children.low : children.high;
  return true;
}

}  // namespace

void sort_axis_range(std::span<uint32_t> order, const float* keys, AxisSortScratch& scratch) {
  if (order.size() < 2 || in_key_order(order, keys)) return;
  if (order_two_valued(order, keys)) return;
  AxisSortState s;
  const bool ranked = start_sort_state(s, order, keys, scratch);
  std::vector<AxisSortRun> pending{{0, order.size() - 1, false, false, false}};
  RunChildren children;
  while (!pending.empty()) {
    AxisSortRun run = pending.back();
    pending.pop_back();
    // Each partition goes on with one of its children at once and parks the other.
    while (partition_run(s, ranked, run, children) && next_run(children, pending, run)) continue;
  }
}
