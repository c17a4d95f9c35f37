#include "hierarchy/axis_order.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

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

void sort_axis_range_literal(std::span<uint32_t> order, const float* keys) {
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

// Runs up to this many entries are always partitioned by walking the keys.
static constexpr size_t kSmallRun = 24;
// A split whose smaller side is below size / kLopsided sends its children to tree mode.
static constexpr size_t kLopsided = 16;
// Positions per block of the summary.
static constexpr size_t kBlock = 32;
// The leading-minimum shortcut looks for a sorted prefix of at most this many entries at first,
// doubling while the whole prefix turns out to stay in place.
static constexpr size_t kFirstPrefixBudget = 32;
// A sorted prefix shorter than this is left to the partition, which handles it as cheaply.
static constexpr size_t kShortPrefix = 8;
static constexpr size_t kNone = static_cast<size_t>(-1);
// Lists from this many entries are ranked (below it the side sort costs about what it saves);
// ranks must be exact as floats.
static constexpr size_t kRankFrom = 2048;
static constexpr size_t kRankBelow = size_t{1} << 24;
// Ranks are left out when more than one sorted position in this many repeats its key: with
// repeats spread all over, nearly every run holds one down to the last few steps, and the side
// sort costs more than the runs it lets go.
static constexpr size_t kRepeatShare = 64;
// The side sort is not even made when more than one key in this many of a sample repeats.
static constexpr size_t kSampleRepeatShare = 8;

/// A pending run of positions first..last (at least two entries), the mode for its partitions,
/// whether the summary already describes every block lying wholly inside it, and whether the
/// entry just before it stayed in place as the pivot of a partition that moved nothing (a hint
/// that more such entries follow).
struct AxisSortRun {
  size_t first;
  size_t last;
  bool by_tree;
  bool tree_ready;
  bool after_still_pivot;
};

/// The smallest and largest key of a block or of a group of blocks.
struct AxisKeySpan {
  float min;
  float max;
};

/// The positions being ordered: triangle ids with a parallel copy of their keys (padded with
/// zeros to whole blocks), and the summary: `node[base + b]` spans block b, internal node v spans
/// nodes 2v and 2v+1 (`base` is a power of two, at least the block count). A tree-mode run needs
/// right only the blocks and nodes lying wholly inside it: sibling runs never reach into each
/// other and a run's descendants lie inside it, so a block or node that straddles a run's border
/// is never read while that run or any run after it is in work. Linear mode ignores the summary.
struct AxisSortState {
  uint32_t* order = nullptr;
  float* key = nullptr;
  size_t base = 0;
  std::unique_ptr<float[]> key_store;
  std::unique_ptr<AxisKeySpan[]> node;  // 2 * base entries, made on first use
  // Blocks touched by the tree-mode partition in work, from its low and its high end.
  std::vector<size_t> dirty_low;
  std::vector<size_t> dirty_high;
  std::vector<size_t> changed;  // room for settle_summary
  // With ranks: repeats[i] counts the sorted positions 1..i that repeat the key before them, and
  // `placed` is room for one run's entries while they are put in place (both in the scratch).
  const uint32_t* repeats = nullptr;
  uint64_t* placed = nullptr;
};

/// The smallest and largest key of `block`.
static AxisKeySpan block_span(const AxisSortState& s, size_t block) {
  // Eight independent lanes written as plain selections, so that the compiler can keep them in
  // vector registers (which of two equal zeros is kept does not matter to any comparison).
  constexpr size_t kLanes = 8;
  static_assert(kBlock % kLanes == 0);
  const float* key = s.key + block * kBlock;
  float lo[kLanes];
  float hi[kLanes];
  for (size_t j = 0; j < kLanes; ++j) lo[j] = hi[j] = key[j];
  for (size_t p = kLanes; p < kBlock; p += kLanes) {
    for (size_t j = 0; j < kLanes; ++j) {
      const float k = key[p + j];
      lo[j] = k < lo[j] ? k : lo[j];
      hi[j] = hi[j] < k ? k : hi[j];
    }
  }
  AxisKeySpan span{lo[0], hi[0]};
  for (size_t j = 1; j < kLanes; ++j) {
    span.min = lo[j] < span.min ? lo[j] : span.min;
    span.max = span.max < hi[j] ? hi[j] : span.max;
  }
  return span;
}

static AxisKeySpan join_spans(const AxisKeySpan& a, const AxisKeySpan& b) {
  return {std::min(a.min, b.min), std::max(a.max, b.max)};
}

/// Recomputes every block and node lying wholly inside positions a..b.
static void rebuild_summary(AxisSortState& s, size_t a, size_t b) {
  if (!s.node) s.node = std::make_unique<AxisKeySpan[]>(2 * s.base);
  const size_t first_block = (a + kBlock - 1) / kBlock;
  const size_t block_end = (b + 1) / kBlock;
  if (first_block >= block_end) return;
  AxisKeySpan* node = s.node.get();
  for (size_t block = first_block; block < block_end; ++block) {
    node[s.base + block] = block_span(s, block);
  }
  size_t l = s.base + first_block;
  size_t r = s.base + block_end - 1;
  for (;;) {
    // A parent lies wholly inside when both of its children do.
    const size_t pl = (l + 1) >> 1;
    const size_t pr = (r - 1) >> 1;
    if (pl > pr) return;
    for (size_t v = pl; v <= pr; ++v) node[v] = join_spans(node[2 * v], node[2 * v + 1]);
    l = pl;
    r = pr;
  }
}

/// Stores `span` at node v; false when it was there already.
static bool store_span(AxisSortState& s, size_t v, AxisKeySpan span) {
  AxisKeySpan& stored = s.node[v];
  if (span.min == stored.min && span.max == stored.max) return false;
  stored = span;
  return true;
}

/// The last block in lb..rb (lb <= rb) whose smallest key is below `pivot`, or kNone.
static size_t last_block_below(const AxisSortState& s, size_t lb, size_t rb, float pivot) {
  const AxisKeySpan* node = s.node.get();
  // The covering nodes from the right end are met right to left, those from the left end left
  // to right (kept for afterwards, in reverse); the first one holding a smaller key leads down.
  size_t left_nodes[64];
  int left_count = 0;
  size_t l = lb + s.base;
  size_t r = rb + s.base + 1;
  size_t v = 0;
  while (l < r) {
    if (l & 1) left_nodes[left_count++] = l++;
    if (r & 1) {
      --r;
      if (node[r].min < pivot) {
        v = r;
        break;
      }
    }
    l >>= 1;
    r >>= 1;
  }
  if (v == 0) {
    while (left_count > 0 && !(node[left_nodes[left_count - 1]].min < pivot)) --left_count;
    if (left_count == 0) return kNone;
    v = left_nodes[left_count - 1];
  }
  while (v < s.base) {
    v = 2 * v + 1;
    if (!(node[v].min < pivot)) --v;
  }
  return v - s.base;
}

/// The first block in lb..rb (lb <= rb) whose largest key is above `pivot`, or kNone.
static size_t first_block_above(const AxisSortState& s, size_t lb, size_t rb, float pivot) {
  const AxisKeySpan* node = s.node.get();
  size_t right_nodes[64];
  int right_count = 0;
  size_t l = lb + s.base;
  size_t r = rb + s.base + 1;
  size_t v = 0;
  while (l < r) {
    if (l & 1) {
      if (node[l].max > pivot) {
        v = l;
        break;
      }
      ++l;
    }
    if (r & 1) right_nodes[right_count++] = --r;
    l >>= 1;
    r >>= 1;
  }
  if (v == 0) {
    while (right_count > 0 && !(node[right_nodes[right_count - 1]].max > pivot)) --right_count;
    if (right_count == 0) return kNone;
    v = right_nodes[right_count - 1];
  }
  while (v < s.base) {
    v = 2 * v;
    if (!(node[v].max > pivot)) ++v;
  }
  return v - s.base;
}

/// The back scan over positions a..b (a <= b + 1): the last one whose key is below `pivot`, or
/// kNone.
static size_t scan_back(const AxisSortState& s, size_t a, size_t b, float pivot) {
  const float* key = s.key;
  // Keys of b's block (down to a at most) one by one.
  size_t p = b + 1;
  const size_t walk_end = std::max(a, b / kBlock * kBlock);
  while (p > walk_end) {
    --p;
    if (key[p] < pivot) return p;
  }
  if (p == a) return kNone;
  // p starts a block; the whole blocks in a..p-1 from the summary, then the part before them.
  const size_t first_block = (a + kBlock - 1) / kBlock;
  const size_t block_end = p / kBlock;
  if (first_block < block_end) {
    const size_t block = last_block_below(s, first_block, block_end - 1, pivot);
    if (block != kNone) {
      p = block * kBlock + kBlock;
      do {
        --p;
      } while (!(key[p] < pivot));
      return p;
    }
    p = first_block * kBlock;
  }
  while (p > a) {
    --p;
    if (key[p] < pivot) return p;
  }
  return kNone;
}

/// The front scan over positions a..b (a <= b + 1): the first one whose key is above `pivot`, or
/// kNone.
static size_t scan_front(const AxisSortState& s, size_t a, size_t b, float pivot) {
  const float* key = s.key;
  // Keys of a's block (up to b at most) one by one.
  size_t p = a;
  const size_t walk_end = std::min(b + 1, (a / kBlock + 1) * kBlock);
  for (; p < walk_end; ++p) {
    if (key[p] > pivot) return p;
  }
  if (p == b + 1) return kNone;
  // p starts a block; the whole blocks in p..b from the summary, then the part after them.
  const size_t first_block = p / kBlock;
  const size_t block_end = (b + 1) / kBlock;
  if (first_block < block_end) {
    const size_t block = first_block_above(s, first_block, block_end - 1, pivot);
    if (block != kNone) {
      p = block * kBlock;
      while (!(key[p] > pivot)) ++p;
      return p;
    }
    p = block_end * kBlock;
  }
  for (; p <= b; ++p) {
    if (key[p] > pivot) return p;
  }
  return kNone;
}

/// The smallest key at positions a..b (a <= b), from the summary.
static float range_min(const AxisSortState& s, size_t a, size_t b) {
  const float* key = s.key;
  float result = key[a];
  const size_t first_block = (a + kBlock - 1) / kBlock;
  const size_t block_end = (b + 1) / kBlock;
  if (first_block >= block_end) {
    for (size_t p = a; p <= b; ++p) result = std::min(result, key[p]);
    return result;
  }
  for (size_t p = a; p < first_block * kBlock; ++p) result = std::min(result, key[p]);
  for (size_t p = block_end * kBlock; p <= b; ++p) result = std::min(result, key[p]);
  const AxisKeySpan* node = s.node.get();
  size_t l = first_block + s.base;
  size_t r = block_end + s.base;
  while (l < r) {
    if (l & 1) result = std::min(result, node[l++].min);
    if (r & 1) result = std::min(result, node[--r].min);
    l >>= 1;
    r >>= 1;
  }
  return result;
}

/// Exchanges the entries at positions i and j (i < j) during a tree-mode partition and notes
/// their blocks for `settle_summary`. While the partition goes on, its scans only ask about whole
/// blocks strictly between lo and hi, and every exchanged position lies at or outside them, so
/// the spans of the touched blocks may stay stale until the partition ends.
static void exchange_in_tree(AxisSortState& s, size_t i, size_t j) {
  std::swap(s.order[i], s.order[j]);
  std::swap(s.key[i], s.key[j]);
  // The low ends of the exchanges only rise and the high ends only fall during a partition.
  const size_t low_block = i / kBlock;
  const size_t high_block = j / kBlock;
  if (s.dirty_low.empty() || s.dirty_low.back() != low_block) s.dirty_low.push_back(low_block);
  if (s.dirty_high.empty() || s.dirty_high.back() != high_block) {
    s.dirty_high.push_back(high_block);
  }
}

/// Whether block `block` lies wholly inside positions first..last.
static bool block_inside(size_t block, size_t first, size_t last) {
  return block * kBlock >= first && block * kBlock + kBlock - 1 <= last;
}

/// After a tree-mode partition whose children go on in tree mode: recomputes the spans of the
/// blocks noted by `exchange_in_tree` that lie wholly inside a child that will read them, then
/// their ancestors level by level, each node once; a node whose children all came out unchanged
/// is left alone. The other noted blocks hold M or straddle a child's border, so no later run
/// reads them whole. The child ranges are first..last pairs; an empty one has first > last.
static void settle_summary(AxisSortState& s, size_t low_first, size_t low_last,
                           size_t high_first, size_t high_last) {
  std::vector<size_t>& level = s.changed;
  level.clear();
  // Both lists in ascending order, merged, each block once.
  size_t low = 0;
  size_t high = s.dirty_high.size();
  size_t previous = kNone;
  while (low < s.dirty_low.size() || high > 0) {
    size_t block;
    if (high == 0 || (low < s.dirty_low.size() && s.dirty_low[low] < s.dirty_high[high - 1])) {
      block = s.dirty_low[low++];
    } else {
      block = s.dirty_high[--high];
    }
    if (block == previous) continue;
    previous = block;
    if (!block_inside(block, low_first, low_last) && !block_inside(block, high_first, high_last)) {
      continue;
    }
    if (store_span(s, s.base + block, block_span(s, block))) level.push_back(s.base + block);
  }
  const AxisKeySpan* node = s.node.get();
  while (!level.empty() && level[0] > 1) {
    size_t out = 0;
    size_t parent_before = 0;
    for (size_t v : level) {
      const size_t parent = v >> 1;
      if (parent == parent_before) continue;
      parent_before = parent;
      if (store_span(s, parent, join_spans(node[2 * parent], node[2 * parent + 1]))) {
        level[out++] = parent;
      }
    }
    level.resize(out);
  }
}

/// The literal partition of first..last with the scans answered by the summary; returns M. The
/// touched blocks are left noted for `settle_summary`.
static size_t partition_by_tree(AxisSortState& s, size_t first, size_t last) {
  const float pivot = s.key[first];
  size_t lo = first;
  size_t hi = last;
  size_t top = last;  // the back scan covers lo+1..top; the key at hi is above the pivot after
                      // a front exchange, so that scan passes it by
  for (;;) {
    const size_t below = scan_back(s, lo + 1, top, pivot);
    if (below == kNone) break;
    hi = below;
    exchange_in_tree(s, lo, hi);  // the pivot now sits at hi, a smaller key at lo
    const size_t above = scan_front(s, lo + 1, hi - 1, pivot);
    if (above == kNone) {
      lo = hi;
      break;
    }
    lo = above;
    exchange_in_tree(s, lo, hi);  // the pivot now sits at lo, a larger key at hi
    top = hi - 1;
  }
  return lo;
}

/// The literal partition of first..last, walking the keys in batches; returns M, like
/// `partition_by_walk`. The summary is not updated.
///
/// The literal steps keep the pivot at lo or hi and exchange it with the entry a scan stops at,
/// so the pivot's place is a hole that each exchange fills from the scan's stop. The back scans
/// stop, in turn, at the positions with smaller keys taken from the right, the front scans at
/// those with larger keys taken from the left, until the next one would lie beyond the hole. So
/// both kinds are classified ahead in batches without branching on the keys (positions ahead of
/// a scan are untouched until that scan reaches them), and taken one by one.
static size_t partition_by_batched_walk(AxisSortState& s, size_t first, size_t last) {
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
static size_t partition_by_walk(AxisSortState& s, size_t first, size_t last) {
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
static bool is_non_decreasing(const float* key, size_t first, size_t last) {
  for (size_t p = first; p < last; ++p) {
    if (key[p + 1] < key[p]) return false;
  }
  return true;
}

/// Skips the leading entries of first..last whose partition leaves the run unchanged with M = F:
/// those whose key is not above any later key. Such entries form a sorted prefix, so the prefix
/// is found by walking and the rest's minimum comes from the summary. Advances `first`; returns
/// true when nothing of the run is left to partition.
static bool skip_leading_minimums(const AxisSortState& s, size_t& first, size_t last) {
  const float* key = s.key;
  size_t budget = kFirstPrefixBudget;
  for (;;) {
    const size_t limit = last - first > budget ? first + budget : last;
    size_t q = first;
    while (q < limit && !(key[q + 1] < key[q])) ++q;
    if (q == last) return true;  // a non-decreasing run stays as it is
    if (q - first < kShortPrefix) return false;
    // Within the sorted prefix first..q, an entry is not above any later key exactly when it is
    // not above the smallest key after q; those entries are a prefix of first..q.
    const float rest = range_min(s, q + 1, last);
    size_t c = first;
    while (c <= q && !(key[c] > rest)) ++c;
    first = c;
    if (c <= q) return false;  // the entry at c is above a later key: a real partition
    if (c == last) return true;
    // The whole prefix stayed: q stopped at the budget, not at a descent, so look further.
    budget *= 2;
  }
}

/// A float's bits as an unsigned number in the order of the values, 0.0 and -0.0 alike.
static uint32_t ordered_bits(float f) {
  f += 0.0f;  // -0.0 becomes 0.0
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  return (bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u;
}

/// Whether a sample of s.key[0, n) repeats keys often enough that the side sort would be thrown
/// away (a grid's rows, a flat mesh); cheaper than finding out by the sort.
static bool sample_repeats_often(const AxisSortState& s, size_t n) {
  // Positions scattered over the list rather than evenly spaced, which could step in time with
  // rows of equal keys and meet each row once.
  constexpr size_t kSample = 512;
  float sample[kSample];
  uint64_t state = 0x9e3779b97f4a7c15ull;
  for (size_t i = 0; i < kSample; ++i) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    sample[i] = s.key[(state >> 33) % n];
  }
  std::sort(sample, sample + kSample);
  size_t repeated = 0;
  for (size_t i = 1; i < kSample; ++i) repeated += sample[i] == sample[i - 1];
  return repeated * kSampleRepeatShare > kSample;
}

/// Sorts the keys of s.key[0, n) on the side and, unless too many of them repeat, replaces each
/// by its rank and sets s.repeats and s.placed into `scratch`; returns whether it did.
static bool rank_keys(AxisSortState& s, size_t n, AxisSortScratch& scratch) {
  if (sample_repeats_often(s, n)) return false;
  if (scratch.size < n) {
    scratch.first.reset();
    scratch.second.reset();
    scratch.size = 0;
    scratch.first = std::make_unique_for_overwrite<uint64_t[]>(n);
    scratch.second = std::make_unique_for_overwrite<uint64_t[]>(n);
    scratch.size = n;
  }
  // Key bits above, position below; three passes of eleven bits over the key bits.
  uint64_t* sorted = scratch.first.get();
  uint64_t* other = scratch.second.get();
  for (size_t p = 0; p < n; ++p) sorted[p] = uint64_t{ordered_bits(s.key[p])} << 32 | p;
  constexpr int kDigitBits = 11;
  constexpr size_t kDigits = size_t{1} << kDigitBits;
  std::vector<uint32_t> count(kDigits);
  for (int shift = 32; shift < 64; shift += kDigitBits) {
    std::fill(count.begin(), count.end(), 0u);
    for (size_t i = 0; i < n; ++i) ++count[(sorted[i] >> shift) & (kDigits - 1)];
    uint32_t total = 0;
    for (uint32_t& c : count) {
      const uint32_t here = c;
      c = total;
      total += here;
    }
    for (size_t i = 0; i < n; ++i) other[count[(sorted[i] >> shift) & (kDigits - 1)]++] = sorted[i];
    std::swap(sorted, other);
  }
  size_t repeated = 0;
  for (size_t i = 1; i < n; ++i) repeated += (sorted[i] >> 32) == (sorted[i - 1] >> 32);
  if (repeated * kRepeatShare > n) return false;
  // `other` becomes the running count, `sorted` the room for placing runs.
  uint32_t* repeats = reinterpret_cast<uint32_t*>(other);
  uint32_t run_start = 0;
  uint32_t seen = 0;
  for (size_t i = 0; i < n; ++i) {
    if (i > 0 && (sorted[i] >> 32) == (sorted[i - 1] >> 32)) {
      ++seen;
    } else {
      run_start = static_cast<uint32_t>(i);
    }
    repeats[i] = seen;
    s.key[sorted[i] & 0xffffffffu] = static_cast<float>(run_start);
  }
  s.repeats = repeats;
  s.placed = sorted;
  return true;
}

/// Puts the entries of run first..last, whose ranked keys are distinct, in their places.
static void place_distinct_run(AxisSortState& s, size_t first, size_t last) {
  uint64_t* placed = s.placed;
  for (size_t p = first; p <= last; ++p) {
    const size_t rank = static_cast<size_t>(s.key[p]);
    placed[std::max(first, rank) - first] =
        uint64_t{s.order[p]} << 32 | std::bit_cast<uint32_t>(s.key[p]);
  }
  for (size_t p = first; p <= last; ++p) {
    const uint64_t entry = placed[p - first];
    s.order[p] = static_cast<uint32_t>(entry >> 32);
    s.key[p] = std::bit_cast<float>(static_cast<uint32_t>(entry));
  }
}

/// Orders `order` as the literal steps would when its keys take exactly two values, and returns
/// true; returns false, changing nothing, when they take more (one value: not called).
static bool order_two_valued(std::span<uint32_t> order, const float* keys) {
  const size_t n = order.size();
  const float first = keys[order[0]];
  size_t p = 1;
  while (p < n && keys[order[p]] == first) ++p;
  if (p == n) return false;
  const float other = keys[order[p]];
  for (; p < n; ++p) {
    const float key = keys[order[p]];
    if (key != first && key != other) return false;
  }
  const float low = std::min(first, other);
  size_t front = 0;
  size_t back = n - 1;
  while (front < back) {
    if (!(keys[order[front]] > low)) {
      ++front;  // a low pivot stays where it is
      continue;
    }
    size_t last_low = back;
    while (last_low > front && keys[order[last_low]] > low) --last_low;
    if (last_low == front) break;  // the rest holds the high key only
    std::swap(order[front], order[last_low]);
    back = last_low - 1;
    ++front;
  }
  return true;
}

void sort_axis_range(std::span<uint32_t> order, const float* keys) {
  AxisSortScratch scratch;
  sort_axis_range(order, keys, scratch);
}

void sort_axis_range(std::span<uint32_t> order, const float* keys, AxisSortScratch& scratch) {
  const size_t n = order.size();
  if (n < 2) return;
  {
    size_t p = 1;
    while (p < n && !(keys[order[p]] < keys[order[p - 1]])) ++p;
    if (p == n) return;  // a non-decreasing list stays as it is
  }
  if (order_two_valued(order, keys)) return;

  AxisSortState s;
  s.order = order.data();
  const size_t blocks = (n + kBlock - 1) / kBlock;
  s.base = std::bit_ceil(blocks);
  s.key_store = std::make_unique_for_overwrite<float[]>(blocks * kBlock);
  s.key = s.key_store.get();
  for (size_t p = 0; p < n; ++p) s.key[p] = keys[order[p]];
  // The padding is never inside a run, but the last block's span is computed over it.
  std::fill(s.key + n, s.key + blocks * kBlock, 0.0f);
  const bool ranked = n >= kRankFrom && n < kRankBelow && rank_keys(s, n, scratch);

  std::vector<AxisSortRun> pending{{0, n - 1, false, false, false}};
  while (!pending.empty()) {
    AxisSortRun run = pending.back();
    pending.pop_back();
    for (;;) {
      size_t first = run.first;
      const size_t last = run.last;
      if (ranked && s.repeats[last] == s.repeats[first]) {
        place_distinct_run(s, first, last);
        break;
      }
      const bool by_tree = run.by_tree && last - first >= kSmallRun;
      size_t mid;
      if (by_tree) {
        if (!run.tree_ready) rebuild_summary(s, first, last);
        if (run.after_still_pivot && skip_leading_minimums(s, first, last)) break;
        mid = partition_by_tree(s, first, last);
      } else {
        if (is_non_decreasing(s.key, first, last)) break;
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
          settle_summary(s, low_reads ? first : 1, low_reads ? mid - 1 : 0,
                         high_reads ? mid + 1 : 1, high_reads ? last : 0);
        }
        s.dirty_low.clear();
        s.dirty_high.clear();
      }
      // Children that go on in tree mode after a tree-mode partition find the summary settled
      // for them; after a walk they must build it.
      const AxisSortRun low{first, mid - 1, lopsided, by_tree, false};
      const AxisSortRun high{mid + 1, last, lopsided, by_tree, low_size == 0};
      const bool has_low = low_size >= 2;
      const bool has_high = high_size >= 2;
      if (has_low && has_high) {
        pending.push_back(low_size < high_size ? high : low);
        run = low_size < high_size ? low : high;
      } else if (has_low) {
        run = low;
      } else if (has_high) {
        run = high;
      } else {
        break;
      }
    }
  }
}
