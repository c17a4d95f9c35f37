// The partitions of a list run by side against a stable partition of (entry, lo, hi) triples, on
// every run length a step of eight can leave over and on side patterns that fill or empty a step.
#include "hierarchy/split_partition.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kGuard = 0xDEADBEEF;
constexpr uint32_t kGuardWords = 16;

using Partition = void (*)(uint32_t*, float*, float*, uint32_t, const uint8_t*, uint32_t,
                           uint32_t*);

struct Entry {
  uint32_t triangle;
  uint32_t lo_bits;
  uint32_t hi_bits;
  bool operator==(const Entry&) const = default;
};

/// Partitions the run of `sides.size()` triangles, listed in the shuffled order `order`, and
/// compares entries, extents and the words around the run and the scratch with the expected.
void expect_stable_partition(Partition partition, const char* name,
                             const std::vector<uint8_t>& sides, const std::vector<uint32_t>& order,
                             const std::string& label) {
  const uint32_t n = static_cast<uint32_t>(order.size());
  std::vector<Entry> expected;
  for (uint32_t t : order) {
    expected.push_back({t, std::bit_cast<uint32_t>(static_cast<float>(t) * 0.5f),
                        std::bit_cast<uint32_t>(-static_cast<float>(t) - 1.0f)});
  }
  const uint32_t back_count = static_cast<uint32_t>(
      std::count_if(order.begin(), order.end(), [&](uint32_t t) { return sides[t] == 1; }));
  // Guards before and after the run in each array.
  std::vector<uint32_t> list(n + 2 * kGuardWords, kGuard);
  std::vector<uint32_t> lo_bits(n + 2 * kGuardWords, kGuard);
  std::vector<uint32_t> hi_bits(n + 2 * kGuardWords, kGuard);
  for (uint32_t i = 0; i < n; ++i) {
    list[kGuardWords + i] = expected[i].triangle;
    lo_bits[kGuardWords + i] = expected[i].lo_bits;
    hi_bits[kGuardWords + i] = expected[i].hi_bits;
  }
  std::stable_partition(expected.begin(), expected.end(),
                        [&](const Entry& e) { return sides[e.triangle] == 0; });
  std::vector<uint32_t> scratch(partition_scratch_size(back_count) + kGuardWords, kGuard);
  partition(list.data() + kGuardWords, reinterpret_cast<float*>(lo_bits.data() + kGuardWords),
            reinterpret_cast<float*>(hi_bits.data() + kGuardWords), n, sides.data(), back_count,
            scratch.data());
  for (uint32_t i = 0; i < n; ++i) {
    const Entry got{list[kGuardWords + i], lo_bits[kGuardWords + i], hi_bits[kGuardWords + i]};
    EXPECT_EQ(got, expected[i]) << name << " " << label << " position " << i;
  }
  for (uint32_t i = 0; i < kGuardWords; ++i) {
    for (const auto* array : {&list, &lo_bits, &hi_bits}) {
      EXPECT_EQ((*array)[i], kGuard) << name << " " << label << " before the run";
      EXPECT_EQ((*array)[kGuardWords + n + i], kGuard) << name << " " << label << " after it";
    }
    EXPECT_EQ(scratch[partition_scratch_size(back_count) + i], kGuard)
        << name << " " << label << " past the scratch";
  }
}

void expect_every_partition_stable(const std::vector<uint8_t>& sides,
                                   const std::vector<uint32_t>& order, const std::string& label) {
  expect_stable_partition(partition_run, "chosen", sides, order, label);
  expect_stable_partition(partition_run_by_one, "by one", sides, order, label);
  if (partition_by_eight_available()) {
    expect_stable_partition(partition_run_by_eight, "by eight", sides, order, label);
  }
}

TEST(SplitPartition, EveryLengthAndSidePatternKeepsTheOrderWithinEachSide) {
  std::mt19937 random(31);
  for (uint32_t n : {0u,  1u,  2u,  3u,  5u,  7u,  8u,  9u,  15u, 16u,  17u,
                     23u, 24u, 25u, 31u, 33u, 40u, 63u, 64u, 65u, 257u, 1000u}) {
    std::vector<uint32_t> order(n);
    for (uint32_t i = 0; i < n; ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), random);
    // Patterns by triangle number, so that they fall in the list in shuffled order, and two by
    // list position, which fill or empty whole steps of eight.
    std::vector<std::pair<std::string, std::vector<uint8_t>>> patterns;
    auto pattern = [&](const std::string& name, auto side_of) {
      std::vector<uint8_t> sides(n);
      for (uint32_t i = 0; i < n; ++i) sides[i] = side_of(i) ? 1 : 0;
      patterns.emplace_back(name, sides);
    };
    pattern("all front", [](uint32_t) { return false; });
    pattern("all back", [](uint32_t) { return true; });
    pattern("alternating", [](uint32_t t) { return t % 2 == 1; });
    pattern("random", [&](uint32_t) { return random() % 2 == 1; });
    pattern("mostly back", [&](uint32_t) { return random() % 8 != 0; });
    std::vector<uint32_t> position_of(n);
    for (uint32_t i = 0; i < n; ++i) position_of[order[i]] = i;
    pattern("back half of the list", [&](uint32_t t) { return position_of[t] >= n / 2; });
    pattern("steps of eight in turn", [&](uint32_t t) { return position_of[t] / 8 % 2 == 1; });
    pattern("first and last of the list",
            [&](uint32_t t) { return position_of[t] == 0 || position_of[t] + 1 == n; });
    for (const auto& [name, sides] : patterns) {
      expect_every_partition_stable(sides, order, name + " n " + std::to_string(n));
    }
  }
}

}  // namespace
