#include "mesh/color_clusters.h"

#include <limits>

CentreAssignment start_assignment(uint32_t count) {
  CentreAssignment assignment;
  assignment.centre.assign(count, 0);
  // No bound above the distance to the centre: the first assignment computes every distance.
  assignment.upper.assign(count, std::numeric_limits<float>::infinity());
  assignment.lower.assign(count, 0.0f);
  return assignment;
}
