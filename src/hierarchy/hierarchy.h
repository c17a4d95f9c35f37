#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "hierarchy/group.h"
#include "hierarchy/group_store.h"

/// The three orders of the triangles, index 0 = x, 1 = y, 2 = z: triangle numbers, each leaf's
/// list along an axis being its run of that array.
using AxisLists = std::array<std::vector<uint32_t>, 3>;

/// For each axis list, its triangles' least and greatest coordinate along that axis, at the same
/// positions as the list: `lo[a][p]` and `hi[a][p]` belong to `axis_lists[a][p]`. A split moves
/// them with the list, so that the sweeps read contiguous memory.
struct AxisExtents {
  std::vector<float> lo[3];
  std::vector<float> hi[3];
};

/// The bounding hierarchy over the mesh's triangles: the ordering fills the lists and extents,
/// the optimizer splits the groups; the writer reads it.
struct Hierarchy {
  AxisLists axis_lists;
  AxisExtents extents;
  /// Each triangle's side in the split in progress, by triangle number: 0 for the front half, 1
  /// for the back half. Kept apart from the triangles so that a split's reads stay in cache.
  std::vector<uint8_t> split_side;
  /// The groups; `root` is the first.
  GroupStore groups;
  uint32_t root = kNoGroup;
  /// Number of groups in the hierarchy, root included.
  uint32_t bounding_shape_count = 0;
};

/// Gives back to the system the memory of the y and z lists and of the six extents at list
/// positions before `to`, in whole pages, from the page that holds position `from` on (an earlier
/// call gave back those before it); what lies at or after `to` is kept as it is, and the contents
/// before it are lost. For the optimizer: it takes its leaves in list order and never reads a
/// position before the leaf it works on again, and only the x list is read once it is done.
void release_positions(Hierarchy& hierarchy, uint32_t from, uint32_t to);

/// As `release_positions`, for one thread's run of the lists that starts at `run_begin` while
/// other threads work on the positions before it: no page that holds a position before
/// `run_begin` is given back, whatever `from` is (`from` >= `run_begin`).
void release_run_positions(Hierarchy& hierarchy, uint32_t run_begin, uint32_t from, uint32_t to);

/// Makes the hierarchy of `triangle_count` triangles before ordering: the lists in intake order,
/// every side 0, and the root as the one group over all of them. Ends the run with "Insufficient
/// memory for triangles." when the lists do not fit.
void start_hierarchy(Hierarchy& hierarchy, uint32_t triangle_count);
