#include "smooth/vertex_normals.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <span>

#include "parallel/executor.h"
#include "parallel/thread_plan.h"

namespace {

/// Normals of 32-bit length in this range are unit normals up to rounding; the spread bound is
/// derived for them only.
constexpr float kUnitLow = 0.999f;
constexpr float kUnitHigh = 1.001f;
/// Slack on the bound for the cosine, far above the few units of 1e-7 that forming c from 32-bit
/// normals and lengths can err by.
constexpr double kCosineMargin = 1e-5;

/// An order of the bit patterns of normals, which only has to keep equal ones together: the
/// first two components as one word, then the third (comparing them with memcmp cost a call each).
bool bits_less(const Vector& a, const Vector& b) {
  uint64_t a_xy;
  uint64_t b_xy;
  std::memcpy(&a_xy, &a.x, sizeof a_xy);
  std::memcpy(&b_xy, &b.x, sizeof b_xy);
  if (a_xy != b_xy) return a_xy < b_xy;
  return std::bit_cast<uint32_t>(a.z) < std::bit_cast<uint32_t>(b.z);
}
bool bits_equal(const Vector& a, const Vector& b) {
  return std::memcmp(&a, &b, sizeof(Vector)) == 0;
}

constexpr uint32_t kNoSum = UINT32_MAX;

/// `angle_test_passes`, decided in double where c lies clearly away from the threshold, and from
/// -1 and 1 where the outcome there differs. The products of floats are exact in double and the
/// three sums round by a few parts in 1e16 of |a| |b|, and the lengths are those of a and b to
/// within float rounding, so the double c is within 1e-14 of the extended one: 1e-6 away from a
/// boundary, both round to the same side of it. A c clearly above the threshold passes whether
/// its 32-bit value comes out at most 1 or above it when c above 1 passes too (as it does for
/// every positive smoothing angle, so that a normal near its neighbour's, or its own, is settled
/// here); likewise below the threshold and -1. Anything closer, and zero or not-a-number
/// lengths, take the exact test.
bool angle_test_passes_quickly(const AngleTest& test, const Vector& a, float la, const Vector& b,
                               float lb) {
  constexpr double kClear = 1e-6;
  const double product = static_cast<double>(la) * lb;
  if (product > 0.0) {
    const double dot = (static_cast<double>(a.y) * b.y + static_cast<double>(a.x) * b.x) +
                       static_cast<double>(a.z) * b.z;
    const double c = dot / product;
    if (c >= static_cast<double>(test.min_cosine) + kClear &&
        (c <= 1.0 - kClear || test.above_one)) {
      return true;
    }
    if (c <= static_cast<double>(test.min_cosine) - kClear &&
        (c >= -1.0 + kClear || !test.below_minus_one)) {
      return false;
    }
  }
  return angle_test_passes(test, a, la, b, lb);
}

/// The sums of group `group`'s members in `sums` normalized, where they are formed (on the
/// group's thread).
void normalize_group(const NormalSearch& search, uint32_t group, std::vector<Vector>& sums) {
  const size_t begin = size_t{group} * NormalSearch::kSearchLanes;
  const size_t end = std::min(begin + NormalSearch::kSearchLanes, search.order.size());
  for (size_t i = begin; i < end; ++i) sums[search.order[i]] = normalized(sums[search.order[i]]);
}

/// `scratch.own_sums` at a vertex of many triangles: the normalized sum of each representative
/// among the own positions `scratch.pending`, through the search; its groups shared out among the
/// threads of `in.executor` when there are enough of them, several groups to a task, each task
/// with its own scratch (the groups write different sums).
void sum_through_search(const NormalInputs& in, VertexCorners corners, VertexScratch& scratch) {
  const bool shared = in.executor != nullptr && in.executor->threads() > 1;
  prepare_normal_search(
      scratch.search, in.test, in.normals, in.lengths, std::span(corners.corners, corners.size),
      scratch.pending,
      shared && corners.size >= kLeastSharedSearchTriangles ? in.executor : nullptr);
  scratch.own_sums.resize(scratch.pending.size());
  const uint32_t groups = normal_search_groups(scratch.search);
  if (shared && groups >= kLeastSharedNormalGroups) {
    // Many tasks a thread: a thread that loses its processor for a while holds the end up by
    // one small task, not by a quarter of its share.
    in.executor->for_ranges(
        groups, std::min<size_t>(groups, kNormalGroupTasksPerThread * in.executor->threads()),
        [&](size_t begin, size_t end) {
          NormalSearchScratch local;
          for (size_t g = begin; g < end; ++g) {
            sum_normal_group(scratch.search, static_cast<uint32_t>(g), scratch.own_sums, local);
            normalize_group(scratch.search, static_cast<uint32_t>(g), scratch.own_sums);
          }
        });
    return;
  }
  for (uint32_t g = 0; g < groups; ++g) {
    sum_normal_group(scratch.search, g, scratch.own_sums, scratch.search_scratch);
    normalize_group(scratch.search, g, scratch.own_sums);
  }
}

}  // namespace

Vector normalized(Vector n) {
  float length = vec_length(n);
  float reciprocal = length > 0.0f ? static_cast<float>(1.0L / length) : 0.0f;
  if (std::isfinite(reciprocal) && reciprocal > 0.0f) {
    vec_scale(n, reciprocal);
  } else {
    n = Vector{};
  }
  return n;
}

NormalInputs make_normal_inputs(const std::vector<Vector>& normals,
                                const std::vector<float>& lengths, float smooth_angle) {
  const AngleTest test = make_angle_test(smooth_angle);
  return NormalInputs{
      normals, lengths, test,
      // Every cosine c lies in [-1, 1] or beyond; when all of them pass, every unit pair passes.
      test.min_cosine <= -1.0f && test.below_minus_one && test.above_one && test.zero_length,
      // The spread bound rests on "c above 1 and zero lengths pass"; both hold whenever some c in
      // [-1, 1] passes, since then the smoothing angle exceeds 0.
      test.min_cosine <= 1.0f && test.above_one && test.zero_length,
      (1.0 - kCosineMargin - static_cast<double>(test.min_cosine)) / 0.502};
}

SpreadBound find_spread_bound(const NormalInputs& in, VertexCorners corners,
                              std::vector<double>& spread) {
  // For |n| >= 0.9989 the cosine of the angle between n_i and n_j is at least
  // 1 - |n_i - n_j|^2 / (2 |n_i| |n_j|), and the triangle inequality gives
  // |n_i - n_j| <= e_i + e_j. The 32-bit c of any pair is then no less than the bound minus the
  // margin. Any other normal that is not a unit normal disables the bound at this vertex. Every
  // triangle passes the bound when 2E does, which needs no root per triangle: (2E)^2 = 4 E^2
  // against the greatest square the bound allows.
  SpreadBound bound;
  bound.holds = in.bound_usable;
  const Vector* reference = nullptr;
  // Spreads in double: their rounding is some 1e-16 of the margin's 1e-5. Squared until the
  // roots are needed.
  double largest_square = 0.0;
  if (spread.size() < corners.size) spread.resize(corners.size);
  for (uint32_t i = 0; i < corners.size && bound.holds; ++i) {
    const float length = in.lengths[corners.triangle(i)];
    if (length == 0.0f || std::isnan(length)) continue;
    if (!(length >= kUnitLow && length <= kUnitHigh)) {
      bound.holds = false;
      break;
    }
    const Vector& n = in.normals[corners.triangle(i)];
    if (reference == nullptr) reference = &n;
    double dx = static_cast<double>(n.x) - reference->x;
    double dy = static_cast<double>(n.y) - reference->y;
    double dz = static_cast<double>(n.z) - reference->z;
    spread[i] = dx * dx + dy * dy + dz * dz;
    largest_square = std::max(largest_square, spread[i]);
  }
  bound.all_pass =
      bound.holds && (in.everything_passes || 4.0 * largest_square <= in.largest_reach_square);
  if (bound.holds && !bound.all_pass) {
    for (uint32_t i = 0; i < corners.size; ++i) spread[i] = std::sqrt(spread[i]);
    bound.largest_spread = std::sqrt(largest_square);
  }
  return bound;
}

bool bound_includes_all(const NormalInputs& in, const SpreadBound& bound, double spread_i) {
  if (!bound.holds) return false;
  if (bound.all_pass || in.everything_passes) return true;
  const double reach = spread_i + bound.largest_spread;
  return 1.0 - 0.502 * reach * reach - kCosineMargin >= in.test.min_cosine;
}

Vector sum_passing(const NormalInputs& in, VertexCorners corners, uint32_t own, PassRows* rows) {
  auto passes = [&](uint32_t i, uint32_t j) {
    const uint32_t a = corners.triangle(i);
    const uint32_t b = corners.triangle(j);
    return angle_test_passes_quickly(in.test, in.normals[a], in.lengths[a], in.normals[b],
                                     in.lengths[b]);
  };
  Vector sum;
  if (rows != nullptr) {
    uint64_t row = 0;
    for (uint32_t j = 0; j < corners.size; ++j) {
      const bool pass =
          (rows->known >> j & 1) != 0 ? (rows->rows[j] >> own & 1) != 0 : passes(own, j);
      row |= static_cast<uint64_t>(pass) << j;
      if (pass) vec_add(sum, sum, in.normals[corners.triangle(j)]);
    }
    rows->rows[own] = row;
    rows->known |= uint64_t{1} << own;
  } else {
    for (uint32_t j = 0; j < corners.size; ++j) {
      if (passes(own, j)) vec_add(sum, sum, in.normals[corners.triangle(j)]);
    }
  }
  return sum;
}

void normals_for_vertex(const NormalInputs& in, VertexCorners corners, std::vector<Vector>& sums,
                        uint32_t* corner_sum, VertexScratch& scratch) {
  const std::vector<Vector>& normals = in.normals;
  const uint32_t size = corners.size;
  if (size == 0) return;
  const SpreadBound bound = find_spread_bound(in, corners, scratch.spread);

  auto add_sum = [&](const Vector& normal) {
    sums.push_back(normal);
    return static_cast<uint32_t>(sums.size() - 1);
  };
  // The sum over the whole list in list order, and the zero normal, each stored the first
  // time a triangle of this vertex needs it.
  uint32_t whole_list = kNoSum;
  uint32_t zero = kNoSum;
  auto whole_list_sum = [&]() {
    if (whole_list == kNoSum) {
      Vector sum;
      for (uint32_t j = 0; j < size; ++j) vec_add(sum, sum, normals[corners.triangle(j)]);
      whole_list = add_sum(normalized(sum));
    }
    return whole_list;
  };
  auto zero_sum = [&]() {
    if (zero == kNoSum) zero = add_sum(Vector{});
    return zero;
  };
  auto store = [&](uint32_t i, uint32_t sum) { corner_sum[corners.corners[i]] = sum; };

  scratch.pending.clear();
  for (uint32_t i = 0; i < size; ++i) {
    const float length = in.lengths[corners.triangle(i)];
    if (length == 0.0f || std::isnan(length)) {
      // la · lb is 0 or not a number against every neighbour: all of them get the outcome for a
      // zero length.
      store(i, in.test.zero_length ? whole_list_sum() : zero_sum());
    } else if (bound_includes_all(in, bound, bound.all_pass ? 0.0 : scratch.spread[i])) {
      store(i, whole_list_sum());
    } else {
      scratch.pending.push_back(i);
    }
  }

  if (size > PassRows::kRowLimit && !scratch.pending.empty() && normal_search_applies(in.test)) {
    sum_through_search(in, corners, scratch);
    // At most one sum per own: room made at once rather than grown in steps, and at least
    // doubled, so that growing stays linear over the vertices of a piece.
    const size_t room = sums.size() + scratch.pending.size();
    if (room > sums.capacity()) sums.reserve(std::max(room, 2 * sums.capacity()));
    // One sum for each distinct own normal: its representative comes first.
    scratch.own_index.resize(scratch.pending.size());
    for (size_t k = 0; k < scratch.pending.size(); ++k) {
      const uint32_t stand = scratch.search.representative[k];
      scratch.own_index[k] = stand == k ? add_sum(scratch.own_sums[k]) : scratch.own_index[stand];
      store(scratch.pending[k], scratch.own_index[k]);
    }
    return;
  }
  // Near the threshold: the pairwise test, once for each distinct own normal, since equal own
  // normals include the same neighbours and so get the same sum.
  std::sort(scratch.pending.begin(), scratch.pending.end(), [&](uint32_t a, uint32_t b) {
    return bits_less(normals[corners.triangle(a)], normals[corners.triangle(b)]);
  });
  PassRows rows;
  PassRows* kept_rows = size <= PassRows::kRowLimit ? &rows : nullptr;
  for (size_t run = 0; run < scratch.pending.size();) {
    const uint32_t own_position = scratch.pending[run];
    const Vector& own = normals[corners.triangle(own_position)];
    const uint32_t index = add_sum(normalized(sum_passing(in, corners, own_position, kept_rows)));
    size_t end = run;
    while (end < scratch.pending.size() &&
           bits_equal(normals[corners.triangle(scratch.pending[end])], own)) {
      store(scratch.pending[end], index);
      ++end;
    }
    run = end;
  }
}
