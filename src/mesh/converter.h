#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "hierarchy/hierarchy.h"
#include "mesh/mesh.h"
#include "mesh/settings.h"
#include "smooth/adjacency.h"

/// The state of one conversion, in parts with one owner each: the settings, the mesh, the
/// hierarchy, the corner normals and the figures of the summary. Each stage takes what it reads
/// as const and what it writes by reference (see docs/DESIGN.md). Created empty;
/// `begin_conversion` fills the settings and makes the empty tables.
struct Converter {
  Settings settings;
  Mesh mesh;
  Hierarchy hierarchy;
  /// The smoothing tables (with -s only).
  Adjacency adjacency;

  /// The hierarchy's estimated cost before and after the optimizer, for the bounding index.
  float cost_before = 0.0f;
  float cost_after = 0.0f;

  /// Where progress, messages and the summary go.
  std::FILE* console = stdout;
};

/// Stores the settings and creates the empty palette, vertex table and hash.
void begin_conversion(Converter& conv, PreviewMode preview, bool box_bounds, float smooth_angle,
                      PreviewMode picture = PreviewMode::kNone);
