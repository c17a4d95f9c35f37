/*
 * Checks the kernel choice in two ways. pick_lane_kernel gets the name and the widest kernel as
 * arguments, so those results do not depend on the machine, while the last test asks the processor
 * it runs on.
 */
#include "base/lane_kernel.h"

#include <gtest/gtest.h>

namespace {

TEST(LaneKernel, TheRequestedKernelWhereTheProcessorRunsItElseTheWidest) {
  struct Case {
    const char* requested;
    LaneKernel best;
    LaneKernel picked;
  };
  const LaneKernel portable = LaneKernel::portable, avx2 = LaneKernel::avx2,
                   avx512 = LaneKernel::avx512;
  // Names must match exactly: "AVX2" and "avx2 " are unknown, and with avx512 as best a looser
  // match would show up as avx2.
  for (const Case& c :
       {Case{nullptr, avx512, avx512}, Case{nullptr, portable, portable},
        Case{"portable", avx512, portable}, Case{"portable", portable, portable},
        Case{"avx2", avx512, avx2}, Case{"avx2", avx2, avx2}, Case{"avx2", portable, portable},
        Case{"avx512", avx512, avx512}, Case{"avx512", avx2, avx2},
        Case{"avx512", portable, portable}, Case{"", avx2, avx2}, Case{"AVX2", avx512, avx512},
        Case{"avx2 ", avx512, avx512}, Case{"sse", avx2, avx2}}) {
    EXPECT_EQ(pick_lane_kernel(c.requested, c.best), c.picked)
        << (c.requested ? c.requested : "(not set)") << " on " << lane_kernel_name(c.best);
  }
}

TEST(LaneKernel, NamesReadBackAsTheirKernels) {
  // With avx512 as the widest, no name is lowered to a narrower kernel.
  for (const LaneKernel kernel : {LaneKernel::portable, LaneKernel::avx2, LaneKernel::avx512}) {
    EXPECT_EQ(pick_lane_kernel(lane_kernel_name(kernel), LaneKernel::avx512), kernel);
  }
}

TEST(LaneKernel, TheChosenKernelRunsOnThisProcessor) {
  EXPECT_TRUE(lane_kernel_available(chosen_lane_kernel()));
  EXPECT_TRUE(lane_kernel_available(LaneKernel::portable));
  // Holds with AVX-512F too, since such processors also report AVX2.
  EXPECT_EQ(lane_kernel_available(LaneKernel::avx2), __builtin_cpu_supports("avx2") != 0);
}

}  // namespace
