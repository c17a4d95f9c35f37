#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "mesh/vector.h"
#include "smooth/normal_group_sums.h"
#include "smooth/normal_search.h"
#include "smooth/smoothing_angle.h"

class Executor;

/// `n` scaled by the reciprocal of its 32-bit length, the reciprocal rounded to float first; the
/// zero vector when the length is not positive (zero or not a number), and also when it is so
/// small (a subnormal sum of nearly opposite normals) that its reciprocal exceeds the float
/// range, which would write infinite and not-a-number components.
Vector normalized(Vector n);

/// What the corner normals of every vertex are formed from: every triangle's normal and its
/// 32-bit length, by triangle number, the angle test, and what the test allows to decide at once.
struct NormalInputs {
  const std::vector<Vector>& normals;
  const std::vector<float>& lengths;
  AngleTest test;
  /// Every pair of normals passes the test.
  bool everything_passes;
  /// The spread bound may be used: the test passes above 1 and for zero lengths.
  bool bound_usable;
  /// The greatest squared reach for which the spread bound clears the threshold (negative when
  /// none does): 1 - 0.502 reach^2 - margin >= min_cosine.
  double largest_reach_square;
};

/// The inputs for `smooth_angle` over these normals and lengths (which must outlive them).
NormalInputs make_normal_inputs(const std::vector<Vector>& normals,
                                const std::vector<float>& lengths, float smooth_angle);

/// The corners at one vertex, as 3 × triangle number + corner, in list order.
struct VertexCorners {
  const uint32_t* corners;
  uint32_t size;
  uint32_t triangle(uint32_t i) const { return corners[i] / 3; }
};

/// The spread bound at one vertex. With r the first unit normal of its list and e_i = |n_i - r|,
/// the cosine of the angle between any two unit normals n_i and n_j is at least
/// 1 - 0.502 (e_i + E)^2, E the largest e_j; a triangle whose bound clears the threshold includes
/// every triangle of the list.
struct SpreadBound {
  /// The bound applies: it may be used, and every normal of the list is a unit normal up to
  /// rounding or of length 0 or not a number (which pass against anything).
  bool holds = false;
  /// Every triangle of the list includes every other (2E clears the threshold).
  bool all_pass = false;
  /// E, when the bound holds and not all pass.
  double largest_spread = 0.0;
};

/// The bound at the vertex `corners`. When it holds but not all pass, spread[i] is e_i for each
/// unit normal at list position i (the other entries are not defined); `spread` is only grown.
SpreadBound find_spread_bound(const NormalInputs& in, VertexCorners corners,
                              std::vector<double>& spread);

/// True when the bound alone shows that the triangle at a list position of spread `spread_i`
/// includes every triangle of the list.
bool bound_includes_all(const NormalInputs& in, const SpreadBound& bound, double spread_i);

/// The outcomes of the pairwise test at a vertex of at most kRowLimit triangles: the test is
/// symmetric (the same products, added in the same order), so each pair is tested once and a
/// later row takes its entries against the rows already known.
struct PassRows {
  static constexpr uint32_t kRowLimit = 64;
  uint64_t rows[kRowLimit];
  uint64_t known = 0;
};

/// The sum, in list order with a 32-bit store after every addition, of the normals of the
/// vertex's triangles that pass the angle test against the normal of the triangle at list
/// position `own`; not yet normalized. `rows` (for at most kRowLimit triangles, else null) keeps
/// the outcomes for the later calls at the same vertex.
Vector sum_passing(const NormalInputs& in, VertexCorners corners, uint32_t own, PassRows* rows);

/// Room reused for every vertex, so that the pass allocates once per size reached.
struct VertexScratch {
  std::vector<double> spread;
  /// List positions whose sum needs the pairwise test.
  std::vector<uint32_t> pending;
  /// At a vertex of many triangles: the normalized sums of the own normals, their places in the
  /// vertex's sums, and the search that finds them.
  std::vector<Vector> own_sums;
  std::vector<uint32_t> own_index;
  NormalSearch search;
  NormalSearchScratch search_scratch;
};

/// Where the corner normals of vertices go: each vertex appends the sums it needs to `sums`
/// and sets corner_sum[c] for every corner c of the vertex to its sum's index there.
struct CornerSumOutput {
  std::vector<Vector>& sums;
  uint32_t* corner_sum;
};

/// The corner normals at one vertex into `out`: the whole list's sum and the zero normal at most
/// once each, one sum per distinct own normal tested pairwise. Above PassRows::kRowLimit
/// triangles the own normals are summed through a `NormalSearch`, shared out among the threads of
/// `executor` (normal_search_tasks.h); with one thread all of it runs here.
void normals_for_vertex(const NormalInputs& in, VertexCorners corners, CornerSumOutput out,
                        VertexScratch& scratch, Executor& executor);

/// What the search at a vertex of many triangles is prepared over: its corners, with the own
/// normals at the list positions `owns`.
NormalSearchInputs own_search_inputs(const NormalInputs& in, VertexCorners corners,
                                     std::span<const uint32_t> owns);

/// Sums groups [begin, end) of `search` into `sums` (indexed like its owns) and normalizes
/// them; each group writes only its members' entries.
void sum_own_groups(const NormalSearch& search, uint32_t begin, uint32_t end,
                    std::span<Vector> sums, NormalSearchScratch& scratch);

/// `scratch.own_sums` at a vertex of many triangles, on this thread: the normalized sum of each
/// representative among the own positions `scratch.pending`, through `scratch.search`.
void sum_own_normals(const NormalInputs& in, VertexCorners corners, VertexScratch& scratch);
