#include "hierarchy/axis_lists.h"

#include <new>
#include <span>
#include <vector>

#include "driver/fatal_error.h"
#include "driver/side_by_side.h"
#include "hierarchy/axis_order.h"
#include "mesh/converter.h"

float centroid_key(const Converter& conv, uint32_t triangle, int axis) {
  const Triangle& t = conv.triangles[triangle];
  const std::vector<Vector>& v = conv.vertices.entries;
  long double sum = static_cast<long double>(v[t.vertex[0]][axis]) + v[t.vertex[1]][axis];
  sum += v[t.vertex[2]][axis];
  return static_cast<float>(sum / 3.0L);
}

namespace {

/// Orders the run of group `g` in the list along `axis` by centroid keys, computed into `keys`.
void sort_one_list(Converter& conv, uint32_t g, int axis, std::vector<float>& keys) {
  const Group& group = conv.groups[g];
  for (uint32_t t = 0; t < keys.size(); ++t) keys[t] = centroid_key(conv, t, axis);
  std::span<uint32_t> run(conv.axis_lists[axis].data() + group.begin, group.end - group.begin);
  sort_axis_range(run, keys.data());
}

}  // namespace

void sort_axis_lists(Converter& conv, uint32_t g) {
  std::vector<float> keys;
  try {
    keys.resize(conv.triangles.size());
    for (int a = 0; a < 3; ++a) sort_one_list(conv, g, a, keys);
  } catch (const std::bad_alloc&) {
    fatal_error("Insufficient memory for tree.");
  }
}

namespace {

void allocate_extents(Converter& conv) {
  const size_t n = conv.triangles.size();
  try {
    for (int a = 0; a < 3; ++a) {
      conv.extents.lo[a].resize(n);
      conv.extents.hi[a].resize(n);
    }
  } catch (const std::bad_alloc&) {
    fatal_error("Insufficient memory for tree.");
  }
}

void fill_extents(Converter& conv, int a) {
  const std::vector<uint32_t>& list = conv.axis_lists[a];
  float* los = conv.extents.lo[a].data();
  float* his = conv.extents.hi[a].data();
  for (size_t p = 0; p < list.size(); ++p) {
    los[p] = triangle_min_along(conv, list[p], a);
    his[p] = triangle_max_along(conv, list[p], a);
  }
}

}  // namespace

void compute_axis_extents(Converter& conv) {
  allocate_extents(conv);
  for (int a = 0; a < 3; ++a) fill_extents(conv, a);
}

void order_axis_lists(Converter& conv) {
  if (conv.threads < 2 || conv.triangles.size() <= 4096) {
    sort_axis_lists(conv, conv.root);
    compute_axis_extents(conv);
    return;
  }
  // The lists are independent. With two threads, x and z are ordered side by side, then y
  // beside the extents of the other two, which takes about as long.
  allocate_extents(conv);
  std::vector<float> keys;
  std::vector<float> z_keys;
  try {
    keys.resize(conv.triangles.size());
    z_keys.resize(conv.triangles.size());
    run_side_by_side([&] { sort_one_list(conv, conv.root, 2, z_keys); },
                     [&] { sort_one_list(conv, conv.root, 0, keys); });
    std::vector<float>().swap(z_keys);
    run_side_by_side(
        [&] {
          fill_extents(conv, 2);
          fill_extents(conv, 0);
        },
        [&] {
          sort_one_list(conv, conv.root, 1, keys);
          fill_extents(conv, 1);
        });
  } catch (const std::bad_alloc&) {
    fatal_error("Insufficient memory for tree.");
  }
}
