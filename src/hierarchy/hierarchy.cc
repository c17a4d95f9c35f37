#include "hierarchy/hierarchy.h"

#include <new>
#include <numeric>

#include "base/failure.h"

void start_hierarchy(Hierarchy& hierarchy, uint32_t triangle_count) {
  try {
    hierarchy.split_side.assign(triangle_count, 0);
    for (std::vector<uint32_t>& list : hierarchy.axis_lists) {
      list.resize(triangle_count);
      std::iota(list.begin(), list.end(), 0u);
    }
  } catch (const std::bad_alloc&) {
    fail_run(message::kNoMemoryForTriangles);
  }
  hierarchy.groups.clear();
  hierarchy.root = new_group(hierarchy, 0, triangle_count);
  hierarchy.bounding_shape_count = 1;
}
