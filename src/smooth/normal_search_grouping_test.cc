#include "smooth/normal_search_grouping.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "parallel/executor.h"
#include "smooth/normal_search_tasks.h"

namespace {

constexpr uint32_t kLanes = NormalSearch::kSearchLanes;

OwnDirection unit(double x, double y, double z, uint32_t own) {
  const double length = std::sqrt(x * x + y * y + z * z);
  return OwnDirection{float(x / length), float(y / length), float(z / length), own};
}

std::vector<OwnDirection> random_directions(uint32_t count, uint32_t seed) {
  std::mt19937 random(seed);
  std::normal_distribution<double> normal;
  std::vector<OwnDirection> directions;
  while (directions.size() < count) {
    const double x = normal(random), y = normal(random), z = normal(random);
    if (x * x + y * y + z * z > 1e-6) {
      directions.push_back(unit(x, y, z, static_cast<uint32_t>(directions.size())));
    }
  }
  return directions;
}

/// A cone's normals: every one at the same height, so that the z coordinates are all equal.
std::vector<OwnDirection> cone_directions(uint32_t count) {
  std::vector<OwnDirection> directions;
  for (uint32_t k = 0; k < count; ++k) {
    const double azimuth = 2.0 * M_PI * k / count;
    directions.push_back(unit(std::cos(azimuth), std::sin(azimuth), 1.0, k));
  }
  return directions;
}

/// Directions of which many share one or two coordinates: a 3 x 3 grid of columns of points.
std::vector<OwnDirection> repeated_coordinates(uint32_t count) {
  std::vector<OwnDirection> directions;
  for (uint32_t k = 0; k < count; ++k) {
    directions.push_back(
        OwnDirection{0.1f * float(k % 3), 0.1f * float(k / 3 % 3), 0.01f * float(k / 9), k});
  }
  return directions;
}

/// The largest angle (radians) of a group's directions from their mean direction.
double spread(std::span<const OwnDirection> group) {
  double mean[3] = {0.0, 0.0, 0.0};
  for (const OwnDirection& d : group) mean[0] += d.x, mean[1] += d.y, mean[2] += d.z;
  const double norm = std::sqrt(mean[0] * mean[0] + mean[1] * mean[1] + mean[2] * mean[2]);
  double widest = 0.0;
  for (const OwnDirection& d : group) {
    const double c = (d.x * mean[0] + d.y * mean[1] + d.z * mean[2]) / norm;
    widest = std::max(widest, std::acos(std::clamp(c, -1.0, 1.0)));
  }
  return widest;
}

struct Case {
  std::string label;
  std::vector<OwnDirection> directions;
};

std::vector<Case> cases() {
  std::vector<Case> all;
  for (uint32_t count : {65u, 128u, 129u, 1000u, 4097u, 20000u}) {
    all.push_back({std::to_string(count) + " random directions", random_directions(count, count)});
  }
  all.push_back({"3000 cone normals", cone_directions(3000)});
  all.push_back({"2000 directions with repeated coordinates", repeated_coordinates(2000)});
  // Coordinates a few units of the least subnormal apart: an extent whose reciprocal overflows.
  std::vector<OwnDirection> narrow;
  for (uint32_t k = 0; k < 300; ++k) {
    narrow.push_back(
        OwnDirection{1.0f, 0.0f, std::numeric_limits<float>::denorm_min() * (k % 7), k});
  }
  all.push_back({"300 directions of a subnormal extent", narrow});
  return all;
}

TEST(GroupOwnRun, HalvesPutTheLesserCoordinatesFirstAndFillEveryGroupOfThem) {
  for (Case& c : cases()) {
    std::vector<OwnDirection> run = c.directions;
    const uint32_t groups = static_cast<uint32_t>((run.size() + kLanes - 1) / kLanes);
    HalvingScratch scratch;
    const uint32_t first = halve_own_run(run, scratch);
    EXPECT_EQ(first, kLanes * (groups / 2)) << c.label;
    // Some axis orders the halves: everything of the first at most everything of the second,
    // an equal coordinate ordered by own index.
    bool ordered = false;
    for (int axis = 0; axis < 3 && !ordered; ++axis) {
      auto key = [axis](const OwnDirection& d) {
        return std::pair(axis == 0 ? d.x : axis == 1 ? d.y : d.z, d.own);
      };
      auto less = [&](const OwnDirection& a, const OwnDirection& b) { return key(a) < key(b); };
      const auto last_of_first = std::max_element(run.begin(), run.begin() + first, less);
      const auto least_of_second = std::min_element(run.begin() + first, run.end(), less);
      ordered = less(*last_of_first, *least_of_second);
    }
    EXPECT_TRUE(ordered) << c.label;
  }
}

TEST(GroupOwnRun, EveryOwnLandsInExactlyOneGroupOfCloseDirections) {
  for (Case& c : cases()) {
    std::vector<OwnDirection> run = c.directions;
    group_own_run(run);
    std::vector<uint32_t> owns;
    for (const OwnDirection& d : run) owns.push_back(d.own);
    std::sort(owns.begin(), owns.end());
    std::vector<uint32_t> every(run.size());
    std::iota(every.begin(), every.end(), 0u);
    EXPECT_EQ(owns, every) << c.label;
    // Each own keeps its direction.
    for (const OwnDirection& d : run) {
      const OwnDirection& given = c.directions[d.own];
      EXPECT_TRUE(d.x == given.x && d.y == given.y && d.z == given.z) << c.label << " " << d.own;
    }
  }
}

/// Random directions in groups of 64 along the cells' order spread some 2.6 times as far as a
/// round cap of 64 of them on average; the halvings leave patches some 1.3 times as wide.
TEST(GroupOwnRun, GroupsOfRandomDirectionsSpreadLittleMoreThanARoundCap) {
  for (uint32_t count : {4096u, 20000u, 80000u}) {
    std::vector<OwnDirection> run = random_directions(count, 7 * count);
    group_own_run(run);
    const double cap = std::acos(1.0 - 2.0 * kLanes / count);
    double total = 0.0;
    double widest = 0.0;
    const uint32_t groups = count / kLanes;
    for (uint32_t g = 0; g < groups; ++g) {
      const double s = spread(std::span<const OwnDirection>(run).subspan(g * kLanes, kLanes));
      total += s;
      widest = std::max(widest, s);
    }
    EXPECT_LT(total / groups, 1.5 * cap) << count;
    EXPECT_LT(widest, 3.0 * cap) << count;
  }
}

TEST(GroupOwnRun, SharedAmongThreadsTheGroupsAreTheSame) {
  // The search's owns through the whole preparation: a grid of many cells, repeated normals
  // (summed once, so grouped once), on this thread and on several.
  std::vector<OwnDirection> directions = random_directions(20000, 3);
  std::vector<Vector> normals;
  std::vector<float> lengths;
  for (const OwnDirection& d : directions) {
    normals.push_back(Vector{d.x, d.y, d.z});
    lengths.push_back(vec_length(normals.back()));
  }
  normals[500] = normals[9];
  lengths[500] = lengths[9];
  std::vector<uint32_t> corners(normals.size());
  for (uint32_t j = 0; j < corners.size(); ++j) corners[j] = 3 * j;
  std::vector<uint32_t> owns(normals.size());
  std::iota(owns.rbegin(), owns.rend(), 0u);
  const NormalSearchInputs inputs{make_angle_test(60), normals, lengths, corners, owns};
  NormalSearch alone;
  prepare_normal_search(alone, inputs);
  ASSERT_TRUE(own_grouping_applies(alone));
  for (unsigned threads : {2u, 3u, 8u, 64u}) {
    Executor executor(threads);
    NormalSearch shared;
    prepare_normal_search(shared, inputs, executor);
    EXPECT_EQ(shared.order, alone.order) << threads;
  }
  EXPECT_EQ(alone.order.size(), normals.size() - 1);
}

}  // namespace
