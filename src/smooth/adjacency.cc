#include "smooth/adjacency.h"

#include <new>

#include "base/failure.h"
#include "mesh/mesh.h"
#include "smooth/corner_normals.h"

static_assert(uint64_t{3} * kMaxSmoothedTriangles <= UINT32_MAX,
              "every corner number and the count of corners fit 32 bits");
static_assert(uint64_t{3} * (kMaxSmoothedTriangles + 1) > UINT32_MAX,
              "the limit is the most triangles whose corners fit 32 bits");

void build_vertex_lists(const Mesh& mesh, Adjacency& adjacency) {
  const uint32_t vertex_count = mesh.vertices.count();
  if (vertex_count == 0) return;
  if (mesh.triangles.size() > adjacency.limit) fail_run(message::kTooManyTrianglesToSmooth);
  const uint32_t triangle_count = static_cast<uint32_t>(mesh.triangles.size());

  try {
    adjacency.first.assign(vertex_count + 1, 0);
  } catch (const std::bad_alloc&) {
    fail_run(message::kNoMemoryForSmoothing);
  }
  try {
    adjacency.corners.resize(static_cast<size_t>(triangle_count) * 3);
  } catch (const std::bad_alloc&) {
    fail_run(message::kNoMemoryForSmoothingTables);
  }

  // One contiguous array instead of a node per corner: count the corners of each vertex, turn
  // the counts into run offsets, then fill every run front to back.
  std::vector<uint32_t>& first = adjacency.first;
  for (const Triangle& triangle : mesh.triangles) {
    for (int k = 0; k < 3; ++k) ++first[triangle.vertex[k] + 1];
  }
  for (uint32_t v = 0; v < vertex_count; ++v) first[v + 1] += first[v];
  // `fill[v]` is where the next entry of vertex v goes. Taking the triangles from the last read to
  // the first gives each run the order of a list pushed at its head in intake order.
  std::vector<uint32_t> fill;
  try {
    fill.assign(first.begin(), first.end() - 1);
  } catch (const std::bad_alloc&) {
    fail_run(message::kNoMemoryForSmoothingTables);
  }
  for (uint32_t t = triangle_count; t-- > 0;) {
    const Triangle& triangle = mesh.triangles[t];
    for (int k = 0; k < 3; ++k) {
      adjacency.corners[fill[triangle.vertex[k]]++] = 3 * t + static_cast<uint32_t>(k);
    }
  }
}

void release_vertex_lists(Adjacency& adjacency) {
  // Swapping with empty vectors gives the storage back, which clear() would keep.
  std::vector<uint32_t>().swap(adjacency.first);
  std::vector<uint32_t>().swap(adjacency.corners);
}

void build_adjacency(const Mesh& mesh, const Settings& settings, Adjacency& adjacency) {
  build_vertex_lists(mesh, adjacency);
  if (!adjacency.first.empty()) form_all_corner_normals(mesh, settings, adjacency);
  release_vertex_lists(adjacency);
}
