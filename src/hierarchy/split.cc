#include "hierarchy/split.h"

#include <emmintrin.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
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
#include "parallel/executor.h"

namespace {

bool is_deepening(const Group& g) { return g.parent == kNoGroup || g.widen_count >= 2; }

/// "Optimizing (Bounds = N)  \r", printed after every split: composed here and handed over in one
/// piece, as printf's formatting would cost more than the split on small groups.
void print_progress(std::FILE* console, uint32_t count) {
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

/// How a split is carried out beside others on several threads (null: alone). The group store is
/// grown under `store_lock`; the leaf's parent, which other threads' splits may widen too, only
/// has its child count raised (a widening split leaves the parent's box, area and triangle count
/// as they are, except for the sign of a zero corner, which the caller rules out); no progress
/// line is printed and the group count is left to the caller.
struct SplitBeside {
  std::mutex* store_lock;
  /// The numbers that this thread took from the store and has not used yet: [next, end).
  uint32_t next;
  uint32_t end;
};

/// Room for the second and third axes of a leaf searched at once, and for the second list
/// partitioned at once (the first ones use the thread's own scratch), with the executor that
/// also marks the sides in pieces and bounds the two halves at once; null: one after the other.
struct SharedLeaf {
  Executor* executor;
  SplitScratch extra[2];
};

/// Group numbers that a thread takes from the store at a time: fewer turns of its lock. Those
/// left unused stay empty leaves that nothing refers to.
constexpr uint32_t kGroupsTaken = 64;

/// The split, as `split_group` describes it; returns the halves and the number of groups it
/// added (1 for a widening split, 2 for a deepening one).
SplitHalves split_with_scratch(const Mesh& mesh, Hierarchy& hierarchy, std::FILE* console,
                               uint32_t g, int axis, uint32_t position,
                               std::vector<uint32_t>& scratch, SplitBeside* beside, uint32_t* added,
                               SharedLeaf* shared = nullptr) {
  const uint32_t begin = hierarchy.groups[g].begin;
  const uint32_t end = hierarchy.groups[g].end;
  const uint32_t middle = begin + position;
  // Through plain pointers: a byte store may alias anything, so the vectors' data would be
  // loaded again for every entry.
  const uint32_t* along = hierarchy.axis_lists[axis].data();
  uint8_t* sides = hierarchy.split_side.data();
  auto mark_sides = [along, sides, middle](uint32_t from, uint32_t to) {
    const uint32_t cut = std::clamp(middle, from, to);
    for (uint32_t p = from; p < cut; ++p) sides[along[p]] = 0;
    for (uint32_t p = cut; p < to; ++p) sides[along[p]] = 1;
  };
  if (shared != nullptr) {
    // Each triangle is once in the list: the pieces write disjoint entries.
    shared->executor->for_ranges(end - begin, shared->executor->threads(), [&](size_t b, size_t e) {
      mark_sides(begin + static_cast<uint32_t>(b), begin + static_cast<uint32_t>(e));
    });
  } else {
    mark_sides(begin, end);
  }
  const size_t needed = partition_scratch_size(end - middle);
  auto make_room = [needed](std::vector<uint32_t>& room) {
    try {
      // The first splits need room for most of the list; later ones far less, and what the
      // first ones took is given back rather than held while the scene is written.
      if (room.capacity() > 8 * needed && room.capacity() > (64u << 10)) {
        std::vector<uint32_t>().swap(room);
      }
      if (room.capacity() < needed) room.reserve(needed);
    } catch (const std::bad_alloc&) {
      fail_run(message::kNoMemoryForTree);
    }
  };
  make_room(scratch);
  // The list along the cut axis is already in front-then-back order.
  const int first = axis == 0 ? 1 : 0;
  const int second = axis == 2 ? 1 : 2;
  if (shared != nullptr) {
    // Disjoint lists and their extents; the side table, written above, is only read.
    std::vector<uint32_t>& other = shared->extra[0].partition;
    make_room(other);
    shared->executor->run(2, [&](size_t i) {
      partition_by_side(hierarchy, i == 0 ? first : second, begin, end, end - middle,
                        i == 0 ? scratch : other);
    });
  } else {
    partition_by_side(hierarchy, first, begin, end, end - middle, scratch);
    partition_by_side(hierarchy, second, begin, end, end - middle, scratch);
  }

  auto add_group = [&](uint32_t from, uint32_t to) {
    if (beside == nullptr) return new_group(hierarchy, from, to);
    if (beside->next == beside->end) {
      std::lock_guard<std::mutex> lock(*beside->store_lock);
      beside->next = new_group(hierarchy, 0, 0);
      beside->end = beside->next + 1;
      while (beside->end - beside->next < kGroupsTaken)
        beside->end = new_group(hierarchy, 0, 0) + 1;
    }
    Group& group = hierarchy.groups[beside->next];
    group.begin = from;
    group.end = to;
    return beside->next++;
  };
  uint32_t front;
  uint32_t back;
  const bool deepening = is_deepening(hierarchy.groups[g]);
  if (deepening) {
    front = add_group(begin, middle);
    back = add_group(middle, end);
    Group& parent = hierarchy.groups[g];
    parent.is_leaf = false;
    parent.first_child = front;
    hierarchy.groups[front].next_sibling = back;
    hierarchy.groups[front].parent = g;
    hierarchy.groups[back].parent = g;
  } else {
    back = add_group(middle, end);
    Group& self = hierarchy.groups[g];
    Group& b = hierarchy.groups[back];
    self.end = middle;
    b.next_sibling = self.next_sibling;
    self.next_sibling = back;
    b.parent = self.parent;
    int16_t widened = static_cast<int16_t>(self.widen_count + 1);
    self.widen_count = widened;
    b.widen_count = widened;
    front = g;
  }
  if (shared != nullptr) {
    shared->executor->run(2,
                          [&](size_t i) { update_group(mesh, hierarchy, i == 0 ? front : back); });
  } else {
    update_group(mesh, hierarchy, front);
    update_group(mesh, hierarchy, back);
  }
  *added = deepening ? 2 : 1;
  if (beside != nullptr) {
    // The deepened leaf is this thread's own; a widened leaf's parent may be another's too.
    if (deepening) {
      update_group(mesh, hierarchy, g);
    } else {
      std::atomic_ref<uint32_t>(hierarchy.groups[hierarchy.groups[g].parent].child_count)
          .fetch_add(1, std::memory_order_relaxed);
    }
    return SplitHalves{front, back};
  }
  if (hierarchy.groups[front].parent != kNoGroup)
    update_group(mesh, hierarchy, hierarchy.groups[front].parent);
  hierarchy.bounding_shape_count += *added;
  print_progress(console, hierarchy.bounding_shape_count);
  return SplitHalves{front, back};
}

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

}  // namespace

AxisSplit find_axis_split(const Settings& settings, const Hierarchy& hierarchy, uint32_t g,
                          int axis, SplitScratch& scratch) {
  const Group& group = hierarchy.groups[g];
  const uint32_t n = group.triangle_count;
  const int b = (axis + 1) % 3;
  const int c = (axis + 2) % 3;
  const float extent_b =
      static_cast<float>(static_cast<long double>(group.max_corner[b]) - group.min_corner[b]);
  const float extent_c =
      static_cast<float>(static_cast<long double>(group.max_corner[c]) - group.min_corner[c]);
  const float low = group.min_corner[axis];
  const float high = group.max_corner[axis];
  const float* los = hierarchy.extents.lo[axis].data() + group.begin;
  const float* his = hierarchy.extents.hi[axis].data() + group.begin;

  // The sweep judges each cut by the one triangle on either side of it. The cost of a position is
  // first estimated in double arithmetic: every term of it is non-negative, so the estimate lies
  // within a relative 1e-6 of the cost with its float roundings. Only positions whose estimate is
  // within a margin of the least estimate can hold the least cost; they alone are costed exactly,
  // in order, which finds the same (first) least position as costing every one.
  const double ab = static_cast<double>(extent_b);
  const double ac = static_cast<double>(extent_c);
  const double face = ab * ac;
  const double rim = ab + ac;
  // Neighbouring cuts often share an extent (on a flat axis every cut does), so the last area
  // of each side is kept for the same extent, bit for bit.
  uint32_t last_front_bits = 0;
  uint32_t last_back_bits = 0;
  float kept_front_area = 0.0f;
  float kept_back_area = 0.0f;
  bool areas_known = false;
  auto exact_cost = [&](uint32_t k) {
    float front_extent = static_cast<float>(static_cast<long double>(his[k - 1]) - low);
    float back_extent = static_cast<float>(static_cast<long double>(high) - los[k]);
    const uint32_t front_bits = std::bit_cast<uint32_t>(front_extent);
    const uint32_t back_bits = std::bit_cast<uint32_t>(back_extent);
    if (!areas_known || front_bits != last_front_bits) {
      kept_front_area = static_cast<float>(box_area(extent_b, extent_c, front_extent));
      last_front_bits = front_bits;
    }
    if (!areas_known || back_bits != last_back_bits) {
      kept_back_area = static_cast<float>(box_area(extent_b, extent_c, back_extent));
      last_back_bits = back_bits;
    }
    areas_known = true;
    return static_cast<float>(static_cast<long double>(n - k) * kept_back_area +
                              static_cast<long double>(k) * kept_front_area);
  };
  // Along a flat axis (every entry with the same extents, bit for bit) every cut has the same
  // two extents, so the cost is float(round((n - k) B + k F)) for fixed areas B and F: both
  // products are exact in extended precision (a 32-bit count times a 24-bit significand), so the
  // cost is a rounding of a linear function of k and never turns back. Its first least position is
  // the first one if that is not dearer than the last, else the first one costing what the last
  // does, found by halving. Without finite costs the general search decides.
  bool flat = n >= 2 && same_extents(los, his, n);
  float best_cost = 1e37f;
  uint32_t best_position = 0;
  if (flat) {
    const float first_cost = exact_cost(1);
    const float last_cost = exact_cost(n - 1);
    flat = std::isfinite(first_cost) && std::isfinite(last_cost);
    if (flat) {
      uint32_t first_least = 1;
      if (first_cost > last_cost) {
        uint32_t above = 1;   // dearer than the last
        uint32_t at = n - 1;  // as dear as the last
        while (at - above > 1) {
          const uint32_t middle = above + (at - above) / 2;
          if (exact_cost(middle) == last_cost) {
            at = middle;
          } else {
            above = middle;
          }
        }
        first_least = at;
      }
      best_cost = exact_cost(first_least);
      if (best_cost < 1e37f) best_position = first_least;
    }
  }
  if (!flat) {
    // Estimates of the cost without its factor 2, kept per position.
    std::vector<float>& estimates = scratch.estimates;
    if (estimates.size() > 8 * static_cast<size_t>(n) && estimates.size() > (64u << 10)) {
      std::vector<float>().swap(estimates);
    }
    if (estimates.size() < n) estimates.resize(n);
    const double base = static_cast<double>(n) * face;
    const double least_estimate =
        sweep_estimates(n, base, rim, low, high, los, his, estimates.data());
    const bool estimates_hold = least_estimate > 1e-20 && least_estimate < 1e30;
    const float limit = static_cast<float>(least_estimate * (1.0 + 1e-5));
    auto consider = [&](uint32_t k) {
      float cost = exact_cost(k);
      if (cost < best_cost) {
        best_cost = cost;
        best_position = k;
      }
    };
    if (!estimates_hold) {
      for (uint32_t k = 1; k < n; ++k) consider(k);
    } else {
      // Four estimates compared at a time; the few at or below the limit are costed in order.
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
    }
  }
  if (best_position == 0) return AxisSplit{};

  // The chosen cut costed with the whole front and back runs (on a flat axis, every entry has
  // the first one's extents).
  const uint32_t k = best_position;
  float front_max = his[0];
  float back_min = los[0];
  if (!flat) {
    // Only the values count here, not the sign of a zero: the area of a side, holding triangles
    // that are not degenerate, is never zero, so the sign of a zero extent cannot reach it.
    front_max = greatest_value(his, k);
    back_min = least_value(los + k, n - k);
  }
  float back_area = static_cast<float>(
      box_area(extent_b, extent_c, static_cast<float>(static_cast<long double>(high) - back_min)));
  float front_area = static_cast<float>(
      box_area(extent_b, extent_c, static_cast<float>(static_cast<long double>(front_max) - low)));
  best_cost = static_cast<float>(static_cast<long double>(n - k) * back_area +
                                 static_cast<long double>(k) * front_area);

  // Each cost change is one extended-precision expression, rounded once: its quotients are not
  // stored.
  long double change;
  if (is_deepening(group)) {
    change = (best_cost / static_cast<long double>(group.area) + 2.0L * settings.shape_cost) -
             static_cast<long double>(n);
  } else {
    const Group& parent = hierarchy.groups[group.parent];
    long double parent_area = parent.area;
    change = (best_cost / parent_area - static_cast<long double>(n) * (group.area / parent_area)) +
             settings.shape_cost;
  }
  return AxisSplit{true, static_cast<float>(change), k};
}

SplitHalves split_group(const Mesh& mesh, Hierarchy& hierarchy, std::FILE* console, uint32_t g,
                        int axis, uint32_t position, SplitScratch& scratch) {
  uint32_t added = 0;
  return split_with_scratch(mesh, hierarchy, console, g, axis, position, scratch.partition, nullptr,
                            &added);
}

namespace {

/// The cut that lowers the cost of leaf `g` most, on the first axis that offers it; false when
/// no cut lowers it.
/// With `shared`, the three axes are searched at once, each with room of its own; the choice
/// among them is the same.
bool choose_split(const Settings& settings, const Hierarchy& hierarchy, uint32_t g,
                  SplitScratch& scratch, int* axis, uint32_t* position,
                  SharedLeaf* shared = nullptr) {
  AxisSplit splits[3];
  if (shared != nullptr) {
    shared->executor->run(3, [&](size_t a) {
      SplitScratch& room = a == 0 ? scratch : shared->extra[a - 1];
      splits[a] = find_axis_split(settings, hierarchy, g, static_cast<int>(a), room);
    });
  } else {
    for (int a = 0; a < 3; ++a) splits[a] = find_axis_split(settings, hierarchy, g, a, scratch);
  }
  float best_change = 0.0f;
  int best_axis = -1;
  uint32_t best_position = 0;
  for (int a = 0; a < 3; ++a) {
    const AxisSplit& s = splits[a];
    if (s.found && s.cost_change < best_change) {
      best_change = s.cost_change;
      best_axis = a;
      best_position = s.position;
    }
  }
  *axis = best_axis;
  *position = best_position;
  return best_axis >= 0;
}

void check_split_writes(const Hierarchy& hierarchy, const ReadyPosition* ready, uint32_t leaf) {
  if (ready == nullptr) return;
  ready->check_write(hierarchy.groups[leaf]);
  const uint32_t parent = hierarchy.groups[leaf].parent;
  if (parent != kNoGroup) ready->check_write(hierarchy.groups[parent]);
}

/// True when some vertex has a coordinate of -0.0. A group's box is then not the same for every
/// arrangement of its triangles into children (which zero comes last decides its sign), and only
/// the splits of one thread, in their order, give the box that they give.
bool has_negative_zero(const Mesh& mesh) {
  for (const Vector& v : mesh.vertices.entries) {
    for (int a = 0; a < 3; ++a) {
      if (std::bit_cast<uint32_t>(v[a]) == 0x80000000u) return true;
    }
  }
  return false;
}

/// The failure for want of room for the tree, made where nothing may throw: when even its
/// message finds no room, the std::bad_alloc of that attempt stands for it.
std::exception_ptr no_room_for_tree() noexcept {
  try {
    fail_run(message::kNoMemoryForTree);
  } catch (...) {
    return std::current_exception();
  }
}

/// One subtree's splits in one thread's order, for the progress lines: the groups that each
/// split added (1 or 2), and kSubtreeStep where a subtree handed to another thread comes in that
/// order (`subtrees`, in turn).
constexpr uint8_t kSubtreeStep = 0;
struct SplitRecord {
  std::vector<uint8_t> steps;
  std::vector<SplitRecord*> subtrees;
  /// Every split is recorded; `failure` is set when the subtree ended in one.
  bool done = false;
  std::exception_ptr failure;
  ReadyPosition::Lane lane;
};

/// The optimizer on several threads. Each subtree of a leaf of at least `least_shared` triangles
/// may go to another thread as a background task while this one goes on with the front half;
/// the subtrees touch disjoint runs of the lists, disjoint triangles and disjoint groups, except
/// for a widened leaf's parent, whose child count alone changes (see SplitBeside). The progress
/// lines are printed from the records in one thread's order as far as the subtrees before are
/// done, so the console is the same.
class SharedOptimizer {
 public:
  SharedOptimizer(const Mesh& mesh, const Settings& settings, Hierarchy& hierarchy,
                  std::FILE* console, ReadyPosition* ready, Executor& executor,
                  uint32_t least_shared, uint32_t least_shared_leaf)
      : mesh_(mesh),
        settings_(settings),
        hierarchy_(hierarchy),
        console_(console),
        ready_(ready),
        executor_(executor),
        least_shared_(least_shared),
        least_shared_leaf_(least_shared_leaf),
        count_(hierarchy.bounding_shape_count) {}

  void run(uint32_t g) {
    released_ = hierarchy_.groups[g].begin;
    release_end_ = hierarchy_.groups[g].end;
    SplitRecord* root = nullptr;
    try {
      root = &records_.emplace_back();
      printing_.push_back(Printing{root, 0, 0});
      if (ready_ != nullptr) root->lane = ready_->open_lane(hierarchy_.groups[g].begin);
    } catch (const std::bad_alloc&) {
      fail_run(message::kNoMemoryForTree);
    }
    open_.store(1, std::memory_order_relaxed);
    optimize_subtree(root, g);
    // Every task is waited for, the latest first (most likely not taken yet, so run here).
    for (;;) {
      std::unique_ptr<BackgroundTask> task;
      {
        std::lock_guard<std::mutex> lock(tasks_lock_);
        if (tasks_.empty()) break;
        task = std::move(tasks_.back());
        tasks_.pop_back();
      }
      task->wait();
    }
    std::lock_guard<std::mutex> lock(progress_lock_);
    print_ready();
    if (!printing_.empty()) {
      assert(printing_.back().record->done && printing_.back().record->failure);
      // The first subtree in one thread's order that failed: its failure is the run's.
      std::rethrow_exception(printing_.back().record->failure);
    }
    hierarchy_.bounding_shape_count = count_;
  }

 private:
  /// Where the printing stands in one record: its next step and next subtree.
  struct Printing {
    SplitRecord* record;
    size_t step;
    size_t subtree;
  };
  /// A leaf to take up, or a subtree handed over, whose place in the order it marks.
  struct Pending {
    uint32_t group;
    SplitRecord* subtree;
  };
  /// Steps kept by a subtree before they are handed to the printing.
  static constexpr size_t kStepsHeld = 4096;

  /// Splits leaf `g` and its halves as `optimize_group` does, recording into `record`; hands
  /// large back halves to other threads. Never throws: a failure is recorded.
  void optimize_subtree(SplitRecord* record, uint32_t g) noexcept {
    std::vector<uint8_t> steps;
    std::vector<SplitRecord*> subtrees;
    std::exception_ptr failure;
    try {
      SplitScratch scratch;
      std::vector<Pending> pending;
      SplitBeside beside{&store_lock_, 0, 0};
      try {
        pending.push_back(Pending{g, nullptr});
        steps.reserve(kStepsHeld);
      } catch (const std::bad_alloc&) {
        fail_run(message::kNoMemoryForTree);
      }
      while (!pending.empty()) {
        const Pending next = pending.back();
        pending.pop_back();
        if (next.subtree != nullptr) {
          hand_over_when_full(record, steps, subtrees);
          // The subtree first: its step, within the room reserved, is recorded only with it.
          try {
            subtrees.push_back(next.subtree);
          } catch (const std::bad_alloc&) {
            fail_run(message::kNoMemoryForTree);
          }
          steps.push_back(kSubtreeStep);
          continue;
        }
        const uint32_t leaf = next.group;
        if (ready_ != nullptr) {
          ready_->take_up_leaf_in(record->lane, hierarchy_.groups[leaf].begin, kReadyStep);
          release_settled();
        }
        int axis;
        uint32_t position;
        // While this subtree is the only one open (at the root, or the last one left), the idle
        // threads take up the axes and lists of a large leaf. Their room is held for this leaf
        // alone: the run holds the most when the first subtrees have their own room.
        SharedLeaf shared{&executor_, {}};
        SharedLeaf* by_axis =
            least_shared_leaf_ > 0 &&
                    hierarchy_.groups[leaf].triangle_count >= least_shared_leaf_ &&
                    open_.load(std::memory_order_relaxed) == 1
                ? &shared
                : nullptr;
        if (!choose_split(settings_, hierarchy_, leaf, scratch, &axis, &position, by_axis))
          continue;
        // The partition needs room of its own, not the other axes' estimates.
        for (SplitScratch& room : shared.extra) std::vector<float>().swap(room.estimates);
        check_split_writes(hierarchy_, ready_, leaf);
        uint32_t added = 0;
        SplitHalves halves = split_with_scratch(mesh_, hierarchy_, console_, leaf, axis, position,
                                                scratch.partition, &beside, &added, by_axis);
        hand_over_when_full(record, steps, subtrees);
        steps.push_back(static_cast<uint8_t>(added));  // within the room reserved
        SplitRecord* handed = nullptr;
        if (hierarchy_.groups[halves.back].triangle_count >= least_shared_) {
          handed = hand_to_thread(halves.back);
          // The front half is the largest leaf this thread takes up next: room kept for far more
          // is given back, since other threads hold room for their subtrees at the same time.
          give_back_room(scratch, hierarchy_.groups[halves.front].triangle_count);
        }
        try {
          pending.push_back(Pending{handed == nullptr ? halves.back : kNoGroup, handed});
          pending.push_back(Pending{halves.front, nullptr});
        } catch (const std::bad_alloc&) {
          fail_run(message::kNoMemoryForTree);
        }
      }
    } catch (...) {
      failure = std::current_exception();
    }
    open_.fetch_sub(1, std::memory_order_relaxed);
    hand_over(record, steps, subtrees, true, failure);
    if (ready_ != nullptr) ready_->close_lane(record->lane);
  }

  /// Gives back what the y and z lists and the extents hold before the published position (see
  /// `release_positions`): every group there is final, whichever thread split it, and no thread
  /// reads those positions again. One thread at a time; the others go on.
  void release_settled() {
    std::unique_lock<std::mutex> lock(release_lock_, std::try_to_lock);
    if (!lock.owns_lock()) return;
    const uint32_t settled = std::min(ready_->load(), release_end_);
    if (settled > released_ && settled - released_ >= kReleaseStep) {
      release_positions(hierarchy_, released_, settled);
      released_ = settled;
    }
  }

  /// Releases the split search's and the partition's room when it is more than twice what a
  /// leaf of `triangles` triangles needs.
  static void give_back_room(SplitScratch& scratch, uint32_t triangles) {
    if (scratch.estimates.capacity() > 2 * static_cast<size_t>(triangles))
      std::vector<float>().swap(scratch.estimates);
    if (scratch.partition.capacity() > 2 * partition_scratch_size(triangles))
      std::vector<uint32_t>().swap(scratch.partition);
  }

  /// Starts a task for the subtree of leaf `g` and returns its record; null when no room is
  /// left for it (the subtree then stays on this thread).
  SplitRecord* hand_to_thread(uint32_t g) noexcept {
    try {
      SplitRecord* record;
      {
        std::lock_guard<std::mutex> lock(progress_lock_);
        record = &records_.emplace_back();
        // The printing never nests deeper than there are records.
        printing_.reserve(records_.size());
      }
      std::lock_guard<std::mutex> lock(tasks_lock_);
      tasks_.reserve(tasks_.size() + 1);
      // The lane opens before the task can run; once the task exists nothing may fail.
      if (ready_ != nullptr) record->lane = ready_->open_lane(hierarchy_.groups[g].begin);
      open_.fetch_add(1, std::memory_order_relaxed);
      try {
        tasks_.push_back(std::make_unique<BackgroundTask>(
            executor_, [this, record, g] { optimize_subtree(record, g); }));
      } catch (...) {
        open_.fetch_sub(1, std::memory_order_relaxed);
        if (ready_ != nullptr) ready_->close_lane(record->lane);
        throw;
      }
      return record;
    } catch (...) {
      return nullptr;
    }
  }

  /// Hands the steps held over once their reserved room is full; ends the subtree in a failure
  /// when the record cannot take them.
  void hand_over_when_full(SplitRecord* record, std::vector<uint8_t>& steps,
                           std::vector<SplitRecord*>& subtrees) {
    if (steps.size() < steps.capacity()) return;
    if (!hand_over(record, steps, subtrees, false, nullptr)) fail_run(message::kNoMemoryForTree);
  }

  /// Adds the steps and subtrees held to `record` and prints what has become printable. A
  /// failure to hold them ends the record in a failure at that point (false), after which the
  /// subtree must end.
  bool hand_over(SplitRecord* record, std::vector<uint8_t>& steps,
                 std::vector<SplitRecord*>& subtrees, bool done,
                 std::exception_ptr failure) noexcept {
    std::lock_guard<std::mutex> lock(progress_lock_);
    bool held = true;
    if (!record->failure) {
      try {
        // Room for both first: a subtree step recorded without its subtree would send the
        // printing to a subtree that is not there.
        record->steps.reserve(record->steps.size() + steps.size());
        record->subtrees.reserve(record->subtrees.size() + subtrees.size());
        record->steps.insert(record->steps.end(), steps.begin(), steps.end());
        record->subtrees.insert(record->subtrees.end(), subtrees.begin(), subtrees.end());
      } catch (const std::bad_alloc&) {
        held = false;
        done = true;
        failure = no_room_for_tree();
      }
    }
    steps.clear();
    subtrees.clear();
    if (done && !record->failure) {
      record->done = true;
      record->failure = failure;
    }
    print_ready();
    return held;
  }

  /// Prints the progress lines that follow in one thread's order, up to a subtree that is not
  /// done or that failed (under the progress lock).
  void print_ready() {
    while (!printing_.empty()) {
      Printing& at = printing_.back();
      SplitRecord& record = *at.record;
      if (at.step < record.steps.size()) {
        const uint8_t step = record.steps[at.step++];
        if (step == kSubtreeStep) {
          SplitRecord* subtree = record.subtrees[at.subtree++];
          // Room for the deepest nesting is reserved when a record is made.
          printing_.push_back(Printing{subtree, 0, 0});
        } else {
          count_ += step;
          print_progress(console_, count_);
        }
        continue;
      }
      if (!record.done || record.failure) return;
      std::vector<uint8_t>().swap(record.steps);
      std::vector<SplitRecord*>().swap(record.subtrees);
      printing_.pop_back();
    }
  }

  const Mesh& mesh_;
  const Settings& settings_;
  Hierarchy& hierarchy_;
  std::FILE* console_;
  ReadyPosition* ready_;
  Executor& executor_;
  const uint32_t least_shared_;
  const uint32_t least_shared_leaf_;
  /// Subtrees handed to a task or being split, not ended yet.
  std::atomic<unsigned> open_{0};
  std::mutex store_lock_;
  /// Under `progress_lock_`: the records (never moved), the printing's place in them and the
  /// group count printed last.
  std::mutex progress_lock_;
  std::deque<SplitRecord> records_;
  std::vector<Printing> printing_;
  uint32_t count_;
  std::mutex tasks_lock_;
  std::vector<std::unique_ptr<BackgroundTask>> tasks_;
  /// Under `release_lock_`: the positions before `released_` are given back; none at or after
  /// `release_end_` (the end of the optimized group) is.
  std::mutex release_lock_;
  uint32_t released_ = 0;
  uint32_t release_end_ = 0;
};

}  // namespace

void optimize_group(const Mesh& mesh, const Settings& settings, Hierarchy& hierarchy,
                    std::FILE* console, uint32_t g, ReadyPosition* ready, Executor* executor,
                    uint32_t least_shared, uint32_t least_shared_leaf) {
  if (executor != nullptr && executor->threads() >= 2 && least_shared > 0 &&
      hierarchy.groups[g].triangle_count >= 2 * static_cast<uint64_t>(least_shared) &&
      !has_negative_zero(mesh)) {
    SharedOptimizer(mesh, settings, hierarchy, console, ready, *executor, least_shared,
                    least_shared_leaf)
        .run(g);
    return;
  }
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
    uint32_t leaf = pending.back();
    pending.pop_back();
    if (ready != nullptr) ready->take_up_leaf(hierarchy.groups[leaf].begin, kReadyStep);
    const uint32_t settled = ready != nullptr
                                 ? std::min(ready->load(), hierarchy.groups[leaf].begin)
                                 : hierarchy.groups[leaf].begin;
    if (settled > released && settled - released >= kReleaseStep) {
      release_positions(hierarchy, released, settled);
      released = settled;
    }
    int best_axis;
    uint32_t best_position;
    if (!choose_split(settings, hierarchy, leaf, scratch, &best_axis, &best_position)) continue;
    check_split_writes(hierarchy, ready, leaf);
    SplitHalves halves =
        split_group(mesh, hierarchy, console, leaf, best_axis, best_position, scratch);
    // The front half is searched first, then the back half: push the back half below it.
    try {
      pending.push_back(halves.back);
      pending.push_back(halves.front);
    } catch (const std::bad_alloc&) {
      fail_run(message::kNoMemoryForTree);
    }
  }
}
