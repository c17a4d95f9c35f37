#pragma once

#include <cstdint>
#include <vector>

#include "mesh/vector.h"

struct Mesh;
struct Settings;

/// The smoothing tables of one run. While they are built, the vertex lists give for every vertex
/// the triangles that have a corner there; what stays afterwards is every corner's normal.
/// Complete before anything reads it and never changed until it is released, so any number of
/// threads may read it at once.
/// At most this many triangles are smoothed: every corner number 3 × triangle + corner, and the
/// count of all corners, fit 32 bits.
inline constexpr uint32_t kMaxSmoothedTriangles = 1431655765u;

struct Adjacency {
  /// The corners at vertex v, as 3 × triangle number + corner, from the last triangle read to the
  /// first: `corners[first[v] .. first[v + 1])` (a triangle has one corner at each of its
  /// vertices). Filled by `build_vertex_lists`; `build_adjacency` releases them once the corner
  /// normals are known, since nothing reads them afterwards.
  std::vector<uint32_t> first;
  std::vector<uint32_t> corners;
  /// Corner k of triangle t has the normal `sums[corner_sum[3 * t + k]]`. Triangles of one vertex
  /// that get the same sum share one entry of `sums`, mostly one per vertex.
  std::vector<uint32_t> corner_sum;
  std::vector<Vector> sums;
  /// Most triangles the tables take (kMaxSmoothedTriangles; a test lowers it to reach the limit).
  uint32_t limit = kMaxSmoothedTriangles;
};

/// Builds the smoothing tables from `mesh.triangles` in intake order on this thread: the vertex
/// lists, then every corner normal for `settings.smooth_angle`; releases the lists. Without
/// vertices nothing is made. Ends the run through `fail_run` with "Too many triangles to smooth"
/// above `adjacency.limit` triangles, and when memory runs out: "Insufficient memory for
/// smooth triangles." for the table of lists, the same with a line end of its own for everything
/// after. `CornerNormalWork` (corner_normals_tasks.h) builds the same tables on several threads.
void build_adjacency(const Mesh& mesh, const Settings& settings, Adjacency& adjacency);

/// The vertex lists alone (`first` and `corners` of `adjacency`), each running from the last
/// triangle read to the first; nothing when there is no vertex. Fails like `build_adjacency`.
void build_vertex_lists(const Mesh& mesh, Adjacency& adjacency);

/// Releases the vertex lists (`first` and `corners`), their storage included: nothing reads them
/// once the corner normals are known.
void release_vertex_lists(Adjacency& adjacency);
