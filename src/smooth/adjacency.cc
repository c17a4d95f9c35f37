#include "smooth/adjacency.h"

#include <new>

#include "driver/fatal_error.h"
#include "mesh/converter.h"
#include "smooth/corner_normals.h"

void build_vertex_lists(Converter& conv) {
  Adjacency& adjacency = conv.adjacency;
  const uint32_t vertex_count = conv.vertices.count();
  if (vertex_count == 0) return;
  const uint32_t triangle_count = static_cast<uint32_t>(conv.triangles.size());

  try {
    adjacency.first.assign(vertex_count + 1, 0);
  } catch (const std::bad_alloc&) {
    fatal_error("Insufficient memory for smooth triangles.");
  }
  try {
    adjacency.corners.resize(static_cast<size_t>(triangle_count) * 3);
  } catch (const std::bad_alloc&) {
    fatal_error("Insufficient memory for smooth triangles.\n");
  }

  // One contiguous array instead of a node per corner: count the corners of each vertex, turn
  // the counts into run offsets, then fill every run front to back.
  std::vector<uint32_t>& first = adjacency.first;
  for (const Triangle& triangle : conv.triangles) {
    for (int k = 0; k < 3; ++k) ++first[triangle.vertex[k] + 1];
  }
  for (uint32_t v = 0; v < vertex_count; ++v) first[v + 1] += first[v];
  // `fill[v]` is where the next entry of vertex v goes. Taking the triangles from the last read to
  // the first gives each run the order of a list pushed at its head in intake order.
  std::vector<uint32_t> fill;
  try {
    fill.assign(first.begin(), first.end() - 1);
  } catch (const std::bad_alloc&) {
    fatal_error("Insufficient memory for smooth triangles.\n");
  }
  for (uint32_t t = triangle_count; t-- > 0;) {
    const Triangle& triangle = conv.triangles[t];
    for (int k = 0; k < 3; ++k) {
      adjacency.corners[fill[triangle.vertex[k]]++] = 3 * t + static_cast<uint32_t>(k);
    }
  }
}

void release_vertex_lists(Converter& conv) {
  // Swapping with empty vectors gives the storage back, which clear() would keep.
  std::vector<uint32_t>().swap(conv.adjacency.first);
  std::vector<uint32_t>().swap(conv.adjacency.corners);
}

void build_adjacency(Converter& conv) {
  build_vertex_lists(conv);
  compute_corner_normals(conv, conv.threads);
  release_vertex_lists(conv);
}

void free_adjacency(Converter& conv) { conv.adjacency = Adjacency{}; }
