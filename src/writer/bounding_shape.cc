#include "writer/bounding_shape.h"

#include <cmath>

#include "mesh/converter.h"
#include "preview/preview.h"
#include "writer/scene_text.h"

namespace {

/// The largest radius that "%.4f" prints as 0.0000.
constexpr float kInvisibleRadius = 0.00005f;

}  // namespace

namespace {

/// The exact length of a corner's offset in units of the extent, as the fit defines it.
float offset_length(const Vector& corner, const Vector& center, const Vector& extent) {
  Vector d;
  for (int i = 0; i < 3; ++i) {
    d[i] = static_cast<float>((static_cast<long double>(corner[i]) - center[i]) / extent[i]);
  }
  return vec_length(d);
}

}  // namespace

float ellipsoid_scale(const Converter& conv, uint32_t g, const Vector& center, Vector& extent) {
  const Group& group = conv.groups[g];
  if (group.begin == group.end) return 0.0f;
  for (int i = 0; i < 3; ++i) {
    if (extent[i] == 0.0f) extent[i] = 0.01f;
  }
  // The subtree's triangles are one run of the x list; the greatest length does not depend on the
  // order in which the corners are visited. A first pass estimates every squared length in float
  // arithmetic, whose relative error stays below 1e-6; only the corners within a margin of the
  // greatest estimate can hold the greatest exact length, and only they are measured exactly.
  // The greatest length is at least 0.5 (some corner lies on the box's side along every axis of
  // nonzero extent), so underflow in the estimates cannot matter.
  const uint32_t* xs = conv.axis_lists[0].data();
  const Triangle* triangles = conv.triangles.data();
  const Vector* v = conv.vertices.entries.data();
  const float inverse[3] = {1.0f / extent.x, 1.0f / extent.y, 1.0f / extent.z};
  float greatest_estimate = 0.0f;
  bool finite = std::isfinite(inverse[0]) && std::isfinite(inverse[1]) && std::isfinite(inverse[2]);
  for (uint32_t p = group.begin; p < group.end && finite; ++p) {
    for (uint16_t corner : triangles[xs[p]].vertex) {
      const Vector& c = v[corner];
      float dx = (c.x - center.x) * inverse[0];
      float dy = (c.y - center.y) * inverse[1];
      float dz = (c.z - center.z) * inverse[2];
      float squared = dx * dx + dy * dy + dz * dz;
      if (squared > greatest_estimate) greatest_estimate = squared;
    }
  }
  finite = finite && std::isfinite(greatest_estimate);
  const float threshold = finite ? greatest_estimate * (1.0f - 1e-4f) : 0.0f;
  float best = 0.0f;
  for (uint32_t p = group.begin; p < group.end; ++p) {
    for (uint16_t corner : triangles[xs[p]].vertex) {
      const Vector& c = v[corner];
      if (finite) {
        float dx = (c.x - center.x) * inverse[0];
        float dy = (c.y - center.y) * inverse[1];
        float dz = (c.z - center.z) * inverse[2];
        if (!(dx * dx + dy * dy + dz * dz >= threshold)) continue;
      }
      float length = offset_length(c, center, extent);
      if (length > best) best = length;
    }
  }
  return best;
}

void fit_ellipsoid(const Converter& conv, uint32_t g, Vector& center, Vector& radii) {
  const Group& group = conv.groups[g];
  vec_add(center, group.max_corner, group.min_corner);
  vec_scale(center, 0.5f);
  Vector extent;
  vec_sub(extent, group.max_corner, group.min_corner);
  float s = ellipsoid_scale(conv, g, center, extent);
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
    s = ellipsoid_scale(conv, g, center, extent);
    vec_copy(radii, extent);
    vec_scale(radii, s);
  }
}

void write_bounding_shape(const Converter& conv, SceneText& text, uint32_t g, int level,
                          Preview* preview) {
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
    fit_ellipsoid(conv, g, center, radii);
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
