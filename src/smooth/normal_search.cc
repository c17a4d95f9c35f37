#include "smooth/normal_search.h"

#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>

namespace {

constexpr uint32_t kLanes = NormalSearch::kSearchLanes;

/// Below this many normals every group tests every position: the grid would save little.
constexpr uint32_t kGridLeast = 1024;
/// Cells along each axis of the cube [-1, 1]^3 at most; 5 bits per axis of a cell's key.
constexpr int kMostCellsPerAxis = 32;

/// How far the quick cosine may be from the one the exact test rounds, and more: the directions
/// are 32-bit roundings of normal / length (relative error 2^-24 per component) and their dot
/// product adds three rounded products, some 5e-7 in all for directions of length 1.
constexpr float kQuickMargin = 4e-6f;
/// Slack on the cosine that bounds the angle of a passing pair, far above the few 1e-7 by which
/// the rounded cosine can exceed the cosine of the directions' true angle.
constexpr double kReachCosineSlack = 1e-5;
/// Slack on distances between directions, for the rounding of directions and cell centres.
constexpr double kDistanceSlack = 1e-5;

/// Position of a direction in the cell grid: its three cell numbers interleaved bit by bit, so
/// that cells close in the key are mostly close in space.
uint32_t cell_key(float x, float y, float z, int cells) {
  auto index = [cells](float c) {
    int i = static_cast<int>((static_cast<double>(c) + 1.0) * 0.5 * cells);
    return static_cast<uint32_t>(std::clamp(i, 0, cells - 1));
  };
  const uint32_t i[3] = {index(x), index(y), index(z)};
  uint32_t key = 0;
  for (int bit = 0; bit < 5; ++bit) {
    for (int axis = 0; axis < 3; ++axis) key |= (i[axis] >> bit & 1u) << (3 * bit + axis);
  }
  return key;
}

/// The centre coordinate of cell number i of `cells` along one axis.
float cell_centre(uint32_t i, int cells) {
  return static_cast<float>((static_cast<double>(i) + 0.5) / cells * 2.0 - 1.0);
}

void key_cell(uint32_t key, uint32_t i[3]) {
  i[0] = i[1] = i[2] = 0;
  for (int bit = 0; bit < 5; ++bit) {
    for (int axis = 0; axis < 3; ++axis) i[axis] |= (key >> (3 * bit + axis) & 1u) << bit;
  }
}

/// The lanes of one group: own directions (a group of fewer repeats its first member), and the
/// list positions of its members.
struct Lanes {
  alignas(64) float ox[kLanes];
  alignas(64) float oy[kLanes];
  alignas(64) float oz[kLanes];
  uint32_t position[kLanes];
  uint32_t count = 0;
};

/// Sums of a group, one per lane.
struct LaneSums {
  alignas(64) float x[kLanes] = {};
  alignas(64) float y[kLanes] = {};
  alignas(64) float z[kLanes] = {};
};

const Vector& normal_at(const NormalSearch& s, uint32_t j) { return s.normals[s.corners[j] / 3]; }
float length_at(const NormalSearch& s, uint32_t j) { return s.lengths[s.corners[j] / 3]; }

bool exact_pass(const NormalSearch& s, uint32_t own, uint32_t j) {
  return angle_test_passes(s.test, normal_at(s, own), length_at(s, own), normal_at(s, j),
                           length_at(s, j));
}

// Adding two floats at extended precision and rounding to float gives the correctly rounded
// float sum (64 bits of mantissa are more than 2 x 24 + 2), so the plain float additions below
// store exactly what `vec_add` stores.

/// Word w of the candidate bits: `marked[w]`, or every position below `size` when `marked` is
/// empty.
inline uint64_t candidate_word(std::span<const uint64_t> marked, uint32_t size, uint32_t w) {
  if (!marked.empty()) return marked[w];
  const uint32_t left = size - 64 * w;
  return left >= 64 ? ~uint64_t{0} : (uint64_t{1} << left) - 1;
}

/// Whether every candidate of word w passes against every lane.
inline bool all_sure(std::span<const uint64_t> marked, std::span<const uint64_t> sure,
                     uint64_t bits, uint32_t w) {
  return !marked.empty() && (bits & ~sure[w]) == 0;
}

void sum_lanes_portable(const NormalSearch& s, const Lanes& lanes, std::span<const uint64_t> marked,
                        std::span<const uint64_t> sure, LaneSums& sums) {
  const float high = s.test.min_cosine + kQuickMargin;
  const float low = s.test.min_cosine - kQuickMargin;
  const uint32_t size = static_cast<uint32_t>(s.corners.size());
  for (uint32_t w = 0; w < (size + 63) / 64; ++w) {
    const uint64_t word = candidate_word(marked, size, w);
    if (all_sure(marked, sure, word, w)) {
      for (uint64_t bits = word; bits != 0; bits &= bits - 1) {
        const Vector& n = normal_at(s, 64 * w + static_cast<uint32_t>(std::countr_zero(bits)));
        for (uint32_t l = 0; l < lanes.count; ++l) {
          sums.x[l] += n.x;
          sums.y[l] += n.y;
          sums.z[l] += n.z;
        }
      }
      continue;
    }
    for (uint64_t bits = word; bits != 0; bits &= bits - 1) {
      const uint32_t j = 64 * w + static_cast<uint32_t>(std::countr_zero(bits));
      const float bx = s.ux[j];
      const float by = s.uy[j];
      const float bz = s.uz[j];
      const Vector& n = normal_at(s, j);
      for (uint32_t l = 0; l < lanes.count; ++l) {
        const float c = (lanes.ox[l] * bx + lanes.oy[l] * by) + lanes.oz[l] * bz;
        bool pass = c >= high;
        if (!pass && !(c <= low)) pass = exact_pass(s, lanes.position[l], j);
        if (pass) {
          sums.x[l] += n.x;
          sums.y[l] += n.y;
          sums.z[l] += n.z;
        }
      }
    }
  }
}

/// The same on 16 lanes a register: bit for bit the portable sums, since every lane adds the
/// same normals in the same order and unsure lanes take the same exact test. Kept in one
/// function: the own directions and the sums stay in registers for the whole walk, where parts
/// called in turn would store and reload them for every candidate word.
__attribute__((target("avx512f"))) void sum_lanes_avx512(const NormalSearch& s, const Lanes& lanes,
                                                         std::span<const uint64_t> marked,
                                                         std::span<const uint64_t> sure,
                                                         LaneSums& sums) {
  constexpr int kRegisters = kLanes / 16;
  const __m512 high = _mm512_set1_ps(s.test.min_cosine + kQuickMargin);
  const __m512 low = _mm512_set1_ps(s.test.min_cosine - kQuickMargin);
  __m512 ox[kRegisters];
  __m512 oy[kRegisters];
  __m512 oz[kRegisters];
  __m512 sx[kRegisters];
  __m512 sy[kRegisters];
  __m512 sz[kRegisters];
#pragma GCC unroll 8
  for (int r = 0; r < kRegisters; ++r) {
    ox[r] = _mm512_load_ps(lanes.ox + 16 * r);
    oy[r] = _mm512_load_ps(lanes.oy + 16 * r);
    oz[r] = _mm512_load_ps(lanes.oz + 16 * r);
    sx[r] = sy[r] = sz[r] = _mm512_setzero_ps();
  }
  const float* ux = s.ux.data();
  const float* uy = s.uy.data();
  const float* uz = s.uz.data();
  const Vector* normals = s.normals.data();
  const uint32_t* corners = s.corners.data();
  const uint32_t size = static_cast<uint32_t>(s.corners.size());
  for (uint32_t w = 0; w < (size + 63) / 64; ++w) {
    const uint64_t word = candidate_word(marked, size, w);
    if (all_sure(marked, sure, word, w)) {
      for (uint64_t bits = word; bits != 0; bits &= bits - 1) {
        const Vector& n =
            normals[corners[64 * w + static_cast<uint32_t>(std::countr_zero(bits))] / 3];
        const __m512 nx = _mm512_set1_ps(n.x);
        const __m512 ny = _mm512_set1_ps(n.y);
        const __m512 nz = _mm512_set1_ps(n.z);
#pragma GCC unroll 8
        for (int r = 0; r < kRegisters; ++r) {
          sx[r] = _mm512_add_ps(sx[r], nx);
          sy[r] = _mm512_add_ps(sy[r], ny);
          sz[r] = _mm512_add_ps(sz[r], nz);
        }
      }
      continue;
    }
    for (uint64_t bits = word; bits != 0; bits &= bits - 1) {
      const uint32_t j = 64 * w + static_cast<uint32_t>(std::countr_zero(bits));
      const __m512 bx = _mm512_set1_ps(ux[j]);
      const __m512 by = _mm512_set1_ps(uy[j]);
      const __m512 bz = _mm512_set1_ps(uz[j]);
      __mmask16 pass[kRegisters];
      uint32_t unsure[kRegisters];
      uint32_t any_unsure = 0;
#pragma GCC unroll 8
      for (int r = 0; r < kRegisters; ++r) {
        // Fused products round less than separate ones; the margin covers either.
        const __m512 c =
            _mm512_fmadd_ps(oz[r], bz, _mm512_fmadd_ps(oy[r], by, _mm512_mul_ps(ox[r], bx)));
        pass[r] = _mm512_cmp_ps_mask(c, high, _CMP_GE_OQ);
        // Neither surely passing nor surely failing (not-a-number included): the exact test.
        unsure[r] = _mm512_cmp_ps_mask(c, low, _CMP_NLE_UQ) & ~pass[r] & 0xffffu;
        any_unsure |= unsure[r];
      }
      if (any_unsure != 0) {
        for (int r = 0; r < kRegisters; ++r) {
          for (uint32_t left = unsure[r]; left != 0; left &= left - 1) {
            const int l = std::countr_zero(left);
            if (exact_pass(s, lanes.position[16 * r + l], j)) {
              pass[r] = static_cast<__mmask16>(pass[r] | 1u << l);
            }
          }
        }
      }
      const Vector& n = normals[corners[j] / 3];
      const __m512 nx = _mm512_set1_ps(n.x);
      const __m512 ny = _mm512_set1_ps(n.y);
      const __m512 nz = _mm512_set1_ps(n.z);
#pragma GCC unroll 8
      for (int r = 0; r < kRegisters; ++r) {
        sx[r] = _mm512_mask_add_ps(sx[r], pass[r], sx[r], nx);
        sy[r] = _mm512_mask_add_ps(sy[r], pass[r], sy[r], ny);
        sz[r] = _mm512_mask_add_ps(sz[r], pass[r], sz[r], nz);
      }
    }
  }
#pragma GCC unroll 8
  for (int r = 0; r < kRegisters; ++r) {
    _mm512_store_ps(sums.x + 16 * r, sx[r]);
    _mm512_store_ps(sums.y + 16 * r, sy[r]);
    _mm512_store_ps(sums.z + 16 * r, sz[r]);
  }
}

/// The cell of each non-empty key: its centre, and the largest distance of a member from it.
void add_grid_cell(NormalSearch& s, uint32_t key, uint32_t first, uint32_t end, int cells) {
  uint32_t i[3];
  key_cell(key, i);
  const float cx = cell_centre(i[0], cells);
  const float cy = cell_centre(i[1], cells);
  const float cz = cell_centre(i[2], cells);
  double radius = 0.0;
  for (uint32_t m = first; m < end; ++m) {
    const uint32_t j = s.cell_members[m];
    const double dx = static_cast<double>(s.ux[j]) - cx;
    const double dy = static_cast<double>(s.uy[j]) - cy;
    const double dz = static_cast<double>(s.uz[j]) - cz;
    radius = std::max(radius, std::sqrt(dx * dx + dy * dy + dz * dz));
  }
  s.cell_first.push_back(first);
  s.cell_cx.push_back(cx);
  s.cell_cy.push_back(cy);
  s.cell_cz.push_back(cz);
  s.cell_radius.push_back(static_cast<float>(radius + kDistanceSlack));
}

/// Keys of the cells: 5 bits per axis.
constexpr uint32_t kCellKeys = 1u << 15;

/// The members of every non-empty cell, ascending within each: a counting sort of the positions
/// by cell key.
void sort_into_cells(NormalSearch& s, int cells) {
  const uint32_t size = static_cast<uint32_t>(s.corners.size());
  std::vector<uint32_t> start(kCellKeys + 1, 0);
  for (uint32_t j = 0; j < size; ++j) {
    if (!std::isnan(s.ux[j])) ++start[s.keys[j] + 1];
  }
  for (uint32_t k = 0; k < kCellKeys; ++k) start[k + 1] += start[k];
  s.cell_members.resize(start[kCellKeys]);
  std::vector<uint32_t> fill(start.begin(), start.end() - 1);
  for (uint32_t j = 0; j < size; ++j) {
    if (!std::isnan(s.ux[j])) s.cell_members[fill[s.keys[j]]++] = j;
  }
  for (uint32_t k = 0; k < kCellKeys; ++k) {
    if (start[k] != start[k + 1]) add_grid_cell(s, k, start[k], start[k + 1], cells);
  }
  s.cell_first.push_back(start[kCellKeys]);
}

/// The lanes of group `group`: the members' directions and list positions.
void fill_lanes(const NormalSearch& s, uint32_t group, Lanes& lanes) {
  const uint32_t begin = group * kLanes;
  const uint32_t end = std::min<uint32_t>(begin + kLanes, static_cast<uint32_t>(s.order.size()));
  lanes.count = end - begin;
  for (uint32_t l = 0; l < kLanes; ++l) {
    const uint32_t j = s.own_positions[s.order[l < lanes.count ? begin + l : begin]];
    lanes.ox[l] = s.ux[j];
    lanes.oy[l] = s.uy[j];
    lanes.oz[l] = s.uz[j];
    lanes.position[l] = j;
  }
}

/// Where a group's candidates lie: within `chord` of the unit `centre`, and those within
/// `sure_chord` (negative: none) pass against every member; `every_position` when the bound
/// gives nothing and every position is a candidate.
struct CandidateReach {
  bool every_position = true;
  double chord = 0.0;
  double sure_chord = -1.0;
  double centre[3] = {0.0, 0.0, 0.0};
};

/// With c the members' mean direction and r their largest angle from it, a passing pair's
/// neighbour lies within reach + r of c, that is within the chord 2 sin((reach + r) / 2);
/// likewise a neighbour within sure_reach - r of c passes against every member.
CandidateReach find_candidate_reach(const NormalSearch& s, const Lanes& lanes) {
  CandidateReach found;
  if (s.cell_first.empty()) return found;
  double* centre = found.centre;
  for (uint32_t l = 0; l < lanes.count; ++l) {
    centre[0] += lanes.ox[l];
    centre[1] += lanes.oy[l];
    centre[2] += lanes.oz[l];
  }
  const double norm =
      std::sqrt(centre[0] * centre[0] + centre[1] * centre[1] + centre[2] * centre[2]);
  if (!(norm > 1e-3)) return found;
  for (int axis = 0; axis < 3; ++axis) centre[axis] /= norm;
  double spread = 0.0;
  for (uint32_t l = 0; l < lanes.count; ++l) {
    const double dx = lanes.ox[l] - centre[0];
    const double dy = lanes.oy[l] - centre[1];
    const double dz = lanes.oz[l] - centre[2];
    const double half = std::min(1.0, std::sqrt(dx * dx + dy * dy + dz * dz) / 2.0);
    spread = std::max(spread, 2.0 * std::asin(half));
  }
  const double angle = s.reach + spread + kDistanceSlack;
  if (!(angle < 3.1)) return found;
  found.every_position = false;
  found.chord = 2.0 * std::sin(angle / 2.0) + kDistanceSlack;
  const double inner = s.sure_reach - spread - kDistanceSlack;
  if (inner > 0.0) found.sure_chord = 2.0 * std::sin(inner / 2.0) - kDistanceSlack;
  return found;
}

/// The candidate bits of a group whose reach is bounded: the members of every cell that can hold
/// a position within the chord, in `sure` where the whole cell lies within the sure chord, and
/// every unsure position; `marked` holds `sure` too.
void mark_candidates(const NormalSearch& s, const CandidateReach& reach,
                     NormalSearchScratch& scratch) {
  const uint32_t size = static_cast<uint32_t>(s.corners.size());
  std::vector<uint64_t>& marked = scratch.marked;
  std::vector<uint64_t>& sure = scratch.sure;
  marked.assign((size + 63) / 64, 0);
  sure.assign((size + 63) / 64, 0);
  const double* centre = reach.centre;
  const uint32_t cell_count = static_cast<uint32_t>(s.cell_cx.size());
  for (uint32_t c = 0; c < cell_count; ++c) {
    const double dx = s.cell_cx[c] - centre[0];
    const double dy = s.cell_cy[c] - centre[1];
    const double dz = s.cell_cz[c] - centre[2];
    const double square = dx * dx + dy * dy + dz * dz;
    const double limit = reach.chord + s.cell_radius[c];
    if (square > limit * limit) continue;
    const double sure_limit = reach.sure_chord - s.cell_radius[c];
    std::vector<uint64_t>& into =
        sure_limit > 0.0 && square <= sure_limit * sure_limit ? sure : marked;
    for (uint32_t m = s.cell_first[c]; m < s.cell_first[c + 1]; ++m) {
      const uint32_t j = s.cell_members[m];
      into[j >> 6] |= uint64_t{1} << (j & 63);
    }
  }
  for (const uint32_t j : s.unsure) marked[j >> 6] |= uint64_t{1} << (j & 63);
  for (size_t w = 0; w < marked.size(); ++w) marked[w] |= sure[w];
}

}  // namespace

bool normal_search_applies(const AngleTest& test) {
  constexpr float kRoom = 1e-4f;
  return test.above_one && test.zero_length && !test.below_minus_one &&
         test.min_cosine >= -1.0f + kRoom && test.min_cosine <= 1.0f - kRoom;
}

bool begin_normal_search(NormalSearch& search, const NormalSearchInputs& inputs,
                         SearchPreparation& preparation) {
  NormalSearch& s = search;
  s.test = inputs.test;
  s.normals = inputs.normals;
  s.lengths = inputs.lengths;
  s.corners = inputs.corners;
  s.own_positions = inputs.owns;
  s.order.clear();
  s.representative.clear();
  // Nothing to sum: no directions and no grid are needed.
  if (inputs.owns.empty()) return false;
  const uint32_t size = static_cast<uint32_t>(inputs.corners.size());
  s.ux.resize(size);
  s.uy.resize(size);
  s.uz.resize(size);
  // The grid: about 8 directions a cell on the sphere's surface, some 6 cells^2 of them.
  preparation.cells = std::clamp(static_cast<int>(std::sqrt(size / 48.0)), 4, kMostCellsPerAxis);
  preparation.use_grid = size >= kGridLeast;
  s.keys.resize(preparation.use_grid ? size : 0);
  return true;
}

void form_directions(NormalSearch& search, const SearchPreparation& preparation, uint32_t begin,
                     uint32_t end) {
  NormalSearch& s = search;
  for (uint32_t j = begin; j < end; ++j) {
    const double length = length_at(s, j);
    if (length > 0.0 && std::isfinite(length)) {
      const Vector& n = normal_at(s, j);
      s.ux[j] = static_cast<float>(n.x / length);
      s.uy[j] = static_cast<float>(n.y / length);
      s.uz[j] = static_cast<float>(n.z / length);
      if (preparation.use_grid) s.keys[j] = cell_key(s.ux[j], s.uy[j], s.uz[j], preparation.cells);
    } else {
      s.ux[j] = s.uy[j] = s.uz[j] = std::numeric_limits<float>::quiet_NaN();
    }
  }
}

void build_cell_grid(NormalSearch& search, const SearchPreparation& preparation) {
  NormalSearch& s = search;
  const uint32_t size = static_cast<uint32_t>(s.corners.size());
  // A direction is not a number exactly where the length is zero or not finite.
  s.unsure.clear();
  for (uint32_t j = 0; j < size; ++j) {
    if (std::isnan(s.ux[j])) s.unsure.push_back(j);
  }
  s.wide_lanes = __builtin_cpu_supports("avx512f");
  const double min_cosine = s.test.min_cosine;
  s.reach = std::acos(std::max(-1.0, min_cosine - kReachCosineSlack));
  s.sure_reach = std::acos(std::min(1.0, min_cosine + kReachCosineSlack));
  s.cell_first.clear();
  s.cell_members.clear();
  s.cell_cx.clear();
  s.cell_cy.clear();
  s.cell_cz.clear();
  s.cell_radius.clear();
  if (preparation.use_grid) sort_into_cells(s, preparation.cells);
}

void bucket_own_normals(const NormalSearch& search, SearchPreparation& preparation) {
  // Groups of distinct own normals close in direction: the owns sorted by cell key (counting),
  // then by their normal's bits within each cell, which brings equal normals together.
  const NormalSearch& s = search;
  const std::span<const uint32_t> owns = s.own_positions;
  const bool use_grid = preparation.use_grid;
  const uint32_t own_count = static_cast<uint32_t>(owns.size());
  auto own_key = [&](uint32_t k) { return use_grid ? s.keys[owns[k]] : 0u; };
  preparation.own_keys = use_grid ? kCellKeys : 1u;
  const uint32_t own_keys = preparation.own_keys;
  std::vector<uint32_t>& start = preparation.own_start;
  start.assign(own_keys + 1, 0);
  for (uint32_t k = 0; k < own_count; ++k) ++start[own_key(k) + 1];
  for (uint32_t k = 0; k < own_keys; ++k) start[k + 1] += start[k];
  preparation.sorted.resize(own_count);
  std::vector<uint32_t> fill(start.begin(), start.end() - 1);
  for (uint32_t k = 0; k < own_count; ++k) {
    const Vector& n = normal_at(s, owns[k]);
    preparation.sorted[fill[own_key(k)]++] =
        OwnBits{uint64_t{std::bit_cast<uint32_t>(n.x)} << 32 | std::bit_cast<uint32_t>(n.y),
                std::bit_cast<uint32_t>(n.z), k};
  }
}

void sort_own_buckets(SearchPreparation& preparation, uint32_t begin, uint32_t end) {
  const std::vector<uint32_t>& start = preparation.own_start;
  for (uint32_t key = begin; key < end; ++key) {
    std::sort(preparation.sorted.begin() + start[key], preparation.sorted.begin() + start[key + 1]);
  }
}

void pick_representatives(NormalSearch& search, const SearchPreparation& preparation) {
  NormalSearch& s = search;
  const std::vector<uint32_t>& start = preparation.own_start;
  s.representative.resize(preparation.sorted.size());
  for (uint32_t key = 0; key < preparation.own_keys; ++key) {
    if (start[key + 1] == start[key]) continue;
    auto first = preparation.sorted.begin() + start[key];
    auto last = preparation.sorted.begin() + start[key + 1];
    for (auto run = first; run != last;) {
      const OwnBits stand = *run;
      s.order.push_back(stand.own);
      for (; run != last && run->xy == stand.xy && run->z == stand.z; ++run) {
        s.representative[run->own] = stand.own;
      }
    }
  }
}

void prepare_normal_search(NormalSearch& search, const NormalSearchInputs& inputs) {
  SearchPreparation preparation;
  if (!begin_normal_search(search, inputs, preparation)) return;
  form_directions(search, preparation, 0, static_cast<uint32_t>(inputs.corners.size()));
  build_cell_grid(search, preparation);
  bucket_own_normals(search, preparation);
  sort_own_buckets(preparation, 0, preparation.own_keys);
  pick_representatives(search, preparation);
}

uint32_t normal_search_groups(const NormalSearch& search) {
  return static_cast<uint32_t>((search.order.size() + kLanes - 1) / kLanes);
}

void sum_normal_group(const NormalSearch& search, uint32_t group, std::span<Vector> sums,
                      NormalSearchScratch& scratch) {
  Lanes lanes;
  fill_lanes(search, group, lanes);
  // The candidates: every position whose direction can lie within the reach of some member.
  const CandidateReach reach = find_candidate_reach(search, lanes);
  scratch.marked.clear();
  scratch.sure.clear();
  if (!reach.every_position) mark_candidates(search, reach, scratch);
  LaneSums lane_sums;
  if (search.wide_lanes) {
    sum_lanes_avx512(search, lanes, scratch.marked, scratch.sure, lane_sums);
  } else {
    sum_lanes_portable(search, lanes, scratch.marked, scratch.sure, lane_sums);
  }
  const uint32_t begin = group * kLanes;
  for (uint32_t l = 0; l < lanes.count; ++l) {
    sums[search.order[begin + l]] = Vector{lane_sums.x[l], lane_sums.y[l], lane_sums.z[l]};
  }
}
