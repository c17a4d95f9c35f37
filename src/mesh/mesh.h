#pragma once

#include <vector>

#include "mesh/palette.h"
#include "mesh/triangle.h"
#include "mesh/vertex_table.h"

/// The mesh taken in: the distinct vertices and colors, and every triangle in intake order, each
/// referring to them by number. Filled by the reader; read-only for every later stage.
struct Mesh {
  Palette palette;
  VertexTable vertices;
  /// The index from a position to its vertex; needed only while triangles are taken in.
  VertexHash vertex_hash;
  std::vector<Triangle> triangles;
};
