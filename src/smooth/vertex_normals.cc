#include "smooth/vertex_normals.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <span>

#include "smooth/normal_search_tasks.h"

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

/// The sums that a vertex stores the first time one of its triangles needs them: the sum over
/// the whole list in list order, and the zero normal.
struct OnceSums {
  uint32_t whole_list = kNoSum;
  uint32_t zero = kNoSum;
};

uint32_t add_sum(std::vector<Vector>& sums, const Vector& normal) {
  sums.push_back(normal);
  return static_cast<uint32_t>(sums.size() - 1);
}

uint32_t whole_list_sum(const NormalInputs& in, VertexCorners corners, std::vector<Vector>& sums,
                        OnceSums& once) {
  if (once.whole_list == kNoSum) {
    Vector sum;
    for (uint32_t j = 0; j < corners.size; ++j) vec_add(sum, sum, in.normals[corners.triangle(j)]);
    once.whole_list = add_sum(sums, normalized(sum));
  }
  return once.whole_list;
}

void store_sum(VertexCorners corners, CornerSumOutput out, uint32_t position, uint32_t sum) {
  out.corner_sum[corners.corners[position]] = sum;
}

/// Stores the sums of the triangles that the bound or a zero length settles at once, and puts
/// the list positions of the others into `scratch.pending`, in list order.
void settle_at_once(const NormalInputs& in, VertexCorners corners, CornerSumOutput out,
                    VertexScratch& scratch) {
  const SpreadBound bound = find_spread_bound(in, corners, scratch.spread);
  OnceSums once;
  scratch.pending.clear();
  for (uint32_t i = 0; i < corners.size; ++i) {
    const float length = in.lengths[corners.triangle(i)];
    if (length == 0.0f || std::isnan(length)) {
      // la · lb is 0 or not a number against every neighbour: all of them get the outcome for a
      // zero length.
      if (in.test.zero_length) {
        store_sum(corners, out, i, whole_list_sum(in, corners, out.sums, once));
      } else {
        if (once.zero == kNoSum) once.zero = add_sum(out.sums, Vector{});
        store_sum(corners, out, i, once.zero);
      }
    } else if (bound_includes_all(in, bound, bound.all_pass ? 0.0 : scratch.spread[i])) {
      store_sum(corners, out, i, whole_list_sum(in, corners, out.sums, once));
    } else {
      scratch.pending.push_back(i);
    }
  }
}

/// Stores the searched sums of the pending positions: one for each distinct own normal, its
/// representative's, which comes first.
void store_searched_sums(VertexCorners corners, CornerSumOutput out, VertexScratch& scratch) {
  // At most one sum per own: room made at once rather than grown in steps, and at least
  // doubled, so that growing stays linear over the vertices of a piece.
  const size_t room = out.sums.size() + scratch.pending.size();
  if (room > out.sums.capacity()) out.sums.reserve(std::max(room, 2 * out.sums.capacity()));
  scratch.own_index.resize(scratch.pending.size());
  for (size_t k = 0; k < scratch.pending.size(); ++k) {
    const uint32_t stand = scratch.search.representative[k];
    scratch.own_index[k] =
        stand == k ? add_sum(out.sums, scratch.own_sums[k]) : scratch.own_index[stand];
    store_sum(corners, out, scratch.pending[k], scratch.own_index[k]);
  }
}

/// Near the threshold: the pairwise test for the pending positions, once for each distinct own
/// normal, since equal own normals include the same neighbours and so get the same sum.
void sum_pending_pairwise(const NormalInputs& in, VertexCorners corners, CornerSumOutput out,
                          VertexScratch& scratch) {
  const std::vector<Vector>& normals = in.normals;
  std::vector<uint32_t>& pending = scratch.pending;
  std::sort(pending.begin(), pending.end(), [&](uint32_t a, uint32_t b) {
    return bits_less(normals[corners.triangle(a)], normals[corners.triangle(b)]);
  });
  PassRows rows;
  PassRows* kept_rows = corners.size <= PassRows::kRowLimit ? &rows : nullptr;
  for (size_t run = 0; run < pending.size();) {
    const uint32_t own_position = pending[run];
    const Vector& own = normals[corners.triangle(own_position)];
    const uint32_t index =
        add_sum(out.sums, normalized(sum_passing(in, corners, own_position, kept_rows)));
    for (; run < pending.size() && bits_equal(normals[corners.triangle(pending[run])], own);
         ++run) {
      store_sum(corners, out, pending[run], index);
    }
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

NormalSearchInputs own_search_inputs(const NormalInputs& in, VertexCorners corners,
                                     std::span<const uint32_t> owns) {
  return NormalSearchInputs{in.test, in.normals, in.lengths,
                            std::span(corners.corners, corners.size), owns};
}

void sum_own_groups(const NormalSearch& search, uint32_t begin, uint32_t end,
                    std::span<Vector> sums, NormalSearchScratch& scratch) {
  for (uint32_t g = begin; g < end; ++g) {
    sum_normal_group(search, g, sums, scratch);
    // Normalized where they are formed, on the group's thread.
    const size_t first = size_t{g} * NormalSearch::kSearchLanes;
    const size_t last = std::min(first + NormalSearch::kSearchLanes, search.order.size());
    for (size_t i = first; i < last; ++i) sums[search.order[i]] = normalized(sums[search.order[i]]);
  }
}

void sum_own_normals(const NormalInputs& in, VertexCorners corners, VertexScratch& scratch) {
  prepare_normal_search(scratch.search, own_search_inputs(in, corners, scratch.pending));
  scratch.own_sums.resize(scratch.pending.size());
  sum_own_groups(scratch.search, 0, normal_search_groups(scratch.search), scratch.own_sums,
                 scratch.search_scratch);
}

void normals_for_vertex(const NormalInputs& in, VertexCorners corners, CornerSumOutput out,
                        VertexScratch& scratch, Executor& executor) {
  if (corners.size == 0) return;
  settle_at_once(in, corners, out, scratch);
  if (corners.size > PassRows::kRowLimit && !scratch.pending.empty() &&
      normal_search_applies(in.test)) {
    sum_own_normals(in, corners, scratch, executor);
    store_searched_sums(corners, out, scratch);
    return;
  }
  sum_pending_pairwise(in, corners, out, scratch);
}
