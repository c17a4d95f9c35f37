#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "base/lane_kernel.h"
#include "mesh/vector.h"
#include "smooth/smoothing_angle.h"

/// The normals of one vertex's triangles, in list order, made ready for summing, for each of
/// several own normals, the neighbours that pass the angle test against it, without testing
/// every pair: the directions are sorted into a grid of cells, the own normals into groups of
/// `kSearchLanes` close directions, and each group tests only the cells that can hold a normal
/// within the smoothing angle of one of its members (a bound that errs only towards testing
/// more). The group's members are tested side by side against each candidate in list order,
/// with the exact test wherever the quick one is not sure, so every sum is bit for bit the one
/// of testing every pair and adding in list order.
struct NormalSearch {
  /// Own normals tested side by side; a group of fewer repeats its first member.
  static constexpr uint32_t kSearchLanes = 64;

  AngleTest test;
  /// The triangles' normals and lengths, and the vertex's corners in list order, as
  /// 3 × triangle + corner: list position j has the normal `normals[corners[j] / 3]`.
  std::span<const Vector> normals;
  std::span<const float> lengths;
  std::span<const uint32_t> corners;
  /// Unit directions, normal / length, in list order; not a number where the length is zero or
  /// not a number, which makes the quick test unsure of them.
  std::vector<float> ux;
  std::vector<float> uy;
  std::vector<float> uz;
  /// Each position's cell key, where the grid is used (not defined where the direction is not
  /// a number).
  std::vector<uint32_t> keys;
  /// The non-empty cells: members of cell c (list positions, ascending) are
  /// `cell_members[cell_first[c] .. cell_first[c + 1])`; every member lies within
  /// `cell_radius[c]` of the cell's centre. Empty when every group tests every position.
  std::vector<uint32_t> cell_first;
  std::vector<uint32_t> cell_members;
  std::vector<float> cell_cx;
  std::vector<float> cell_cy;
  std::vector<float> cell_cz;
  std::vector<float> cell_radius;
  /// Positions whose direction is not a number: candidates of every group.
  std::vector<uint32_t> unsure;
  /// Indices into the caller's own list of one own normal of each distinct value, grouped:
  /// group g is `order[kSearchLanes g ..]`, every group full but the last; where the grid is
  /// used, the groups gather close directions (normal_search_grouping.h). `representative[k]` is
  /// the own that stands for own k: the least own index whose normal has the same bits, so never
  /// above k.
  std::vector<uint32_t> order;
  std::vector<uint32_t> representative;
  std::span<const uint32_t> own_positions;
  /// The largest angle (radians) at which a pair can pass, and one below which every pair of
  /// unit directions passes, each with room for rounding.
  double reach = 0.0;
  double sure_reach = 0.0;
  /// The instruction set the groups are summed with (lane_kernel.h: the widest the processor
  /// has, unless GLAMBER_SIMD asks for less); the sums are the same with every one.
  LaneKernel kernel = LaneKernel::portable;
};

/// The normal and the 32-bit length of the triangle at list position j.
inline const Vector& search_normal(const NormalSearch& s, uint32_t j) {
  return s.normals[s.corners[j] / 3];
}
inline float search_length(const NormalSearch& s, uint32_t j) {
  return s.lengths[s.corners[j] / 3];
}

/// Slack on distances between directions, for the rounding of directions and cell centres: the
/// cells' radii carry it, and so do the distances within which a group looks for candidates.
inline constexpr double kSearchDistanceSlack = 1e-5;

/// Whether `NormalSearch` decides `test`: a smoothing angle above the tiny angles where a normal
/// can fail against itself and below 180 degrees, so that a cosine near 1 always passes and one
/// near -1 always fails. Other tests are left to the pairwise computation.
bool normal_search_applies(const AngleTest& test);

/// What a search is prepared over: the vertex whose corners, in list order, are `corners`
/// (3 × triangle + corner), with the triangles' `normals` and `lengths`, and the own normals at
/// list positions `owns`, each of positive, finite length, in any order and with equal normals
/// among them (those are summed once). The four spans must outlive the search.
struct NormalSearchInputs {
  AngleTest test;
  std::span<const Vector> normals;
  std::span<const float> lengths;
  std::span<const uint32_t> corners;
  std::span<const uint32_t> owns;
};

/// Prepares `search` over `inputs` on this thread. `search` keeps its storage between calls, so
/// a caller that reuses it allocates once per size reached. normal_search_tasks.h shares the
/// same preparation among threads; the search is the same either way.
void prepare_normal_search(NormalSearch& search, const NormalSearchInputs& inputs);

/// An own normal as its bits beside its index, so that the sorts compare plain words; ordered
/// by bits, then by index.
struct OwnBits {
  uint64_t xy;
  uint32_t z;
  uint32_t own;
  bool operator<(const OwnBits& o) const {
    if (xy != o.xy) return xy < o.xy;
    if (z != o.z) return z < o.z;
    return own < o.own;
  }
};

/// What the steps of the preparation hand on to each other. The steps, in order:
/// `begin_normal_search`; `form_directions` over every range of [0, corners.size());
/// `build_cell_grid`; `bucket_own_normals`; `sort_own_buckets` over every range of
/// [0, own_keys); `pick_representatives`; `group_owns_by_direction` (normal_search_grouping.h).
/// The ranges of one step may be run at once.
struct SearchPreparation {
  /// Cells along each axis, and whether the grid is used at all.
  int cells = 0;
  bool use_grid = false;
  /// The owns by cell key: those of key k are `sorted[own_start[k] .. own_start[k + 1])`.
  uint32_t own_keys = 1;
  std::vector<uint32_t> own_start;
  std::vector<OwnBits> sorted;
};

/// Sets the search's inputs and sizes its tables; false when there is no own normal, and then
/// nothing is left to do (the search has no group).
bool begin_normal_search(NormalSearch& search, const NormalSearchInputs& inputs,
                         SearchPreparation& preparation);
/// The directions, and where the grid is used the cell keys, of list positions [begin, end).
void form_directions(NormalSearch& search, const SearchPreparation& preparation, uint32_t begin,
                     uint32_t end);
/// The positions whose direction is not a number, the reaches, the lanes, and the grid's cells.
void build_cell_grid(NormalSearch& search, const SearchPreparation& preparation);
/// The owns counted into their cell keys' buckets, each bucket in own order.
void bucket_own_normals(const NormalSearch& search, SearchPreparation& preparation);
/// The buckets of keys [begin, end) sorted by bits, then by own index.
void sort_own_buckets(SearchPreparation& preparation, uint32_t begin, uint32_t end);
/// The groups: the first of each run of equal own normals within a bucket (the least own index)
/// stands for the run.
void pick_representatives(NormalSearch& search, const SearchPreparation& preparation);

/// The number of groups of own normals; each can be summed on its own thread.
uint32_t normal_search_groups(const NormalSearch& search);
