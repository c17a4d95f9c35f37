#include "hierarchy/group.h"

#include <emmintrin.h>

#include <new>

#include "base/failure.h"
#include "hierarchy/hierarchy.h"
#include "mesh/mesh.h"

uint32_t new_group(Hierarchy& hierarchy, uint32_t begin, uint32_t end) {
  Group group;
  group.begin = begin;
  group.end = end;
  try {
    return hierarchy.groups.add(group);
  } catch (const std::bad_alloc&) {
    fail_run(message::kNoMemoryForGroupList);
  }
}

float triangle_min_along(const Mesh& mesh, uint32_t triangle, int axis) {
  const Triangle& t = mesh.triangles[triangle];
  float least = kEmptyMin;
  for (uint32_t v : t.vertex) {
    float c = mesh.vertices.entries[v][axis];
    if (c < least) least = c;
  }
  return least;
}

float triangle_max_along(const Mesh& mesh, uint32_t triangle, int axis) {
  const Triangle& t = mesh.triangles[triangle];
  float greatest = kEmptyMax;
  for (uint32_t v : t.vertex) {
    float c = mesh.vertices.entries[v][axis];
    if (c > greatest) greatest = c;
  }
  return greatest;
}

namespace {

/// The greatest (or least) of values[0 .. count): four lanes at a time, then the lanes and the
/// rest in turn.
template <bool kGreatest>
float extreme_value(const float* values, uint32_t count) {
  auto pick = [](float a, float b) { return kGreatest ? float_max(a, b) : float_min(a, b); };
  auto pick_lanes = [](__m128 a, __m128 b) {
    return kGreatest ? _mm_max_ps(a, b) : _mm_min_ps(a, b);
  };
  __m128 extreme = _mm_set1_ps(kGreatest ? kEmptyMax : kEmptyMin);
  uint32_t p = 0;
  for (; p + 3 < count; p += 4) extreme = pick_lanes(extreme, _mm_loadu_ps(values + p));
  float lanes[4];
  _mm_storeu_ps(lanes, extreme);
  float result = pick(pick(lanes[0], lanes[1]), pick(lanes[2], lanes[3]));
  for (; p < count; ++p) result = pick(result, values[p]);
  return result;
}

}  // namespace

float greatest_value(const float* values, uint32_t count) {
  return extreme_value<true>(values, count);
}

float least_value(const float* values, uint32_t count) {
  return extreme_value<false>(values, count);
}

void update_group(const Mesh& mesh, Hierarchy& hierarchy, uint32_t index) {
  Group& g = hierarchy.groups[index];
  Vector lo{kEmptyMin, kEmptyMin, kEmptyMin};
  Vector hi{kEmptyMax, kEmptyMax, kEmptyMax};
  uint32_t triangles = 0;
  uint32_t children = 0;
  if (!g.is_leaf) {
    for (uint32_t c = g.first_child; c != kNoGroup; c = hierarchy.groups[c].next_sibling) {
      const Group& child = hierarchy.groups[c];
      ++children;
      triangles += child.triangle_count;
      for (int a = 0; a < 3; ++a) {
        lo[a] = float_min(lo[a], child.min_corner[a]);
        hi[a] = float_max(hi[a], child.max_corner[a]);
      }
    }
  } else {
    const std::vector<uint32_t>& xs = hierarchy.axis_lists[0];
    // The least and greatest values do not depend on the order in which they are met, except
    // for the sign of a zero: of 0.0 and -0.0, the fold keeps the one met last in the x list, so
    // for a zero the x list is searched from its end for the last triangle at zero.
    for (int a = 0; a < 3; ++a) {
      const float* los = hierarchy.extents.lo[a].data();
      const float* his = hierarchy.extents.hi[a].data();
      // The zero of the last triangle in the x list whose extent `along` gives a zero.
      auto last_zero = [&](float (*along)(const Mesh&, uint32_t, int), float zero) {
        for (uint32_t p = g.end; p-- > g.begin;) {
          const float v = along(mesh, xs[p], a);
          if (v == 0.0f) return v;
        }
        return zero;
      };
      float l = least_value(los + g.begin, g.end - g.begin);
      float h = greatest_value(his + g.begin, g.end - g.begin);
      if (l == 0.0f) l = last_zero(triangle_min_along, l);
      if (h == 0.0f) h = last_zero(triangle_max_along, h);
      lo[a] = l;
      hi[a] = h;
    }
    triangles = g.end - g.begin;
  }
  g.min_corner = lo;
  g.max_corner = hi;
  g.triangle_count = triangles;
  g.child_count = children;
  float ex = static_cast<float>(static_cast<long double>(hi.x) - lo.x);
  float ey = static_cast<float>(static_cast<long double>(hi.y) - lo.y);
  float ez = static_cast<float>(static_cast<long double>(hi.z) - lo.z);
  g.area = static_cast<float>(box_area(ex, ey, ez));
}
