#pragma once

#include <string_view>

/// The instruction sets that the kernels chosen at run time are built for (the corner sums'
/// lanes, the color budget's nearest centres). Every one gives the same results, bit for bit;
/// they differ only in speed. Ordered from the least to the most
/// that a processor must have.
enum class LaneKernel { portable, avx2, avx512 };

/// The name of `kernel` as GLAMBER_SIMD spells it: "portable", "avx2" or "avx512".
const char* lane_kernel_name(LaneKernel kernel);

/// The widest kernel this processor runs: avx512 where it has AVX-512F, else avx2 where it has
/// AVX2, else portable.
LaneKernel best_lane_kernel();

/// Whether this processor runs `kernel`.
bool lane_kernel_available(LaneKernel kernel);

/// The kernel that `requested` (the value of GLAMBER_SIMD; null when it is not set) asks for on
/// a processor whose widest is `best`: the named one, or `best` where the name is unknown or
/// names a kernel wider than `best`.
LaneKernel pick_lane_kernel(const char* requested, LaneKernel best);

/// The kernel the corner sums and the color budget use: pick_lane_kernel of the environment's
/// GLAMBER_SIMD and this processor, read once, on the first call.
LaneKernel chosen_lane_kernel();
