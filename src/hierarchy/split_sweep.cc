/*
 * Computes the cost estimate of each cut of a run and the least of them, with the processor's
 * widest supported sweep picked at run time. sweep_estimates asks sweep_by_four_available, then
 * hands the whole run to the 256-bit or the 128-bit sweep. Both start at cut 1, keep running
 * minima in vector lanes, fold these into one double and pass it with the next position to
 * sweep_rest, which finishes the cuts that fill no vector. The three loops must evaluate the same
 * expression in the same order, or their results would differ in the last bits.
 */
#include "hierarchy/split_sweep.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

/// The positions [k, n) one at a time, for the end of a run that fills no vector; returns the
/// least of `least` and their estimates.
double sweep_rest(uint32_t k, uint32_t n, double base, double rim, float low, float high,
                  const float* los, const float* his, float* estimates, double least) {
  // Needs k >= 1, since each step reads his[k - 1]. With n = 5 and k = 2 the estimate weighs back
  // by 3 and front by 2.
  for (; k < n; ++k) {
    double front = static_cast<double>(his[k - 1]) - low;
    double back = static_cast<double>(high) - los[k];
    double e = base + rim * (static_cast<double>(n - k) * back + static_cast<double>(k) * front);
    estimates[k] = static_cast<float>(e);
    // The minimum takes e before rounding, so it stays finite even where the stored float
    // overflows to infinity. With least as the first argument, a not-a-number e compares false and
    // is dropped.
    least = std::min(least, e);
  }
  return least;
}

}  // namespace

double sweep_estimates_by_two(uint32_t n, double base, double rim, float low, float high,
                              const float* los, const float* his, float* estimates) {
  const __m128d vlow = _mm_set1_pd(low);
  const __m128d vhigh = _mm_set1_pd(high);
  const __m128d vbase = _mm_set1_pd(base);
  const __m128d vrim = _mm_set1_pd(rim);
  const __m128d two = _mm_set1_pd(2.0);
  // _mm_set_pd names the high lane first, so lane 0 belongs to k = 1. For n = 5 the back counts
  // start at 4, 3 and step to 2, 1.
  __m128d front_count = _mm_set_pd(2.0, 1.0);
  __m128d back_count = _mm_set_pd(static_cast<double>(n) - 2.0, static_cast<double>(n) - 1.0);
  __m128d least = _mm_set1_pd(std::numeric_limits<double>::infinity());
  uint32_t k = 1;
  for (; k + 1 < n; k += 2) {
    double front_pair;
    double back_pair;
    // Copies exactly two floats through a double, with no alignment needed and no read past the
    // pair.
    std::memcpy(&front_pair, his + k - 1, sizeof front_pair);  // his[k - 1], his[k]
    std::memcpy(&back_pair, los + k, sizeof back_pair);        // los[k], los[k + 1]
    const __m128d front = _mm_sub_pd(_mm_cvtps_pd(_mm_castpd_ps(_mm_set_sd(front_pair))), vlow);
    const __m128d back = _mm_sub_pd(vhigh, _mm_cvtps_pd(_mm_castpd_ps(_mm_set_sd(back_pair))));
    const __m128d e = _mm_add_pd(
        vbase,
        _mm_mul_pd(vrim, _mm_add_pd(_mm_mul_pd(back_count, back), _mm_mul_pd(front_count, front))));
    // Writes only the two low floats; a full four-float store would overrun the run's end.
    _mm_storel_pi(reinterpret_cast<__m64*>(estimates + k), _mm_cvtpd_ps(e));
    least = _mm_min_pd(e, least);  // e < least ? e : least, in each lane
    front_count = _mm_add_pd(front_count, two);
    back_count = _mm_sub_pd(back_count, two);
  }
  double lanes[2];
  _mm_storeu_pd(lanes, least);
  return sweep_rest(k, n, base, rim, low, high, los, his, estimates, std::min(lanes[0], lanes[1]));
}

namespace {

/// What the 256-bit sweep broadcasts once: the run and the terms every estimate shares.
struct WideSweep {
  __m256d low;
  __m256d high;
  __m256d base;
  __m256d rim;
  __m256d n;
  const float* los;
  const float* his;
  float* estimates;
};

/// Stores the estimates of positions [at, at + 4), whose front counts are `count`, and returns
/// them before their rounding.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256d four_estimates(const WideSweep& s,
                                                                          uint32_t at,
                                                                          __m256d count) {
  const __m256d front = _mm256_sub_pd(_mm256_cvtps_pd(_mm_loadu_ps(s.his + at - 1)), s.low);
  const __m256d back = _mm256_sub_pd(s.high, _mm256_cvtps_pd(_mm_loadu_ps(s.los + at)));
  const __m256d back_count = _mm256_sub_pd(s.n, count);
  // Multiply and add stay separate, each rounding as in sweep_rest; a fused step would round once
  // and could change the last bits.
  const __m256d e =
      _mm256_add_pd(s.base, _mm256_mul_pd(s.rim, _mm256_add_pd(_mm256_mul_pd(back_count, back),
                                                               _mm256_mul_pd(count, front))));
  _mm_storeu_ps(s.estimates + at, _mm256_cvtpd_ps(e));
  return e;
}

}  // namespace

[[gnu::target("avx2")]] double sweep_estimates_by_four(uint32_t n, double base, double rim,
                                                       float low, float high, const float* los,
                                                       const float* his, float* estimates) {
  const WideSweep s{_mm256_set1_pd(low),
                    _mm256_set1_pd(high),
                    _mm256_set1_pd(base),
                    _mm256_set1_pd(rim),
                    _mm256_set1_pd(static_cast<double>(n)),
                    los,
                    his,
                    estimates};
  const __m256d four = _mm256_set1_pd(4.0);
  const __m256d eight = _mm256_set1_pd(8.0);
  // The counts are whole numbers below 2^33, exact in double however they are reached.
  __m256d front_count = _mm256_set_pd(4.0, 3.0, 2.0, 1.0);
  // Two minima, one per half of a step, so that neither waits on the other.
  __m256d least_a = _mm256_set1_pd(std::numeric_limits<double>::infinity());
  __m256d least_b = least_a;
  uint32_t k = 1;
  // The last position touched is k + 7, which must be at most n - 1.
  for (; k + 7 < n; k += 8) {
    least_a = _mm256_min_pd(four_estimates(s, k, front_count), least_a);
    least_b = _mm256_min_pd(four_estimates(s, k + 4, _mm256_add_pd(front_count, four)), least_b);
    front_count = _mm256_add_pd(front_count, eight);
  }
  // At most seven positions remain, and front_count already matches k. For n = 16 the loop covers
  // 1 to 8, this step 9 to 12, and sweep_rest 13 to 15.
  if (k + 3 < n) {
    least_a = _mm256_min_pd(four_estimates(s, k, front_count), least_a);
    k += 4;
  }
  double lanes[8];
  _mm256_storeu_pd(lanes, least_a);
  _mm256_storeu_pd(lanes + 4, least_b);
  double least = lanes[0];
  // Lanes that were never lowered still hold infinity, so they cannot affect the result.
  for (int i = 1; i < 8; ++i) least = std::min(least, lanes[i]);
  return sweep_rest(k, n, base, rim, low, high, los, his, estimates, least);
}

bool sweep_by_four_available() {
  static const bool available = __builtin_cpu_supports("avx2");
  return available;
}

double sweep_estimates(uint32_t n, double base, double rim, float low, float high, const float* los,
                       const float* his, float* estimates) {
  // The check must come first: sweep_estimates_by_four makes none itself, and its AVX2
  // instructions fault on a processor without them.
  if (sweep_by_four_available()) {
    return sweep_estimates_by_four(n, base, rim, low, high, los, his, estimates);
  }
  return sweep_estimates_by_two(n, base, rim, low, high, los, his, estimates);
}
