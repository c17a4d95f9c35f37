#pragma once

#include <cstdint>
#include <vector>

#include "mesh/vector.h"

struct SceneSource;
class Preview;
class SceneText;

/// Room that the ellipsoid fits reuse from one group to the next, so that only the first fits
/// allocate. Owned by one formatting thread; holds no result between fits.
struct FitScratch {
  /// One box of the walk below a group, with the bound of its corners' estimates.
  struct Node {
    uint32_t group;
    float bound;
  };
  std::vector<Node> stack;
};

/// Draws group `g`'s box on the preview when it shows bounding shapes (color = `level`), then
/// writes the group's bounding block: nothing for fewer than two triangles, else the fitted
/// ellipsoid, or with box bounds the six planes of its box, rounded outward.
/// `listed_corners`, when given, are every triangle's corner vertices in x-list order (three per
/// list position), at least for the group's run.
void write_bounding_shape(const SceneSource& conv, SceneText& text, uint32_t g, int level,
                          Preview* preview, FitScratch& scratch,
                          const uint16_t* listed_corners = nullptr);

/// The ellipsoid of group `g`: the center of its box and radii that hold every corner below it.
/// An axis whose radius would print as zero is refitted with the flat-axis extent 0.01.
void fit_ellipsoid(const SceneSource& conv, uint32_t g, Vector& center, Vector& radii);

/// The greatest length of a corner's offset from `center` below group `g`, measured per axis in
/// units of `extent`; an extent of exactly 0 is first replaced by 0.01 (in `extent`).
float ellipsoid_scale(const SceneSource& conv, uint32_t g, const Vector& center, Vector& extent);
