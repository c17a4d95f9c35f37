#include "smooth/normal_search_grouping.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace {

constexpr uint32_t kLanes = NormalSearch::kSearchLanes;

/// A coordinate as bits that order as the numbers do (minus zero as zero), above an own index.
uint64_t own_key(float coordinate, uint32_t own) {
  const uint32_t bits = std::bit_cast<uint32_t>(coordinate + 0.0f);
  const uint32_t ordered = (bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u;
  return uint64_t{ordered} << 32 | own;
}

/// The axis along which the directions of a run spread the farthest (the lowest of equals),
/// with their least and greatest coordinate along it.
struct AxisExtent {
  int axis = 0;
  float low = 0.0f;
  float high = 0.0f;
};

AxisExtent widest_extent(std::span<const OwnDirection> run) {
  float low[3] = {run[0].x, run[0].y, run[0].z};
  float high[3] = {run[0].x, run[0].y, run[0].z};
  for (const OwnDirection& d : run) {
    low[0] = std::min(low[0], d.x);
    low[1] = std::min(low[1], d.y);
    low[2] = std::min(low[2], d.z);
    high[0] = std::max(high[0], d.x);
    high[1] = std::max(high[1], d.y);
    high[2] = std::max(high[2], d.z);
  }
  int axis = 0;
  for (int a = 1; a < 3; ++a) {
    if (high[a] - low[a] > high[axis] - low[axis]) axis = a;
  }
  return AxisExtent{axis, low[axis], high[axis]};
}

/// Buckets of equal width over a run's extent, through which the key of a given rank is found:
/// a count per bucket, then a selection among the keys of the one bucket that holds the rank.
constexpr uint32_t kKeyBuckets = 1024;

/// The bucket of a coordinate `c` that lies `offset` buckets above the extent's low end. Not a
/// number (a NaN coordinate, or an infinite one over an infinite extent) goes where its key
/// sorts, by its sign: before every bucket or past them.
inline uint32_t key_bucket(float c, float offset) {
  if (offset >= 0.0f) {
    return offset < static_cast<float>(kKeyBuckets) ? static_cast<uint32_t>(offset)
                                                    : kKeyBuckets - 1;
  }
  return std::signbit(c) ? 0 : kKeyBuckets - 1;
}

/// The keys of `run` along `Axis` into `scratch.keys`, and each one's bucket of `extent` and the
/// buckets' counts.
template <int Axis>
void count_keys(std::span<const OwnDirection> run, const AxisExtent& extent,
                HalvingScratch& scratch) {
  const float width = extent.high - extent.low;
  // Rounding keeps the bucket a non-decreasing function of the coordinate; an extent too narrow
  // for a finite scale puts everything into one bucket.
  float scale = width > 0.0f ? static_cast<float>(kKeyBuckets) / width : 0.0f;
  if (!std::isfinite(scale)) scale = 0.0f;
  const size_t size = run.size();
  scratch.keys.resize(size);
  scratch.buckets.resize(size);
  scratch.counts.assign(kKeyBuckets, 0);
  for (size_t i = 0; i < size; ++i) {
    const float c = Axis == 0 ? run[i].x : Axis == 1 ? run[i].y : run[i].z;
    scratch.keys[i] = own_key(c, run[i].own);
    const uint32_t b = key_bucket(c, (c - extent.low) * scale);
    scratch.buckets[i] = static_cast<uint16_t>(b);
    ++scratch.counts[b];
  }
}

/// The keys of `run` along `extent.axis` into `scratch.keys`, and the key of rank `rank` among
/// them. Counting the keys into buckets costs a walk of the run without a branch, where
/// selecting among all of them would mispredict one for every other comparison; only the keys
/// of the bucket that holds the rank are selected among.
uint64_t key_of_rank(std::span<const OwnDirection> run, const AxisExtent& extent, uint32_t rank,
                     HalvingScratch& scratch) {
  if (extent.axis == 0) {
    count_keys<0>(run, extent, scratch);
  } else if (extent.axis == 1) {
    count_keys<1>(run, extent, scratch);
  } else {
    count_keys<2>(run, extent, scratch);
  }
  const std::vector<uint32_t>& counts = scratch.counts;
  uint32_t below = 0;
  uint32_t holder = 0;
  while (below + counts[holder] <= rank) below += counts[holder++];
  std::vector<uint64_t>& middle = scratch.middle;
  middle.clear();
  for (size_t i = 0; i < run.size(); ++i) {
    if (scratch.buckets[i] == holder) middle.push_back(scratch.keys[i]);
  }
  std::nth_element(middle.begin(), middle.begin() + (rank - below), middle.end());
  return middle[rank - below];
}

}  // namespace

void gather_own_directions(const NormalSearch& search, std::vector<OwnDirection>& directions) {
  const NormalSearch& s = search;
  directions.resize(s.order.size());
  for (size_t i = 0; i < s.order.size(); ++i) {
    const uint32_t own = s.order[i];
    const uint32_t j = s.own_positions[own];
    directions[i] = OwnDirection{s.ux[j], s.uy[j], s.uz[j], own};
  }
}

uint32_t halve_own_run(std::span<OwnDirection> run, HalvingScratch& scratch) {
  const uint32_t groups = static_cast<uint32_t>((run.size() + kLanes - 1) / kLanes);
  const uint32_t first = kLanes * (groups / 2);
  const AxisExtent extent = widest_extent(run);
  // The keys are distinct, so the first part is the same set whatever the run's arrangement.
  const uint64_t least_of_second = key_of_rank(run, extent, first, scratch);
  const std::vector<uint64_t>& keys = scratch.keys;
  // A stable partition without a branch on the key, through `arranged`.
  std::vector<OwnDirection>& arranged = scratch.arranged;
  arranged.resize(run.size());
  size_t low = 0;
  size_t high = first;
  for (size_t i = 0; i < run.size(); ++i) {
    const bool lower = keys[i] < least_of_second;
    arranged[lower ? low : high] = run[i];
    low += lower;
    high += !lower;
  }
  std::copy(arranged.begin(), arranged.end(), run.begin());
  return first;
}

void group_own_run(std::span<OwnDirection> run) {
  // The parts still to halve: an explicit stack, since the depth grows with the owns' number.
  std::vector<std::span<OwnDirection>> pending;
  HalvingScratch scratch;
  if (run.size() > kLanes) pending.push_back(run);
  while (!pending.empty()) {
    const std::span<OwnDirection> part = pending.back();
    pending.pop_back();
    const uint32_t first = halve_own_run(part, scratch);
    if (part.size() - first > kLanes) pending.push_back(part.subspan(first));
    if (first > kLanes) pending.push_back(part.first(first));
  }
}

void store_own_groups(NormalSearch& search, std::span<const OwnDirection> directions) {
  for (size_t i = 0; i < directions.size(); ++i) search.order[i] = directions[i].own;
}

bool own_grouping_applies(const NormalSearch& search) {
  return search.order.size() > kLanes && !search.cell_first.empty();
}

void group_owns_by_direction(NormalSearch& search) {
  if (!own_grouping_applies(search)) return;
  std::vector<OwnDirection> directions;
  gather_own_directions(search, directions);
  group_own_run(directions);
  store_own_groups(search, directions);
}
