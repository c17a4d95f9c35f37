/*
 * Chooses a kernel from the processor's features and an environment variable. Both answers are
 * kept in function-local statics, so changing GLAMBER_SIMD after the first call has no effect.
 */
#include "base/lane_kernel.h"

#include <cstdlib>

const char* lane_kernel_name(LaneKernel kernel) {
  switch (kernel) {
    case LaneKernel::portable:
      return "portable";
    case LaneKernel::avx2:
      return "avx2";
    case LaneKernel::avx512:
      return "avx512";
  }
  return "portable";
}

LaneKernel best_lane_kernel() {
  static const LaneKernel best = __builtin_cpu_supports("avx512f") ? LaneKernel::avx512
                                 : __builtin_cpu_supports("avx2")  ? LaneKernel::avx2
                                                                   : LaneKernel::portable;
  return best;
}

// Relies on the enum running from narrowest to widest: where the best is avx2, avx512 compares
// greater and is unavailable.
bool lane_kernel_available(LaneKernel kernel) { return kernel <= best_lane_kernel(); }

LaneKernel pick_lane_kernel(const char* requested, LaneKernel best) {
  if (requested == nullptr) return best;
  const std::string_view name(requested);
  for (const LaneKernel kernel : {LaneKernel::portable, LaneKernel::avx2, LaneKernel::avx512}) {
    // A known name that is too wide gives `best`: "avx512" with avx2 as best picks avx2.
    if (name == lane_kernel_name(kernel)) return kernel <= best ? kernel : best;
  }
  return best;
}

LaneKernel chosen_lane_kernel() {
  static const LaneKernel chosen =
      pick_lane_kernel(std::getenv("GLAMBER_SIMD"), best_lane_kernel());
  return chosen;
}
