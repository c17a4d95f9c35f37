#include "writer/bounding_shape.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "conversion_parts.h"
#include "hierarchy/axis_lists.h"
#include "hierarchy/group.h"
#include "hierarchy/hierarchy.h"
#include "hierarchy/split.h"
#include "mesh/triangle_intake.h"
#include "test_support.h"
#include "writer/output_file.h"
#include "writer/scene_text.h"

namespace {

/// The fit of group `g` over the corners of its own run.
void fit_ellipsoid(const SceneSource& conv, uint32_t g, Vector& center, Vector& radii) {
  FitScratch scratch;
  fit_over(conv, g, group_corners(conv, g), center, radii, scratch);
}

/// The scale of group `g`'s corners about `center`, over the corners of its own run.
float ellipsoid_scale(const SceneSource& conv, uint32_t g, const Vector& center, Vector& extent) {
  FitScratch scratch;
  return scale_over_tree(conv, g, group_corners(conv, g), center, extent, scratch);
}

using Corners = std::array<float, 9>;

/// A root group holding `triangles` (white), ordered and bounded as the converter leaves it
/// before optimizing.
struct RootGroup {
  explicit RootGroup(const std::vector<Corners>& triangles, bool box_bounds = false) {
    begin_conversion(conv, make_settings({.box_bounds = box_bounds}));
    conv.console = std::tmpfile();
    for (const Corners& t : triangles) {
      const float values[12] = {t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7], t[8], 1, 1, 1};
      add_triangle(conv.mesh, values);
    }
    start_hierarchy(conv.hierarchy, static_cast<uint32_t>(conv.mesh.triangles.size()));
    sort_axis_lists(conv.mesh, conv.hierarchy, conv.hierarchy.root);
    compute_axis_extents(conv.mesh, conv.hierarchy);
    update_group(conv.mesh, conv.hierarchy, conv.hierarchy.root);
  }
  ~RootGroup() { std::fclose(conv.console); }
  RootGroup(const RootGroup&) = delete;
  RootGroup& operator=(const RootGroup&) = delete;

  /// What write_bounding_shape puts into the scene file for group `g`.
  std::string block(uint32_t g) const {
    TempDir dir;
    const std::string path = dir.file("block.dat");
    {
      OutputFile out(path);
      SceneText text(&out);
      FitScratch scratch;
      write_bounding_shape(conv, text, g, 1, nullptr, scratch);
      text.flush();
      out.commit();
    }
    return read_file(path);
  }
  std::string block() const { return block(conv.hierarchy.root); }

  /// The ellipsoid without the refit of radii that print as zero: the box's extent scaled by
  /// ellipsoid_scale.
  Vector plain_radii(Vector& extent) const {
    const Group& g = conv.hierarchy.groups[conv.hierarchy.root];
    Vector center;
    vec_add(center, g.max_corner, g.min_corner);
    vec_scale(center, 0.5f);
    vec_sub(extent, g.max_corner, g.min_corner);
    const float s = ellipsoid_scale(conv, conv.hierarchy.root, center, extent);
    return scaled(extent, s);
  }

  static Vector scaled(const Vector& extent, float s) {
    Vector r;
    for (int i = 0; i < 3; ++i) r[i] = static_cast<float>(static_cast<double>(extent[i]) * s);
    return r;
  }

  Conversion conv;
};

std::string printed(float v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.4f", static_cast<double>(v));
  return text;
}

bool prints_as_zero(float v) { return printed(v) == "0.0000" || printed(v) == "-0.0000"; }

std::string ellipsoid_block(const char* scale, const char* translate) {
  return std::string("\nBOUNDED_BY\n    QUADRIC\n\tEllipsoid\n\tSCALE ") + scale +
         " \n\tTRANSLATE " + translate + " \n    END_QUADRIC\nEND_BOUND\n";
}

std::string box_block(const std::array<const char*, 6>& d) {
  return std::string("\nBOUNDED_BY\n    INTERSECTION\n") + "\tPLANE <+1.0 0.0 0.0> " + d[0] +
         " END_PLANE\n" + "\tPLANE <-1.0 0.0 0.0> " + d[1] + " END_PLANE\n" +
         "\tPLANE <0.0 +1.0 0.0> " + d[2] + " END_PLANE\n" + "\tPLANE <0.0 -1.0 0.0> " + d[3] +
         " END_PLANE\n" + "\tPLANE <0.0 0.0 +1.0> " + d[4] + " END_PLANE\n" +
         "\tPLANE <0.0 0.0 -1.0> " + d[5] + " END_PLANE\n" + "    END_INTERSECTION\nEND_BOUND\n";
}

/// The square [0,1] x [0,1] at height z, as two triangles.
std::vector<Corners> unit_square(float z) {
  return {{0, 0, z, 1, 0, z, 0, 1, z}, {1, 0, z, 1, 1, z, 0, 1, z}};
}

/// Two triangles whose box spans [lo, hi] along `axis` and [0, 1] along the two others; every
/// corner at the low end has exactly the coordinate `lo` there.
std::vector<Corners> spanning(int axis, float lo, float hi) {
  // Corners given as (along axis, next axis, the one after).
  const float t[2][3][3] = {{{lo, 0, 0}, {hi, 0, 0}, {lo, 1, 1}},
                            {{hi, 1, 1}, {lo, 1, 1}, {hi, 0, 0}}};
  std::vector<Corners> out(2);
  for (int k = 0; k < 2; ++k) {
    for (int c = 0; c < 3; ++c) {
      for (int j = 0; j < 3; ++j) out[k][3 * c + (axis + j) % 3] = t[k][c][j];
    }
  }
  return out;
}

/// Two triangles at 0 and at `e` along `thin`, spanning [0, 1] along the two other axes, with
/// the corners (0, 0, 0) and (e, 1, 1) of their box among them (in thin-axis-first order).
std::vector<Corners> thin_box(int thin, float e) {
  const float near_end[3][2] = {{0, 0}, {1, 0}, {0, 1}};
  const float far_end[3][2] = {{1, 1}, {0, 1}, {1, 0}};
  std::vector<Corners> out(2);
  for (int c = 0; c < 3; ++c) {
    out[0][3 * c + thin] = 0;
    out[1][3 * c + thin] = e;
    for (int j = 0; j < 2; ++j) {
      out[0][3 * c + (thin + 1 + j) % 3] = near_end[c][j];
      out[1][3 * c + (thin + 1 + j) % 3] = far_end[c][j];
    }
  }
  return out;
}

// ---------------------------------------------------------------------------------------------

TEST(FitEllipsoid, TwoTrianglesOfTheUnitSquare) {
  RootGroup g(unit_square(0));
  Vector center;
  Vector radii;
  fit_ellipsoid(g.conv, g.conv.hierarchy.root, center, radii);
  EXPECT_EQ(center.x, 0.5f);
  EXPECT_EQ(center.y, 0.5f);
  EXPECT_EQ(center.z, 0.0f);
  EXPECT_EQ(radii.x, 0.70710677f);
  EXPECT_EQ(radii.y, 0.70710677f);
  EXPECT_EQ(radii.z, 0.0070710676f);
  EXPECT_EQ(g.block(), ellipsoid_block("<0.7071 0.7071 0.0071>", "<0.5000 0.5000 0.0000>"));
}

TEST(WriteBoundingShape, BoxOfTheUnitSquare) {
  RootGroup g(unit_square(0), true);
  // The minima are exactly 0, so their negations are -0: "-0.00".
  EXPECT_EQ(g.block(), box_block({"1.00", "-0.00", "1.00", "-0.00", "0.00", "-0.00"}));
}

TEST(EllipsoidScale, EveryCornerOfTheBoxGivesHalfTheRootOfThree) {
  // Three triangles that use all eight corners of the cube [-1, 1]^3 between them.
  RootGroup g({{-1, -1, -1, 1, -1, -1, -1, 1, -1},
               {1, 1, -1, -1, -1, 1, 1, -1, 1},
               {-1, 1, 1, 1, 1, 1, -1, -1, -1}});
  Vector center{0, 0, 0};
  Vector extent{2, 2, 2};
  EXPECT_EQ(ellipsoid_scale(g.conv, g.conv.hierarchy.root, center, extent), 0.8660254f);
  EXPECT_EQ(extent.x, 2.0f);
  EXPECT_EQ(extent.y, 2.0f);
  EXPECT_EQ(extent.z, 2.0f);
  EXPECT_EQ(g.block(), ellipsoid_block("<1.7321 1.7321 1.7321>", "<0.0000 0.0000 0.0000>"));
}

TEST(EllipsoidScale, AFlatAxisIsMeasuredInHundredths) {
  RootGroup g(unit_square(3));
  Vector center{0.5f, 0.5f, 3.0f};
  Vector extent{1, 1, 0};
  const float s = ellipsoid_scale(g.conv, g.conv.hierarchy.root, center, extent);
  EXPECT_EQ(s, 0.70710677f);
  EXPECT_EQ(extent.z, 0.01f);  // the substitution lasts in the caller's extent
  EXPECT_EQ(extent.x, 1.0f);

  Vector fitted_center;
  Vector radii;
  fit_ellipsoid(g.conv, g.conv.hierarchy.root, fitted_center, radii);
  EXPECT_EQ(fitted_center.z, 3.0f);
  EXPECT_EQ(radii.z, 0.0070710676f);  // 0.01 x s
  EXPECT_EQ(g.block(), ellipsoid_block("<0.7071 0.7071 0.0071>", "<0.5000 0.5000 3.0000>"));

  RootGroup boxed(unit_square(3), true);
  EXPECT_EQ(boxed.block(), box_block({"1.00", "-0.00", "1.00", "-0.00", "3.00", "-3.00"}));
}

TEST(WriteBoundingShape, FewerThanTwoTrianglesGetNoBlock) {
  for (bool box_bounds : {false, true}) {
    RootGroup none({}, box_bounds);
    EXPECT_EQ(none.block(), "") << box_bounds;
    RootGroup one({{0, 0, 0, 1, 0, 0, 0, 1, 0}}, box_bounds);
    EXPECT_EQ(one.block(), "") << box_bounds;
    RootGroup two({{0, 0, 0, 1, 0, 0, 0, 1, 0}, {5, 5, 5, 6, 5, 5, 5, 6, 5}}, box_bounds);
    EXPECT_NE(two.block(), "") << box_bounds;
  }
}

TEST(EllipsoidScale, IsTheGreatestOffsetOfAnyCorner) {
  // Clouds whose corners lie close to one ellipsoid, so that many of them come within a few
  // units in the last place of the greatest offset; the result must be the greatest of all,
  // each corner measured as (corner - center) / extent per axis, stored, then vec_length.
  uint32_t state = 2024;
  auto unit = [&state]() {
    state = state * 1664525u + 1013904223u;
    return static_cast<float>(state >> 8) / 16777216.0f;
  };
  for (int round = 0; round < 40; ++round) {
    const float scale[3] = {1 + 100 * unit(), 0.001f + unit(), 1 + 10 * unit()};
    const float shift[3] = {1000 * unit() - 500, unit(), -3};
    std::vector<Corners> triangles;
    for (int t = 0; t < 50; ++t) {
      Corners c;
      for (int k = 0; k < 3; ++k) {
        // A point on the unit sphere, nudged by a few parts in 1e8 along its radius.
        float p[3] = {2 * unit() - 1, 2 * unit() - 1, 2 * unit() - 1};
        const double n = std::sqrt(double(p[0]) * p[0] + double(p[1]) * p[1] + double(p[2]) * p[2]);
        const double r = 1.0 + (round % 2 == 0 ? 3e-8 * (unit() - 0.5) : 0.0);
        for (int i = 0; i < 3; ++i) {
          c[3 * k + i] = static_cast<float>(shift[i] + scale[i] * r * p[i] / n);
        }
      }
      triangles.push_back(c);
    }
    RootGroup g(triangles);
    const Group& root = g.conv.hierarchy.groups[g.conv.hierarchy.root];
    Vector center;
    vec_add(center, root.max_corner, root.min_corner);
    vec_scale(center, 0.5f);
    Vector extent;
    vec_sub(extent, root.max_corner, root.min_corner);
    float greatest = 0;
    for (const Vector& corner : g.conv.mesh.vertices.entries) {
      Vector d;
      for (int i = 0; i < 3; ++i) {
        d[i] = static_cast<float>((static_cast<long double>(corner[i]) - center[i]) / extent[i]);
      }
      greatest = std::max(greatest, vec_length(d));
    }
    EXPECT_EQ(ellipsoid_scale(g.conv, g.conv.hierarchy.root, center, extent), greatest) << round;
  }
}

/// Numbers in [0, 1) from a linear congruential sequence.
struct UnitNumbers {
  uint32_t state;
  float next() {
    state = state * 1664525u + 1013904223u;
    return static_cast<float>(state >> 8) / 16777216.0f;
  }
};

/// 400 small triangles near the unit sphere, squashed to `thin` along z: many corners close to
/// the greatest offset.
std::vector<Corners> noisy_sphere(float thin, UnitNumbers& unit) {
  std::vector<Corners> triangles;
  for (int t = 0; t < 400; ++t) {
    Corners c;
    float p[3] = {2 * unit.next() - 1, 2 * unit.next() - 1, thin * (2 * unit.next() - 1)};
    const double n = std::sqrt(double(p[0]) * p[0] + double(p[1]) * p[1] + double(p[2]) * p[2]);
    for (int k = 0; k < 3; ++k) {
      for (int i = 0; i < 3; ++i) {
        c[3 * k + i] = static_cast<float>(p[i] / n + 0.02 * (unit.next() - 0.5));
      }
    }
    triangles.push_back(c);
  }
  return triangles;
}

/// A 20 x 20 surface of small triangles waving along x.
std::vector<Corners> wavy_surface() {
  std::vector<Corners> surface;
  for (int i = 0; i < 20; ++i) {
    for (int j = 0; j < 20; ++j) {
      const float x = static_cast<float>(i), y = static_cast<float>(j);
      const float z0 = std::sin(x * 0.3f) * 4, z1 = std::sin((x + 1) * 0.3f) * 4;
      surface.push_back({x, y, z0, x + 1, y, z1, x, y + 1, z0});
      surface.push_back({x + 1, y, z1, x + 1, y + 1, z1, x, y + 1, z0});
    }
  }
  return surface;
}

/// The center of `group`'s box, its extent with the flat-axis substitution, and the greatest
/// offset of all its corners measured as the fit defines it, corner by corner.
float greatest_group_offset(const Conversion& conv, uint32_t group, Vector& center,
                            Vector& extent) {
  const Group& box = conv.hierarchy.groups[group];
  vec_add(center, box.max_corner, box.min_corner);
  vec_scale(center, 0.5f);
  vec_sub(extent, box.max_corner, box.min_corner);
  for (int i = 0; i < 3; ++i) {
    if (extent[i] == 0.0f) extent[i] = 0.01f;
  }
  // A group's triangles are the run of the x list that its leaves share out.
  uint32_t first = group;
  while (!conv.hierarchy.groups[first].is_leaf) first = conv.hierarchy.groups[first].first_child;
  const std::vector<uint32_t>& xs = conv.hierarchy.axis_lists[0];
  const uint32_t begin = conv.hierarchy.groups[first].begin;
  float greatest = 0;
  for (uint32_t p = begin; p < begin + box.triangle_count; ++p) {
    for (uint32_t v : conv.mesh.triangles[xs[p]].vertex) {
      const Vector& corner = conv.mesh.vertices.entries[v];
      Vector d;
      for (int i = 0; i < 3; ++i) {
        d[i] = static_cast<float>((static_cast<long double>(corner[i]) - center[i]) / extent[i]);
      }
      greatest = std::max(greatest, vec_length(d));
    }
  }
  return greatest;
}

TEST(EllipsoidScale, EveryGroupOfAHierarchyReachesItsFarthestCorner) {
  // The search passes over boxes below a group that cannot hold the farthest corner; on
  // optimized hierarchies every group's scale must still be the greatest offset of all its
  // corners. Clouds near a sphere (many corners close to the greatest), a thin slab, and a
  // surface of small triangles.
  UnitNumbers unit{77};
  const std::vector<std::vector<Corners>> meshes = {noisy_sphere(1.0f, unit),
                                                    noisy_sphere(0.001f, unit), wavy_surface()};
  for (size_t m = 0; m < meshes.size(); ++m) {
    RootGroup g(meshes[m]);
    split_greedily({g.conv.mesh, g.conv.settings, g.conv.console}, g.conv.hierarchy,
                   g.conv.hierarchy.root);
    ASSERT_GT(g.conv.hierarchy.groups.size(), 20u) << m;
    for (uint32_t group = 0; group < g.conv.hierarchy.groups.size(); ++group) {
      if (g.conv.hierarchy.groups[group].triangle_count == 0) continue;
      Vector center;
      Vector extent;
      const float greatest = greatest_group_offset(g.conv, group, center, extent);
      EXPECT_EQ(ellipsoid_scale(g.conv, group, center, extent), greatest)
          << "mesh " << m << " group " << group;
    }
  }
}

TEST(EllipsoidScale, ACornerRankedLowerInFloatSumsStillCounts) {
  // Offsets of length about 0.5 with center 0 and extent 1: A's squares add up to 0.25 in float
  // arithmetic, B's to 0.24999997, yet with the sum taken in extended precision A is 0.49999997
  // long and B 0.5. A search that ranks corners by float sums must still measure B.
  const float a[3] = {0.395504624f, 0.0225963928f, 0.305066347f};
  const float b[3] = {0.260402292f, -0.353001177f, 0.23996f};
  for (bool a_first : {true, false}) {
    std::vector<Corners> triangles = {{a[0], a[1], a[2], 0.1f, 0, 0, 0, 0.1f, 0},
                                      {b[0], b[1], b[2], 0, 0, 0.1f, 0.1f, 0, 0}};
    if (!a_first) std::swap(triangles[0], triangles[1]);
    RootGroup g(triangles);
    Vector center{0, 0, 0};
    Vector extent{1, 1, 1};
    EXPECT_EQ(ellipsoid_scale(g.conv, g.conv.hierarchy.root, center, extent), 0.5f) << a_first;
  }
}

TEST(FitEllipsoid, AGroupWithChildrenReachesTheTrianglesOfEveryChild) {
  // The first four triangles split off as a group that touches no corner of the root's box
  // diagonally; the corner (17, 0, 0) that sets the scale lies in the second group.
  RootGroup g({{0, 0.25f, 0, 2, 0.25f, 0, 0, 0.75f, 0},
               {1, 0, 0, 5, 0, 0, 1, 1, 0},
               {2, 0, 0, 4, 0, 0, 2, 1, 0},
               {3, 0, 0, 4, 0, 0, 3, 1, 0},
               {6, 0, 0, 7, 0, 0, 6, 1, 0},
               {11, 0, 0, 17, 0, 0, 11, 1, 0}});
  Vector center_leaf;
  Vector radii_leaf;
  fit_ellipsoid(g.conv, g.conv.hierarchy.root, center_leaf, radii_leaf);
  EXPECT_EQ(radii_leaf.y, 0.70710677f);

  split_greedily({g.conv.mesh, g.conv.settings, g.conv.console}, g.conv.hierarchy,
                 g.conv.hierarchy.root);
  ASSERT_FALSE(g.conv.hierarchy.groups[g.conv.hierarchy.root].is_leaf);
  Vector center;
  Vector radii;
  fit_ellipsoid(g.conv, g.conv.hierarchy.root, center, radii);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(center[i], center_leaf[i]) << i;
    EXPECT_EQ(radii[i], radii_leaf[i]) << i;
  }
  const uint32_t first = g.conv.hierarchy.groups[g.conv.hierarchy.root].first_child;
  Vector center_first;
  Vector extent_first{17, 1, 0};
  vec_copy(center_first, center);
  EXPECT_LT(ellipsoid_scale(g.conv, first, center_first, extent_first), 0.7f);
}

// ---------------------------------------------------------------------------------------------
// Planes are written outward: the ray tracer reads the distance that the file shows, so it must
// not cut into the group.

struct PlaneCase {
  float lo;
  float hi;
  const char* positive;  // the +axis plane: the maximum, rounded up
  const char* negative;  // the -axis plane: minus the minimum, rounded up
};

TEST(WriteBoundingShape, PlaneDistancesRoundOutward) {
  const PlaneCase cases[] = {
      {1.004f, 2.00005f, "2.01", "-1.00"},  // 2.00005f is 2.0000500679, written 2.0001
      {0.0f, 1.004f, "1.01", "-0.00"},
      {-2.004f, 0.3f, "0.30", "2.01"},  // 0.3f is 0.30000001
      {-1.0f, 1.0f, "1.00", "1.00"},
      {-1.0f, -0.004f, "-0.00", "1.00"},  // a negative maximum that rounds up to zero
      {-0.0f, 1.0f, "1.00", "0.00"},      // the negation of -0 is +0
      {2.0f, 2.5f, "2.50", "-2.00"},
      {-3.1416f, -2.7183f, "-2.71", "3.15"},
  };
  for (const PlaneCase& tc : cases) {
    for (int axis = 0; axis < 3; ++axis) {
      SCOPED_TRACE("[" + printed(tc.lo) + ", " + printed(tc.hi) + "] along axis " +
                   std::to_string(axis));
      RootGroup g(spanning(axis, tc.lo, tc.hi), true);
      std::array<const char*, 6> d = {"1.00", "-0.00", "1.00", "-0.00", "1.00", "-0.00"};
      d[2 * axis] = tc.positive;
      d[2 * axis + 1] = tc.negative;
      EXPECT_EQ(g.block(), box_block(d));
    }
  }
}

// ---------------------------------------------------------------------------------------------
// No ellipsoid with a radius that prints as zero.

TEST(FitEllipsoid, AGroupFlatButForNoiseIsFittedLikeAFlatOne) {
  // Faces on a symmetry plane: x is -4.367e-15 on one triangle and -4.364e-15 on the other, so
  // the box is 3e-18 thick and a plain fit gives an x radius far below what "%.4f" can show.
  const float x1 = -4.367e-15f;
  const float x2 = -4.364e-15f;
  RootGroup noisy({{x1, 0, 0, x1, 1, 0, x1, 0, 1}, {x2, 1, 1, x2, 1, 0, x2, 0, 1}});
  RootGroup flat({{x1, 0, 0, x1, 1, 0, x1, 0, 1}, {x1, 1, 1, x1, 1, 0, x1, 0, 1}});
  Vector extent;
  ASSERT_TRUE(prints_as_zero(noisy.plain_radii(extent).x));

  Vector center;
  Vector radii;
  fit_ellipsoid(noisy.conv, noisy.conv.hierarchy.root, center, radii);
  Vector flat_center;
  Vector flat_radii;
  fit_ellipsoid(flat.conv, flat.conv.hierarchy.root, flat_center, flat_radii);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(radii[i], flat_radii[i]) << i;
  EXPECT_EQ(printed(radii.x), "0.0071");
  EXPECT_EQ(center.y, 0.5f);
  EXPECT_EQ(center.z, 0.5f);
  EXPECT_EQ(noisy.block(), ellipsoid_block("<0.0071 0.7071 0.7071>", "<-0.0000 0.5000 0.5000>"));
}

TEST(FitEllipsoid, OnlyRadiiThatPrintAsZeroAreRefitted) {
  // A box 1 x 1 wide and e thin, with corners on both ends of its diagonal, so the plain fit has
  // the scale 0.8660254 and the thin radius e x 0.8660254. Sweep e across the value where that
  // radius starts to print as 0.0001, along each axis: below it the thin axis is refitted with
  // the extent 0.01, from it on the plain fit stands unchanged.
  const float boundary = 0.00005f / 0.8660254f;
  int refitted = 0;
  int kept = 0;
  for (int axis = 0; axis < 3; ++axis) {
    float e = boundary;
    for (int step = 0; step < 40; ++step) e = std::nextafter(e, 0.0f);
    for (int step = 0; step < 80; ++step, e = std::nextafter(e, 1.0f)) {
      char trace[64];
      std::snprintf(trace, sizeof trace, "thin axis %d, extent %.9g", axis, static_cast<double>(e));
      SCOPED_TRACE(trace);
      RootGroup thin(thin_box(axis, e));
      Vector extent;
      const Vector plain = thin.plain_radii(extent);
      Vector center;
      Vector radii;
      fit_ellipsoid(thin.conv, thin.conv.hierarchy.root, center, radii);
      bool any_zero = false;
      Vector refit_extent = extent;
      for (int i = 0; i < 3; ++i) {
        if (prints_as_zero(plain[i])) {
          any_zero = true;
          refit_extent[i] = 0.01f;
        }
      }
      if (!any_zero) {
        ++kept;
        for (int i = 0; i < 3; ++i) EXPECT_EQ(radii[i], plain[i]) << i;
        continue;
      }
      ++refitted;
      Vector refit_center = center;
      const float s =
          ellipsoid_scale(thin.conv, thin.conv.hierarchy.root, refit_center, refit_extent);
      EXPECT_GE(s, 0.5f);
      const Vector expected = RootGroup::scaled(refit_extent, s);
      for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(radii[i], expected[i]) << i;
        EXPECT_FALSE(prints_as_zero(radii[i])) << i;
      }
    }
  }
  // The sweep reached both sides of the boundary.
  EXPECT_GT(refitted, 0);
  EXPECT_GT(kept, 0);
}

TEST(FitEllipsoid, ARefitChangesOnlyTheAxesThatPrintedZero) {
  // Flat but for noise across x, thin along y (radius still printed), 1 along z: x alone is
  // refitted; y keeps its own extent however small, and the scale of the second fit applies to it.
  const float x1 = -4.367e-15f;
  const float x2 = -4.364e-15f;
  for (float h : {0.001f, 0.0002f, 0.5f}) {
    SCOPED_TRACE(h);
    RootGroup g({{x1, 0, 0, x1, h, 0, x1, 0, 1}, {x2, h, 1, x2, 0, 1, x2, h, 0}});
    Vector extent;
    const Vector plain = g.plain_radii(extent);
    ASSERT_TRUE(prints_as_zero(plain.x));
    ASSERT_FALSE(prints_as_zero(plain.y));
    Vector center;
    Vector radii;
    fit_ellipsoid(g.conv, g.conv.hierarchy.root, center, radii);
    Vector refit_extent{0.01f, extent.y, extent.z};
    Vector refit_center = center;
    const float s = ellipsoid_scale(g.conv, g.conv.hierarchy.root, refit_center, refit_extent);
    EXPECT_EQ(s, 0.70710677f);
    const Vector expected = RootGroup::scaled(refit_extent, s);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(radii[i], expected[i]) << i;
  }
}

TEST(FitEllipsoid, ARefitLeavesNoOtherRadiusPrintingZero) {
  // Flat but for noise across x, 6.5e-5 thick along y, 1 along z. The plain fit (scale
  // 0.8660254) gives the y radius 5.63e-5, written 0.0001, and an x radius written 0.0000. The
  // refit of x drops the scale to 0.7071068, and the same y extent then gives 4.60e-5: unless it
  // is handled, the second fit leaves a radius that prints as zero after all.
  const float x1 = -4.367e-15f;
  const float x2 = -4.364e-15f;
  const float h = 6.5e-5f;
  RootGroup g({{x1, 0, 0, x1, h, 0, x1, 0, 1}, {x2, h, 1, x2, 0, 1, x2, h, 0}});
  Vector extent;
  const Vector plain = g.plain_radii(extent);
  ASSERT_TRUE(prints_as_zero(plain.x));
  ASSERT_EQ(printed(plain.y), "0.0001");
  Vector center;
  Vector radii;
  fit_ellipsoid(g.conv, g.conv.hierarchy.root, center, radii);
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(prints_as_zero(radii[i])) << i << ": " << radii[i];
}

TEST(FitEllipsoid, AGroupBelowPrintingPrecisionEverywhereIsRefittedOnEveryAxis) {
  // Smaller than 0.0001 in every direction: all three axes get the extent 0.01.
  const float d = 2e-5f;
  RootGroup g({{0, 0, 0, d, 0, 0, 0, d, 0}, {d, d, d, 0, d, d, d, 0, d}});
  Vector extent;
  const Vector plain = g.plain_radii(extent);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(prints_as_zero(plain[i])) << i;
  Vector center;
  Vector radii;
  fit_ellipsoid(g.conv, g.conv.hierarchy.root, center, radii);
  Vector refit_extent{0.01f, 0.01f, 0.01f};
  Vector refit_center = center;
  const float s = ellipsoid_scale(g.conv, g.conv.hierarchy.root, refit_center, refit_extent);
  const Vector expected = RootGroup::scaled(refit_extent, s);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(radii[i], expected[i]) << i;
  EXPECT_EQ(radii.x, radii.y);
  EXPECT_EQ(radii.y, radii.z);
}

// ---------------------------------------------------------------------------------------------

TEST(WriteBoundingShape, TheBlockClosesTheCompositeInTheSceneFile) {
  const std::string objects =
      "COMPOSITE { level 1 }\n"
      "\tOBJECT TRIANGLE <0.0000 0.0000 0.0000> <1.0000 0.0000 0.0000> <0.0000 1.0000 0.0000> "
      "END_TRIANGLE TEXTURE Tex1 END_TEXTURE END_OBJECT\n"
      "\tOBJECT TRIANGLE <1.0000 0.0000 0.0000> <1.0000 1.0000 0.0000> <0.0000 1.0000 0.0000> "
      "END_TRIANGLE TEXTURE Tex2 END_TEXTURE END_OBJECT\n";
  const std::string ellipsoid =
      objects + ellipsoid_block("<0.7071 0.7071 0.0071>", "<0.5000 0.5000 0.0000>") +
      "END_COMPOSITE { level 1 }\n";
  const std::string box = objects + box_block({"1.00", "-0.00", "1.00", "-0.00", "0.00", "-0.00"}) +
                          "END_COMPOSITE { level 1 }\n";
  for (bool box_bounds : {false, true}) {
    TempDir dir;
    dir.write("square.txt", "0 0 0 1 0 0 0 1 0 1 0 0\n1 0 0 1 1 0 0 1 0\n");
    std::vector<std::string> args{"square.txt", "square.dat"};
    if (box_bounds) args.push_back("-b");
    const ConverterRun run = run_in(dir.path(), args);
    ASSERT_EQ(run.status, 0) << run.console;
    const std::string scene = read_file(dir.file("square.dat"));
    const std::string& tail = box_bounds ? box : ellipsoid;
    ASSERT_GE(scene.size(), tail.size());
    EXPECT_EQ(scene.substr(scene.size() - tail.size()), tail);
    // Box blocks never use the declared ellipsoid, which the header still declares.
    EXPECT_EQ(scene.rfind("DECLARE Ellipsoid = QUADRIC\n", 0), 0u);
    EXPECT_EQ(scene.find("\tEllipsoid\n") != std::string::npos, !box_bounds);
  }
}

}  // namespace

TEST(WriteBoundingShape, AGroupTooWideForAFiniteEllipsoidIsLeftUnbounded) {
  // The box spans almost the whole float range: its extent overflows, and so would every radius.
  RootGroup wide(
      {{-3e38f, 0, 0, -3e38f, 1, 0, -3e38f, 0, 1}, {3e38f, 0, 0, 3e38f, 1, 0, 3e38f, 0, 1}});
  EXPECT_EQ(wide.block(), "");
  // The same group with box bounds has finite planes and keeps them.
  RootGroup boxed(
      {{-3e38f, 0, 0, -3e38f, 1, 0, -3e38f, 0, 1}, {3e38f, 0, 0, 3e38f, 1, 0, 3e38f, 0, 1}}, true);
  EXPECT_NE(boxed.block().find("INTERSECTION"), std::string::npos);
  EXPECT_EQ(boxed.block().find("inf"), std::string::npos);
}
