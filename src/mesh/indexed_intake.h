#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "mesh/triangle_intake.h"
#include "mesh/vector.h"

struct Mesh;

/// What the intake of a file that names its vertices by index remembers from triangle to
/// triangle, so that each file vertex is looked up in the vertex index once and a color repeated
/// from one triangle to the next is not looked up again. Holds for one file taken into one mesh.
struct IndexedIntake {
  /// For each file vertex, the index of its position in the mesh's vertex table once one of its
  /// corners has been taken in; kNotFound before. An entry never changes, so the index stays
  /// right for good. Grown as the file names more vertices.
  std::vector<uint32_t> vertex_index;
  /// The color of the last triangle taken in and its index; kNotFound before the first.
  Vector last_color{};
  uint32_t last_color_index = kNotFound;
};

/// Takes in the triangle whose corners are the file vertices `corners` (indices into
/// `positions`, three coordinates each, `vertex_count` of them) in the color `color`: the
/// triangle, the tables and any failure are those of `add_triangle` given the corners'
/// positions. A degenerate triangle is dropped silently.
void add_indexed_triangle(Mesh& mesh, IndexedIntake& intake, const float* positions,
                          size_t vertex_count, const uint32_t corners[3], const float color[3]);
