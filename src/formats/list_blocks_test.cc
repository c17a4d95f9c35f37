/*
 * Checks how `plan_slices` settles the slice count, block size and lookup from the threads, the
 * input size and what the caller asks for. Tables of cases sit on the thresholds and just below
 * them, and explicit requests are then set against the computed plan. No input is read: only the
 * returned plan is compared.
 */
#include "formats/list_blocks.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>

#include "parallel/thread_plan.h"

namespace {

TEST(PlanSlices, OneThreadOrASmallInputReadsOneSliceOnTheCaller) {
  constexpr size_t kOneSlice = 128 << 10;
  constexpr int64_t kLarge = int64_t{1} << 30;
  // One thread keeps one slice whatever the size, even unknown (-1); eight threads do so below the
  // sharing threshold.
  const struct {
    unsigned threads;
    int64_t bytes;
  } cases[] = {
      {1, kLarge},
      {1, -1},
      {8, kLeastSharedInputBytes - 1},
      {8, 0},
  };
  for (const auto& c : cases) {
    const SlicePlan plan = plan_slices(c.threads, c.bytes, {}, kOneSlice);
    EXPECT_EQ(plan.slices, 1u) << c.threads << " " << c.bytes;
    EXPECT_EQ(plan.block_bytes, kOneSlice) << c.threads << " " << c.bytes;
    EXPECT_FALSE(plan.look_up) << c.threads << " " << c.bytes;
  }
}

TEST(PlanSlices, SeveralThreadsCutLargeBlocksAndLookUpFromTheirThresholds) {
  // Slices are twice the threads up to 16, so 8 and 64 threads agree. The lookup needs both four
  // threads and its least input size, hence the rows that miss just one of them; an unknown size
  // counts as large enough.
  const struct {
    unsigned threads;
    int64_t bytes;
    size_t slices;
    bool look_up;
  } cases[] = {
      {2, kLeastSharedInputBytes, 4, false},
      {3, kLeastLookupInputBytes, 6, false},
      {4, kLeastLookupInputBytes - 1, 8, false},
      {4, kLeastLookupInputBytes, 8, true},
      {8, -1, 16, true},
      {64, kLeastLookupInputBytes, 16, true},
  };
  for (const auto& c : cases) {
    // The one-slice size of 1 would show up at once if it were used for a shared block.
    const SlicePlan plan = plan_slices(c.threads, c.bytes, {}, 1);
    EXPECT_EQ(plan.slices, c.slices) << c.threads << " " << c.bytes;
    EXPECT_EQ(plan.block_bytes, c.slices * kParsingSliceBytes) << c.threads << " " << c.bytes;
    EXPECT_EQ(plan.look_up, c.look_up) << c.threads << " " << c.bytes;
  }
}

TEST(PlanSlices, SlicesThatTakeTheirLinesInGrowWithTheInput) {
  // With 16 slices, the expected slice is the input divided by 1024, held between two bounds: 16 *
  // 64 * 100 KiB gives 100 KiB, while 1 << 40 would give 1 GiB and stops at the upper bound. An
  // unknown size stays at the lower one.
  const struct {
    int64_t bytes;
    bool look_up;
    size_t slice_bytes;
  } cases[] = {
      {kLeastLookupInputBytes, true, kParsingSliceBytes},
      {int64_t{16} * 64 * (100 << 10), true, 100 << 10},
      {int64_t{1} << 40, true, kMostSharedIntakeSliceBytes},
      {int64_t{1} << 40, false, kParsingSliceBytes},
      {-1, true, kParsingSliceBytes},
  };
  for (const auto& c : cases) {
    const SlicePlan plan = plan_slices(8, c.bytes, {.look_up = c.look_up}, 1);
    EXPECT_EQ(plan.slices, 16u) << c.bytes;
    EXPECT_EQ(plan.block_bytes, 16 * c.slice_bytes) << c.bytes << " " << c.look_up;
  }
  // Asked for, the slices keep their size.
  EXPECT_EQ(plan_slices(8, int64_t{1} << 40, {.slice_bytes = 10}, 1).block_bytes, 160u);
}

TEST(PlanSlices, AskedSlicesAndLookupsOverrideThePlan) {
  // Asked for, slices are cut on any executor, one of one thread too (its batches run inline).
  SlicePlan plan = plan_slices(1, 100, {.slices = 3, .slice_bytes = 10, .look_up = true}, 1);
  // One thread alone would have given a single slice.
  EXPECT_EQ(plan.slices, 3u);
  EXPECT_EQ(plan.block_bytes, 30u);
  EXPECT_TRUE(plan.look_up);
  plan = plan_slices(8, -1, {.look_up = false}, 1);
  // Only the lookup was asked for, so the slice count still comes from the eight threads.
  EXPECT_EQ(plan.slices, 16u);
  EXPECT_FALSE(plan.look_up);
  // One slice never looks up: there is no intake beside which to do it.
  plan = plan_slices(8, -1, {.slices = 1, .look_up = true}, 7);
  EXPECT_EQ(plan.slices, 1u);
  EXPECT_EQ(plan.block_bytes, 7u);
  EXPECT_FALSE(plan.look_up);
}

}  // namespace
