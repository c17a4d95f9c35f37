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
void rebuild_summary(AxisSortState& s, size_t a, size_t b) {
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
void settle_summary(AxisSortState& s, size_t low_first, size_t low_last, size_t high_first,
                    size_t high_last) {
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
size_t partition_by_tree(AxisSortState& s, size_t first, size_t last) {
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

/// Skips the leading entries of first..last whose partition leaves the run unchanged with M = F:
/// those whose key is not above any later key. Such entries form a sorted prefix, so the prefix
/// is found by walking and the rest's minimum comes from the summary. Advances `first`; returns
/// true when nothing of the run is left to partition.
bool skip_leading_minimums(const AxisSortState& s, size_t& first, size_t last) {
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

}  // namespace axis_order
