#pragma once

// The parts of one conversion side by side, for the tests of the stages below the driver: each
// test hands a stage the parts it reads and writes, as the driver's pipeline does.

#include <cstdio>

#include "hierarchy/hierarchy.h"
#include "mesh/mesh.h"
#include "mesh/palette.h"
#include "mesh/settings.h"
#include "mesh/vertex_table.h"
#include "smooth/adjacency.h"
#include "writer/scene_source.h"

struct TestConversion {
  Settings settings;
  Mesh mesh;
  Hierarchy hierarchy;
  Adjacency adjacency;
  float cost_before = 0.0f;
  float cost_after = 0.0f;
  std::FILE* console = stdout;

  /// What the writer reads of these parts.
  operator SceneSource() const {  // NOLINT(google-explicit-constructor): the writer's tests
    return SceneSource{settings, mesh, hierarchy, adjacency, cost_before, cost_after, console};
  }
};

/// The settings for these options, and the empty palette, vertex table and hash.
inline void begin_test_conversion(TestConversion& conv, PreviewMode preview, bool box_bounds,
                                  float smooth_angle, PreviewMode picture = PreviewMode::kNone) {
  conv.settings = make_settings(preview, box_bounds, smooth_angle, picture);
  create_palette(conv.mesh.palette);
  create_vertex_table(conv.mesh.vertices, conv.mesh.vertex_hash);
}
