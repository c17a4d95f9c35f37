#include "mesh/kmeans_steps.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

/// Eight floats, or eight lane masks and indices (the vector extension of GCC and Clang): one
/// register with AVX2, two on any other x86-64 processor.
typedef float FloatLanes __attribute__((vector_size(32)));
typedef int32_t IntLanes __attribute__((vector_size(32)));
constexpr uint32_t kLanes = 8;
constexpr uint32_t kBlockVectors = kAssignBlock / kLanes;

/// The relative error allowed for in a distance, its bounds and the centres' shifts: a float
/// distance is within a few units in the last place (some 1e-6) of the exact one, so a margin of
/// 1e-4 leaves no doubt about which centre is nearer when a point is skipped.
constexpr float kBoundMargin = 1e-4f;

/// The nearest and the second nearest squared distance of points `block[0 .. kAssignBlock)`, and
/// the centre of the nearest, ties to the lower-numbered one.
struct BlockNearest {
  float best[kAssignBlock];
  float second[kAssignBlock];
  int32_t centre[kAssignBlock];
};

// One function for the whole block: split into a distance step and a choice step, the block's
// best distances and indices would go through memory for every centre instead of staying in
// registers.
// The sum is formed as scalar code forms it, (dl² + da²) + db², so the choice is the one that a
// point's own exact float computation gives, in either of the two builds below.
inline __attribute__((always_inline)) void nearest_of_block(const ColorPoints& points,
                                                            const ColorCentres& centres,
                                                            const uint32_t* block,
                                                            BlockNearest& result) {
  FloatLanes pl[kBlockVectors], pa[kBlockVectors], pb[kBlockVectors];
  FloatLanes best[kBlockVectors], second[kBlockVectors];
  IntLanes nearest[kBlockVectors];
  for (uint32_t v = 0; v < kBlockVectors; ++v) {
    for (uint32_t j = 0; j < kLanes; ++j) {
      pl[v][j] = points.l[block[v * kLanes + j]];
      pa[v][j] = points.a[block[v * kLanes + j]];
      pb[v][j] = points.b[block[v * kLanes + j]];
    }
    best[v] = FloatLanes{} + std::numeric_limits<float>::infinity();
    second[v] = best[v];
    nearest[v] = IntLanes{};
  }
  for (uint32_t c = 0; c < centres.count(); ++c) {
    const FloatLanes cl = FloatLanes{} + centres.l[c];
    const FloatLanes ca = FloatLanes{} + centres.a[c];
    const FloatLanes cb = FloatLanes{} + centres.b[c];
    const IntLanes index = IntLanes{} + static_cast<int32_t>(c);
    for (uint32_t v = 0; v < kBlockVectors; ++v) {
      const FloatLanes dl = pl[v] - cl;
      const FloatLanes da = pa[v] - ca;
      const FloatLanes db = pb[v] - cb;
      const FloatLanes distance = dl * dl + da * da + db * db;
      const IntLanes closer = distance < best[v];
      const IntLanes below_second = distance < second[v];
      second[v] = closer ? best[v] : below_second ? distance : second[v];
      best[v] = closer ? distance : best[v];
      nearest[v] = closer ? index : nearest[v];
    }
  }
  std::memcpy(result.best, best, sizeof result.best);
  std::memcpy(result.second, second, sizeof result.second);
  std::memcpy(result.centre, nearest, sizeof result.centre);
}

/// `nearest_of_block` built for processors with AVX2 (one register a vector of lanes), and for
/// any x86-64 processor; the first is chosen where the processor has it. (Chosen here rather than
/// by the loader, which would run the choice before a sanitizer's runtime is ready.)
__attribute__((target("avx2"))) void nearest_of_block_avx2(const ColorPoints& points,
                                                           const ColorCentres& centres,
                                                           const uint32_t* block,
                                                           BlockNearest& result) {
  nearest_of_block(points, centres, block, result);
}

void nearest_of_block_plain(const ColorPoints& points, const ColorCentres& centres,
                            const uint32_t* block, BlockNearest& result) {
  nearest_of_block(points, centres, block, result);
}

/// Assigns the `count` points of `block` (the rest of the block repeats its last point) from
/// their computed distances and sets their bounds, with the build of the distance loop that
/// `kernel` names. Returns how many changed.
uint32_t assign_block(const ColorPoints& points, const ColorCentres& centres, uint32_t* block,
                      uint32_t count, CentreAssignment& assignment, LaneKernel kernel) {
  for (uint32_t j = count; j < kAssignBlock; ++j) block[j] = block[count - 1];
  BlockNearest nearest;
  if (kernel >= LaneKernel::avx2 && lane_kernel_available(LaneKernel::avx2)) {
    nearest_of_block_avx2(points, centres, block, nearest);
  } else {
    nearest_of_block_plain(points, centres, block, nearest);
  }
  uint32_t changed = 0;
  for (uint32_t j = 0; j < count; ++j) {
    const uint32_t i = block[j];
    const uint32_t centre = static_cast<uint32_t>(nearest.centre[j]);
    changed += assignment.centre[i] != centre;
    assignment.centre[i] = centre;
    assignment.upper[i] = std::sqrt(nearest.best[j]) * (1.0f + kBoundMargin);
    assignment.lower[i] = std::sqrt(nearest.second[j]) * (1.0f - kBoundMargin);
  }
  return changed;
}

}  // namespace

uint32_t assign_nearest(const ColorPoints& points, const ColorCentres& centres, uint32_t first,
                        uint32_t last, CentreAssignment& assignment, LaneKernel kernel) {
  uint32_t block[kAssignBlock];
  uint32_t pending = 0;
  uint32_t changed = 0;
  for (uint32_t i = first; i < last; ++i) {
    const uint32_t centre = assignment.centre[i];
    const float others =
        centre == centres.largest_shift_centre ? centres.second_shift : centres.largest_shift;
    const float upper = assignment.upper[i] + centres.shift[centre];
    const float lower = assignment.lower[i] - others;
    if (upper < lower) {
      assignment.upper[i] = upper;
      assignment.lower[i] = lower;
      continue;
    }
    block[pending++] = i;
    if (pending == kAssignBlock) {
      changed += assign_block(points, centres, block, pending, assignment, kernel);
      pending = 0;
    }
  }
  if (pending > 0) changed += assign_block(points, centres, block, pending, assignment, kernel);
  return changed;
}

void sum_move_chunk(const ColorPoints& points, const CentreAssignment& assignment, size_t chunk,
                    double* sums) {
  const uint32_t first = static_cast<uint32_t>(chunk * kMoveChunkPoints);
  const uint32_t last = std::min(points.count, first + kMoveChunkPoints);
  for (uint32_t i = first; i < last; ++i) {
    const uint32_t centre = assignment.centre[i];
    double* sum = sums + 4 * size_t{centre};
    const double weight = points.weight[i];
    sum[0] += weight * points.l[i];
    sum[1] += weight * points.a[i];
    sum[2] += weight * points.b[i];
    sum[3] += weight;
  }
}

void move_centres_to_sums(const std::vector<double>& sums, size_t chunks, ColorCentres& centres) {
  const uint32_t count = centres.count();
  centres.largest_shift = 0.0f;
  centres.second_shift = 0.0f;
  centres.largest_shift_centre = 0;
  for (uint32_t c = 0; c < count; ++c) {
    double sum[4] = {0.0, 0.0, 0.0, 0.0};
    for (size_t chunk = 0; chunk < chunks; ++chunk) {
      for (int k = 0; k < 4; ++k) sum[k] += sums[(chunk * count + c) * 4 + k];
    }
    const float l = sum[3] == 0.0 ? centres.l[c] : static_cast<float>(sum[0] / sum[3]);
    const float a = sum[3] == 0.0 ? centres.a[c] : static_cast<float>(sum[1] / sum[3]);
    const float b = sum[3] == 0.0 ? centres.b[c] : static_cast<float>(sum[2] / sum[3]);
    const double dl = double{l} - centres.l[c];
    const double da = double{a} - centres.a[c];
    const double db = double{b} - centres.b[c];
    const float shift =
        static_cast<float>(std::sqrt(dl * dl + da * da + db * db) * (1.0 + kBoundMargin));
    centres.l[c] = l;
    centres.a[c] = a;
    centres.b[c] = b;
    centres.shift[c] = shift;
    if (shift > centres.largest_shift) {
      centres.second_shift = centres.largest_shift;
      centres.largest_shift = shift;
      centres.largest_shift_centre = c;
    } else if (shift > centres.second_shift) {
      centres.second_shift = shift;
    }
  }
}

void move_centres(const ColorPoints& points, const CentreAssignment& assignment,
                  ColorCentres& centres) {
  const size_t chunks = move_chunks(points);
  std::vector<double> sums(chunks * centres.count() * 4, 0.0);
  for (size_t chunk = 0; chunk < chunks; ++chunk) {
    sum_move_chunk(points, assignment, chunk, &sums[chunk * centres.count() * 4]);
  }
  move_centres_to_sums(sums, chunks, centres);
}
