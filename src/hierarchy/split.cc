#include "hierarchy/split.h"

#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "base/failure.h"
#include "hierarchy/group.h"
#include "hierarchy/hierarchy.h"
#include "hierarchy/ready_position.h"
#include "hierarchy/split_partition.h"
#include "hierarchy/split_sweep.h"
#include "mesh/mesh.h"
#include "mesh/settings.h"

namespace {

/// A split of the root, or of a leaf widened twice, deepens it; any other split widens it.
bool deepens(const Group& g) { return g.parent == kNoGroup || g.widen_count >= 2; }

/// True when every one of the n entries has the first one's extents, bit for bit: four entries
/// compared at a time, stopping at the first four that differ.
bool same_extents(const float* los, const float* his, uint32_t n) {
  const __m128i first_lo = _mm_set1_epi32(static_cast<int>(std::bit_cast<uint32_t>(los[0])));
  const __m128i first_hi = _mm_set1_epi32(static_cast<int>(std::bit_cast<uint32_t>(his[0])));
  uint32_t k = 0;
  for (; k + 3 < n; k += 4) {
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(los + k));
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(his + k));
    const __m128i same =
        _mm_and_si128(_mm_cmpeq_epi32(lo, first_lo), _mm_cmpeq_epi32(hi, first_hi));
    if (_mm_movemask_epi8(same) != 0xFFFF) return false;
  }
  for (; k < n; ++k) {
    if (std::bit_cast<uint32_t>(los[k]) != std::bit_cast<uint32_t>(los[0]) ||
        std::bit_cast<uint32_t>(his[k]) != std::bit_cast<uint32_t>(his[0])) {
      return false;
    }
  }
  return true;
}

/// A leaf's run along one axis, as the split search reads it: its `n` entries' extents along the
/// axis (`los`, `his`), the leaf's box along the axis (`low`, `high`) and its extents along the
/// two other axes.
struct AxisRun {
  uint32_t n;
  float extent_b;
  float extent_c;
  float low;
  float high;
  const float* los;
  const float* his;
};

AxisRun axis_run(const Hierarchy& hierarchy, uint32_t g, int axis) {
  const Group& group = hierarchy.groups[g];
  const int b = (axis + 1) % 3;
  const int c = (axis + 2) % 3;
  return AxisRun{
      group.triangle_count,
      static_cast<float>(static_cast<long double>(group.max_corner[b]) - group.min_corner[b]),
      static_cast<float>(static_cast<long double>(group.max_corner[c]) - group.min_corner[c]),
      group.min_corner[axis],
      group.max_corner[axis],
      hierarchy.extents.lo[axis].data() + group.begin,
      hierarchy.extents.hi[axis].data() + group.begin};
}

/// The cost of cut k (1 .. n-1) of a run as the sweep judges it, by the one triangle on either
/// side of the cut: (n - k) B + k F for the areas B and F of the boxes up to those triangles, in
/// extended precision, rounded once. Neighbouring cuts often share an extent (on a flat axis
/// every cut does), so the last area of each side is kept for the same extent, bit for bit.
class NeighbourCost {
 public:
  explicit NeighbourCost(const AxisRun& run) : run_(run) {}

  float operator()(uint32_t k) {
    const float front_extent =
        static_cast<float>(static_cast<long double>(run_.his[k - 1]) - run_.low);
    const float back_extent = static_cast<float>(static_cast<long double>(run_.high) - run_.los[k]);
    const uint32_t front_bits = std::bit_cast<uint32_t>(front_extent);
    const uint32_t back_bits = std::bit_cast<uint32_t>(back_extent);
    if (!areas_known_ || front_bits != last_front_bits_) {
      front_area_ = static_cast<float>(box_area(run_.extent_b, run_.extent_c, front_extent));
      last_front_bits_ = front_bits;
    }
    if (!areas_known_ || back_bits != last_back_bits_) {
      back_area_ = static_cast<float>(box_area(run_.extent_b, run_.extent_c, back_extent));
      last_back_bits_ = back_bits;
    }
    areas_known_ = true;
    return static_cast<float>(static_cast<long double>(run_.n - k) * back_area_ +
                              static_cast<long double>(k) * front_area_);
  }

 private:
  const AxisRun& run_;
  uint32_t last_front_bits_ = 0;
  uint32_t last_back_bits_ = 0;
  float front_area_ = 0.0f;
  float back_area_ = 0.0f;
  bool areas_known_ = false;
};

/// The first least-cost cut of a flat axis (every entry with the same extents, bit for bit) in
/// `position` (0: none below 1e37), or false when the costs are not finite and the general search
/// must decide. Every cut has the same two extents, so the cost is float(round((n - k) B + k F))
/// for fixed areas B and F: both products are exact in extended precision (a 32-bit count times
/// a 24-bit significand), so the cost is a rounding of a linear function of k and never turns
/// back. Its first least position is the first one if that is not dearer than the last, else the
/// first one costing what the last does, found by halving.
bool least_flat_cut(const AxisRun& run, NeighbourCost& cost, uint32_t& position) {
  const uint32_t n = run.n;
  const float first_cost = cost(1);
  const float last_cost = cost(n - 1);
  if (!std::isfinite(first_cost) || !std::isfinite(last_cost)) return false;
  uint32_t first_least = 1;
  if (first_cost > last_cost) {
    uint32_t above = 1;   // dearer than the last
    uint32_t at = n - 1;  // as dear as the last
    while (at - above > 1) {
      const uint32_t middle = above + (at - above) / 2;
      if (cost(middle) == last_cost) {
        at = middle;
      } else {
        above = middle;
      }
    }
    first_least = at;
  }
  position = cost(first_least) < 1e37f ? first_least : 0;
  return true;
}

/// The first least-cost cut of a run (0: none below 1e37). The cost of a position is first
/// estimated in double arithmetic: every term of it is non-negative, so the estimate lies within
/// a relative 1e-6 of the cost with its float roundings. Only positions whose estimate is within
/// a margin of the least estimate can hold the least cost; they alone are costed exactly, in
/// order, which finds the same (first) least position as costing every one.
uint32_t least_swept_cut(const AxisRun& run, NeighbourCost& cost, std::vector<float>& estimates) {
  const uint32_t n = run.n;
  // Estimates of the cost without its factor 2, kept per position.
  if (estimates.size() > 8 * static_cast<size_t>(n) && estimates.size() > (64u << 10)) {
    std::vector<float>().swap(estimates);
  }
  if (estimates.size() < n) estimates.resize(n);
  const double ab = static_cast<double>(run.extent_b);
  const double ac = static_cast<double>(run.extent_c);
  const double base = static_cast<double>(n) * (ab * ac);
  const double least_estimate =
      sweep_estimates(n, base, ab + ac, run.low, run.high, run.los, run.his, estimates.data());
  float best_cost = 1e37f;
  uint32_t best_position = 0;
  auto consider = [&](uint32_t k) {
    const float c = cost(k);
    if (c < best_cost) {
      best_cost = c;
      best_position = k;
    }
  };
  if (!(least_estimate > 1e-20 && least_estimate < 1e30)) {
    for (uint32_t k = 1; k < n; ++k) consider(k);
    return best_position;
  }
  // Four estimates compared at a time; the few at or below the limit are costed in order.
  const float limit = static_cast<float>(least_estimate * (1.0 + 1e-5));
  const __m128 vlimit = _mm_set1_ps(limit);
  uint32_t k = 1;
  for (; k + 3 < n; k += 4) {
    int below = _mm_movemask_ps(_mm_cmple_ps(_mm_loadu_ps(estimates.data() + k), vlimit));
    for (; below != 0; below &= below - 1)
      consider(k + static_cast<uint32_t>(std::countr_zero(static_cast<unsigned>(below))));
  }
  for (; k < n; ++k) {
    if (estimates[k] <= limit) consider(k);
  }
  return best_position;
}

/// The cost of cut k costed with the whole front and back runs (on a flat axis, every entry has
/// the first one's extents).
float whole_runs_cost(const AxisRun& run, uint32_t k, bool flat) {
  float front_max = run.his[0];
  float back_min = run.los[0];
  if (!flat) {
    // Only the values count here, not the sign of a zero: the area of a side, holding triangles
    // that are not degenerate, is never zero, so the sign of a zero extent cannot reach it.
    front_max = greatest_value(run.his, k);
    back_min = least_value(run.los + k, run.n - k);
  }
  const float back_area = static_cast<float>(
      box_area(run.extent_b, run.extent_c,
               static_cast<float>(static_cast<long double>(run.high) - back_min)));
  const float front_area = static_cast<float>(
      box_area(run.extent_b, run.extent_c,
               static_cast<float>(static_cast<long double>(front_max) - run.low)));
  return static_cast<float>(static_cast<long double>(run.n - k) * back_area +
                            static_cast<long double>(k) * front_area);
}

/// The change of the hierarchy's cost when leaf `g` is cut into halves of cost `cut_cost`. Each
/// change is one extended-precision expression, rounded once: its quotients are not stored.
float cost_change(const Settings& settings, const Hierarchy& hierarchy, uint32_t g,
                  float cut_cost) {
  const Group& group = hierarchy.groups[g];
  const long double n = static_cast<long double>(group.triangle_count);
  if (deepens(group)) {
    return static_cast<float>(
        (cut_cost / static_cast<long double>(group.area) + 2.0L * settings.shape_cost) - n);
  }
  const long double parent_area = hierarchy.groups[group.parent].area;
  return static_cast<float>((cut_cost / parent_area - n * (group.area / parent_area)) +
                            settings.shape_cost);
}

/// Moves the `back_count` back-side entries of run [begin, end) of the list along `axis`, with
/// their extents, behind the front-side ones, keeping the order within each side. `scratch` is
/// reused between splits to avoid an allocation each.
void partition_by_side(Hierarchy& hierarchy, int axis, uint32_t begin, uint32_t end,
                       uint32_t back_count, std::vector<uint32_t>& scratch) {
  scratch.resize(partition_scratch_size(back_count));
  partition_run(hierarchy.axis_lists[axis].data() + begin,
                hierarchy.extents.lo[axis].data() + begin,
                hierarchy.extents.hi[axis].data() + begin, end - begin, hierarchy.split_side.data(),
                back_count, scratch.data());
}

}  // namespace

AxisSplit find_axis_split(const Settings& settings, const Hierarchy& hierarchy, uint32_t g,
                          int axis, SplitScratch& scratch) {
  const AxisRun run = axis_run(hierarchy, g, axis);
  NeighbourCost cost(run);
  bool flat = run.n >= 2 && same_extents(run.los, run.his, run.n);
  uint32_t position = 0;
  if (flat) flat = least_flat_cut(run, cost, position);
  if (!flat) position = least_swept_cut(run, cost, scratch.estimates);
  if (position == 0) return AxisSplit{};
  const float change = cost_change(settings, hierarchy, g, whole_runs_cost(run, position, flat));
  return AxisSplit{true, change, position};
}

bool choose_cut(const Settings& settings, const Hierarchy& hierarchy, uint32_t g,
                SplitScratch& scratch, LeafCut& cut) {
  float best_change = 0.0f;
  int best_axis = -1;
  uint32_t best_position = 0;
  for (int a = 0; a < 3; ++a) {
    const AxisSplit s = find_axis_split(settings, hierarchy, g, a, scratch);
    if (s.found && s.cost_change < best_change) {
      best_change = s.cost_change;
      best_axis = a;
      best_position = s.position;
    }
  }
  if (best_axis < 0) return false;
  cut = LeafCut{g, best_axis, best_position};
  return true;
}

bool is_deepening(const Hierarchy& hierarchy, uint32_t g) { return deepens(hierarchy.groups[g]); }

void partition_leaf(Hierarchy& hierarchy, const LeafCut& cut, SplitScratch& scratch) {
  const uint32_t begin = hierarchy.groups[cut.leaf].begin;
  const uint32_t end = hierarchy.groups[cut.leaf].end;
  const uint32_t middle = begin + cut.position;
  // Through plain pointers: a byte store may alias anything, so the vectors' data would be
  // loaded again for every entry.
  const uint32_t* along = hierarchy.axis_lists[cut.axis].data();
  uint8_t* sides = hierarchy.split_side.data();
  for (uint32_t p = begin; p < middle; ++p) sides[along[p]] = 0;
  for (uint32_t p = middle; p < end; ++p) sides[along[p]] = 1;
  std::vector<uint32_t>& room = scratch.partition;
  const size_t needed = partition_scratch_size(end - middle);
  try {
    // The first splits need room for most of the list; later ones far less, and what the first
    // ones took is given back rather than held while the scene is written.
    if (room.capacity() > 8 * needed && room.capacity() > (64u << 10)) {
      std::vector<uint32_t>().swap(room);
    }
    if (room.capacity() < needed) room.reserve(needed);
  } catch (const std::bad_alloc&) {
    fail_run(message::kNoMemoryForTree);
  }
  // The list along the cut axis is already in front-then-back order.
  for (int axis : {cut.axis == 0 ? 1 : 0, cut.axis == 2 ? 1 : 2})
    partition_by_side(hierarchy, axis, begin, end, end - middle, room);
}

SplitHalves deepen_leaf(const Mesh& mesh, Hierarchy& hierarchy, const LeafCut& cut, uint32_t front,
                        uint32_t back) {
  Group& parent = hierarchy.groups[cut.leaf];
  const uint32_t middle = parent.begin + cut.position;
  Group& f = hierarchy.groups[front];
  Group& b = hierarchy.groups[back];
  f.begin = parent.begin;
  f.end = middle;
  b.begin = middle;
  b.end = parent.end;
  parent.is_leaf = false;
  parent.first_child = front;
  f.next_sibling = back;
  f.parent = cut.leaf;
  b.parent = cut.leaf;
  update_group(mesh, hierarchy, front);
  update_group(mesh, hierarchy, back);
  return SplitHalves{front, back};
}

SplitHalves widen_leaf(const Mesh& mesh, Hierarchy& hierarchy, const LeafCut& cut, uint32_t back) {
  Group& self = hierarchy.groups[cut.leaf];
  Group& b = hierarchy.groups[back];
  const uint32_t middle = self.begin + cut.position;
  b.begin = middle;
  b.end = self.end;
  self.end = middle;
  b.next_sibling = self.next_sibling;
  self.next_sibling = back;
  b.parent = self.parent;
  const int16_t widened = static_cast<int16_t>(self.widen_count + 1);
  self.widen_count = widened;
  b.widen_count = widened;
  update_group(mesh, hierarchy, cut.leaf);
  update_group(mesh, hierarchy, back);
  return SplitHalves{cut.leaf, back};
}

SplitHalves split_group(const Mesh& mesh, Hierarchy& hierarchy, std::FILE* console,
                        const LeafCut& cut, SplitScratch& scratch) {
  partition_leaf(hierarchy, cut, scratch);
  SplitHalves halves;
  if (is_deepening(hierarchy, cut.leaf)) {
    const uint32_t front = new_group(hierarchy, 0, 0);
    const uint32_t back = new_group(hierarchy, 0, 0);
    halves = deepen_leaf(mesh, hierarchy, cut, front, back);
    hierarchy.bounding_shape_count += 2;
  } else {
    halves = widen_leaf(mesh, hierarchy, cut, new_group(hierarchy, 0, 0));
    hierarchy.bounding_shape_count += 1;
  }
  // A deepened leaf is the halves' parent; a widened one's parent holds one more child.
  const uint32_t parent = hierarchy.groups[halves.front].parent;
  if (parent != kNoGroup) update_group(mesh, hierarchy, parent);
  print_progress(console, hierarchy.bounding_shape_count);
  return halves;
}

void check_split_writes(const Hierarchy& hierarchy, const ReadyPosition* ready, uint32_t leaf) {
  if (ready == nullptr) return;
  ready->check_write(hierarchy.groups[leaf]);
  const uint32_t parent = hierarchy.groups[leaf].parent;
  if (parent != kNoGroup) ready->check_write(hierarchy.groups[parent]);
}

void print_progress(std::FILE* console, uint32_t count) {
  // Composed here and handed over in one piece, as printf's formatting would cost more than the
  // split on small groups.
  static constexpr char kHead[] = "Optimizing (Bounds = ";
  static constexpr char kTail[] = ")  \r";
  char line[sizeof kHead + 10 + sizeof kTail];
  char* p = line;
  std::memcpy(p, kHead, sizeof kHead - 1);
  p += sizeof kHead - 1;
  p = std::to_chars(p, line + sizeof line, count).ptr;
  std::memcpy(p, kTail, sizeof kTail - 1);
  p += sizeof kTail - 1;
  std::fwrite(line, 1, static_cast<size_t>(p - line), console);
}

void split_greedily(const OptimizerContext& context, Hierarchy& hierarchy, uint32_t g) {
  ReadyPosition* const ready = context.ready;
  SplitScratch scratch;
  std::vector<uint32_t> pending;
  try {
    pending.push_back(g);
  } catch (const std::bad_alloc&) {
    fail_run(message::kNoMemoryForTree);
  }
  // Positions before the leaf in work are never read again here, nor, with a writer, before the
  // published position, and the writer reads only the x list: the rest of what they hold goes
  // back in steps, so that the writer's tables and the optimizer's lists need not be held whole
  // at once.
  uint32_t released = hierarchy.groups[g].begin;
  while (!pending.empty()) {
    const uint32_t leaf = pending.back();
    pending.pop_back();
    const uint32_t start = hierarchy.groups[leaf].begin;
    if (ready != nullptr) ready->take_up_leaf(start, kReadyStep);
    const uint32_t settled = ready != nullptr ? std::min(ready->load(), start) : start;
    if (settled > released && settled - released >= kReleaseStep) {
      release_positions(hierarchy, released, settled);
      released = settled;
    }
    LeafCut cut;
    if (!choose_cut(context.settings, hierarchy, leaf, scratch, cut)) continue;
    check_split_writes(hierarchy, ready, leaf);
    const SplitHalves halves = split_group(context.mesh, hierarchy, context.console, cut, scratch);
    // The front half is searched first, then the back half: push the back half below it.
    try {
      pending.push_back(halves.back);
      pending.push_back(halves.front);
    } catch (const std::bad_alloc&) {
      fail_run(message::kNoMemoryForTree);
    }
  }
}
