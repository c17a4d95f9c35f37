#include "hierarchy/group_cost.h"

#include <vector>

#include "hierarchy/hierarchy.h"
#include "mesh/settings.h"

float group_cost(const Settings& settings, const Hierarchy& hierarchy, uint32_t g) {
  const GroupStore& groups = hierarchy.groups;
  if (groups[g].child_count == 0) return static_cast<float>(groups[g].triangle_count);
  // Children are always stored after their parent, so walking the groups from the last one back
  // computes every child's cost before its parent needs it.
  std::vector<float> cost(groups.size(), 0.0f);
  for (size_t i = groups.size(); i-- > g;) {
    const Group& group = groups[i];
    if (group.child_count == 0) {
      cost[i] = static_cast<float>(group.triangle_count);
      continue;
    }
    float running =
        static_cast<float>(static_cast<long double>(group.child_count) * settings.shape_cost);
    for (uint32_t c = group.first_child; c != kNoGroup; c = groups[c].next_sibling) {
      long double share = static_cast<long double>(groups[c].area) / group.area;
      running = static_cast<float>(cost[c] * share + running);
    }
    cost[i] = running;
  }
  return cost[g];
}
