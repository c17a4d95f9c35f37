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
                               uint32_t g, int axis, uint32_t position) {
  SplitScratch scratch;
  return split_group(mesh, hierarchy, console, g, axis, position, scratch);
}
