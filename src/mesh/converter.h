#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "hierarchy/group.h"
#include "mesh/palette.h"
#include "mesh/triangle.h"
#include "mesh/vector.h"
#include "mesh/vertex_table.h"
#include "smooth/adjacency.h"

/// What the preview shows: 0 nothing, 1 the object, 2 the object with its bounding shapes,
/// 3 the bounding shapes only.
using PreviewMode = int;

/// For each axis list, its triangles' least and greatest coordinate along that axis, at the same
/// positions as the list: `lo[a][p]` and `hi[a][p]` belong to `axis_lists[a][p]`. A split moves
/// them with the list, so that the sweeps read contiguous memory.
struct AxisExtents {
  std::vector<float> lo[3];
  std::vector<float> hi[3];
};

/// The state of one conversion: settings, shared tables, the triangles and their hierarchy, and
/// the figures of the summary. Created empty; `begin_conversion` fills the settings and tables.
struct Converter {
  PreviewMode preview_mode = 0;
  /// What the picture file beside the scene file shows, with the levels of `preview_mode`.
  PreviewMode picture_mode = 0;
  bool box_bounds = false;
  float smooth_angle = 0.0f;
  /// Cost of testing one bounding shape, in triangle tests: 1.6 for ellipsoids, 3.6 for boxes.
  float shape_cost = 0.0f;

  Palette palette;
  VertexTable vertices;
  VertexHash vertex_hash;

  /// Every triangle taken in, in intake order.
  std::vector<Triangle> triangles;
  /// Each triangle's side mark, by triangle number: 0 for the front half, 1 for the back half of
  /// the split in progress. Kept apart from the triangles so that a split's reads stay in cache.
  std::vector<uint8_t> side;
  /// The three axis orders of the triangles; each group's lists are a run of them.
  AxisLists axis_lists;
  /// The groups of the hierarchy; `root` is the first.
  std::vector<Group> groups;
  uint32_t root = kNoGroup;
  AxisExtents extents;
  Adjacency adjacency;

  /// Number of groups in the hierarchy, root included.
  uint32_t bounding_shape_count = 0;
  float cost_before = 0.0f;
  float cost_after = 0.0f;

  /// Where progress, messages and the summary go.
  std::FILE* console = stdout;
  /// Threads that reading and writing may use, the main thread included (1: the main one only).
  /// Results never depend on it.
  unsigned threads = 1;
};

/// Stores the settings and creates the empty palette, vertex table, hash and root group.
void begin_conversion(Converter& conv, PreviewMode preview_mode, bool box_bounds, float smooth_angle);

/// Orders, bounds, optimizes and writes the hierarchy to `output_name`, printing progress and the
/// summary, then releases everything. Ends the run through `fatal_error` on failure. With fewer
/// than kLeastSharedTriangles triangles, the second thread of `conv.threads` only writes the file
/// beside the optimizer (from a few thousand triangles); the rest is done on this thread.
void finish_conversion(Converter& conv, const std::string& output_name);

/// Triangles from which the ordering, the smoothing tables and the writing of what is left once
/// the optimizer is done share their steps with a second thread. Below it, handing the steps over
/// costs about what it saves (measured: 20,000 triangles order faster on one thread, 45,000 faster
/// on two; 12,000 are written 25% slower with every window shared).
inline constexpr size_t kLeastSharedTriangles = 32768;
