#include "smooth/normal_search.h"

#include "smooth/normal_search_grouping.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace {

/// Below this many normals every group tests every position: the grid would save little.
constexpr uint32_t kGridLeast = 1024;
/// Cells along each axis of the cube [-1, 1]^3 at most; 5 bits per axis of a cell's key.
constexpr int kMostCellsPerAxis = 32;

/// Slack on the cosine that bounds the angle of a passing pair, far above the few 1e-7 by which
/// the rounded cosine can exceed the cosine of the directions' true angle.
constexpr double kReachCosineSlack = 1e-5;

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

/// The cell of each non-empty key: its centre, and the largest distance of a member from it.
void add_grid_cell(NormalSearch& s, uint32_t key, uint32_t first, uint32_t end, int cells) {
  uint32_t i[3];
  key_cell(key, i);
  const float cx = cell_centre(i[0], cells);
  const float cy = cell_centre(i[1], cells);
  const float cz = cell_centre(i[2], cells);
  // The root of the largest square: the root is monotonic, so it is the largest root.
  double square = 0.0;
  for (uint32_t m = first; m < end; ++m) {
    const uint32_t j = s.cell_members[m];
    const double dx = static_cast<double>(s.ux[j]) - cx;
    const double dy = static_cast<double>(s.uy[j]) - cy;
    const double dz = static_cast<double>(s.uz[j]) - cz;
    square = std::max(square, dx * dx + dy * dy + dz * dz);
  }
  const double radius = std::sqrt(square);
  s.cell_first.push_back(first);
  s.cell_cx.push_back(cx);
  s.cell_cy.push_back(cy);
  s.cell_cz.push_back(cz);
  s.cell_radius.push_back(static_cast<float>(radius + kSearchDistanceSlack));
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
    const double length = search_length(s, j);
    if (length > 0.0 && std::isfinite(length)) {
      const Vector& n = search_normal(s, j);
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
  s.kernel = chosen_lane_kernel();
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
    const Vector& n = search_normal(s, owns[k]);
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
  group_owns_by_direction(search);
}

uint32_t normal_search_groups(const NormalSearch& search) {
  return static_cast<uint32_t>((search.order.size() + NormalSearch::kSearchLanes - 1) /
                               NormalSearch::kSearchLanes);
}
