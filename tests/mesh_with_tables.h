#pragma once

#include "mesh/mesh.h"
#include "mesh/palette.h"
#include "mesh/vertex_table.h"

/// A mesh whose vertex table and palette are made and empty, as a run makes them before it
/// reads: ready to take triangles in.
struct MeshWithTables {
  Mesh mesh;
  MeshWithTables() {
    create_palette(mesh.palette);
    create_vertex_table(mesh.vertices, mesh.vertex_hash);
  }
};
