#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "mesh/color_clusters.h"
#include "mesh/mesh.h"

// The color budget: at most N distinct colors in the scene. The palette's colors, each weighted by
// its number of triangles, are clustered by k-means in OKLab (seeded by median cut, then Lloyd
// iterations); every triangle takes its cluster's centre, converted back to sRGB and kept within
// the range of each component over the colors used. The geometry is not touched.

/// The largest budget that -cN takes.
inline constexpr uint32_t kMostColorBudget = 1u << 24;

/// The most Lloyd iterations (a move of the centres, then a new assignment) after the seeds'
/// assignment; they end sooner once no assignment changes.
inline constexpr unsigned kColorBudgetIterations = 8;

/// The number of triangles of each palette color.
std::vector<uint32_t> color_weights(const Mesh& mesh);

/// The points of the used colors (weight above 0), in palette order, with their components
/// not yet set: `convert_color_points` sets them.
ColorPoints start_color_points(std::vector<uint32_t> weights);

/// Sets the OKLab components of points [first, last) from their palette colors.
void convert_color_points(const Palette& palette, ColorPoints& points, uint32_t first,
                          uint32_t last);

/// Gives each triangle the color `colors[cluster[t.color]]` and rebuilds the palette from the
/// colors used, in the order of first use by the triangles in intake order; equal colors share
/// one entry. `cluster` has an entry for every palette color that a triangle uses. The palette's
/// lookup must be released (no color is looked up afterwards).
void recolor_triangles(Mesh& mesh, const std::vector<Vector>& colors,
                       const std::vector<uint32_t>& cluster);

/// The cluster of each palette color: `assignment` spread from the points to their colors
/// (unused colors get 0).
std::vector<uint32_t> cluster_of_colors(const ColorPoints& points,
                                        const CentreAssignment& assignment, uint32_t palette_count);

/// How the steps over every point run: each point's conversion, the seeds, the assignment of
/// every point (returning how many changed) and the move of the centres. `limit_colors(mesh,
/// budget)` runs them on the calling thread; color_budget_shared.h shares them out, with the same
/// results.
struct ColorSteps {
  std::function<void(const Palette&, ColorPoints&)> convert;
  /// At most `most` seeds by median cut (median_cut.h).
  std::function<ColorCentres(const ColorPoints&, uint32_t most)> seed;
  std::function<uint32_t(const ColorPoints&, const ColorCentres&, CentreAssignment&)> assign;
  /// The centres moved (kmeans_steps.h: the chunks' sums, then their means).
  std::function<void(const ColorPoints&, const CentreAssignment&, ColorCentres&)> move;
};

/// Leaves at most `budget` (at least 1) distinct colors in the mesh: the used colors clustered as
/// described above, with `steps` for the work over every point, and the triangles recolored
/// (`recolor_triangles`). A palette of at most `budget` colors is left exactly as it is; when
/// only the used colors fit, they are kept as they are and the unused ones dropped. The
/// palette's lookup must be released.
void limit_colors(Mesh& mesh, uint32_t budget, const ColorSteps& steps);

/// `limit_colors` with every step on the calling thread.
void limit_colors(Mesh& mesh, uint32_t budget);
