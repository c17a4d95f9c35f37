#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/lane_kernel.h"
#include "mesh/color_clusters.h"

/// The points are assigned this many at a time, centre after centre, so that their distances are
/// computed side by side in vector registers.
inline constexpr uint32_t kAssignBlock = 16;

/// Gives each point of [first, last) the nearest centre by squared distance in float (dl² + da²,
/// then + db²), ties to the lower-numbered one. A point whose bounds, moved by the centres'
/// shifts, show that its centre is still the nearest by a safe margin is skipped (Hamerly's
/// bounds): the result is that of computing every distance. Returns how many centres changed.
/// Points of different ranges may be assigned at once. `kernel` says which build of the distance
/// loop runs (avx2 and avx512 take the AVX2 build); every one gives the same result.
uint32_t assign_nearest(const ColorPoints& points, const ColorCentres& centres, uint32_t first,
                        uint32_t last, CentreAssignment& assignment,
                        LaneKernel kernel = chosen_lane_kernel());

/// Points whose weighted sums per centre are added up on their own before the sums of the chunks
/// are added in chunk order: the centres are then the same however the chunks are shared out.
inline constexpr uint32_t kMoveChunkPoints = 65536;

/// The number of chunks of kMoveChunkPoints points (the last may be shorter) of `points`.
inline size_t move_chunks(const ColorPoints& points) {
  return (size_t{points.count} + kMoveChunkPoints - 1) / kMoveChunkPoints;
}

/// The weighted sums of the points of chunk `chunk` for every centre (l, a, b, then the weight:
/// 4 values a centre, from `sums`, zeroed by the caller), summed in point order.
void sum_move_chunk(const ColorPoints& points, const CentreAssignment& assignment, size_t chunk,
                    double* sums);

/// Moves every centre to the weighted mean of its points from the chunks' sums (`sum_move_chunk`,
/// chunk after chunk in `sums`), added in chunk order, and records how far each went; a centre
/// without points stays where it is.
void move_centres_to_sums(const std::vector<double>& sums, size_t chunks, ColorCentres& centres);

/// Both steps on the calling thread.
void move_centres(const ColorPoints& points, const CentreAssignment& assignment,
                  ColorCentres& centres);
