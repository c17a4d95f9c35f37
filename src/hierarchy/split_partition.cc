#include "hierarchy/split_partition.h"

#include <immintrin.h>

#include <array>
#include <bit>
#include <cassert>
#include <cstring>

namespace {

/// Entries that a step of the wide partition may write past the last back-side one.
constexpr uint32_t kStep = 8;

/// Where the back-side entries wait: the entries, their los and their his, `room` words apart.
struct BackRoom {
  uint32_t* entries;
  uint32_t* los;
  uint32_t* his;
  uint32_t count;  // the back-side entries expected
};

BackRoom back_room(uint32_t* scratch, uint32_t back_count) {
  const size_t room = static_cast<size_t>(back_count) + kStep;
  return BackRoom{scratch, scratch + room, scratch + 2 * room, back_count};
}

/// Entries [p, n) one at a time, from the cursors `out` (the next front-side place in the list)
/// and `moved` (the back-side entries set aside so far); then the back-side ones are put behind,
/// each of the three runs in one copy.
/// Branch-free: every entry is written to both places and only the cursor of its side moves,
/// since the sides of a list not cut along follow no pattern a branch could predict.
void finish_partition(uint32_t* list, float* los, float* his, uint32_t p, uint32_t n,
                      const uint8_t* sides, uint32_t out, uint32_t moved, const BackRoom& back) {
  for (; p < n; ++p) {
    const uint32_t t = list[p];
    const float l = los[p];
    const float h = his[p];
    const uint32_t is_back = sides[t];
    list[out] = t;
    los[out] = l;
    his[out] = h;
    back.entries[moved] = t;
    back.los[moved] = std::bit_cast<uint32_t>(l);
    back.his[moved] = std::bit_cast<uint32_t>(h);
    out += 1 - is_back;
    moved += is_back;
  }
  assert(moved == back.count && out + moved == n);
  const size_t bytes = static_cast<size_t>(moved) * sizeof(uint32_t);
  std::memcpy(list + out, back.entries, bytes);
  std::memcpy(los + out, back.los, bytes);
  std::memcpy(his + out, back.his, bytes);
}

/// For each set of eight sides (bit i: entry i goes to the back), two orders of the eight lanes,
/// four bits a lane: the front-side lanes in order, then the back-side ones; and the back-side
/// lanes first.
struct LaneOrders {
  std::array<uint32_t, 256> front_first;
  std::array<uint32_t, 256> back_first;
};

constexpr LaneOrders make_lane_orders() {
  LaneOrders orders{};
  for (uint32_t mask = 0; mask < 256; ++mask) {
    uint32_t front_first = 0;
    uint32_t back_first = 0;
    int f = 0;
    int b = 0;
    const int backs = std::popcount(mask);
    for (uint32_t lane = 0; lane < 8; ++lane) {
      if ((mask >> lane & 1) == 0) {
        front_first |= lane << (4 * f);
        back_first |= lane << (4 * (backs + f));
        ++f;
      } else {
        front_first |= lane << (4 * (8 - backs + b));
        back_first |= lane << (4 * b);
        ++b;
      }
    }
    orders.front_first[mask] = front_first;
    orders.back_first[mask] = back_first;
  }
  return orders;
}

constexpr LaneOrders kLaneOrders = make_lane_orders();

[[gnu::target("avx2")]] inline __m256i lane_order(uint32_t packed) {
  const __m256i shifts = _mm256_set_epi32(28, 24, 20, 16, 12, 8, 4, 0);
  return _mm256_and_si256(_mm256_srlv_epi32(_mm256_set1_epi32(static_cast<int>(packed)), shifts),
                          _mm256_set1_epi32(0xF));
}

}  // namespace

size_t partition_scratch_size(uint32_t back) { return 3 * (static_cast<size_t>(back) + kStep); }

void partition_run_by_one(uint32_t* list, float* los, float* his, uint32_t n, const uint8_t* sides,
                          uint32_t back_count, uint32_t* scratch) {
  finish_partition(list, los, his, 0, n, sides, 0, 0, back_room(scratch, back_count));
}

[[gnu::target("avx2")]] void partition_run_by_eight(uint32_t* list, float* los, float* his,
                                                    uint32_t n, const uint8_t* sides,
                                                    uint32_t back_count, uint32_t* scratch) {
  const BackRoom back = back_room(scratch, back_count);
  uint32_t out = 0;
  uint32_t moved = 0;
  uint32_t p = 0;
  // Each step loads eight entries before it stores any: the front-side ones go to the list from
  // `out` on, which is never past p, so the stores reach no entry that is not yet loaded; the
  // back-side ones go to the scratch. The lanes stored beyond either side's count are
  // overwritten by the next step or the end.
  for (; p + kStep <= n; p += kStep) {
    const __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(list + p));
    const __m256 l = _mm256_loadu_ps(los + p);
    const __m256 h = _mm256_loadu_ps(his + p);
    uint32_t mask = 0;
    for (uint32_t i = 0; i < kStep; ++i) mask |= static_cast<uint32_t>(sides[list[p + i]]) << i;
    const __m256i front_order = lane_order(kLaneOrders.front_first[mask]);
    const __m256i back_order = lane_order(kLaneOrders.back_first[mask]);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(list + out),
                        _mm256_permutevar8x32_epi32(t, front_order));
    _mm256_storeu_ps(los + out, _mm256_permutevar8x32_ps(l, front_order));
    _mm256_storeu_ps(his + out, _mm256_permutevar8x32_ps(h, front_order));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(back.entries + moved),
                        _mm256_permutevar8x32_epi32(t, back_order));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(back.los + moved),
                        _mm256_castps_si256(_mm256_permutevar8x32_ps(l, back_order)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(back.his + moved),
                        _mm256_castps_si256(_mm256_permutevar8x32_ps(h, back_order)));
    const uint32_t backs = static_cast<uint32_t>(std::popcount(mask));
    out += kStep - backs;
    moved += backs;
  }
  finish_partition(list, los, his, p, n, sides, out, moved, back);
}

bool partition_by_eight_available() {
  static const bool available = __builtin_cpu_supports("avx2");
  return available;
}

void partition_run(uint32_t* list, float* los, float* his, uint32_t n, const uint8_t* sides,
                   uint32_t back_count, uint32_t* scratch) {
  if (partition_by_eight_available()) {
    partition_run_by_eight(list, los, his, n, sides, back_count, scratch);
  } else {
    partition_run_by_one(list, los, his, n, sides, back_count, scratch);
  }
}
