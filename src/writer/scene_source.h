#pragma once

#include <cstdio>

#include "hierarchy/hierarchy.h"
#include "mesh/mesh.h"
#include "mesh/settings.h"
#include "smooth/adjacency.h"

/// What the writer reads of one conversion, all of it const: the settings, the mesh, the finished
/// hierarchy and the corner normals (with -s only), the costs for the bounding index and the
/// console. The parts are owned elsewhere (the driver's conversion); this only refers to them.
struct SceneSource {
  const Settings& settings;
  const Mesh& mesh;
  const Hierarchy& hierarchy;
  const Adjacency& adjacency;
  /// The hierarchy's estimated cost before and after the optimizer; read only for the summary,
  /// once the optimizer is done.
  const float& cost_before;
  const float& cost_after;
  /// Where the progress dots, messages and the summary go.
  std::FILE* console;
};
