#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "mesh/indexed_intake.h"
#include "texture/texture_color.h"

struct DeferredColors;

/// The vertex tables of the formats that name vertices by index: three coordinates per vertex
/// and, when the file gives any, three color components per vertex (unclamped; NaN for a vertex
/// that has none), and, when the file gives them, two texture coordinates (u, v) per vertex.
struct IndexedVertices {
  std::vector<float> positions;
  std::vector<float> colors;
  std::vector<float> uvs;
};

/// A polygon of a file that names its vertices by index: its corners (indices into the file's
/// vertices, already checked), the color of its face (null when it has none) and the color that
/// its triangles take when neither the face nor all their corners have one.
struct IndexedFan {
  std::span<const uint32_t> corners;
  const float* face_color;
  const float* fallback;
};

/// Receives the triangles of a mesh file in file order, each as the 12 numbers of a list line:
/// x1 y1 z1 x2 y2 z2 x3 y3 z3 red green blue, the color already clamped to [0, 1]. Degenerate
/// triangles are handed over too; the receiver decides what to do with them.
class TriangleSink {
 public:
  /// One triangle; `values` is only valid during the call.
  virtual void take(const float values[12]) = 0;
  /// A triangle that `take` will receive a few calls later: a chance to fetch ahead what taking
  /// it in will look up. Must change nothing.
  virtual void ahead(const float values[12]) { (void)values; }
  /// A textured triangle: `values` with its color (values[9..11]) still to be made, as
  /// triangle_texture_color(texture, uv, factor) gives it. By default made here and handed to
  /// `take`; a sink may make it later (on another thread) and take the triangle then, in its
  /// order. The arguments are only valid during the call; the image and `factor` outlive the
  /// reading.
  virtual void take_textured(float values[12], const float uv[6], const TextureView& texture,
                             const float* factor);
  /// Where the colors of the triangles handed over from now on go when the receiver can take a
  /// triangle in before its color (DeferredColors): it then takes in the geometry of every
  /// triangle that `take` hands over from now on and looks not at its color, which the caller
  /// puts there in the order of the triangles instead. Null (the default) when it cannot; then
  /// nothing changes.
  virtual DeferredColors* defer_colors() { return nullptr; }

  /// The fan (c0, c1, c2), (c0, c2, c3), ... of the polygon `fan` over `vertices`, colored as
  /// `fan_color` says; `taken` goes up by one as each triangle is taken in, so that it counts
  /// them when one fails. By default each triangle is made and handed to `take`. Every call
  /// names the vertices of one and the same file, whose positions never change (more may be
  /// added after those named so far): a sink may take the triangles in from the indices.
  virtual void take_fan(const IndexedVertices& vertices, const IndexedFan& fan, uint64_t& taken);
  /// `take_fan` for each of `fans` in order; a sink may share the work among threads. The fans
  /// and their corners are only valid during the call.
  virtual void take_fans(const IndexedVertices& vertices, std::span<const IndexedFan> fans,
                         uint64_t& taken);
  /// About `count` triangles are to come (a hint: as many may follow as the file gives), so
  /// that the sink can make room for them at once. Changes nothing that it gives.
  virtual void expect_triangles(uint64_t count) { (void)count; }
  /// The triangles of fans over `vertices` made ready (`write_fan_triangles`), in order; `taken`
  /// as for `take_fan`. By default each is handed to `take` by its corners' positions.
  virtual void take_triangles(const IndexedVertices& vertices,
                              std::span<const IndexedTriangle> triangles, uint64_t& taken);

 protected:
  ~TriangleSink() = default;
};

/// A mesh file that cannot be read as its format: `what` says why, in words meant for the user
/// ("face 812 names vertex 9000 of 4000"). The readers throw nothing else but std::bad_alloc.
struct MeshFileError {
  std::string what;
};

/// Throws a MeshFileError with `what`.
[[noreturn]] void mesh_file_error(std::string what);

/// `value` limited to [0, 1]; `value` is a number (never NaN).
inline float clamp_unit(float value) { return value < 0.0f ? 0.0f : value > 1.0f ? 1.0f : value; }

/// The color of the triangle with the corners `fan` (indices into `vertices`) of a polygon
/// whose face color is `face_color` (null: none): the face color when it is given, else the
/// average of the corners' vertex colors when all three have one, else `fallback`; clamped to
/// [0, 1].
void fan_color(const IndexedVertices& vertices, const uint32_t fan[3], const float* face_color,
               const float fallback[3], float color[3]);

/// Hands the polygon `corners` (indices into `vertices`, already checked) to `sink.take_fan` as
/// the fan (c0, c1, c2), (c0, c2, c3), ..., each triangle colored as `fan_color` says.
void emit_fan(const IndexedVertices& vertices, std::span<const uint32_t> corners,
              const float* face_color, const float fallback[3], TriangleSink& sink);

/// `emit_fan` for `vertices` that hold a polygon's corners only for the moment (reused from
/// polygon to polygon): each triangle goes to `sink.take` by its corners' positions.
void emit_fan_by_positions(const IndexedVertices& vertices, std::span<const uint32_t> corners,
                           const float* face_color, const float fallback[3], TriangleSink& sink);

/// What the triangles of a textured polygon take their colors from: the texture, the factor its
/// colors are multiplied by, the texture coordinates (u v pairs) and, for each corner of the
/// polygon, the number of its pair.
struct FanTexture {
  TextureView texture;
  const float* factor;
  const float* uvs;
  std::span<const uint32_t> uv_corners;
};

/// emit_fan for a textured polygon: each triangle (c0, ck, ck+1) takes triangle_texture_color
/// of its corners' texture coordinates.
void emit_textured_fan(const IndexedVertices& vertices, std::span<const uint32_t> corners,
                       const FanTexture& texture, TriangleSink& sink);
