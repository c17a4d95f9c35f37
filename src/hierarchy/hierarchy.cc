#include "hierarchy/hierarchy.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <numeric>

#include "base/failure.h"

namespace {

/// Gives back the whole pages before element `to` of `values`, from the page holding element
/// `from` on, never a page that holds an element before `run_begin`, nor the page where the
/// array starts (the allocator's own record of the block may lie just before it).
template <typename T>
void release_elements(std::vector<T>& values, uint32_t run_begin, uint32_t from, uint32_t to) {
  if (to > values.size() || from >= to) return;
  static const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t data = reinterpret_cast<uintptr_t>(values.data());
  const uintptr_t run_page = (data + run_begin * sizeof(T) + page - 1) / page;
  const uintptr_t first =
      std::max({(data + from * sizeof(T)) / page, data / page + 1, run_page}) * page;
  const uintptr_t last = (data + to * sizeof(T)) / page * page;
  // A failure leaves the memory in place, which is harmless.
  if (first < last) madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}

}  // namespace

void release_positions(Hierarchy& hierarchy, uint32_t from, uint32_t to) {
  release_run_positions(hierarchy, 0, from, to);
}

void release_run_positions(Hierarchy& hierarchy, uint32_t run_begin, uint32_t from, uint32_t to) {
  release_elements(hierarchy.axis_lists[1], run_begin, from, to);
  release_elements(hierarchy.axis_lists[2], run_begin, from, to);
  for (int a = 0; a < 3; ++a) {
    release_elements(hierarchy.extents.lo[a], run_begin, from, to);
    release_elements(hierarchy.extents.hi[a], run_begin, from, to);
  }
}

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
