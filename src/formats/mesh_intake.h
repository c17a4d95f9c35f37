#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "formats/mesh_sink.h"
#include "mesh/color_intake.h"
#include "mesh/indexed_intake.h"

struct Mesh;
class Executor;

/// Takes the triangles of one mesh file into `mesh` in the order they come, as the list
/// reader takes its lines: a triangle given by its corners' positions is looked up corner by
/// corner; a fan of a file that names its vertices by index is taken in from the indices, each
/// file vertex looked up once (IndexedIntake). The tables come out the same either way. Where the
/// plan says so, a file's equal positions are found on the executor's threads when its first
/// triangles made ready come, as long as no vertex was taken in before: its new positions then go
/// into the table without the vertex index, which catches up (rebuilt once) before anything else
/// looks a position up. When the reader defers the colors (a texture still being decoded), every
/// triangle from then on is taken in by its positions without its color, and `finish` takes the
/// colors in.
class MeshIntake final : public TriangleSink {
 public:
  MeshIntake(Mesh& mesh, Executor& executor) : mesh_(mesh), executor_(executor) {}

  void take(const float values[12]) override;
  void ahead(const float values[12]) override;
  void take_fan(const IndexedVertices& vertices, const IndexedFan& fan, uint64_t& taken) override;
  void take_fans(const IndexedVertices& vertices, std::span<const IndexedFan> fans,
                 uint64_t& taken) override;
  void take_triangles(const IndexedVertices& vertices, std::span<const IndexedTriangle> triangles,
                      uint64_t& taken) override;
  void expect_triangles(uint64_t count) override;
  DeferredColors* defer_colors() override;

  /// Takes the deferred colors into the palette, on the executor's threads where the plan says
  /// so; nothing when none were deferred. Call once the reader has ended.
  void finish(Executor& executor);

 private:
  Mesh& mesh_;
  Executor& executor_;
  IndexedIntake indexed_;
  // The triangles of the fans in hand, reused from call to call.
  std::vector<IndexedTriangle> triangles_;
  // Whether the file's equal positions were looked for, whether the triangles take their
  // vertices through them, and, for each file vertex, the first one at its position.
  bool classes_tried_ = false;
  bool classified_ = false;
  std::vector<uint32_t> first_equal_;
  // Whether the table holds vertices that the vertex index lacks.
  bool hash_behind_ = false;
  DeferredColors deferred_;

  /// Whether the triangles of `file` take their vertices through the equal positions, found
  /// the first time.
  bool take_by_classes(const FileVertices& file);
  /// Leaves the equal positions for good and brings the vertex index up to the table.
  void use_vertex_index();
};
