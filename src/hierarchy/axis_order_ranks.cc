#include "hierarchy/axis_order_steps.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace axis_order {

/// A float's bits as an unsigned number in the order of the values, 0.0 and -0.0 alike.
static uint32_t ordered_bits(float f) {
  f += 0.0f;  // -0.0 becomes 0.0
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  return (bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u;
}

/// Whether a sample of s.key[0, n) repeats keys often enough that the side sort would be thrown
/// away (a grid's rows, a flat mesh); cheaper than finding out by the sort.
static bool sample_repeats_often(const AxisSortState& s, size_t n) {
  // Positions scattered over the list rather than evenly spaced, which could step in time with
  // rows of equal keys and meet each row once.
  constexpr size_t kSample = 512;
  float sample[kSample];
  uint64_t state = 0x9e3779b97f4a7c15ull;
  for (size_t i = 0; i < kSample; ++i) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    sample[i] = s.key[(state >> 33) % n];
  }
  std::sort(sample, sample + kSample);
  size_t repeated = 0;
  for (size_t i = 1; i < kSample; ++i) repeated += sample[i] == sample[i - 1];
  return repeated * kSampleRepeatShare > kSample;
}

/// Sorts the keys of s.key[0, n) on the side and, unless too many of them repeat, replaces each
/// by its rank and sets s.repeats and s.placed into `scratch`; returns whether it did.
bool rank_keys(AxisSortState& s, size_t n, AxisSortScratch& scratch) {
  if (sample_repeats_often(s, n)) return false;
  if (scratch.size < n) {
    release_sort_scratch(scratch);
    scratch.first = std::make_unique_for_overwrite<uint64_t[]>(n);
    scratch.second = std::make_unique_for_overwrite<uint64_t[]>(n);
    scratch.size = n;
  }
  // Key bits above, position below; three passes of eleven bits over the key bits.
  uint64_t* sorted = scratch.first.get();
  uint64_t* other = scratch.second.get();
  for (size_t p = 0; p < n; ++p) sorted[p] = uint64_t{ordered_bits(s.key[p])} << 32 | p;
  constexpr int kDigitBits = 11;
  constexpr size_t kDigits = size_t{1} << kDigitBits;
  std::vector<uint32_t> count(kDigits);
  for (int shift = 32; shift < 64; shift += kDigitBits) {
    std::fill(count.begin(), count.end(), 0u);
    for (size_t i = 0; i < n; ++i) ++count[(sorted[i] >> shift) & (kDigits - 1)];
    uint32_t total = 0;
    for (uint32_t& c : count) {
      const uint32_t here = c;
      c = total;
      total += here;
    }
    for (size_t i = 0; i < n; ++i) other[count[(sorted[i] >> shift) & (kDigits - 1)]++] = sorted[i];
    std::swap(sorted, other);
  }
  size_t repeated = 0;
  for (size_t i = 1; i < n; ++i) repeated += (sorted[i] >> 32) == (sorted[i - 1] >> 32);
  if (repeated * kRepeatShare > n) return false;
  // `other` becomes the running count, `sorted` the room for placing runs.
  uint32_t* repeats = reinterpret_cast<uint32_t*>(other);
  uint32_t run_start = 0;
  uint32_t seen = 0;
  for (size_t i = 0; i < n; ++i) {
    if (i > 0 && (sorted[i] >> 32) == (sorted[i - 1] >> 32)) {
      ++seen;
    } else {
      run_start = static_cast<uint32_t>(i);
    }
    repeats[i] = seen;
    s.key[sorted[i] & 0xffffffffu] = static_cast<float>(run_start);
  }
  s.repeats = repeats;
  s.placed = sorted;
  return true;
}

/// Puts the entries of run first..last, whose ranked keys are distinct, in their places.
void place_distinct_run(AxisSortState& s, size_t first, size_t last) {
  uint64_t* placed = s.placed;
  for (size_t p = first; p <= last; ++p) {
    const size_t rank = static_cast<size_t>(s.key[p]);
    placed[std::max(first, rank) - first] =
        uint64_t{s.order[p]} << 32 | std::bit_cast<uint32_t>(s.key[p]);
  }
  for (size_t p = first; p <= last; ++p) {
    const uint64_t entry = placed[p - first];
    s.order[p] = static_cast<uint32_t>(entry >> 32);
    s.key[p] = std::bit_cast<float>(static_cast<uint32_t>(entry));
  }
}

}  // namespace axis_order

void release_sort_scratch(AxisSortScratch& scratch) {
  scratch.first.reset();
  scratch.second.reset();
  scratch.size = 0;
}
