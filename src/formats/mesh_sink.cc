/*
 * Turns polygons and ready-made triangles into the 12 numbers that `take` receives, and picks each
 * triangle's color. The default methods narrow down to `take`: take_fans goes through take_fan,
 * while take_fan, take_triangles and take_textured call it directly, so a sink that overrides
 * `take` alone still gets every triangle in order. The emit functions are the entry for callers
 * that hold one polygon at a time.
 */
#include "formats/mesh_sink.h"

#include <algorithm>
#include <utility>

void mesh_file_error(std::string what) { throw MeshFileError{std::move(what)}; }

// Writes the color into the caller's own array, behind the nine coordinates that must already be
// there.
void TriangleSink::take_textured(float values[12], const float uv[6], const TextureView& texture,
                                 const float* factor) {
  triangle_texture_color(texture, uv, factor, values + 9);
  take(values);
}

namespace {

// NaN is unequal to itself, so each comparison fails just for a missing color. Only the red
// component is tested, and it speaks for the whole vertex.
bool has_color(const float* colors, const uint32_t fan[3]) {
  // A vertex without a color has NaN there; no number read from a file is NaN.
  return colors[3 * fan[0]] == colors[3 * fan[0]] && colors[3 * fan[1]] == colors[3 * fan[1]] &&
         colors[3 * fan[2]] == colors[3 * fan[2]];
}

}  // namespace

void fan_color(const IndexedVertices& vertices, const uint32_t fan[3], const float* face_color,
               const float fallback[3], float color[3]) {
  const float* c = vertices.colors.empty() ? nullptr : vertices.colors.data();
  for (int j = 0; j < 3; ++j) {
    float component;
    if (face_color != nullptr) {
      component = face_color[j];
    } else if (c != nullptr && has_color(c, fan)) {
      // The mean in extended precision, rounded once where it is stored.
      const long double sum = static_cast<long double>(c[3 * fan[0] + j]) +
                              static_cast<long double>(c[3 * fan[1] + j]) +
                              static_cast<long double>(c[3 * fan[2] + j]);
      // Corner reds of 0.2, 0.4 and 0.9 sum to 1.5 and give 0.5.
      component = static_cast<float>(sum / 3.0L);
    } else {
      component = fallback[j];
    }
    // Clamping comes after the mean: reds of 3, 0 and 0 give 1, where clamping each corner first
    // would give a third.
    color[j] = clamp_unit(component);
  }
}

namespace {

/// Hands the triangles of `fan` to `sink.take` by their corners' positions, counting them in
/// `taken`.
void take_by_positions(const IndexedVertices& vertices, const IndexedFan& fan, TriangleSink& sink,
                       uint64_t& taken) {
  const std::span<const uint32_t> corners = fan.corners;
  const float* p = vertices.positions.data();
  float values[12];
  // Corners 5, 6, 7, 8 give (5, 6, 7) at k = 1 and (5, 7, 8) at k = 2; n corners give n - 2
  // triangles, and fewer than three give none.
  for (size_t k = 1; k + 1 < corners.size(); ++k) {
    const uint32_t triangle[3] = {corners[0], corners[k], corners[k + 1]};
    for (int i = 0; i < 3; ++i) {
      values[3 * i] = p[3 * triangle[i]];
      values[3 * i + 1] = p[3 * triangle[i] + 1];
      values[3 * i + 2] = p[3 * triangle[i] + 2];
    }
    fan_color(vertices, triangle, fan.face_color, fan.fallback, values + 9);
    sink.take(values);
    // Counted after `take` returns, so a triangle whose intake throws is left out.
    ++taken;
  }
}

}  // namespace

void TriangleSink::take_fan(const IndexedVertices& vertices, const IndexedFan& fan,
                            uint64_t& taken) {
  take_by_positions(vertices, fan, *this, taken);
}

void TriangleSink::take_fans(const IndexedVertices& vertices, std::span<const IndexedFan> fans,
                             uint64_t& taken) {
  // take_fan is virtual, so a sink that overrides it alone gets its own version here too.
  for (const IndexedFan& fan : fans) take_fan(vertices, fan, taken);
}

void TriangleSink::take_triangles(const IndexedVertices& vertices,
                                  std::span<const IndexedTriangle> triangles, uint64_t& taken) {
  const float* p = vertices.positions.data();
  float values[12];
  for (const IndexedTriangle& t : triangles) {
    for (int i = 0; i < 3; ++i) {
      values[3 * i] = p[3 * t.corner[i]];
      values[3 * i + 1] = p[3 * t.corner[i] + 1];
      values[3 * i + 2] = p[3 * t.corner[i] + 2];
    }
    // The color is copied as it stands, so it must already be within [0, 1].
    std::copy(t.color, t.color + 3, values + 9);
    take(values);
    ++taken;
  }
}

// Going past take_fan matters for reused tables: index 0 is another point in the next polygon, and
// a sink that remembers vertices by index would mix them up.
void emit_fan_by_positions(const IndexedVertices& vertices, std::span<const uint32_t> corners,
                           const float* face_color, const float fallback[3], TriangleSink& sink) {
  uint64_t taken = 0;
  take_by_positions(vertices, {corners, face_color, fallback}, sink, taken);
}

void emit_fan(const IndexedVertices& vertices, std::span<const uint32_t> corners,
              const float* face_color, const float fallback[3], TriangleSink& sink) {
  uint64_t taken = 0;
  sink.take_fan(vertices, {corners, face_color, fallback}, taken);
}

void emit_textured_fan(const IndexedVertices& vertices, std::span<const uint32_t> corners,
                       const FanTexture& texture, TriangleSink& sink) {
  const float* p = vertices.positions.data();
  float values[12];
  for (size_t k = 1; k + 1 < corners.size(); ++k) {
    // These are places in the polygon, not vertex indices, because one place selects both the
    // vertex and its texture pair. With corners {4, 9, 2} and uv_corners {0, 3, 1}, place 1 reads
    // vertex 9 and uvs[6], uvs[7]. Both lists must therefore be equally long.
    const size_t fan[3] = {0, k, k + 1};
    float uv[6];
    for (int i = 0; i < 3; ++i) {
      const uint32_t v = corners[fan[i]];
      values[3 * i] = p[3 * v];
      values[3 * i + 1] = p[3 * v + 1];
      values[3 * i + 2] = p[3 * v + 2];
      const uint32_t t = texture.uv_corners[fan[i]];
      uv[2 * i] = texture.uvs[2 * t];
      uv[2 * i + 1] = texture.uvs[2 * t + 1];
    }
    // values[9..11] are still unset here; take_textured has to fill them or make the color later.
    sink.take_textured(values, uv, texture.texture, texture.factor);
  }
}
