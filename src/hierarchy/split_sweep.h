#pragma once

#include <cstdint>

/// The split search's sweep of cost estimates over a run of n entries along one axis: fills
/// estimates[k] for the cuts k = 1 .. n-1 (estimates[0] is left alone) and returns the least of
/// them before their rounding to float, or +infinity for n < 2. Each estimate is
/// base + rim ((n - k) back + k front), with front = his[k - 1] - low and back = high - los[k],
/// all in double, in that order of operations, rounded once to float where it is stored. A
/// not-a-number estimate is stored but never the least; the estimates are not negative, so the
/// least carries no sign of zero. `los` and `his` hold n values each.
///
/// Every variant below gives the same estimates, bit for bit, and the same least: they differ only
/// in how many positions they compute at once.
double sweep_estimates(uint32_t n, double base, double rim, float low, float high, const float* los,
                       const float* his, float* estimates);

/// Two positions at a time (the vector unit every x86-64 processor has).
double sweep_estimates_by_two(uint32_t n, double base, double rim, float low, float high,
                              const float* los, const float* his, float* estimates);

/// Four positions at a time in 256-bit vectors, eight per step; only on a processor with AVX2
/// (sweep_estimates checks that once and falls back to two at a time).
double sweep_estimates_by_four(uint32_t n, double base, double rim, float low, float high,
                               const float* los, const float* his, float* estimates);

/// True when the processor runs sweep_estimates_by_four.
bool sweep_by_four_available();
