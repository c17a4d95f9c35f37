#include "smooth/normal_search_grouping.h"

#include <algorithm>

namespace {

constexpr uint32_t kLanes = NormalSearch::kSearchLanes;

float coordinate(const OwnDirection& d, int axis) {
  return axis == 0 ? d.x : axis == 1 ? d.y : d.z;
}

/// The axis along which the directions of `run` spread the farthest (the lowest of equals).
int widest_axis(std::span<const OwnDirection> run) {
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
  return axis;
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

uint32_t halve_own_run(std::span<OwnDirection> run) {
  const uint32_t groups = static_cast<uint32_t>((run.size() + kLanes - 1) / kLanes);
  const uint32_t first = kLanes * (groups / 2);
  const int axis = widest_axis(run);
  // Owns are distinct, so the order is total and the first part is the same set whatever the
  // arrangement of the run.
  std::nth_element(run.begin(), run.begin() + first, run.end(),
                   [axis](const OwnDirection& a, const OwnDirection& b) {
                     const float ca = coordinate(a, axis);
                     const float cb = coordinate(b, axis);
                     return ca < cb || (ca == cb && a.own < b.own);
                   });
  return first;
}

void group_own_run(std::span<OwnDirection> run) {
  // The parts still to halve: an explicit stack, since the depth grows with the owns' number.
  std::vector<std::span<OwnDirection>> pending;
  if (run.size() > kLanes) pending.push_back(run);
  while (!pending.empty()) {
    const std::span<OwnDirection> part = pending.back();
    pending.pop_back();
    const uint32_t first = halve_own_run(part);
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
