#include "smooth/normal_group_sums.h"

#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>

namespace {

constexpr uint32_t kLanes = NormalSearch::kSearchLanes;

/// How far the quick cosine may be from the one the exact test rounds, and more: the directions
/// are 32-bit roundings of normal / length (relative error 2^-24 per component) and their dot
/// product adds three rounded products, some 5e-7 in all for directions of length 1.
constexpr float kQuickMargin = 4e-6f;

/// The lanes of one group: own directions (a group of fewer repeats its first member), and the
/// list positions of its members.
struct Lanes {
  alignas(64) float ox[kLanes];
  alignas(64) float oy[kLanes];
  alignas(64) float oz[kLanes];
  uint32_t position[kLanes];
  uint32_t count = 0;
};

/// Sums of a group, one per lane.
struct LaneSums {
  alignas(64) float x[kLanes] = {};
  alignas(64) float y[kLanes] = {};
  alignas(64) float z[kLanes] = {};
};

bool exact_pass(const NormalSearch& s, uint32_t own, uint32_t j) {
  return angle_test_passes(s.test, search_normal(s, own), search_length(s, own),
                           search_normal(s, j), search_length(s, j));
}

// Adding two floats at extended precision and rounding to float gives the correctly rounded
// float sum (64 bits of mantissa are more than 2 x 24 + 2), so the plain float additions below
// store exactly what `vec_add` stores.

/// Word w of the candidate bits: `marked[w]`, or every position below `size` when `marked` is
/// empty.
inline uint64_t candidate_word(std::span<const uint64_t> marked, uint32_t size, uint32_t w) {
  if (!marked.empty()) return marked[w];
  const uint32_t left = size - 64 * w;
  return left >= 64 ? ~uint64_t{0} : (uint64_t{1} << left) - 1;
}

/// Whether every candidate of word w passes against every lane.
inline bool all_sure(std::span<const uint64_t> marked, std::span<const uint64_t> sure,
                     uint64_t bits, uint32_t w) {
  return !marked.empty() && (bits & ~sure[w]) == 0;
}

void sum_lanes_portable(const NormalSearch& s, const Lanes& lanes, std::span<const uint64_t> marked,
                        std::span<const uint64_t> sure, LaneSums& sums) {
  const float high = s.test.min_cosine + kQuickMargin;
  const float low = s.test.min_cosine - kQuickMargin;
  const uint32_t size = static_cast<uint32_t>(s.corners.size());
  for (uint32_t w = 0; w < (size + 63) / 64; ++w) {
    const uint64_t word = candidate_word(marked, size, w);
    if (all_sure(marked, sure, word, w)) {
      for (uint64_t bits = word; bits != 0; bits &= bits - 1) {
        const Vector& n = search_normal(s, 64 * w + static_cast<uint32_t>(std::countr_zero(bits)));
        for (uint32_t l = 0; l < lanes.count; ++l) {
          sums.x[l] += n.x;
          sums.y[l] += n.y;
          sums.z[l] += n.z;
        }
      }
      continue;
    }
    const uint64_t sure_bits = marked.empty() ? 0 : sure[w];
    for (uint64_t bits = word; bits != 0; bits &= bits - 1) {
      const uint32_t j = 64 * w + static_cast<uint32_t>(std::countr_zero(bits));
      if ((sure_bits & bits & (~bits + 1)) != 0) {
        // Passes against every member: no cosine to form.
        const Vector& m = search_normal(s, j);
        for (uint32_t l = 0; l < lanes.count; ++l) {
          sums.x[l] += m.x;
          sums.y[l] += m.y;
          sums.z[l] += m.z;
        }
        continue;
      }
      const float bx = s.ux[j];
      const float by = s.uy[j];
      const float bz = s.uz[j];
      const Vector& n = search_normal(s, j);
      for (uint32_t l = 0; l < lanes.count; ++l) {
        const float c = (lanes.ox[l] * bx + lanes.oy[l] * by) + lanes.oz[l] * bz;
        bool pass = c >= high;
        if (!pass && !(c <= low)) pass = exact_pass(s, lanes.position[l], j);
        if (pass) {
          sums.x[l] += n.x;
          sums.y[l] += n.y;
          sums.z[l] += n.z;
        }
      }
    }
  }
}

/// The same on 16 lanes a register: bit for bit the portable sums, since every lane adds the
/// same normals in the same order and unsure lanes take the same exact test. Kept in one
/// function: the own directions and the sums stay in registers for the whole walk, where parts
/// called in turn would store and reload them for every candidate word.
__attribute__((target("avx512f"))) void sum_lanes_avx512(const NormalSearch& s, const Lanes& lanes,
                                                         std::span<const uint64_t> marked,
                                                         std::span<const uint64_t> sure,
                                                         LaneSums& sums) {
  constexpr int kRegisters = kLanes / 16;
  const __m512 high = _mm512_set1_ps(s.test.min_cosine + kQuickMargin);
  const __m512 low = _mm512_set1_ps(s.test.min_cosine - kQuickMargin);
  __m512 ox[kRegisters];
  __m512 oy[kRegisters];
  __m512 oz[kRegisters];
  __m512 sx[kRegisters];
  __m512 sy[kRegisters];
  __m512 sz[kRegisters];
#pragma GCC unroll 8
  for (int r = 0; r < kRegisters; ++r) {
    ox[r] = _mm512_load_ps(lanes.ox + 16 * r);
    oy[r] = _mm512_load_ps(lanes.oy + 16 * r);
    oz[r] = _mm512_load_ps(lanes.oz + 16 * r);
    sx[r] = sy[r] = sz[r] = _mm512_setzero_ps();
  }
  const float* ux = s.ux.data();
  const float* uy = s.uy.data();
  const float* uz = s.uz.data();
  const Vector* normals = s.normals.data();
  const uint32_t* corners = s.corners.data();
  const uint32_t size = static_cast<uint32_t>(s.corners.size());
  for (uint32_t w = 0; w < (size + 63) / 64; ++w) {
    const uint64_t word = candidate_word(marked, size, w);
    if (all_sure(marked, sure, word, w)) {
      for (uint64_t bits = word; bits != 0; bits &= bits - 1) {
        const Vector& n =
            normals[corners[64 * w + static_cast<uint32_t>(std::countr_zero(bits))] / 3];
        const __m512 nx = _mm512_set1_ps(n.x);
        const __m512 ny = _mm512_set1_ps(n.y);
        const __m512 nz = _mm512_set1_ps(n.z);
#pragma GCC unroll 8
        for (int r = 0; r < kRegisters; ++r) {
          sx[r] = _mm512_add_ps(sx[r], nx);
          sy[r] = _mm512_add_ps(sy[r], ny);
          sz[r] = _mm512_add_ps(sz[r], nz);
        }
      }
      continue;
    }
    for (uint64_t bits = word; bits != 0; bits &= bits - 1) {
      const uint32_t j = 64 * w + static_cast<uint32_t>(std::countr_zero(bits));
      const __m512 bx = _mm512_set1_ps(ux[j]);
      const __m512 by = _mm512_set1_ps(uy[j]);
      const __m512 bz = _mm512_set1_ps(uz[j]);
      __mmask16 pass[kRegisters];
      uint32_t unsure[kRegisters];
      uint32_t any_unsure = 0;
#pragma GCC unroll 8
      for (int r = 0; r < kRegisters; ++r) {
        // Fused products round less than separate ones; the margin covers either.
        const __m512 c =
            _mm512_fmadd_ps(oz[r], bz, _mm512_fmadd_ps(oy[r], by, _mm512_mul_ps(ox[r], bx)));
        pass[r] = _mm512_cmp_ps_mask(c, high, _CMP_GE_OQ);
        // Neither surely passing nor surely failing (not-a-number included): the exact test.
        unsure[r] = _mm512_cmp_ps_mask(c, low, _CMP_NLE_UQ) & ~pass[r] & 0xffffu;
        any_unsure |= unsure[r];
      }
      if (any_unsure != 0) {
        for (int r = 0; r < kRegisters; ++r) {
          for (uint32_t left = unsure[r]; left != 0; left &= left - 1) {
            const int l = std::countr_zero(left);
            if (exact_pass(s, lanes.position[16 * r + l], j)) {
              pass[r] = static_cast<__mmask16>(pass[r] | 1u << l);
            }
          }
        }
      }
      const Vector& n = normals[corners[j] / 3];
      const __m512 nx = _mm512_set1_ps(n.x);
      const __m512 ny = _mm512_set1_ps(n.y);
      const __m512 nz = _mm512_set1_ps(n.z);
#pragma GCC unroll 8
      for (int r = 0; r < kRegisters; ++r) {
        sx[r] = _mm512_mask_add_ps(sx[r], pass[r], sx[r], nx);
        sy[r] = _mm512_mask_add_ps(sy[r], pass[r], sy[r], ny);
        sz[r] = _mm512_mask_add_ps(sz[r], pass[r], sz[r], nz);
      }
    }
  }
#pragma GCC unroll 8
  for (int r = 0; r < kRegisters; ++r) {
    _mm512_store_ps(sums.x + 16 * r, sx[r]);
    _mm512_store_ps(sums.y + 16 * r, sy[r]);
    _mm512_store_ps(sums.z + 16 * r, sz[r]);
  }
}

/// Eight lanes' masks, all ones or all zeros, from the low eight bits of `bits`.
__attribute__((target("avx2"))) inline __m256 lane_mask(uint32_t bits) {
  const __m256i bit = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
  const __m256i set = _mm256_and_si256(_mm256_set1_epi32(static_cast<int>(bits)), bit);
  return _mm256_castsi256_ps(_mm256_cmpeq_epi32(set, bit));
}

/// Adds `n` to the sums of every lane, 8 lanes a register.
__attribute__((target("avx2"))) inline void add_to_every_lane(const Vector& n, __m256* sx,
                                                              __m256* sy, __m256* sz) {
  const __m256 nx = _mm256_set1_ps(n.x);
  const __m256 ny = _mm256_set1_ps(n.y);
  const __m256 nz = _mm256_set1_ps(n.z);
#pragma GCC unroll 8
  for (uint32_t r = 0; r < kLanes / 8; ++r) {
    sx[r] = _mm256_add_ps(sx[r], nx);
    sy[r] = _mm256_add_ps(sy[r], ny);
    sz[r] = _mm256_add_ps(sz[r], nz);
  }
}

/// Words [first, end) of the candidate bits.
struct WordRun {
  uint32_t first;
  uint32_t end;
};

/// The sums of a group's lanes as the 8-lane kernel holds them, 8 lanes a register.
struct Avx2Sums {
  __m256* x;
  __m256* y;
  __m256* z;
};

/// Adds the normals of the candidates `bits` of the word at list position `base`, every one of
/// them sure, to the sums of lanes [32 half, 32 half + 32), in list order. A half's twelve sums
/// stay in registers while they are added to, where all 24 registers of sums cannot, so sure
/// candidates in a row are added without storing and reloading sums for every one.
__attribute__((target("avx2"))) inline void add_sure_bits_half(const NormalSearch& s, uint32_t base,
                                                               uint64_t bits, int half,
                                                               Avx2Sums sums) {
  __m256* sx = sums.x;
  __m256* sy = sums.y;
  __m256* sz = sums.z;
  const Vector* normals = s.normals.data();
  const uint32_t* corners = s.corners.data();
  __m256 x0 = sx[4 * half], x1 = sx[4 * half + 1], x2 = sx[4 * half + 2], x3 = sx[4 * half + 3];
  __m256 y0 = sy[4 * half], y1 = sy[4 * half + 1], y2 = sy[4 * half + 2], y3 = sy[4 * half + 3];
  __m256 z0 = sz[4 * half], z1 = sz[4 * half + 1], z2 = sz[4 * half + 2], z3 = sz[4 * half + 3];
  for (; bits != 0; bits &= bits - 1) {
    const Vector& n = normals[corners[base + static_cast<uint32_t>(std::countr_zero(bits))] / 3];
    const __m256 nx = _mm256_set1_ps(n.x);
    x0 = _mm256_add_ps(x0, nx);
    x1 = _mm256_add_ps(x1, nx);
    x2 = _mm256_add_ps(x2, nx);
    x3 = _mm256_add_ps(x3, nx);
    const __m256 ny = _mm256_set1_ps(n.y);
    y0 = _mm256_add_ps(y0, ny);
    y1 = _mm256_add_ps(y1, ny);
    y2 = _mm256_add_ps(y2, ny);
    y3 = _mm256_add_ps(y3, ny);
    const __m256 nz = _mm256_set1_ps(n.z);
    z0 = _mm256_add_ps(z0, nz);
    z1 = _mm256_add_ps(z1, nz);
    z2 = _mm256_add_ps(z2, nz);
    z3 = _mm256_add_ps(z3, nz);
  }
  sx[4 * half] = x0, sx[4 * half + 1] = x1, sx[4 * half + 2] = x2, sx[4 * half + 3] = x3;
  sy[4 * half] = y0, sy[4 * half + 1] = y1, sy[4 * half + 2] = y2, sy[4 * half + 3] = y3;
  sz[4 * half] = z0, sz[4 * half + 1] = z1, sz[4 * half + 2] = z2, sz[4 * half + 3] = z3;
}

/// Adds the normals of the candidates of `run` in `marked`, every one of them sure, to the sums
/// of lanes [32 half, 32 half + 32), in list order.
__attribute__((target("avx2"))) inline void add_sure_run_half(const NormalSearch& s,
                                                              std::span<const uint64_t> marked,
                                                              WordRun run, int half,
                                                              Avx2Sums sums) {
  for (uint32_t w = run.first; w < run.end; ++w)
    add_sure_bits_half(s, 64 * w, marked[w], half, sums);
}

/// The same on 8 lanes a register, for processors without the 16-lane ones: the cosine is
/// formed with the portable loop's products and additions in its order (separate, not fused),
/// the same normals are added in the same order, and unsure lanes take the same exact test, so
/// the sums are the portable ones bit for bit. A lane that does not pass keeps its sum through a
/// blend, as the 16-lane kernel's masked addition keeps it. Kept in one function for the reason
/// given at sum_lanes_avx512. The 16 registers cannot hold all the sums, so the own directions
/// are read from the lanes for every candidate; for the same reason a candidate that passes
/// against every member (a sure one) is added without its cosines, a branch that the 16-lane
/// kernel does without, and sure candidates in a row (a run of words of them, or two or more
/// before the next unsure one of a word) are added half the lanes at a time.
__attribute__((target("avx2"))) void sum_lanes_avx2(const NormalSearch& s, const Lanes& lanes,
                                                    std::span<const uint64_t> marked,
                                                    std::span<const uint64_t> sure,
                                                    LaneSums& sums) {
  constexpr int kRegisters = kLanes / 8;
  const __m256 high = _mm256_set1_ps(s.test.min_cosine + kQuickMargin);
  const __m256 low = _mm256_set1_ps(s.test.min_cosine - kQuickMargin);
  __m256 sx[kRegisters];
  __m256 sy[kRegisters];
  __m256 sz[kRegisters];
#pragma GCC unroll 8
  for (int r = 0; r < kRegisters; ++r) sx[r] = sy[r] = sz[r] = _mm256_setzero_ps();
  const float* ux = s.ux.data();
  const float* uy = s.uy.data();
  const float* uz = s.uz.data();
  const Vector* normals = s.normals.data();
  const uint32_t* corners = s.corners.data();
  const uint32_t size = static_cast<uint32_t>(s.corners.size());
  const uint32_t words = (size + 63) / 64;
  for (uint32_t w = 0; w < words; ++w) {
    const uint64_t word = candidate_word(marked, size, w);
    if (all_sure(marked, sure, word, w)) {
      uint32_t end = w + 1;
      while (end < words && all_sure(marked, sure, marked[end], end)) ++end;
      add_sure_run_half(s, marked, WordRun{w, end}, 0, Avx2Sums{sx, sy, sz});
      add_sure_run_half(s, marked, WordRun{w, end}, 1, Avx2Sums{sx, sy, sz});
      w = end - 1;
      continue;
    }
    const uint64_t sure_bits = marked.empty() ? 0 : sure[w];
    for (uint64_t bits = word; bits != 0;) {
      const uint64_t lowest = bits & (~bits + 1);
      const uint32_t j = 64 * w + static_cast<uint32_t>(std::countr_zero(bits));
      if ((sure_bits & lowest) != 0) {
        // The sure candidates up to the next unsure one: two or more are added half the lanes
        // at a time, as a run of sure words is.
        const uint64_t unsure_bits = bits & ~sure_bits;
        const uint64_t run =
            unsure_bits == 0 ? bits : bits & ((unsure_bits & (~unsure_bits + 1)) - 1);
        if (run == lowest) {
          add_to_every_lane(normals[corners[j] / 3], sx, sy, sz);
        } else {
          add_sure_bits_half(s, 64 * w, run, 0, Avx2Sums{sx, sy, sz});
          add_sure_bits_half(s, 64 * w, run, 1, Avx2Sums{sx, sy, sz});
        }
        bits &= ~run;
        continue;
      }
      bits ^= lowest;
      __m256 pass[kRegisters];
      const __m256 bx = _mm256_set1_ps(ux[j]);
      const __m256 by = _mm256_set1_ps(uy[j]);
      const __m256 bz = _mm256_set1_ps(uz[j]);
      __m256 unsure[kRegisters];
      __m256 any_unsure = _mm256_setzero_ps();
#pragma GCC unroll 8
      for (int r = 0; r < kRegisters; ++r) {
        const __m256 c =
            _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_load_ps(lanes.ox + 8 * r), bx),
                                        _mm256_mul_ps(_mm256_load_ps(lanes.oy + 8 * r), by)),
                          _mm256_mul_ps(_mm256_load_ps(lanes.oz + 8 * r), bz));
        pass[r] = _mm256_cmp_ps(c, high, _CMP_GE_OQ);
        // Neither surely passing nor surely failing (not-a-number included): the exact test. A
        // passing cosine is above `low` too, so the lanes above `low` but those are unsure.
        unsure[r] = _mm256_xor_ps(pass[r], _mm256_cmp_ps(c, low, _CMP_NLE_UQ));
        any_unsure = _mm256_or_ps(any_unsure, unsure[r]);
      }
      if (_mm256_movemask_ps(any_unsure) != 0) {
        for (int r = 0; r < kRegisters; ++r) {
          uint32_t passing = static_cast<uint32_t>(_mm256_movemask_ps(pass[r]));
          const uint32_t lanes_unsure = static_cast<uint32_t>(_mm256_movemask_ps(unsure[r]));
          for (uint32_t left = lanes_unsure; left != 0; left &= left - 1) {
            const int l = std::countr_zero(left);
            if (exact_pass(s, lanes.position[8 * r + l], j)) passing |= 1u << l;
          }
          pass[r] = lane_mask(passing);
        }
      }
      const Vector& n = normals[corners[j] / 3];
      const __m256 nx = _mm256_set1_ps(n.x);
      const __m256 ny = _mm256_set1_ps(n.y);
      const __m256 nz = _mm256_set1_ps(n.z);
#pragma GCC unroll 8
      for (int r = 0; r < kRegisters; ++r) {
        sx[r] = _mm256_blendv_ps(sx[r], _mm256_add_ps(sx[r], nx), pass[r]);
        sy[r] = _mm256_blendv_ps(sy[r], _mm256_add_ps(sy[r], ny), pass[r]);
        sz[r] = _mm256_blendv_ps(sz[r], _mm256_add_ps(sz[r], nz), pass[r]);
      }
    }
  }
#pragma GCC unroll 8
  for (int r = 0; r < kRegisters; ++r) {
    _mm256_store_ps(sums.x + 8 * r, sx[r]);
    _mm256_store_ps(sums.y + 8 * r, sy[r]);
    _mm256_store_ps(sums.z + 8 * r, sz[r]);
  }
}

/// The lanes of group `group`: the members' directions and list positions.
void fill_lanes(const NormalSearch& s, uint32_t group, Lanes& lanes) {
  const uint32_t begin = group * kLanes;
  const uint32_t end = std::min<uint32_t>(begin + kLanes, static_cast<uint32_t>(s.order.size()));
  lanes.count = end - begin;
  for (uint32_t l = 0; l < kLanes; ++l) {
    const uint32_t j = s.own_positions[s.order[l < lanes.count ? begin + l : begin]];
    lanes.ox[l] = s.ux[j];
    lanes.oy[l] = s.uy[j];
    lanes.oz[l] = s.uz[j];
    lanes.position[l] = j;
  }
}

/// Where a group's candidates lie: within `chord` of the unit `centre`, and those within
/// `sure_chord` (negative: none) pass against every member; `every_position` when the bound
/// gives nothing and every position is a candidate.
struct CandidateReach {
  bool every_position = true;
  double chord = 0.0;
  double sure_chord = -1.0;
  double centre[3] = {0.0, 0.0, 0.0};
};

/// With c the members' mean direction and r their largest angle from it, a passing pair's
/// neighbour lies within reach + r of c, that is within the chord 2 sin((reach + r) / 2);
/// likewise a neighbour within sure_reach - r of c passes against every member.
CandidateReach find_candidate_reach(const NormalSearch& s, const Lanes& lanes) {
  CandidateReach found;
  if (s.cell_first.empty()) return found;
  double* centre = found.centre;
  for (uint32_t l = 0; l < lanes.count; ++l) {
    centre[0] += lanes.ox[l];
    centre[1] += lanes.oy[l];
    centre[2] += lanes.oz[l];
  }
  const double norm =
      std::sqrt(centre[0] * centre[0] + centre[1] * centre[1] + centre[2] * centre[2]);
  if (!(norm > 1e-3)) return found;
  for (int axis = 0; axis < 3; ++axis) centre[axis] /= norm;
  double spread = 0.0;
  for (uint32_t l = 0; l < lanes.count; ++l) {
    const double dx = lanes.ox[l] - centre[0];
    const double dy = lanes.oy[l] - centre[1];
    const double dz = lanes.oz[l] - centre[2];
    const double half = std::min(1.0, std::sqrt(dx * dx + dy * dy + dz * dz) / 2.0);
    spread = std::max(spread, 2.0 * std::asin(half));
  }
  const double angle = s.reach + spread + kSearchDistanceSlack;
  if (!(angle < 3.1)) return found;
  found.every_position = false;
  found.chord = 2.0 * std::sin(angle / 2.0) + kSearchDistanceSlack;
  const double inner = s.sure_reach - spread - kSearchDistanceSlack;
  if (inner > 0.0) found.sure_chord = 2.0 * std::sin(inner / 2.0) - kSearchDistanceSlack;
  return found;
}

/// Sets the bit of list position j in `bits`.
inline void set_position(std::vector<uint64_t>& bits, uint32_t j) {
  bits[j >> 6] |= uint64_t{1} << (j & 63);
}

/// The bits of list positions, set one by one.
class SinglePositionBits {
 public:
  explicit SinglePositionBits(std::vector<uint64_t>& bits) : bits_(bits) {}
  void set(uint32_t j) { set_position(bits_, j); }
  /// Sets the bit of j where `on`, without a branch on it.
  void set_if(uint32_t j, bool on) { bits_[j >> 6] |= uint64_t{on} << (j & 63); }

 private:
  std::vector<uint64_t>& bits_;
};

/// The bits of list positions, set a word at a time: the bits of one word gather in a register
/// and go to memory when a position of another word comes, since members close in the list (a
/// cone's cells hold runs of neighbours) would otherwise wait, one after the other, for the
/// store of the same word.
class GatheredPositionBits {
 public:
  explicit GatheredPositionBits(std::vector<uint64_t>& bits) : bits_(bits) {}
  ~GatheredPositionBits() { flush(); }
  GatheredPositionBits(const GatheredPositionBits&) = delete;
  GatheredPositionBits& operator=(const GatheredPositionBits&) = delete;
  void set(uint32_t j) {
    if (j >> 6 != word_) {
      flush();
      word_ = j >> 6;
    }
    pending_ |= uint64_t{1} << (j & 63);
  }
  void set_if(uint32_t j, bool on) {
    if (j >> 6 != word_) {
      flush();
      word_ = j >> 6;
    }
    pending_ |= uint64_t{on} << (j & 63);
  }

 private:
  void flush() {
    if (pending_ != 0) bits_[word_] |= pending_;
    pending_ = 0;
  }
  std::vector<uint64_t>& bits_;
  uint32_t word_ = 0;
  uint64_t pending_ = 0;
};

/// `marked` and `sure` sized to the list, every bit clear.
void clear_marks(const NormalSearch& s, NormalSearchScratch& scratch) {
  const uint32_t size = static_cast<uint32_t>(s.corners.size());
  scratch.marked.assign((size + 63) / 64, 0);
  scratch.sure.assign((size + 63) / 64, 0);
}

/// The unsure positions and the sure ones added to `marked`.
void finish_marks(const NormalSearch& s, NormalSearchScratch& scratch) {
  for (const uint32_t j : s.unsure) set_position(scratch.marked, j);
  for (size_t w = 0; w < scratch.marked.size(); ++w) scratch.marked[w] |= scratch.sure[w];
}

/// Whether the members of cell c lie close together in the list (a cone's cells hold runs of
/// neighbours), so that their bits are best gathered a word at a time; members far apart (a
/// random fan's cells) take a word each, and there gathering would only add a test a member.
bool members_close(const NormalSearch& s, uint32_t c) {
  const uint32_t first = s.cell_first[c];
  const uint32_t end = s.cell_first[c + 1];
  return s.cell_members[end - 1] - s.cell_members[first] < 8 * (end - first);
}

/// Sets the bits of the members of cell c.
template <class Bits>
void set_cell_positions(const NormalSearch& s, uint32_t c, std::vector<uint64_t>& bits) {
  Bits into(bits);
  for (uint32_t m = s.cell_first[c]; m < s.cell_first[c + 1]; ++m) into.set(s.cell_members[m]);
}

/// The members of cell c, a cell that a chord may cut, each by its own distance from the centre:
/// in `sure` within the sure chord, in `marked` within the chord, else left out.
template <class Bits>
void mark_cell_members(const NormalSearch& s, const CandidateReach& reach, uint32_t c,
                       NormalSearchScratch& scratch) {
  const double* centre = reach.centre;
  const double chord = reach.chord * reach.chord;
  const double sure_chord = reach.sure_chord > 0.0 ? reach.sure_chord * reach.sure_chord : -1.0;
  Bits sure(scratch.sure);
  Bits marked(scratch.marked);
  for (uint32_t m = s.cell_first[c]; m < s.cell_first[c + 1]; ++m) {
    const uint32_t j = s.cell_members[m];
    const double dx = static_cast<double>(s.ux[j]) - centre[0];
    const double dy = static_cast<double>(s.uy[j]) - centre[1];
    const double dz = static_cast<double>(s.uz[j]) - centre[2];
    const double square = dx * dx + dy * dy + dz * dz;
    // Without a branch: a band of members on either side of a chord goes either way. A sure
    // member goes into `marked` too, as `finish_marks` would put it there.
    sure.set_if(j, square <= sure_chord);
    marked.set_if(j, square <= chord);
  }
}

/// The candidate bits of a group whose reach is bounded: the members of every cell that can hold
/// a position within the chord, in `sure` where the whole cell lies within the sure chord, and
/// every unsure position; `marked` holds `sure` too. `by_member`: the members of a cell that the
/// chord or the sure chord may cut are placed one by one, so that fewer are tested and more are
/// sure.
void mark_candidates(const NormalSearch& s, const CandidateReach& reach, bool by_member,
                     NormalSearchScratch& scratch) {
  clear_marks(s, scratch);
  std::vector<uint64_t>& marked = scratch.marked;
  std::vector<uint64_t>& sure = scratch.sure;
  const double* centre = reach.centre;
  const uint32_t cell_count = static_cast<uint32_t>(s.cell_cx.size());
  for (uint32_t c = 0; c < cell_count; ++c) {
    const double dx = s.cell_cx[c] - centre[0];
    const double dy = s.cell_cy[c] - centre[1];
    const double dz = s.cell_cz[c] - centre[2];
    const double square = dx * dx + dy * dy + dz * dz;
    const double radius = s.cell_radius[c];
    const double limit = reach.chord + radius;
    if (square > limit * limit) continue;
    const double sure_limit = reach.sure_chord - radius;
    const bool all_sure = sure_limit > 0.0 && square <= sure_limit * sure_limit;
    if (by_member && !all_sure) {
      const double inside = reach.chord - radius;
      const double sure_outside = reach.sure_chord + radius;
      if (!(inside > 0.0 && square <= inside * inside) ||
          (reach.sure_chord > 0.0 && square <= sure_outside * sure_outside)) {
        if (members_close(s, c)) {
          mark_cell_members<GatheredPositionBits>(s, reach, c, scratch);
        } else {
          mark_cell_members<SinglePositionBits>(s, reach, c, scratch);
        }
        continue;
      }
    }
    std::vector<uint64_t>& into = all_sure ? sure : marked;
    if (members_close(s, c)) {
      set_cell_positions<GatheredPositionBits>(s, c, into);
    } else {
      set_cell_positions<SinglePositionBits>(s, c, into);
    }
  }
  finish_marks(s, scratch);
}

}  // namespace

void sum_normal_group(const NormalSearch& search, uint32_t group, std::span<Vector> sums,
                      NormalSearchScratch& scratch) {
  Lanes lanes;
  fill_lanes(search, group, lanes);
  // The candidates: every position whose direction can lie within the reach of some member.
  const CandidateReach reach = find_candidate_reach(search, lanes);
  scratch.marked.clear();
  scratch.sure.clear();
  // The 16-lane kernel tests a candidate for less than placing it by itself costs, and adds a
  // sure candidate no faster than an unsure one outside words of sure candidates.
  if (!reach.every_position) {
    mark_candidates(search, reach, search.kernel != LaneKernel::avx512, scratch);
  }
  LaneSums lane_sums;
  switch (search.kernel) {
    case LaneKernel::avx512:
      sum_lanes_avx512(search, lanes, scratch.marked, scratch.sure, lane_sums);
      break;
    case LaneKernel::avx2:
      sum_lanes_avx2(search, lanes, scratch.marked, scratch.sure, lane_sums);
      break;
    case LaneKernel::portable:
      sum_lanes_portable(search, lanes, scratch.marked, scratch.sure, lane_sums);
      break;
  }
  const uint32_t begin = group * kLanes;
  for (uint32_t l = 0; l < lanes.count; ++l) {
    sums[search.order[begin + l]] = Vector{lane_sums.x[l], lane_sums.y[l], lane_sums.z[l]};
  }
}
