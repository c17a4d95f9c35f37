#include "smooth/normal_search.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <iostream>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "parallel/executor.h"
#include "parallel/thread_plan.h"
#include "smooth/adjacency.h"
#include "smooth/corner_normals_tasks.h"
#include "smooth/normal_group_sums.h"
#include "smooth/normal_search_tasks.h"
#include "smooth/test_mesh.h"

namespace {

bool same_bits(const Vector& a, const Vector& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

std::string show(const Vector& v) {
  char text[96];
  std::snprintf(text, sizeof text, "(%.9g, %.9g, %.9g)", v.x, v.y, v.z);
  return text;
}

/// One vertex's normals in list order with their 32-bit lengths.
struct VertexNormals {
  std::vector<Vector> normals;
  std::vector<float> lengths;

  void add(const Vector& n) {
    normals.push_back(n);
    lengths.push_back(vec_length(n));
  }
  /// Adds the unit normal along (x, y, z) as triangle normals are formed.
  void add_direction(double x, double y, double z) {
    add(exact_normalized(Vector{float(x), float(y), float(z)}));
  }
};

/// Every pair tested, every passing normal added in list order.
std::vector<Vector> every_pair(const AngleTest& test, const VertexNormals& v,
                               const std::vector<uint32_t>& owns) {
  std::vector<Vector> sums(owns.size());
  for (size_t k = 0; k < owns.size(); ++k) {
    const uint32_t own = owns[k];
    for (uint32_t j = 0; j < v.normals.size(); ++j) {
      if (angle_test_passes(test, v.normals[own], v.lengths[own], v.normals[j], v.lengths[j])) {
        vec_add(sums[k], sums[k], v.normals[j]);
      }
    }
  }
  return sums;
}

/// The search's sums, prepared on `executor`'s threads, its groups summed in reverse
/// order (each with its own scratch, as separate threads would) to show that no group depends on
/// another; an own normal equal to an earlier one takes that one's sum.
std::vector<Vector> searched(const AngleTest& test, const VertexNormals& v,
                             const std::vector<uint32_t>& owns, LaneKernel kernel,
                             Executor& executor) {
  // The triangles numbered in another order than the list's, each at one of its corners.
  const uint32_t size = static_cast<uint32_t>(v.normals.size());
  std::vector<Vector> normals(size);
  std::vector<float> lengths(size);
  std::vector<uint32_t> corners(size);
  for (uint32_t j = 0; j < size; ++j) {
    const uint32_t triangle = (j * 7919u + 13u) % size;  // 7919 is prime: a permutation
    corners[j] = 3 * triangle + j % 3;
    normals[triangle] = v.normals[j];
    lengths[triangle] = v.lengths[j];
  }
  NormalSearch search;
  prepare_normal_search(search, NormalSearchInputs{test, normals, lengths, corners, owns},
                        executor);
  search.kernel = kernel;
  std::vector<Vector> sums(owns.size(), Vector{-7.0f, -7.0f, -7.0f});
  for (uint32_t g = normal_search_groups(search); g-- > 0;) {
    NormalSearchScratch scratch;
    sum_normal_group(search, g, sums, scratch);
  }
  for (size_t k = 0; k < owns.size(); ++k) {
    EXPECT_LE(search.representative[k], k);
    if (search.representative[k] != k) sums[k] = sums[search.representative[k]];
  }
  return sums;
}

/// The kernels this processor runs, the portable one first.
std::vector<LaneKernel> available_kernels() {
  std::vector<LaneKernel> kernels;
  for (const LaneKernel kernel : {LaneKernel::portable, LaneKernel::avx2, LaneKernel::avx512}) {
    if (lane_kernel_available(kernel)) kernels.push_back(kernel);
  }
  return kernels;
}

/// The number of own normals whose searched sum differs from every pair's (a few reported), with
/// every kernel the processor runs, prepared on this thread and on three.
int mismatches(const std::string& label, float angle, const VertexNormals& v,
               const std::vector<uint32_t>& owns) {
  const AngleTest test = make_angle_test(angle);
  EXPECT_TRUE(normal_search_applies(test)) << label << " at " << angle;
  const std::vector<Vector> expected = every_pair(test, v, owns);
  int count = 0;
  for (unsigned threads : {1u, 3u}) {
    Executor executor(threads);
    for (const LaneKernel kernel : available_kernels()) {
      const std::vector<Vector> got = searched(test, v, owns, kernel, executor);
      for (size_t k = 0; k < owns.size(); ++k) {
        if (same_bits(got[k], expected[k])) continue;
        if (++count <= 3) {
          ADD_FAILURE() << label << " at " << angle << " degrees, " << lane_kernel_name(kernel)
                        << " lanes, prepared on " << threads << " threads: own " << owns[k]
                        << " sums to " << show(got[k]) << ", every pair gives "
                        << show(expected[k]);
        }
      }
    }
  }
  return count;
}

VertexNormals random_directions(uint32_t count, uint32_t seed) {
  std::mt19937 random(seed);
  std::normal_distribution<double> normal;
  VertexNormals v;
  while (v.normals.size() < count) {
    double x = normal(random), y = normal(random), z = normal(random);
    if (x * x + y * y + z * z > 1e-6) v.add_direction(x, y, z);
  }
  return v;
}

/// Directions within `cap` radians of +z, in random order.
VertexNormals directions_in_cap(uint32_t count, double cap, uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  VertexNormals v;
  const double lowest = std::cos(cap);
  while (v.normals.size() < count) {
    const double z = lowest + (1.0 - lowest) * unit(random);
    const double azimuth = 2.0 * M_PI * unit(random);
    const double r = std::sqrt(std::max(0.0, 1.0 - z * z));
    v.add_direction(r * std::cos(azimuth), r * std::sin(azimuth), z);
  }
  return v;
}

/// Normals of a cone's sides: on a circle `elevation` radians above the plane z = 0.
VertexNormals cone_normals(uint32_t segments, double elevation) {
  VertexNormals v;
  for (uint32_t k = 0; k < segments; ++k) {
    const double azimuth = 2.0 * M_PI * k / segments;
    v.add_direction(std::cos(elevation) * std::cos(azimuth),
                    std::cos(elevation) * std::sin(azimuth), std::sin(elevation));
  }
  return v;
}

/// Normals of a fan round one apex: a triangle from the apex to every pair of `count` random unit
/// directions, its normal the cross product of the two.
VertexNormals fan_normals(uint32_t count, uint32_t seed) {
  const VertexNormals d = random_directions(count, seed);
  VertexNormals v;
  for (uint32_t i = 0; i < count; ++i) {
    for (uint32_t k = i + 1; k < count; ++k) {
      const Vector& a = d.normals[i];
      const Vector& b = d.normals[k];
      v.add_direction(double(a.y) * b.z - double(a.z) * b.y, double(a.z) * b.x - double(a.x) * b.z,
                      double(a.x) * b.y - double(a.y) * b.x);
    }
  }
  return v;
}

/// Pairs whose 32-bit cosine is the threshold itself or a few steps on either side: each own
/// normal along a random axis, and neighbours around it at cosines stepping through the floats
/// next to the threshold's least passing cosine.
VertexNormals around_the_threshold(float angle, uint32_t owns, uint32_t seed) {
  const float threshold = make_angle_test(angle).min_cosine;
  std::mt19937 random(seed);
  std::normal_distribution<double> normal;
  VertexNormals v;
  for (uint32_t k = 0; k < owns; ++k) {
    // An orthonormal frame (a, b, c) around a random axis a.
    double a[3] = {normal(random), normal(random), normal(random)};
    const double la = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    for (double& x : a) x /= la;
    double b[3] = {-a[1], a[0], 0.0};
    if (std::fabs(a[2]) > 0.9) b[0] = 0.0, b[1] = -a[2], b[2] = a[1];
    const double lb = std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
    for (double& x : b) x /= lb;
    v.add_direction(a[0], a[1], a[2]);
    float c = threshold;
    for (int step = 0; step < 12; ++step) c = std::nextafter(c, -2.0f);
    for (int step = 0; step < 25; ++step, c = std::nextafter(c, 2.0f)) {
      const double s = std::sqrt(1.0 - double(c) * c);
      v.add_direction(c * a[0] + s * b[0], c * a[1] + s * b[1], c * a[2] + s * b[2]);
    }
  }
  return v;
}

TEST(NormalSearch, AppliesToAnglesWhereNearOnePassesAndNearMinusOneFails) {
  struct Case {
    float angle;
    bool applies;
  };
  for (const Case& c :
       {Case{60.0f, true}, Case{1.0f, true}, Case{179.0f, true}, Case{0.001f, false},
        Case{0.0f, false}, Case{-5.0f, false}, Case{180.0f, false}, Case{185.0f, false}}) {
    EXPECT_EQ(normal_search_applies(make_angle_test(c.angle)), c.applies) << c.angle;
  }
}

TEST(NormalSearch, SumsEqualEveryPairInListOrder) {
  struct Case {
    std::string label;
    std::function<VertexNormals()> make;
    std::vector<float> angles;
  };
  const std::vector<Case> cases = {
      // Below the grid's size: every position a candidate of every group.
      {"a few hundred random directions", [] { return random_directions(399, 1); }, {30, 60, 120}},
      {"random directions over the sphere",
       [] { return random_directions(4000, 2); },
       {5, 60, 150, 178}},
      {"a cone's normals", [] { return cone_normals(3000, M_PI / 4); }, {1, 10, 60, 95}},
      {"a flat cone's normals", [] { return cone_normals(2000, 1.45); }, {2, 5, 60}},
      // Groups gathered by direction, the last one short: fans and cones of several sizes.
      {"a fan of 50 directions", [] { return fan_normals(50, 16); }, {30, 60, 120}},
      {"a fan of 90 directions", [] { return fan_normals(90, 17); }, {1, 60, 179}},
      {"a cone of 1025 sides", [] { return cone_normals(1025, 0.3); }, {60, 120}},
      {"a cone of 6001 sides", [] { return cone_normals(6001, M_PI / 4); }, {30, 60}},
      // Crowded cells: thousands of directions within a few degrees, one cell or a few.
      {"directions within 2 degrees",
       [] { return directions_in_cap(4000, 0.035, 3); },
       {1, 2, 3, 60}},
      {"directions within 70 degrees",
       [] { return directions_in_cap(5000, 1.22, 4); },
       {20, 60, 100}},
      {"pairs at the threshold (60)", [] { return around_the_threshold(60, 60, 5); }, {60}},
      {"pairs at the threshold (7.5)", [] { return around_the_threshold(7.5f, 60, 6); }, {7.5f}},
      {"pairs at the threshold (135)", [] { return around_the_threshold(135, 60, 7); }, {135}},
      {"equal normals",
       [] {
         VertexNormals v;
         for (int k = 0; k < 1500; ++k) {
           v.add_direction(k % 3 == 0 ? 1 : 0, k % 3 == 1 ? 1 : 0, k % 3 == 2 ? 1 : 0.01);
         }
         return v;
       },
       {45, 89.5f, 91}},
      {"opposite normals",
       [] {
         VertexNormals v = random_directions(1200, 8);
         for (int k = 0; k < 1200; ++k) {
           const Vector n = v.normals[k];
           v.add(Vector{-n.x, -n.y, -n.z});
         }
         return v;
       },
       {60, 178.5f, 179}},
      // Zero and not-a-number normals pass against everything, and a sum then stays not a
      // number; a normal just short of unit length still takes its place.
      {"zero, not-a-number and short normals among random ones",
       [] {
         VertexNormals v = random_directions(2000, 9);
         const float nan = std::numeric_limits<float>::quiet_NaN();
         for (uint32_t k : {5u, 700u, 1999u}) v.normals[k] = Vector{}, v.lengths[k] = 0.0f;
         v.normals[1000] = Vector{nan, 0.0f, 1.0f};
         v.lengths[1000] = vec_length(v.normals[1000]);
         v.normals[1500] = Vector{0.0f, 0.6f, 0.79f};
         v.lengths[1500] = vec_length(v.normals[1500]);
         return v;
       },
       {60}},
  };
  for (const Case& c : cases) {
    const VertexNormals v = c.make();
    std::vector<uint32_t> owns;
    for (uint32_t j = 0; j < v.normals.size(); ++j) {
      if (v.lengths[j] > 0.0f && std::isfinite(v.lengths[j])) owns.push_back(j);
    }
    for (float angle : c.angles) EXPECT_EQ(mismatches(c.label, angle, v, owns), 0);
  }
}

TEST(NormalSearch, OwnsInAnyOrderAndAFewOfTheList) {
  const VertexNormals v = random_directions(5000, 10);
  std::vector<uint32_t> owns;
  for (int j = 4999; j >= 0; j -= 7) owns.push_back(static_cast<uint32_t>(j));
  EXPECT_EQ(mismatches("every 7th, descending", 60, v, owns), 0);
  // A few owns spread over a cap: the groups' own directions lie far apart.
  std::vector<uint32_t> in_cap;
  for (uint32_t j = 0; j < 5000; ++j) {
    if (v.normals[j].z > 0.96f) in_cap.push_back(j);
  }
  ASSERT_GT(in_cap.size(), 64u);
  EXPECT_EQ(mismatches("owns within 16 degrees of +z", 60, v, in_cap), 0);
  EXPECT_EQ(mismatches("owns within 16 degrees of +z", 20, v, in_cap), 0);
  EXPECT_EQ(mismatches("one", 60, v, {1234}), 0);
  EXPECT_EQ(mismatches("the same one twice", 60, v, {77, 77, 3}), 0);
}

TEST(NormalSearch, EveryKernelSumsAsThePortableOneBitForBit) {
  std::string skipped;
  for (const LaneKernel kernel : {LaneKernel::avx2, LaneKernel::avx512}) {
    if (!lane_kernel_available(kernel)) skipped += std::string(" ") + lane_kernel_name(kernel);
  }
  if (!skipped.empty()) std::cout << "Kernels not on this processor, skipped:" << skipped << "\n";
  struct Case {
    std::string label;
    VertexNormals v;
    float angle;
  };
  VertexNormals odd = random_directions(6000, 14);
  for (uint32_t k : {0u, 63u, 64u, 5999u}) odd.normals[k] = Vector{}, odd.lengths[k] = 0.0f;
  odd.normals[64 * 40 + 7] = Vector{std::numeric_limits<float>::quiet_NaN(), 0.0f, 1.0f};
  odd.lengths[64 * 40 + 7] = vec_length(odd.normals[64 * 40 + 7]);
  // Large enough for the grid, its sure cells and whole words of sure candidates.
  const std::vector<Case> cases = {
      {"random directions over the sphere", random_directions(20000, 11), 60},
      {"random directions, a wide angle", random_directions(12000, 12), 150},
      {"a cone's normals", cone_normals(12000, M_PI / 4), 60},
      {"a fan's normals", fan_normals(130, 18), 60},
      {"directions within 10 degrees", directions_in_cap(10000, 0.17, 13), 3},
      {"pairs at the threshold", around_the_threshold(60, 300, 15), 60},
      {"zero and not-a-number normals among random ones", odd, 60},
  };
  Executor one(1);
  for (const Case& c : cases) {
    const AngleTest test = make_angle_test(c.angle);
    std::vector<uint32_t> owns(c.v.normals.size());
    std::iota(owns.begin(), owns.end(), 0u);
    const std::vector<Vector> portable = searched(test, c.v, owns, LaneKernel::portable, one);
    for (const LaneKernel kernel : available_kernels()) {
      if (kernel == LaneKernel::portable) continue;
      const std::vector<Vector> got = searched(test, c.v, owns, kernel, one);
      int differing = 0;
      for (size_t k = 0; k < owns.size(); ++k) {
        if (same_bits(got[k], portable[k])) continue;
        if (++differing <= 3) {
          ADD_FAILURE() << c.label << ", " << lane_kernel_name(kernel) << " lanes: own " << k
                        << " sums to " << show(got[k]) << ", the portable lanes give "
                        << show(portable[k]);
        }
      }
      EXPECT_EQ(differing, 0) << c.label << ", " << lane_kernel_name(kernel);
    }
  }
}

TEST(NormalSearch, EqualOwnNormalsAreSummedOnce) {
  VertexNormals v = random_directions(3000, 12);
  // Positions 10, 20 and 2990 share one normal; so do 11 and 2000.
  for (uint32_t copy : {20u, 2990u})
    v.normals[copy] = v.normals[10], v.lengths[copy] = v.lengths[10];
  v.normals[2000] = v.normals[11];
  v.lengths[2000] = v.lengths[11];
  NormalSearch search;
  const std::vector<uint32_t> owns = {2990, 11, 20, 10, 2000, 5};
  std::vector<uint32_t> corners(v.normals.size());
  for (uint32_t j = 0; j < corners.size(); ++j) corners[j] = 3 * j;
  prepare_normal_search(
      search, NormalSearchInputs{make_angle_test(60), v.normals, v.lengths, corners, owns});
  EXPECT_EQ(search.order.size(), 3u);
  EXPECT_EQ(search.representative, (std::vector<uint32_t>{0, 1, 0, 0, 1, 5}));
}

TEST(NormalSearch, PreparedOnSeveralThreadsItIsTheSameSearch) {
  // Random directions with zero and not-a-number normals among them, owns in any order with
  // repeats, a grid of many cells and one below the grid's size.
  for (uint32_t size : {900u, 20000u}) {
    VertexNormals v = random_directions(size, 21);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (uint32_t k : {3u, size / 2, size - 1}) v.normals[k] = Vector{}, v.lengths[k] = 0.0f;
    v.normals[size / 3] = Vector{nan, 0.0f, 1.0f};
    v.lengths[size / 3] = vec_length(v.normals[size / 3]);
    v.normals[size / 4] = v.normals[7];
    v.lengths[size / 4] = v.lengths[7];
    std::vector<uint32_t> owns;
    for (uint32_t j = size; j-- > 0;) {
      if (v.lengths[j] > 0.0f && std::isfinite(v.lengths[j]) && j % 3 != 1) owns.push_back(j);
    }
    owns.push_back(7);
    std::vector<uint32_t> corners(size);
    for (uint32_t j = 0; j < size; ++j) corners[j] = 3 * j + j % 3;
    const NormalSearchInputs inputs{make_angle_test(60), v.normals, v.lengths, corners, owns};
    NormalSearch alone;
    prepare_normal_search(alone, inputs);
    for (unsigned threads : {2u, 5u, 16u}) {
      Executor executor(threads);
      NormalSearch shared;
      prepare_normal_search(shared, inputs, executor);
      const std::string at =
          std::to_string(size) + " positions, " + std::to_string(threads) + " threads";
      EXPECT_EQ(shared.order, alone.order) << at;
      EXPECT_EQ(shared.representative, alone.representative) << at;
      EXPECT_EQ(shared.unsure, alone.unsure) << at;
      EXPECT_EQ(shared.cell_first, alone.cell_first) << at;
      EXPECT_EQ(shared.cell_members, alone.cell_members) << at;
      EXPECT_EQ(shared.cell_radius, alone.cell_radius) << at;
      EXPECT_EQ(std::memcmp(shared.ux.data(), alone.ux.data(), size * sizeof(float)), 0) << at;
    }
    EXPECT_EQ(alone.unsure, (std::vector<uint32_t>{3, size / 3, size / 2, size - 1}));
    EXPECT_EQ(alone.cell_first.empty(), size < 1024);
  }
}

/// A mesh whose apex is shared by every triangle: corner normals through the tables against the
/// literal computation (every neighbour's normal recomputed, an arc cosine each).
TEST(NormalSearch, CornerNormalsAtAnApexOfManyTrianglesMatchTheLiteralComputation) {
  struct Case {
    std::string label;
    uint32_t segments;  // 0: a random fan
    float angle;
  };
  for (const Case& c : {Case{"cone", 1500, 60.0f}, Case{"cone", 200, 30.0f},
                        Case{"random fan", 0, 60.0f}, Case{"random fan", 0, 120.0f}}) {
    TestMesh mesh(c.angle);
    const Vector apex{0.0f, 0.0f, 1.0f};
    if (c.segments > 0) {
      for (uint32_t k = 0; k < c.segments; ++k) {
        auto rim = [&](uint32_t i) {
          const double azimuth = 2.0 * M_PI * (i % c.segments) / c.segments;
          return Vector{float(std::cos(azimuth)), float(std::sin(azimuth)), 0.0f};
        };
        mesh.add(apex, rim(k), rim(k + 1));
      }
    } else {
      const VertexNormals d = random_directions(60, 11);
      for (uint32_t i = 0; i < 60; ++i) {
        for (uint32_t j = i + 1; j < 60; ++j) {
          mesh.add(Vector{}, d.normals[i], d.normals[j]);
        }
      }
    }
    Conversion& conv = mesh.conv;
    const std::vector<Vector> expected = literal_corner_normals(conv);
    // On this thread, and with the apex's groups shared among four.
    for (unsigned threads : {1u, 4u}) {
      if (threads == 1) {
        build_adjacency(conv.mesh, conv.settings, conv.adjacency);
      } else {
        Executor executor(threads);
        CornerNormalWork work(conv.mesh, conv.settings, conv.adjacency, executor);
        work.prepare(kSmoothingInputPieces);
        executor.run(work.piece_count(), [&](size_t i) { work.form_piece(i); });
        work.join();
      }
      int wrong = 0;
      for (uint32_t t = 0; t < conv.mesh.triangles.size(); ++t) {
        Vector n[3];
        corner_normals(conv.adjacency, t, n);
        for (int k = 0; k < 3; ++k) {
          if (!same_bits(n[k], expected[3 * t + k]) && ++wrong <= 3) {
            ADD_FAILURE() << c.label << " at " << c.angle << " on " << threads
                          << " threads: triangle " << t << " corner " << k << " gives "
                          << show(n[k]) << ", literally " << show(expected[3 * t + k]);
          }
        }
      }
      EXPECT_EQ(wrong, 0) << c.label;
      conv.adjacency = Adjacency{};
    }
  }
}

}  // namespace
