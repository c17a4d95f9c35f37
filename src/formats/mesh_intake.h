#pragma once

#include <cstdint>

#include "formats/mesh_sink.h"
#include "mesh/indexed_intake.h"

struct Mesh;

/// Takes the triangles of one mesh file into `mesh` in the order they come, as the list
/// reader takes its lines: a triangle given by its corners' positions is looked up corner by
/// corner; a fan of a file that names its vertices by index is taken in from the indices, each
/// file vertex looked up once (IndexedIntake). The tables come out the same either way.
class MeshIntake final : public TriangleSink {
 public:
  explicit MeshIntake(Mesh& mesh) : mesh_(mesh) {}

  void take(const float values[12]) override;
  void ahead(const float values[12]) override;
  void take_fan(const IndexedVertices& vertices, const IndexedFan& fan, uint64_t& taken) override;

 private:
  Mesh& mesh_;
  IndexedIntake indexed_;
};
