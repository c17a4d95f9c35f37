#include "writer/bounding_shape.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "preview/preview.h"
#include "writer/scene_source.h"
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

/// An extent of exactly 0 (a flat axis) is measured in hundredths instead.
void replace_flat_extents(Vector& extent) {
  for (int i = 0; i < 3; ++i) {
    if (extent[i] == 0.0f) extent[i] = 0.01f;
  }
}

/// The squared offset of `c` from `center` in units of the extent, in float arithmetic, from the
/// extent's `inverse`: the estimate by which corners are ranked before any is measured exactly.
float offset_estimate(const Vector& c, const Vector& center, const float inverse[3]) {
  float dx = (c.x - center.x) * inverse[0];
  float dy = (c.y - center.y) * inverse[1];
  float dz = (c.z - center.z) * inverse[2];
  return dx * dx + dy * dy + dz * dz;
}

/// The greatest offset length over a run's corners, with the flat-axis substitution in `extent`.
float scale_over(const CornerRun& corners, const Vector& center, Vector& extent) {
  const size_t count = corners.count;
  if (count == 0) return 0.0f;
  replace_flat_extents(extent);
  // The greatest length does not depend on the order in which the corners are visited. A first
  // pass estimates every squared length in float arithmetic, whose relative error stays below
  // 1e-6; only the corners within a margin of the greatest estimate can hold the greatest exact
  // length, and only they are measured exactly. The greatest length is at least 0.5 (some corner
  // lies on the box's side along every axis of nonzero extent), so underflow in the estimates
  // cannot matter.
  const float inverse[3] = {1.0f / extent.x, 1.0f / extent.y, 1.0f / extent.z};
  bool finite = std::isfinite(inverse[0]) && std::isfinite(inverse[1]) && std::isfinite(inverse[2]);
  float greatest_estimate = 0.0f;
  if (finite) {
    for (size_t i = 0; i < count; ++i) {
      greatest_estimate = std::max(greatest_estimate, offset_estimate(corners[i], center, inverse));
    }
  }
  finite = finite && std::isfinite(greatest_estimate);
  const float threshold = finite ? greatest_estimate * (1.0f - 1e-4f) : 0.0f;
  float best = 0.0f;
  for (size_t i = 0; i < count; ++i) {
    if (finite && !(offset_estimate(corners[i], center, inverse) >= threshold)) continue;
    float length = offset_length(corners[i], center, extent);
    if (length > best) best = length;
  }
  return best;
}

/// Groups of at most this many triangles are scanned corner by corner.
constexpr size_t kPlainScanTriangles = 16;

using BoundedNode = FitScratch::Node;

/// The walk over the boxes below group `g`, whose run's corners are `corners`: no corner in a
/// box has a greater estimate than the box's farthest corner, so a box whose bound cannot matter
/// is passed over with everything in it.
struct BoxWalk {
  const Hierarchy& hierarchy;
  uint32_t g;
  const CornerRun& corners;
  const Vector& center;
  /// The inverse of the extent along each axis, as the estimates use it.
  float inverse[3];
  /// The boxes still to be walked, reused from one walk to the next.
  std::vector<BoundedNode>& stack;

  /// Whether the estimates and bounds keep their meaning: beyond the float range they lose it.
  bool finite() const {
    bool all = true;
    for (int i = 0; i < 3; ++i) all = all && std::isfinite(inverse[i]) && std::isfinite(center[i]);
    return all;
  }

  float estimate(const Vector& c) const { return offset_estimate(c, center, inverse); }

  /// The estimate of the box's farthest corner. Each step of the estimate grows with a
  /// coordinate's distance from the center (float rounding keeps order, and the inverses are
  /// positive), so the farthest corner along each axis bounds every corner inside.
  float bound(const Group& box) const {
    float d[3];
    for (int i = 0; i < 3; ++i) {
      float low = std::fabs((box.min_corner[i] - center[i]) * inverse[i]);
      float high = std::fabs((box.max_corner[i] - center[i]) * inverse[i]);
      d[i] = std::max(low, high);
    }
    return d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
  }

  /// Hands the corners of `leaf`, below the group, to `visit`: its run's offset from the group's
  /// run, three per entry.
  template <typename Visit>
  void visit_leaf(const Group& leaf, Visit&& visit) const {
    const Group& group = hierarchy.groups[g];
    const size_t first = 3 * static_cast<size_t>(leaf.begin - group.begin);
    const size_t last = 3 * static_cast<size_t>(leaf.end - group.begin);
    for (size_t i = first; i < last; ++i) visit(corners[i]);
  }

  /// Walks the boxes from the group down, the one of greatest bound first among siblings,
  /// passing over every box for which `worth(bound)` is false, and hands the corners of each
  /// leaf reached to `visit`.
  template <typename Worth, typename Visit>
  void walk(Worth&& worth, Visit&& visit) const {
    stack.clear();
    stack.push_back({g, bound(hierarchy.groups[g])});
    while (!stack.empty()) {
      const BoundedNode top = stack.back();
      stack.pop_back();
      if (!worth(top.bound)) continue;
      const Group& node = hierarchy.groups[top.group];
      if (node.is_leaf) {
        visit_leaf(node, visit);
        continue;
      }
      const size_t start = stack.size();
      for (uint32_t c = node.first_child; c != kNoGroup; c = hierarchy.groups[c].next_sibling) {
        stack.push_back({c, bound(hierarchy.groups[c])});
      }
      std::sort(stack.begin() + static_cast<std::ptrdiff_t>(start), stack.end(),
                [](const BoundedNode& x, const BoundedNode& y) { return x.bound < y.bound; });
    }
  }
};

/// The greatest estimate over the corners, passing over the boxes whose bound cannot raise it.
float greatest_estimate_over_boxes(const BoxWalk& boxes) {
  float greatest = 0.0f;
  boxes.walk([&](float box) { return !(box <= greatest); },
             [&](const Vector& c) { greatest = std::max(greatest, boxes.estimate(c)); });
  return greatest;
}

/// The greatest exact offset length over the corners whose estimate reaches `threshold`, passing
/// over the boxes whose bound does not.
float greatest_length_over_boxes(const BoxWalk& boxes, Vector& extent, float threshold) {
  float best = 0.0f;
  boxes.walk([&](float box) { return box >= threshold; },
             [&](const Vector& c) {
               if (!(boxes.estimate(c) >= threshold)) return;
               float length = offset_length(c, boxes.center, extent);
               if (length > best) best = length;
             });
  return best;
}

}  // namespace

CornerRun group_corners(const SceneSource& conv, uint32_t g) {
  const Group& group = conv.hierarchy.groups[g];
  return CornerRun{conv.mesh.vertices.entries.data(), conv.mesh.triangles.data(),
                   conv.hierarchy.axis_lists[0].data() + group.begin,
                   3 * static_cast<size_t>(group.end - group.begin)};
}

// The estimates, the threshold and the corners computed exactly are those of the plain scan
// (`scale_over`), so the result is the same; the walks over the boxes below the group only pass
// over the boxes that cannot hold the greatest estimate (first walk) or reach the threshold
// (second walk).
float scale_over_tree(const SceneSource& conv, uint32_t g, const CornerRun& corners,
                      const Vector& center, Vector& extent, FitScratch& scratch) {
  // For a few corners, walking the boxes costs more than it saves.
  if (corners.count <= 3 * kPlainScanTriangles) return scale_over(corners, center, extent);
  replace_flat_extents(extent);
  const BoxWalk boxes{
      conv.hierarchy, g, corners, center, {1.0f / extent.x, 1.0f / extent.y, 1.0f / extent.z},
      scratch.stack};
  if (!boxes.finite()) return scale_over(corners, center, extent);
  const float greatest_estimate = greatest_estimate_over_boxes(boxes);
  if (!std::isfinite(greatest_estimate)) return scale_over(corners, center, extent);
  return greatest_length_over_boxes(boxes, extent, greatest_estimate * (1.0f - 1e-4f));
}

void fit_over(const SceneSource& conv, uint32_t g, const CornerRun& corners, Vector& center,
              Vector& radii, FitScratch& scratch) {
  const Group& group = conv.hierarchy.groups[g];
  vec_add(center, group.max_corner, group.min_corner);
  vec_scale(center, 0.5f);
  Vector extent;
  vec_sub(extent, group.max_corner, group.min_corner);
  float s = scale_over_tree(conv, g, corners, center, extent, scratch);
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
    s = scale_over_tree(conv, g, corners, center, extent, scratch);
    vec_copy(radii, extent);
    vec_scale(radii, s);
  }
}

void write_bounding_shape(const SceneSource& conv, SceneText& text, uint32_t g, int level,
                          Preview* preview, FitScratch& scratch) {
  const Group& group = conv.hierarchy.groups[g];
  if (preview != nullptr && preview->shows_boxes()) {
    Vector center;
    Vector half_size;
    vec_add(center, group.max_corner, group.min_corner);
    vec_scale(center, 0.5f);
    vec_sub(half_size, group.max_corner, group.min_corner);
    vec_scale(half_size, 0.5f);
    preview->draw_box(center, half_size, static_cast<int16_t>(level));
  }
  if (group.triangle_count < 2) return;
  if (!conv.settings.box_bounds) {
    Vector center;
    Vector radii;
    fit_over(conv, g, group_corners(conv, g), center, radii, scratch);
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
