#include "mesh/color_budget.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "mesh/color_budget_shared.h"
#include "mesh/kmeans_steps.h"
#include "mesh/median_cut.h"
#include "mesh/oklab.h"
#include "parallel/executor.h"

namespace {

/// Points with the given lightness (a = b = 0) and weights, as `start_color_points` lays them
/// out.
ColorPoints line_points(const std::vector<float>& lightness, const std::vector<uint32_t>& weights) {
  ColorPoints points = start_color_points(weights);
  for (uint32_t i = 0; i < points.count; ++i) {
    points.l[i] = lightness[i];
    points.a[i] = 0.0f;
    points.b[i] = 0.0f;
  }
  return points;
}

TEST(Oklab, KnownColorsAndTheirWayBack) {
  struct Case {
    Vector srgb;
    LabColor lab;
  };
  // White, black, the primaries and a mid grey, as the published OKLab values give them.
  const Case cases[] = {
      {{1, 1, 1}, {1.0f, 0.0f, 0.0f}},
      {{0, 0, 0}, {0.0f, 0.0f, 0.0f}},
      {{1, 0, 0}, {0.627955f, 0.224863f, 0.125846f}},
      {{0, 1, 0}, {0.866440f, -0.233888f, 0.179498f}},
      {{0, 0, 1}, {0.452014f, -0.032457f, -0.311528f}},
      {{0.5f, 0.5f, 0.5f}, {0.598180f, 0.0f, 0.0f}},
  };
  for (const Case& c : cases) {
    const LabColor lab = oklab_from_srgb(c.srgb);
    EXPECT_NEAR(lab.l, c.lab.l, 2e-4) << c.srgb.x << " " << c.srgb.y << " " << c.srgb.z;
    EXPECT_NEAR(lab.a, c.lab.a, 2e-4) << c.srgb.x << " " << c.srgb.y << " " << c.srgb.z;
    EXPECT_NEAR(lab.b, c.lab.b, 2e-4) << c.srgb.x << " " << c.srgb.y << " " << c.srgb.z;
    const Vector back = srgb_from_oklab(lab);
    EXPECT_NEAR(back.x, c.srgb.x, 1e-5);
    EXPECT_NEAR(back.y, c.srgb.y, 1e-5);
    EXPECT_NEAR(back.z, c.srgb.z, 1e-5);
  }
  // Beyond [0, 1] the curve goes on, mirrored below 0: the way back still holds.
  for (const Vector& c : {Vector{2, 0.5f, 0}, Vector{-0.25f, 0.5f, 0.75f}}) {
    const Vector back = srgb_from_oklab(oklab_from_srgb(c));
    EXPECT_NEAR(back.x, c.x, 1e-5 * std::fmax(1.0f, std::fabs(c.x)));
    EXPECT_NEAR(back.y, c.y, 1e-5);
    EXPECT_NEAR(back.z, c.z, 1e-5);
  }
}

TEST(MedianCutSeeds, CutsTheLongestBoxAtItsWeightedMedian) {
  struct Case {
    std::vector<float> lightness;
    std::vector<uint32_t> weights;
    uint32_t most;
    std::vector<float> seeds;
  };
  const Case cases[] = {
      // Half the weight (2 of 4) is reached by 0 and 1; the box of 2 and 10 is cut next.
      {{10, 0, 2, 1}, {1, 1, 1, 1}, 1, {3.25f}},
      {{10, 0, 2, 1}, {1, 1, 1, 1}, 2, {0.5f, 6.0f}},
      {{10, 0, 2, 1}, {1, 1, 1, 1}, 3, {0.5f, 2.0f, 10.0f}},
      // The weight of 0 alone reaches half: it is a box of its own.
      {{0, 1, 2, 10}, {3, 1, 1, 1}, 2, {0.0f, 13.0f / 3.0f}},
      // Two colors equal in OKLab leave no box to cut: fewer seeds than asked for.
      {{4, 4, 4}, {1, 2, 1}, 3, {4.0f}},
  };
  for (const Case& c : cases) {
    const ColorCentres seeds = median_cut_seeds(line_points(c.lightness, c.weights), c.most);
    ASSERT_EQ(seeds.count(), c.seeds.size()) << c.most;
    for (uint32_t i = 0; i < seeds.count(); ++i) {
      EXPECT_FLOAT_EQ(seeds.l[i], c.seeds[i]) << c.most << " seed " << i;
      EXPECT_EQ(seeds.a[i], 0.0f);
      EXPECT_EQ(seeds.b[i], 0.0f);
    }
  }
}

TEST(MedianCutSeeds, TheSameSeedsHoweverThePiecesRun) {
  // Several pieces of kCutPiecePoints in the first boxes, with colors on a coarse grid so that
  // many share the bin where a box is cut.
  std::mt19937 random(9);
  std::vector<uint32_t> weights(200000);
  for (uint32_t& w : weights) w = 1 + random() % 3;
  ColorPoints points = start_color_points(weights);
  for (uint32_t i = 0; i < points.count; ++i) {
    points.l[i] = static_cast<float>(random() % 50) / 50.0f;
    points.a[i] = static_cast<float>(random() % 40) / 100.0f - 0.2f;
    points.b[i] = static_cast<float>(random() % 40) / 100.0f - 0.2f;
  }
  const ColorCentres one = median_cut_seeds(points, 119);
  ASSERT_EQ(one.count(), 119u);
  const ColorCentres backwards =
      median_cut_seeds(points, 119, [](size_t count, const std::function<void(size_t)>& task) {
        for (size_t i = count; i-- > 0;) task(i);
      });
  Executor executor(8);
  const ColorCentres shared = median_cut_seeds(
      points, 119,
      [&](size_t count, const std::function<void(size_t)>& task) { executor.run(count, task); });
  for (const ColorCentres* other : {&backwards, &shared}) {
    EXPECT_EQ(other->l, one.l);
    EXPECT_EQ(other->a, one.a);
    EXPECT_EQ(other->b, one.b);
  }
}

TEST(KMeansStep, AssignsToTheNearestLowerOnTiesThenMovesToTheWeightedMeans) {
  const ColorPoints points = line_points({0, 1, 4, 5}, {1, 1, 1, 2});
  ColorCentres centres;
  for (float l : {0.0f, 2.0f, 100.0f}) centres.add(LabColor{l, 0.0f, 0.0f});
  CentreAssignment assignment = start_assignment(points.count);
  // 1 is as near to 0 as to 2: the lower-numbered centre takes it. 4 and 5 change.
  EXPECT_EQ(assign_nearest(points, centres, 0, points.count, assignment), 2u);
  EXPECT_EQ(assignment.centre, (std::vector<uint32_t>{0, 0, 1, 1}));
  move_centres(points, assignment, centres);
  EXPECT_FLOAT_EQ(centres.l[0], 0.5f);
  EXPECT_FLOAT_EQ(centres.l[1], 14.0f / 3.0f);
  // A centre without points stays where it was.
  EXPECT_EQ(centres.l[2], 100.0f);
  EXPECT_NEAR(centres.shift[0], 0.5f, 1e-3);
  EXPECT_NEAR(centres.shift[1], 14.0f / 3.0f - 2.0f, 1e-3);
  EXPECT_EQ(centres.shift[2], 0.0f);
  EXPECT_EQ(assign_nearest(points, centres, 0, points.count, assignment), 0u);
  EXPECT_EQ(assignment.centre, (std::vector<uint32_t>{0, 0, 1, 1}));
}

TEST(KMeansStep, EveryKernelAssignsAsThePortableOneBitForBit) {
  // Centres, bounds and counts compared as bits: the AVX2 build of the distance loop must give
  // exactly what the portable one gives, ties and near ties included (coarse coordinates make
  // many equal distances).
  std::mt19937 random(5);
  std::uniform_int_distribution<int> coarse(0, 12);
  std::vector<uint32_t> weights(5000, 1);
  ColorPoints points = start_color_points(weights);
  for (uint32_t i = 0; i < points.count; ++i) {
    points.l[i] = static_cast<float>(coarse(random)) / 12;
    points.a[i] = static_cast<float>(coarse(random)) / 12 - 0.5f;
    points.b[i] = static_cast<float>(coarse(random)) / 12 - 0.5f;
  }
  const ColorCentres centres = median_cut_seeds(points, 37);
  CentreAssignment portable = start_assignment(points.count);
  const uint32_t changed =
      assign_nearest(points, centres, 0, points.count, portable, LaneKernel::portable);
  for (const LaneKernel kernel : {LaneKernel::avx2, LaneKernel::avx512}) {
    if (!lane_kernel_available(kernel)) {
      std::printf("kernel %s not on this processor: not compared\n", lane_kernel_name(kernel));
      continue;
    }
    CentreAssignment other = start_assignment(points.count);
    EXPECT_EQ(assign_nearest(points, centres, 0, points.count, other, kernel), changed);
    EXPECT_EQ(other.centre, portable.centre) << lane_kernel_name(kernel);
    EXPECT_EQ(std::memcmp(other.upper.data(), portable.upper.data(),
                          portable.upper.size() * sizeof(float)),
              0)
        << lane_kernel_name(kernel);
    EXPECT_EQ(std::memcmp(other.lower.data(), portable.lower.data(),
                          portable.lower.size() * sizeof(float)),
              0)
        << lane_kernel_name(kernel);
  }
}

TEST(KMeansStep, SkippedPointsGetWhatComputingEveryDistanceGives) {
  // Points and centres in a small cube, so that many points lie near the borders of their
  // clusters; after every move, the assignment with the kept bounds is checked against one that
  // starts afresh, and against distances computed here in double.
  std::mt19937 random(3);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  std::vector<uint32_t> weights(3000);
  for (uint32_t& w : weights) w = 1 + random() % 5;
  ColorPoints points = start_color_points(weights);
  for (uint32_t i = 0; i < points.count; ++i) {
    points.l[i] = unit(random);
    points.a[i] = unit(random);
    points.b[i] = unit(random);
  }
  ColorCentres centres = median_cut_seeds(points, 40);
  ASSERT_EQ(centres.count(), 40u);
  CentreAssignment kept = start_assignment(points.count);
  assign_nearest(points, centres, 0, points.count, kept);
  for (int step = 0; step < 8; ++step) {
    move_centres(points, kept, centres);
    // In two ranges, as the shared steps cut them.
    assign_nearest(points, centres, 0, 1234, kept);
    assign_nearest(points, centres, 1234, points.count, kept);
    CentreAssignment fresh = start_assignment(points.count);
    assign_nearest(points, centres, 0, points.count, fresh);
    ASSERT_EQ(kept.centre, fresh.centre) << step;
    for (uint32_t i = 0; i < points.count; ++i) {
      const uint32_t c = kept.centre[i];
      auto distance = [&](uint32_t k) {
        const double dl = double{points.l[i]} - centres.l[k];
        const double da = double{points.a[i]} - centres.a[k];
        const double db = double{points.b[i]} - centres.b[k];
        return dl * dl + da * da + db * db;
      };
      for (uint32_t k = 0; k < centres.count(); ++k) {
        ASSERT_LE(distance(c), distance(k) * (1 + 1e-5)) << step << " " << i << " " << k;
      }
    }
  }
}

/// A mesh of `triangles` triangles whose colors come from a palette of `colors` random colors in
/// [0, 1], triangle i of color i % colors (the geometry is left out: the budget reads none).
Mesh random_colored_mesh(uint32_t triangles, uint32_t colors, uint32_t seed) {
  Mesh mesh;
  create_palette(mesh.palette);
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (uint32_t c = 0; c < colors; ++c) {
    const float r = unit(random), g = unit(random), b = unit(random);
    find_or_add_color(mesh.palette, r, g, b);
  }
  release_palette_lookup(mesh.palette);
  for (uint32_t t = 0; t < triangles; ++t)
    mesh.triangles.push_back(Triangle{{0, 1, 2}, t % colors});
  return mesh;
}

TEST(ConvertColorPoints, EachPointAsItsOwnConversionGivesIt) {
  // Components repeat (a texture's few values) and collide in the decoded values' cache.
  Mesh mesh;
  create_palette(mesh.palette);
  std::mt19937 random(5);
  for (int i = 0; i < 20000; ++i) {
    const float r = static_cast<float>(random() % 256) / 255.0f;
    const float g = i % 7 == 0 ? std::ldexp(static_cast<float>(random() % 4096), -6) : r;
    const float b = -static_cast<float>(random() % 300) / 255.0f;
    find_or_add_color(mesh.palette, r, g, b);
  }
  ColorPoints points = start_color_points(std::vector<uint32_t>(mesh.palette.count(), 1));
  convert_color_points(mesh.palette, points, 0, points.count);
  for (uint32_t i = 0; i < points.count; ++i) {
    const LabColor lab = oklab_from_srgb(mesh.palette.entries[i]);
    ASSERT_EQ(points.l[i], lab.l) << i;
    ASSERT_EQ(points.a[i], lab.a) << i;
    ASSERT_EQ(points.b[i], lab.b) << i;
  }
}

/// Every palette entry is used, first by the triangles in the order of the entries, and no two
/// are equal.
void expect_palette_in_first_use_order(const Mesh& mesh) {
  uint32_t next = 0;
  for (const Triangle& t : mesh.triangles) {
    ASSERT_LE(t.color, next);
    if (t.color == next) ++next;
  }
  EXPECT_EQ(next, mesh.palette.count());
  for (uint32_t i = 0; i < mesh.palette.count(); ++i) {
    for (uint32_t j = 0; j < i; ++j) {
      const Vector& a = mesh.palette.entries[i];
      const Vector& b = mesh.palette.entries[j];
      EXPECT_FALSE(a.x == b.x && a.y == b.y && a.z == b.z) << i << " " << j;
    }
  }
}

TEST(LimitColors, AtMostTheBudgetEachUsedInFirstUseOrder) {
  struct Case {
    uint32_t triangles;
    uint32_t colors;
    uint32_t budget;
  };
  const Case cases[] = {{5000, 5000, 1},    {5000, 5000, 2},  {5000, 5000, 7}, {5000, 5000, 119},
                        {5000, 5000, 4999}, {3000, 300, 119}, {600, 200, 150}};
  for (const Case& c : cases) {
    Mesh mesh = random_colored_mesh(c.triangles, c.colors, c.budget);
    limit_colors(mesh, c.budget);
    EXPECT_LE(mesh.palette.count(), c.budget) << c.colors << " " << c.budget;
    EXPECT_GT(mesh.palette.count(), std::min(c.budget, 2u) - 1) << c.colors << " " << c.budget;
    expect_palette_in_first_use_order(mesh);
    for (const Vector& color : mesh.palette.entries) {
      for (int axis = 0; axis < 3; ++axis) {
        EXPECT_GE(color[axis], 0.0f);
        EXPECT_LE(color[axis], 1.0f);
      }
    }
  }
}

TEST(LimitColors, WithinTheBudgetNothingChanges) {
  for (uint32_t budget : {300u, 301u, 5000u}) {
    Mesh mesh = random_colored_mesh(1000, 300, 7);
    const std::vector<Vector> entries = mesh.palette.entries;
    limit_colors(mesh, budget);
    ASSERT_EQ(mesh.palette.count(), 300u);
    for (uint32_t i = 0; i < 300; ++i) {
      EXPECT_EQ(std::memcmp(&mesh.palette.entries[i], &entries[i], sizeof(Vector)), 0) << i;
    }
    for (uint32_t t = 0; t < 1000; ++t) EXPECT_EQ(mesh.triangles[t].color, t % 300);
  }
}

TEST(LimitColors, UnusedColorsAloneOverTheBudgetAreDropped) {
  Mesh mesh = random_colored_mesh(0, 6, 3);
  const std::vector<Vector> entries = mesh.palette.entries;
  // Colors 4, 1 and 4 again: 0, 2, 3 and 5 are unused.
  for (uint32_t color : {4u, 1u, 4u}) mesh.triangles.push_back(Triangle{{0, 1, 2}, color});
  limit_colors(mesh, 3);
  ASSERT_EQ(mesh.palette.count(), 2u);
  EXPECT_EQ(std::memcmp(&mesh.palette.entries[0], &entries[4], sizeof(Vector)), 0);
  EXPECT_EQ(std::memcmp(&mesh.palette.entries[1], &entries[1], sizeof(Vector)), 0);
  EXPECT_EQ(mesh.triangles[0].color, 0u);
  EXPECT_EQ(mesh.triangles[1].color, 1u);
  EXPECT_EQ(mesh.triangles[2].color, 0u);
}

TEST(LimitColors, OneColorIsTheWeightedMeanInOklab) {
  Mesh mesh = random_colored_mesh(0, 3, 5);
  // Weights 1, 2 and 3; the mean is summed here in double from each color's OKLab value.
  for (uint32_t color : {0u, 1u, 1u, 2u, 2u, 2u}) {
    mesh.triangles.push_back(Triangle{{0, 1, 2}, color});
  }
  double sum[3] = {0, 0, 0};
  for (uint32_t color : {0u, 1u, 1u, 2u, 2u, 2u}) {
    const LabColor lab = oklab_from_srgb(mesh.palette.entries[color]);
    sum[0] += lab.l / 6.0;
    sum[1] += lab.a / 6.0;
    sum[2] += lab.b / 6.0;
  }
  const Vector expected = srgb_from_oklab(
      LabColor{static_cast<float>(sum[0]), static_cast<float>(sum[1]), static_cast<float>(sum[2])});
  limit_colors(mesh, 1);
  ASSERT_EQ(mesh.palette.count(), 1u);
  EXPECT_NEAR(mesh.palette.entries[0].x, expected.x, 1e-5);
  EXPECT_NEAR(mesh.palette.entries[0].y, expected.y, 1e-5);
  EXPECT_NEAR(mesh.palette.entries[0].z, expected.z, 1e-5);
  for (const Triangle& t : mesh.triangles) EXPECT_EQ(t.color, 0u);
}

TEST(LimitColors, TheSameColorsOnAnyNumberOfThreads) {
  // Enough colors times centres that the work is shared out (color_budget_pieces).
  for (uint32_t budget : {119u, 500u}) {
    Mesh reference = random_colored_mesh(40000, 30000, 11);
    limit_colors(reference, budget);
    for (unsigned threads : {1u, 2u, 3u, 8u, 64u}) {
      Mesh mesh = random_colored_mesh(40000, 30000, 11);
      Executor executor(threads);
      limit_colors(mesh, budget, executor);
      ASSERT_EQ(mesh.palette.count(), reference.palette.count()) << threads;
      EXPECT_EQ(std::memcmp(mesh.palette.entries.data(), reference.palette.entries.data(),
                            mesh.palette.count() * sizeof(Vector)),
                0)
          << threads;
      for (size_t t = 0; t < mesh.triangles.size(); ++t) {
        ASSERT_EQ(mesh.triangles[t].color, reference.triangles[t].color) << threads << " " << t;
      }
    }
  }
}

}  // namespace
