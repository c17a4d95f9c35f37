#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct Mesh;

/// The colors of the triangles that a mesh takes in before their colors are known (a texture
/// still being decoded). From the moment deferring begins, every triangle handed to the intake
/// is taken in without its color (add_triangle_without_color), and whoever hands them over puts
/// their colors into `colors` in the same order, one for each triangle handed over, degenerate
/// ones included; take_deferred_colors then takes them into the palette in that order, which
/// numbers the palette, and gives the triangles their colors, exactly as taking each triangle in
/// whole would have.
struct DeferredColors {
  bool deferring = false;
  size_t first_triangle = 0;      ///< the mesh's triangle count when deferring began
  uint64_t handed = 0;            ///< the triangles handed over since, degenerate ones included
  std::vector<uint64_t> dropped;  ///< the numbers among those of the degenerate ones, ascending
  std::vector<float> colors;      ///< red, green, blue of each triangle handed over, clamped
};

/// Begins deferring the colors of the triangles that `mesh` takes in from now on (nothing when
/// it already does).
void begin_deferring_colors(const Mesh& mesh, DeferredColors& deferred);

/// `add_triangle` for a mesh that defers its colors: a degenerate triangle is dropped (and
/// noted, since it adds no color), any other gets its vertex indices and is appended, its color
/// index left to take_deferred_colors. The color in `values` is not looked at.
void add_triangle_without_color(Mesh& mesh, const float values[12], DeferredColors& deferred);

/// Takes the deferred colors into the palette in the order their triangles were handed over,
/// each triangle that was kept getting its color's index, with the failures of find_or_add_color;
/// then frees them and stops deferring. Nothing when no color is deferred. `deferred.colors`
/// holds one color for each triangle handed over.
void take_deferred_colors(Mesh& mesh, DeferredColors& deferred);
