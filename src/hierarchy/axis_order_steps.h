#pragma once

// The shared state and steps of `sort_axis_range` (axis_order.cc, which holds the design note).
// Each family of steps has its own file: axis_order_tree.cc (the min/max summary and the
// partitions that ask it), axis_order_walk.cc (the partitions that walk the keys),
// axis_order_ranks.cc (ranks, and the runs of distinct keys put in place at once) and
// axis_order_two_values.cc (lists of two keys). For those files only.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "hierarchy/axis_order.h"

namespace axis_order {

// Runs up to this many entries are always partitioned by walking the keys.
inline constexpr size_t kSmallRun = 24;
// A split whose smaller side is below size / kLopsided sends its children to tree mode.
inline constexpr size_t kLopsided = 16;
// Positions per block of the summary.
inline constexpr size_t kBlock = 32;
// The leading-minimum shortcut looks for a sorted prefix of at most this many entries at first,
// doubling while the whole prefix turns out to stay in place.
inline constexpr size_t kFirstPrefixBudget = 32;
// A sorted prefix shorter than this is left to the partition, which handles it as cheaply.
inline constexpr size_t kShortPrefix = 8;
inline constexpr size_t kNone = static_cast<size_t>(-1);
// Lists from this many entries are ranked (below it the side sort costs about what it saves);
// ranks must be exact as floats.
inline constexpr size_t kRankFrom = 2048;
inline constexpr size_t kRankBelow = size_t{1} << 24;
// Ranks are left out when more than one sorted position in this many repeats its key: with
// repeats spread all over, nearly every run holds one down to the last few steps, and the side
// sort costs more than the runs it lets go.
inline constexpr size_t kRepeatShare = 64;
// The side sort is not even made when more than one key in this many of a sample repeats.
inline constexpr size_t kSampleRepeatShare = 8;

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

// axis_order_tree.cc

/// Recomputes every block and node lying wholly inside positions a..b.
void rebuild_summary(AxisSortState& s, size_t a, size_t b);

/// After a tree-mode partition whose children go on in tree mode: recomputes the spans of the
/// blocks noted by `exchange_in_tree` that lie wholly inside a child that will read them, then
/// their ancestors level by level, each node once; a node whose children all came out unchanged
/// is left alone. The other noted blocks hold M or straddle a child's border, so no later run
/// reads them whole. The child ranges are first..last pairs; an empty one has first > last.
void settle_summary(AxisSortState& s, size_t low_first, size_t low_last, size_t high_first,
                    size_t high_last);

/// The literal partition of first..last with the scans answered by the summary; returns M. The
/// touched blocks are left noted for `settle_summary`.
size_t partition_by_tree(AxisSortState& s, size_t first, size_t last);

/// Skips the leading entries of first..last whose partition leaves the run unchanged with M = F:
/// those whose key is not above any later key. Such entries form a sorted prefix, so the prefix
/// is found by walking and the rest's minimum comes from the summary. Advances `first`; returns
/// true when nothing of the run is left to partition.
bool skip_leading_minimums(const AxisSortState& s, size_t& first, size_t last);

// axis_order_walk.cc

/// The literal partition of first..last, walking the keys in batches; returns M, like
/// `partition_by_walk`. The summary is not updated.
///
/// The literal steps keep the pivot at lo or hi and exchange it with the entry a scan stops at,
/// so the pivot's place is a hole that each exchange fills from the scan's stop. The back scans
/// stop, in turn, at the positions with smaller keys taken from the right, the front scans at
/// those with larger keys taken from the left, until the next one would lie beyond the hole. So
/// both kinds are classified ahead in batches without branching on the keys (positions ahead of
/// a scan are untouched until that scan reaches them), and taken one by one.
size_t partition_by_batched_walk(AxisSortState& s, size_t first, size_t last);

/// The literal partition of first..last, walking the keys; returns M. The summary is not updated.
size_t partition_by_walk(AxisSortState& s, size_t first, size_t last);

/// Whether the keys at first..last never fall.
bool is_non_decreasing(const float* key, size_t first, size_t last);

// axis_order_ranks.cc

/// Sorts the keys of s.key[0, n) on the side and, unless too many of them repeat, replaces each
/// by its rank and sets s.repeats and s.placed into `scratch`; returns whether it did.
bool rank_keys(AxisSortState& s, size_t n, AxisSortScratch& scratch);

/// Puts the entries of run first..last, whose ranked keys are distinct, in their places.
void place_distinct_run(AxisSortState& s, size_t first, size_t last);

// axis_order_two_values.cc

/// Orders `order` as the literal steps would when its keys take exactly two values, and returns
/// true; returns false, changing nothing, when they take more (one value: not called).
bool order_two_valued(std::span<uint32_t> order, const float* keys);

}  // namespace axis_order
