/*
 * Sorts a group's triangles along x, y and z by centroid, then records the bounds of each sorted
 * entry along its list's axis. Keys are indexed by triangle id but extents by list position, so a
 * list must have its final order before its extents are filled. Running out of memory in the sort
 * or the allocation of extents ends in `fail_run`.
 */
#include "hierarchy/axis_lists.h"

#include <cstdint>
#include <new>
#include <span>
#include <vector>

#include "base/failure.h"
#include "hierarchy/axis_order.h"
#include "hierarchy/hierarchy.h"
#include "mesh/mesh.h"

float centroid_key(const Mesh& mesh, uint32_t triangle, int axis) {
  const Triangle& t = mesh.triangles[triangle];
  const std::vector<Vector>& v = mesh.vertices.entries;
  // The cast widens the first addition too, so corners at 3e38 and 3e38 do not overflow float
  // before the division.
  long double sum = static_cast<long double>(v[t.vertex[0]][axis]) + v[t.vertex[1]][axis];
  sum += v[t.vertex[2]][axis];
  return static_cast<float>(sum / 3.0L);
}

void compute_centroid_keys(const Mesh& mesh, int axis, size_t begin, size_t end, float* keys) {
  for (size_t t = begin; t < end; ++t) keys[t] = centroid_key(mesh, static_cast<uint32_t>(t), axis);
}

void sort_axis_lists(const Mesh& mesh, Hierarchy& hierarchy, uint32_t g) {
  const Group& group = hierarchy.groups[g];
  try {
    // One key per triangle, whichever the group holds: the group's entries are triangle ids.
    std::vector<float> keys(mesh.triangles.size());
    // Shared by the three passes, as is `keys`, which each pass overwrites in full before sorting
    // by it.
    AxisSortScratch scratch;
    for (int a = 0; a < 3; ++a) {
      compute_centroid_keys(mesh, a, 0, keys.size(), keys.data());
      std::span<uint32_t> run(hierarchy.axis_lists[a].data() + group.begin,
                              group.end - group.begin);
      sort_axis_range(run, keys.data(), scratch);
    }
  } catch (const std::bad_alloc&) {
    fail_run(message::kNoMemoryForTree);
  }
}

void allocate_axis_extents(Hierarchy& hierarchy) {
  // The x list's length sizes the extents of every axis, so the three lists must be equally long.
  const size_t n = hierarchy.axis_lists[0].size();
  try {
    for (int a = 0; a < 3; ++a) {
      hierarchy.extents.lo[a].resize(n);
      hierarchy.extents.hi[a].resize(n);
    }
  } catch (const std::bad_alloc&) {
    fail_run(message::kNoMemoryForTree);
  }
}

void fill_axis_extents(const Mesh& mesh, Hierarchy& hierarchy, int axis, size_t begin, size_t end) {
  const std::vector<uint32_t>& list = hierarchy.axis_lists[axis];
  float* los = hierarchy.extents.lo[axis].data();
  float* his = hierarchy.extents.hi[axis].data();
  // Writes no position outside [begin, end), so disjoint ranges can be filled at the same time.
  for (size_t p = begin; p < end; ++p) {
    los[p] = triangle_min_along(mesh, list[p], axis);
    his[p] = triangle_max_along(mesh, list[p], axis);
  }
}

void compute_axis_extents(const Mesh& mesh, Hierarchy& hierarchy) {
  allocate_axis_extents(hierarchy);
  for (int a = 0; a < 3; ++a) {
    fill_axis_extents(mesh, hierarchy, a, 0, hierarchy.axis_lists[a].size());
  }
}
