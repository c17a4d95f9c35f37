#pragma once

// For the tests: the split search and a single split with scratch of their own.

#include <cstdio>

#include "hierarchy/split.h"

inline AxisSplit find_axis_split(const Settings& settings, const Hierarchy& hierarchy, uint32_t g,
                                 int axis) {
  SplitScratch scratch;
  return find_axis_split(settings, hierarchy, g, axis, scratch);
}

inline SplitHalves split_group(const Mesh& mesh, Hierarchy& hierarchy, std::FILE* console,
                               const LeafCut& cut) {
  SplitScratch scratch;
  return split_group(mesh, hierarchy, console, cut, scratch);
}
