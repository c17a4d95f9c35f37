#include "writer/bounding_shape.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "mesh/converter.h"
#include "preview/preview.h"
#include "writer/scene_text.h"

namespace {

/// The largest radius that "%.4f" prints as 0.0000.
constexpr float kInvisibleRadius = 0.00005f;


/// The exact length of a corner's offset in units of the extent, as the fit defines it.
float offset_length(const Vector& corner, const Vector& center, const Vector& extent) {
  Vector d;
  for (int i = 0; i < 3; ++i) {
    d[i] = static_cast<float>((static_cast<long double>(corner[i]) - center[i]) / extent[i]);
  }
  return vec_length(d);
}


/// The corners of a run of triangles: corner i is vertices[vertex[i]].
struct CornerRun {
  const Vector* vertices;
  const uint16_t* vertex;
  size_t count;
  const Vector& operator[](size_t i) const { return vertices[vertex[i]]; }
};

/// The greatest offset length over a run's corners, with the flat-axis substitution in `extent`.
float scale_over(const CornerRun& corners, const Vector& center, Vector& extent) {
  const size_t count = corners.count;
  if (count == 0) return 0.0f;
  for (int i = 0; i < 3; ++i) {
    if (extent[i] == 0.0f) extent[i] = 0.01f;
  }
  // The greatest length does not depend on the order in which the corners are visited. A first
  // pass estimates every squared length in float arithmetic, whose relative error stays below
  // 1e-6; only the corners within a margin of the greatest estimate can hold the greatest exact
  // length, and only they are measured exactly. The greatest length is at least 0.5 (some corner
  // lies on the box's side along every axis of nonzero extent), so underflow in the estimates
  // cannot matter.
  const float inverse[3] = {1.0f / extent.x, 1.0f / extent.y, 1.0f / extent.z};
  auto estimate = [&](const Vector& c) {
    float dx = (c.x - center.x) * inverse[0];
    float dy = (c.y - center.y) * inverse[1];
    float dz = (c.z - center.z) * inverse[2];
    return dx * dx + dy * dy + dz * dz;
  };
  bool finite = std::isfinite(inverse[0]) && std::isfinite(inverse[1]) && std::isfinite(inverse[2]);
  float greatest_estimate = 0.0f;
  if (finite) {
    for (size_t i = 0; i < count; ++i) greatest_estimate = std::max(greatest_estimate, estimate(corners[i]));
  }
  finite = finite && std::isfinite(greatest_estimate);
  const float threshold = finite ? greatest_estimate * (1.0f - 1e-4f) : 0.0f;
  float best = 0.0f;
  for (size_t i = 0; i < count; ++i) {
    if (finite && !(estimate(corners[i]) >= threshold)) continue;
    float length = offset_length(corners[i], center, extent);
    if (length > best) best = length;
  }
  return best;
}

/// The fit with the corners of the group's run given (x-list order, three per triangle).
void fit_over(const Group& group, const CornerRun& corners, Vector& center, Vector& radii) {
  vec_add(center, group.max_corner, group.min_corner);
  vec_scale(center, 0.5f);
  Vector extent;
  vec_sub(extent, group.max_corner, group.min_corner);
  float s = scale_over(corners, center, extent);
  vec_copy(radii, extent);
  vec_scale(radii, s);
  // A radius that prints as zero would give the ray tracer a shape it cannot invert: such an axis
  // is treated as flat and the fit repeated. A refit lowers the scale, which can bring another
  // thin axis down to zero in turn, so it is repeated until none is left (at most once per axis).
  for (int round = 0; round < 3; ++round) {
    bool refit = false;
    for (int i = 0; i < 3; ++i) {
      if (std::fabs(radii[i]) <= kInvisibleRadius && extent[i] != 0.01f) {
        extent[i] = 0.01f;
        refit = true;
      }
    }
    if (!refit) break;
    s = scale_over(corners, center, extent);
    vec_copy(radii, extent);
    vec_scale(radii, s);
  }
}

/// The corner vertices of group `g`'s triangles, in x-list order.
std::vector<uint16_t> group_corners(const Converter& conv, uint32_t g) {
  const Group& group = conv.groups[g];
  std::vector<uint16_t> corners;
  corners.reserve(3 * static_cast<size_t>(group.end - group.begin));
  for (uint32_t p = group.begin; p < group.end; ++p) {
    for (uint16_t v : conv.triangles[conv.axis_lists[0][p]].vertex) corners.push_back(v);
  }
  return corners;
}

}  // namespace

float ellipsoid_scale(const Converter& conv, uint32_t g, const Vector& center, Vector& extent) {
  std::vector<uint16_t> corners = group_corners(conv, g);
  return scale_over(CornerRun{conv.vertices.entries.data(), corners.data(), corners.size()}, center,
                    extent);
}

void fit_ellipsoid(const Converter& conv, uint32_t g, Vector& center, Vector& radii) {
  std::vector<uint16_t> corners = group_corners(conv, g);
  fit_over(conv.groups[g], CornerRun{conv.vertices.entries.data(), corners.data(), corners.size()},
           center, radii);
}

void write_bounding_shape(const Converter& conv, SceneText& text, uint32_t g, int level,
                          Preview* preview, const uint16_t* listed_corners) {
  const Group& group = conv.groups[g];
  if (preview != nullptr && (conv.preview_mode == 2 || conv.preview_mode == 3)) {
    Vector center;
    Vector half_size;
    vec_add(center, group.max_corner, group.min_corner);
    vec_scale(center, 0.5f);
    vec_sub(half_size, group.max_corner, group.min_corner);
    vec_scale(half_size, 0.5f);
    preview->draw_box(center, half_size, static_cast<int16_t>(level));
  }
  if (group.triangle_count < 2) return;
  if (!conv.box_bounds) {
    Vector center;
    Vector radii;
    if (listed_corners != nullptr) {
      fit_over(group,
               CornerRun{conv.vertices.entries.data(),
                         listed_corners + 3 * static_cast<size_t>(group.begin),
                         3 * static_cast<size_t>(group.end - group.begin)},
               center, radii);
    } else {
      fit_ellipsoid(conv, g, center, radii);
    }
    // A group spread over nearly the whole float range has no ellipsoid that floats can describe
    // (its center or radii overflow); it is left unbounded, which the ray tracer handles by
    // testing what it holds, rather than given a shape that reads "inf" or "nan".
    for (int i = 0; i < 3; ++i) {
      if (!std::isfinite(center[i]) || !std::isfinite(radii[i])) return;
    }
    text.put("\nBOUNDED_BY\n    QUADRIC\n\tEllipsoid\n\tSCALE ");
    text.put_vector(radii);
    text.put("\n\tTRANSLATE ");
    text.put_vector(center);
    text.put("\n    END_QUADRIC\nEND_BOUND\n");
    return;
  }
  static const char* const kPlanes[6][2] = {
      {"\tPLANE <+1.0 0.0 0.0> ", " END_PLANE\n"}, {"\tPLANE <-1.0 0.0 0.0> ", " END_PLANE\n"},
      {"\tPLANE <0.0 +1.0 0.0> ", " END_PLANE\n"}, {"\tPLANE <0.0 -1.0 0.0> ", " END_PLANE\n"},
      {"\tPLANE <0.0 0.0 +1.0> ", " END_PLANE\n"}, {"\tPLANE <0.0 0.0 -1.0> ", " END_PLANE\n"},
  };
  text.put("\nBOUNDED_BY\n    INTERSECTION\n");
  for (int i = 0; i < 6; ++i) {
    int axis = i / 2;
    float distance = (i % 2 == 0) ? group.max_corner[axis] : -group.min_corner[axis];
    text.put(kPlanes[i][0]);
    char* p = text.reserve(64);
    text.advance(format_plane_distance(p, distance));
    text.put(kPlanes[i][1]);
  }
  text.put("    END_INTERSECTION\nEND_BOUND\n");
}
