// The vector sweeps of cost estimates against a sweep of one position at a time: the same
// estimates bit for bit and the same least, on runs of every length a step can leave over, on
// ties, near-ties, zero extents, overflowing and not-a-number estimates.
#include "hierarchy/split_sweep.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr float kUntouched = -12345.0f;

struct SweepRun {
  std::string label;
  double base;
  double rim;
  float low;
  float high;
  std::vector<float> los;
  std::vector<float> his;
};

/// One position at a time, as the estimate is defined.
double plain_sweep(const SweepRun& run, float* estimates) {
  const uint32_t n = static_cast<uint32_t>(run.los.size());
  double least = std::numeric_limits<double>::infinity();
  for (uint32_t k = 1; k < n; ++k) {
    double front = static_cast<double>(run.his[k - 1]) - run.low;
    double back = static_cast<double>(run.high) - run.los[k];
    double e =
        run.base + run.rim * (static_cast<double>(n - k) * back + static_cast<double>(k) * front);
    estimates[k] = static_cast<float>(e);
    if (e < least) least = e;
  }
  return least;
}

using Sweep = double (*)(uint32_t, double, double, float, float, const float*, const float*,
                         float*);

void expect_plain_results(Sweep sweep, const SweepRun& run, const char* name) {
  const uint32_t n = static_cast<uint32_t>(run.los.size());
  // One slot beyond the run shows a write past its end.
  std::vector<float> expected(n + 1, kUntouched);
  std::vector<float> got(n + 1, kUntouched);
  const double expected_least = plain_sweep(run, expected.data());
  const double least =
      sweep(n, run.base, run.rim, run.low, run.high, run.los.data(), run.his.data(), got.data());
  EXPECT_EQ(std::bit_cast<uint64_t>(least), std::bit_cast<uint64_t>(expected_least))
      << name << " " << run.label << ": " << least << " against " << expected_least;
  for (uint32_t k = 0; k <= n; ++k) {
    EXPECT_EQ(std::bit_cast<uint32_t>(got[k]), std::bit_cast<uint32_t>(expected[k]))
        << name << " " << run.label << " position " << k << ": " << got[k] << " against "
        << expected[k];
  }
}

void expect_every_sweep_plain(const SweepRun& run) {
  expect_plain_results(sweep_estimates, run, "chosen");
  expect_plain_results(sweep_estimates_by_two, run, "by two");
  if (sweep_by_four_available()) expect_plain_results(sweep_estimates_by_four, run, "by four");
}

/// A run of n entries sorted by low extent, each entry spanning a random width, as the lists
/// along an axis hold them.
SweepRun random_run(std::mt19937& random, uint32_t n, float scale, const std::string& label) {
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  SweepRun run{label, 0.0, 0.0, 0.0f, 0.0f, {}, {}};
  float lo = -scale * unit(random);
  run.low = lo;
  run.high = lo;
  for (uint32_t i = 0; i < n; ++i) {
    lo += scale * unit(random) * 0.1f;
    run.los.push_back(lo);
    run.his.push_back(lo + scale * unit(random));
    run.high = std::max(run.high, run.his.back());
  }
  const double side = scale * (0.5 + unit(random));
  run.base = n * side * side;
  run.rim = 2 * side;
  return run;
}

TEST(SplitSweep, RandomRunsOfEveryLengthGiveThePlainEstimates) {
  std::mt19937 random(2024);
  for (uint32_t n = 0; n <= 40; ++n) {
    for (float scale : {1.0f, 3e-3f, 7.5e5f}) {
      expect_every_sweep_plain(random_run(random, n, scale, "n " + std::to_string(n)));
    }
  }
  for (uint32_t n : {257u, 1000u, 4099u}) {
    expect_every_sweep_plain(random_run(random, n, 1.0f, "n " + std::to_string(n)));
  }
}

TEST(SplitSweep, TiesNearTiesAndDegenerateRunsGiveThePlainEstimates) {
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<SweepRun> runs;
  // One and two triangles.
  runs.push_back({"one", 1.0, 2.0, 0.0f, 1.0f, {0.0f}, {1.0f}});
  runs.push_back({"two", 2.0, 2.0, 0.0f, 2.0f, {0.0f, 1.0f}, {1.0f, 2.0f}});
  for (uint32_t n : {3u, 4u, 5u, 8u, 9u, 12u, 13u, 17u}) {
    const std::string size = " n " + std::to_string(n);
    // Every entry the same: every cut costs the same.
    runs.push_back({"equal" + size, n * 1.0, 4.0, 0.0f, 1.0f, std::vector<float>(n, 0.0f),
                    std::vector<float>(n, 1.0f)});
    // Zero extents everywhere: every estimate is +0.
    runs.push_back({"zero" + size, 0.0, 0.0, 0.0f, 0.0f, std::vector<float>(n, 0.0f),
                    std::vector<float>(n, 0.0f)});
    runs.push_back({"negative zero" + size, 0.0, 0.0, -0.0f, -0.0f, std::vector<float>(n, -0.0f),
                    std::vector<float>(n, -0.0f)});
    // Extents an ulp apart, so that neighbouring estimates differ in their last bits.
    SweepRun ulps{"ulps" + size, n * 0.25, 1.0, 1.0f, 2.0f, {}, {}};
    float v = 1.0f;
    for (uint32_t i = 0; i < n; ++i) {
      ulps.los.push_back(v);
      ulps.his.push_back(std::nextafter(2.0f, 0.0f) + (i % 2 == 0 ? 0.0f : 1.1920929e-7f));
      v = std::nextafter(v, 2.0f);
    }
    runs.push_back(ulps);
    // The least estimate at the very end and at the very start.
    SweepRun falling{"falling" + size, 0.0, 1.0, 0.0f, static_cast<float>(n), {}, {}};
    SweepRun rising{"rising" + size, 0.0, 1.0, 0.0f, static_cast<float>(n), {}, {}};
    for (uint32_t i = 0; i < n; ++i) {
      falling.los.push_back(static_cast<float>(n));
      falling.his.push_back(0.0f);
      rising.los.push_back(0.0f);
      rising.his.push_back(static_cast<float>(n));
    }
    runs.push_back(falling);
    runs.push_back(rising);
    // Estimates beyond the largest float (stored as infinity) and not-a-number ones (an infinite
    // rim times a zero sum) among finite ones.
    SweepRun huge{"huge" + size, 0.0, 1e300, 0.0f, 3e38f, {}, {}};
    SweepRun nan{"not-a-number" + size, 0.0, inf, 0.0f, 1.0f, {}, {}};
    for (uint32_t i = 0; i < n; ++i) {
      huge.los.push_back(i % 3 == 0 ? 3e38f : 0.0f);
      huge.his.push_back(i % 3 == 0 ? 0.0f : 3e38f);
      nan.los.push_back(i % 2 == 0 ? 1.0f : 0.5f);
      nan.his.push_back(i % 2 == 0 ? 0.0f : 0.5f);
    }
    runs.push_back(huge);
    runs.push_back(nan);
  }
  for (const SweepRun& run : runs) expect_every_sweep_plain(run);
}

TEST(SplitSweep, NotANumberIsNeverTheLeast) {
  // At a position whose sum is zero an infinite rim gives not-a-number; the finite ones
  // elsewhere give infinity, so the least is infinity whichever way the lanes meet.
  const float inf = std::numeric_limits<float>::infinity();
  for (uint32_t n : {2u, 3u, 6u, 11u}) {
    SweepRun run{"n " + std::to_string(n),   0.0, inf, 0.0f, 1.0f, std::vector<float>(n, 1.0f),
                 std::vector<float>(n, 0.0f)};
    std::vector<float> estimates(n);
    for (Sweep sweep : {sweep_estimates, sweep_estimates_by_two}) {
      const double least = sweep(n, run.base, run.rim, run.low, run.high, run.los.data(),
                                 run.his.data(), estimates.data());
      EXPECT_TRUE(std::isinf(least)) << run.label << ": " << least;
      for (uint32_t k = 1; k < n; ++k) EXPECT_TRUE(std::isnan(estimates[k])) << k;
    }
  }
}

}  // namespace
