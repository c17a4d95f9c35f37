#include "smooth/corner_normals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "parallel/executor.h"
#include "smooth/adjacency.h"
#include "smooth/corner_normals_tasks.h"
#include "smooth/test_mesh.h"

namespace {

const Vector kZero{0, 0, 0};

bool same_bits(const Vector& a, const Vector& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

std::string show(const Vector& v) {
  char text[96];
  std::snprintf(text, sizeof text, "(%.9g, %.9g, %.9g)", v.x, v.y, v.z);
  return text;
}

/// The corner normals of triangle `t` after building the adjacency.
std::vector<Vector> corners_of(const Conversion& conv, uint32_t t) {
  Vector n[3];
  corner_normals(conv.adjacency, t, n);
  return {n[0], n[1], n[2]};
}

/// Builds the adjacency and checks every corner normal against the literal computation, bit for
/// bit; returns the number of corners that differ (reported up to a few).
/// Corner normals that disagree with the literal computation, the tables built by `build`.
int count_mismatches(Conversion& conv, const std::string& label,
                     const std::function<void(Conversion&)>& build) {
  build(conv);
  std::vector<Vector> expected = literal_corner_normals(conv);
  int mismatches = 0;
  for (uint32_t t = 0; t < conv.mesh.triangles.size(); ++t) {
    Vector n[3];
    corner_normals(conv.adjacency, t, n);
    for (int k = 0; k < 3; ++k) {
      if (same_bits(n[k], expected[3 * t + k])) continue;
      if (++mismatches <= 3) {
        ADD_FAILURE() << label << ": triangle " << t << " corner " << k << " gives " << show(n[k])
                      << ", literally " << show(expected[3 * t + k]);
      }
    }
  }
  conv.adjacency = Adjacency{};
  return mismatches;
}

int count_mismatches(Conversion& conv, const std::string& label) {
  return count_mismatches(conv, label,
                          [](Conversion& c) { build_adjacency(c.mesh, c.settings, c.adjacency); });
}

Vector direction(double polar, double azimuth) {
  return Vector{float(std::sin(polar) * std::cos(azimuth)),
                float(std::sin(polar) * std::sin(azimuth)), float(std::cos(polar))};
}

/// The normal of a triangle at the origin that faces along `u` (within rounding).
Vector normal_along(const Vector& u) {
  // e1 perpendicular to u, e2 = u x e1; then e1 x e2 = u and (V2 - V0) x (V1 - V0) = e1 x e2.
  Vector helper = std::fabs(u.x) < 0.6f ? Vector{1, 0, 0} : Vector{0, 1, 0};
  Vector e1;
  Vector e2;
  vec_cross(e1, u, helper);
  vec_cross(e2, u, e1);
  return literal_normal(kZero, e2, e1);
}

}  // namespace

TEST(TriangleNormal, DirectionLengthAndRounding) {
  TestMesh mesh(60.0f);
  uint32_t t1 = mesh.add({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  uint32_t t2 = mesh.add({0, 0, 0}, {0, 1, 0}, {0, 0, 1});
  // (V2 - V0) x (V1 - V0) = (27, -18, 54), length 63: the components are multiplied by the 32-bit
  // reciprocal of 63, which differs from dividing them by 63 (0.428571433, 0.857142866).
  uint32_t scaled = mesh.add({0, 0, 0}, {-2, 9, 4}, {8, -9, -7});
  // The cross product, about 1e-60, underflows to zero.
  uint32_t tiny = mesh.add({0, 0, 0}, {1e-30f, 0, 0}, {0, 1e-30f, 0});

  struct Case {
    uint32_t triangle;
    Vector normal;
  } cases[] = {{t1, {0, 0, -1}},
               {t2, {-1, 0, 0}},
               {scaled, {0.428571463f, -0.285714298f, 0.857142925f}},
               {tiny, kZero}};
  for (const Case& c : cases) {
    Vector n = triangle_normal(mesh.conv.mesh, c.triangle);
    EXPECT_TRUE(n.x == c.normal.x && n.y == c.normal.y && n.z == c.normal.z)
        << "triangle " << c.triangle << " gives " << show(n);
  }
}

TEST(VectorAngle, DegreesClampingAndZeroLength) {
  TestMesh mesh(60.0f);
  // A unit normal whose c with itself rounds above 1, so that only the clamping keeps the arc
  // cosine defined.
  Vector over = triangle_normal(mesh.conv.mesh, mesh.add({0, 0, 0}, {-1, -1, 8}, {-8, -4, 8}));
  Vector over_opposite{-over.x, -over.y, -over.z};
  struct Case {
    Vector a, b;
    float angle;
  } exact[] = {
      {{1, 0, 0}, {0, 2, 0}, 90.0f},
      {{1, 0, 0}, {-3, 0, 0}, 180.0f},
      {{0, 0, 5}, {0, 0, 1}, 0.0f},
      {kZero, {1, 0, 0}, 0.0f},
      {{0, -1, 0}, kZero, 0.0f},
      {kZero, kZero, 0.0f},
      {over, over, 0.0f},
      {over, over_opposite, 180.0f},
  };
  for (const Case& c : exact) {
    EXPECT_EQ(vector_angle(c.a, c.b), c.angle) << show(c.a) << " " << show(c.b);
  }
  EXPECT_NEAR(vector_angle({1, 0, 0}, {1, 1, 0}), 45.0f, 1e-4f);
  EXPECT_NEAR(vector_angle({0, 0, -1}, {0.5f, 0, 0.8660254f}), 150.0f, 1e-4f);
}

TEST(AngleTest, ThresholdIsTheBoundaryOfTheStrictTest) {
  for (float s : {1e-3f, 0.0197823402f, 0.05f, 1.0f, 29.99f, 30.0f, 45.0f, 60.0f, 89.9f, 90.0f,
                  100.0f, 135.5f, 179.9f, 179.99f}) {
    AngleTest test = make_angle_test(s);
    ASSERT_LE(test.min_cosine, 1.0f) << s;
    // Every 32-bit c from the threshold up passes and every one below fails: checked for the
    // nearest few thousand values on each side, where the angles lie closest to s.
    float above = test.min_cosine, below = test.min_cosine;
    for (int i = 0; i < 3000; ++i) {
      below = std::nextafter(below, -2.0f);
      EXPECT_LT(angle_from_cosine(above), s) << s << " at " << above;
      EXPECT_GE(angle_from_cosine(below), s) << s << " at " << below;
      above = std::min(std::nextafter(above, 2.0f), 1.0f);
    }
    EXPECT_TRUE(test.above_one && test.zero_length && !test.below_minus_one) << s;
  }
  // At 180 even c = -1 (exactly 180 degrees) fails; above 180 every c passes.
  AngleTest at_180 = make_angle_test(180.0f);
  EXPECT_GT(at_180.min_cosine, -1.0f);
  EXPECT_FALSE(at_180.below_minus_one);
  for (float s : {180.01f, 200.0f, 1e30f}) {
    AngleTest test = make_angle_test(s);
    EXPECT_EQ(test.min_cosine, -1.0f) << s;
    EXPECT_TRUE(test.below_minus_one) << s;
  }
  // Nothing passes when the angle is not positive (the least angle is 0).
  for (float s : {0.0f, -5.0f}) {
    AngleTest test = make_angle_test(s);
    EXPECT_GT(test.min_cosine, 1.0f) << s;
    EXPECT_FALSE(test.above_one || test.below_minus_one || test.zero_length) << s;
  }
}

TEST(AngleTest, AgreesWithTheArcCosineOnPairsNearTheThreshold) {
  std::mt19937 random(11);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (float s : {0.01f, 0.03f, 1.0f, 30.0f, 60.0f, 90.0f, 120.0f, 179.97f, 180.0f, 181.0f}) {
    AngleTest test = make_angle_test(s);
    for (int i = 0; i < 3000; ++i) {
      // Two triangle normals about s degrees apart, give or take 0.005 degrees.
      double polar = std::acos(2.0 * unit(random) - 1.0), azimuth = 6.283185307 * unit(random);
      double theta = (std::min(s, 180.0f) + (unit(random) - 0.5) * 0.01) * 0.017453292519943295;
      Vector a = normal_along(direction(polar, azimuth));
      Vector b = normal_along(direction(polar + theta, azimuth));
      if (i % 7 == 0) b = kZero;
      if (i % 11 == 0) b = a;
      if (i % 13 == 0) b = Vector{-a.x, -a.y, -a.z};
      EXPECT_EQ(angle_test_passes(test, a, vec_length(a), b, vec_length(b)),
                literal_angle(a, b) < s)
          << "s " << s << " a " << show(a) << " b " << show(b);
    }
  }
}

TEST(CornerNormals, WorkedPairAtOneHundredAndSixtyDegrees) {
  for (float s : {100.0f, 60.0f}) {
    TestMesh mesh(s);
    uint32_t t1 = mesh.add({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    mesh.add({0, 0, 0}, {0, 1, 0}, {0, 0, 1});
    build_adjacency(mesh.conv.mesh, mesh.conv.settings, mesh.conv.adjacency);
    std::vector<Vector> n = corners_of(mesh.conv, t1);
    Vector shared = s == 100.0f ? Vector{-0.70710677f, 0, -0.70710677f} : Vector{0, 0, -1};
    EXPECT_TRUE(same_bits(n[0], shared)) << s << ": " << show(n[0]);
    EXPECT_TRUE(same_bits(n[1], Vector{0, 0, -1})) << s << ": " << show(n[1]);
    EXPECT_TRUE(same_bits(n[2], shared)) << s << ": " << show(n[2]);
    // A negative zero would print as -0.0000.
    EXPECT_FALSE(std::signbit(n[0].y) || std::signbit(n[1].x) || std::signbit(n[1].y)) << s;
  }
}

TEST(CornerNormals, EdgeCasesOfTheAngleTest) {
  const Vector o{0, 0, 0}, x{1, 0, 0}, y{0, 1, 0}, z{0, 0, 1};
  // The second triangle at 89.9 degrees from T1's normal, sharing T1's edge along y.
  const Vector tilted{-std::sin(0.1f * 0.017453292f), 0, std::cos(0.1f * 0.017453292f)};
  const Vector small_a{-2, 9, 4}, small_b{8, -9, -7};  // normal with a self-angle of 0.0198
  struct Case {
    const char* name;
    std::vector<std::array<Vector, 3>> triangles;
    float smooth_angle;
    /// The expected normals at T0's three corners.
    std::array<Vector, 3> corners;
  };
  const Vector diagonal{-0.70710677f, 0, -0.70710677f};
  const Vector down{0, 0, -1};
  const float self_angle =
      literal_angle(literal_normal(o, small_a, small_b), literal_normal(o, small_a, small_b));
  // The sum of the own normal alone, normalized once more.
  const Vector self_normal = exact_normalized(literal_normal(o, small_a, small_b));
  std::vector<Case> cases = {
      {"neighbour exactly at the angle is left out",
       {{o, x, y}, {o, y, z}},
       90.0f,
       {down, down, down}},
      {"neighbour just inside the angle is included",
       {{o, x, y}, {o, y, z}},
       std::nextafter(90.0f, 200.0f),
       {diagonal, down, diagonal}},
      {"same plane, same corner order: the common normal",
       {{o, x, y}, {x, {1, 1, 0}, y}},
       1e-3f,
       {down, down, down}},
      {"opposite faces at exactly 180 stay apart",
       {{o, x, y}, {o, y, x}},
       180.0f,
       {down, down, down}},
      {"opposite faces above 180 cancel to zero",
       {{o, x, y}, {o, y, x}},
       180.5f,
       {kZero, kZero, kZero}},
      {"a zero normal includes every neighbour and adds nothing",
       {{o, {1e-30f, 0, 0}, {0, 1e-30f, 0}}, {o, x, y}, {o, y, z}},
       1.0f,
       {diagonal, kZero, kZero}},
      {"an angle below the self-angle leaves out the own normal",
       {{o, small_a, small_b}},
       0.01f,
       {kZero, kZero, kZero}},
      {"strictly: the self-angle itself still leaves it out",
       {{o, small_a, small_b}},
       self_angle,
       {kZero, kZero, kZero}},
      {"just above the self-angle the own normal counts",
       {{o, small_a, small_b}},
       std::nextafter(self_angle, 1.0f),
       {self_normal, self_normal, self_normal}},
  };
  for (const Case& c : cases) {
    TestMesh mesh(c.smooth_angle);
    for (const auto& t : c.triangles) mesh.add(t[0], t[1], t[2]);
    build_adjacency(mesh.conv.mesh, mesh.conv.settings, mesh.conv.adjacency);
    std::vector<Vector> n = corners_of(mesh.conv, 0);
    for (int k = 0; k < 3; ++k) {
      EXPECT_TRUE(n[k].x == c.corners[k].x && n[k].y == c.corners[k].y && n[k].z == c.corners[k].z)
          << c.name << ": corner " << k << " gives " << show(n[k]);
    }
  }

  // 89.9 degrees with the angle 90: included, so the shared corners lean towards the neighbour.
  TestMesh mesh(90.0f);
  mesh.add(o, x, y);
  mesh.add(o, y, tilted);
  build_adjacency(mesh.conv.mesh, mesh.conv.settings, mesh.conv.adjacency);
  std::vector<Vector> n = corners_of(mesh.conv, 0);
  EXPECT_LT(n[0].x, -0.7f) << show(n[0]);
  EXPECT_TRUE(same_bits(n[1], down)) << show(n[1]);
  EXPECT_LT(n[2].x, -0.7f) << show(n[2]);
}

TEST(CornerNormals, MatchTheLiteralComputationOnRandomMeshes) {
  std::mt19937 random(2024);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);

  // Height fields: gentle (one shared sum per vertex), steep (the pairwise test), with flat
  // patches (equal normals), flipped triangles (opposite faces), duplicates and zero normals.
  auto height_field = [&](float amplitude) {
    TestMesh mesh(0.0f);
    const int n = 10;
    std::vector<float> height((n + 1) * (n + 1));
    for (float& h : height) h = unit(random) < 0.3f ? 0.0f : amplitude * (unit(random) - 0.5f);
    height[0] = 0.0f;  // the origin, where the odd triangles below meet the field
    auto at = [&](int i, int j) { return Vector{i * 0.1f, j * 0.1f, height[i * (n + 1) + j]}; };
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) {
        Vector a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1), d = at(i, j + 1);
        if (unit(random) < 0.1f) {
          mesh.add(a, c, b);
        } else {
          mesh.add(a, b, c);
        }
        mesh.add(a, c, d);
        if (unit(random) < 0.03f) mesh.add(a, c, d);
        if (unit(random) < 0.03f) mesh.add(c, d, a);
      }
    }
    // At the origin, a corner of the field: slivers whose cross products underflow (zero
    // normals). At the opposite corner: a triangle whose cross product overflows (a component
    // not a number). Apart: one whose tiny length has no 32-bit reciprocal (infinite
    // components), beside an ordinary one.
    mesh.add({0, 0, 0}, {1e-30f, 0, 0}, {0, 1e-30f, 0});
    mesh.add({0, 0, 0}, {0, 2e-30f, 0}, {3e-30f, 0, 0});
    mesh.add(at(n, n), {1e20f, 0, 0}, {0, 1e20f, 0});
    const float q = 1e-19f;
    mesh.add({0, 0, q}, {1e-20f, 2e-20f, q}, {0, 1e-20f, q + 3e-20f});
    mesh.add({0, 0, q}, {1e-10f, 0, q}, {0, 1e-10f, q});
    return mesh;
  };
  // A fan around one vertex: apex height 0.05 keeps every normal within a few degrees.
  auto fan = [&](float apex, int count) {
    TestMesh mesh(0.0f);
    for (int i = 0; i < count; ++i) {
      float a0 = 6.2831853f * i / count, a1 = 6.2831853f * (i + 1) / count;
      mesh.add({0, 0, apex}, {std::cos(a0), std::sin(a0), 0}, {std::cos(a1), std::sin(a1), 0});
    }
    return mesh;
  };
  // Random triangles over few vertices: large lists with normals in every direction.
  auto soup = [&]() {
    TestMesh mesh(0.0f);
    std::vector<Vector> points;
    for (int i = 0; i < 12; ++i) {
      points.push_back({unit(random), unit(random), unit(random) * 0.2f});
    }
    std::uniform_int_distribution<int> pick(0, 11);
    for (int t = 0; t < 150; ++t) {
      int a = pick(random), b = pick(random), c = pick(random);
      if (a != b && b != c && a != c) mesh.add(points[a], points[b], points[c]);
    }
    return mesh;
  };

  std::vector<std::pair<std::string, TestMesh>> meshes;
  meshes.emplace_back("gentle field", height_field(0.01f));
  meshes.emplace_back("steep field", height_field(0.3f));
  meshes.emplace_back("flat fan", fan(0.05f, 240));
  meshes.emplace_back("cone", fan(0.6f, 240));
  meshes.emplace_back("steep cone", fan(3.0f, 90));
  meshes.emplace_back("soup", soup());

  const std::vector<float> fixed_angles = {0.001f, 0.01f,   0.02f,  0.03f,   0.3f,   1.0f,  5.0f,
                                           10.0f,  30.0f,   45.0f,  60.0f,   89.9f,  90.0f, 120.0f,
                                           179.9f, 179.99f, 180.0f, 180.01f, 200.0f, 1e30f};
  for (auto& [name, mesh] : meshes) {
    std::vector<float> angles = fixed_angles;
    // Thresholds exactly at angles that occur between consecutive triangles (mostly neighbours),
    // and just above them.
    Conversion& conv = mesh.conv;
    for (int i = 0; i < 12; ++i) {
      uint32_t t = uint32_t(unit(random) * conv.mesh.triangles.size()) % conv.mesh.triangles.size();
      uint32_t u = (t + 1) % conv.mesh.triangles.size();
      float angle = literal_angle(literal_normal(conv, t), literal_normal(conv, u));
      if (angle > 0.0f) angles.insert(angles.end(), {angle, std::nextafter(angle, 1e9f)});
    }
    for (float s : angles) {
      conv.settings.smooth_angle = s;
      EXPECT_EQ(count_mismatches(conv, name + " at " + std::to_string(s)), 0);
    }
  }
}

/// An n x n grid of squares, two triangles each, half of its heights 0 and the rest random in
/// [-0.1, 0.1]: some vertices need the pairwise test, others share one sum.
void add_rough_grid(TestMesh& mesh, int n, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  std::vector<float> height((n + 1) * (n + 1));
  for (float& h : height) h = unit(random) < 0.5f ? 0.0f : 0.2f * (unit(random) - 0.5f);
  auto at = [&](int i, int j) { return Vector{i * 0.1f, j * 0.1f, height[i * (n + 1) + j]}; };
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      mesh.add(at(i, j), at(i + 1, j), at(i + 1, j + 1));
      mesh.add(at(i, j), at(i + 1, j + 1), at(i, j + 1));
    }
  }
}

/// The tables through `CornerNormalWork` in `pieces` pieces, formed at once on the threads of
/// `executor`.
void build_in_pieces(Conversion& conv, Executor& executor, uint32_t pieces) {
  CornerNormalWork work(conv.mesh, conv.settings, conv.adjacency, executor);
  work.prepare(pieces);
  executor.run(work.piece_count(), [&](size_t i) { work.form_piece(i); });
  work.join();
}

TEST(CornerNormals, TwoThreadsMatchTheLiteralComputation) {
  // Large enough that the vertices are shared out over two threads; rough enough that some
  // vertices need the pairwise test and others share one sum.
  TestMesh mesh(0.0f);
  add_rough_grid(mesh, 60, 77);
  ASSERT_GT(mesh.conv.mesh.triangles.size(), 4096u);
  Executor executor(2);
  for (float s : {5.0f, 30.0f, 60.0f}) {
    mesh.conv.settings.smooth_angle = s;
    EXPECT_EQ(count_mismatches(mesh.conv, "two threads at " + std::to_string(s),
                               [&](Conversion& c) { build_in_pieces(c, executor, 2); }),
              0);
  }
}

TEST(CornerNormals, WorkInPiecesMatchesTheLiteralComputation) {
  // The work in pieces formed at once on several threads, one after the other in reverse order
  // on one thread, and in one piece: the same tables, and the vertex lists released.
  TestMesh mesh(30.0f);
  add_rough_grid(mesh, 50, 78);
  Executor executor(4);
  Executor one(1);
  const std::function<void(Conversion&)> ways[] = {
      [&](Conversion& conv) { build_in_pieces(conv, executor, 64); },
      [&](Conversion& conv) {
        CornerNormalWork work(conv.mesh, conv.settings, conv.adjacency, one);
        work.prepare(5);
        for (size_t i = work.piece_count(); i-- > 0;) work.form_piece(i);
        work.join();
      },
      [&](Conversion& conv) {
        CornerNormalWork work(conv.mesh, conv.settings, conv.adjacency, one);
        work.prepare(1);
        EXPECT_EQ(work.piece_count(), 1u);
        work.form_piece(0);
        work.join();
      },
  };
  for (size_t w = 0; w < std::size(ways); ++w) {
    EXPECT_EQ(count_mismatches(mesh.conv, "way " + std::to_string(w),
                               [&](Conversion& conv) {
                                 ways[w](conv);
                                 EXPECT_TRUE(conv.adjacency.first.empty());
                                 EXPECT_TRUE(conv.adjacency.corners.empty());
                               }),
              0);
  }
}

TEST(CornerNormals, ASumWithoutAFloatReciprocalIsTheZeroNormal) {
  // Above 180 degrees both triangles meet at their shared corners, where their normals cancel but
  // for (-1e-39, 0, 0): a length whose reciprocal exceeds the float range.
  TestMesh mesh(200.0f);
  uint32_t t1 = mesh.add({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  mesh.add({0, 0, 0}, {0, 1, 0}, {1, 0, 1e-39f});
  build_adjacency(mesh.conv.mesh, mesh.conv.settings, mesh.conv.adjacency);
  std::vector<Vector> n = corners_of(mesh.conv, t1);
  for (int k : {0, 2}) EXPECT_TRUE(same_bits(n[k], Vector{0, 0, 0})) << k << ": " << show(n[k]);
  EXPECT_TRUE(same_bits(n[1], Vector{0, 0, -1})) << show(n[1]);
}
