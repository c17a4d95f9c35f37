#pragma once

// The state of one conversion for the tests of the stages below the driver: each test hands a
// stage the parts it reads and writes, as the driver's pipeline does. Tests build it as the driver
// does: `Conversion conv; begin_conversion(conv, make_settings({.box_bounds = true}));`.

#include <cstdint>

#include "driver/conversion.h"
#include "hierarchy/axis_lists.h"
#include "hierarchy/group.h"
#include "hierarchy/hierarchy.h"
#include "hierarchy/split.h"
#include "mesh/settings.h"
#include "mesh/vertex_table.h"
#include "smooth/adjacency.h"

/// The stages between reading and writing as one thread runs them, for the writer's tests: the
/// vertex hash released, the smoothing tables (with -s), the ordered lists and their extents, the
/// root's bounds and the optimizer.
inline void optimize_as_one_thread(Conversion& conv) {
  release_vertex_hash(conv.mesh.vertex_hash);
  if (conv.settings.smoothing()) build_adjacency(conv.mesh, conv.settings, conv.adjacency);
  start_hierarchy(conv.hierarchy, static_cast<uint32_t>(conv.mesh.triangles.size()));
  sort_axis_lists(conv.mesh, conv.hierarchy, conv.hierarchy.root);
  compute_axis_extents(conv.mesh, conv.hierarchy);
  update_group(conv.mesh, conv.hierarchy, conv.hierarchy.root);
  split_greedily({conv.mesh, conv.settings, conv.console}, conv.hierarchy, conv.hierarchy.root);
}
