#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "mesh/triangle.h"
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
/// ellipsoid, or with box bounds the six planes of its box, rounded outward. The ellipsoid reads
/// the corners through the group's run of the x list, which must be final.
void write_bounding_shape(const SceneSource& conv, SceneText& text, uint32_t g, int level,
                          Preview* preview, FitScratch& scratch);

/// The corners of a run of the x list, three per list position in stored corner order: corner i
/// is corner i % 3 of the triangle at position i / 3 of the run. Read through the list and the
/// triangles rather than copied, so that no table of corners is held beside them.
struct CornerRun {
  const Vector* vertices;
  const Triangle* triangles;
  const uint32_t* list;
  size_t count;
  const Vector& operator[](size_t i) const {
    return vertices[triangles[list[i / 3]].vertex[i % 3]];
  }
};

/// The corners of group `g`'s run.
CornerRun group_corners(const SceneSource& conv, uint32_t g);

/// The ellipsoid of group `g`, the corners of whose run are `corners`: the center of its box and
/// radii that hold every corner below it. An axis whose radius would print as zero is refitted
/// with the flat-axis extent 0.01.
void fit_over(const SceneSource& conv, uint32_t g, const CornerRun& corners, Vector& center,
              Vector& radii, FitScratch& scratch);

/// The greatest length of a corner's offset from `center` over `corners`, group `g`'s run,
/// taken per axis in units of `extent`; an extent of exactly 0 is first replaced by 0.01 (in
/// `extent`). Large groups are searched with the help of the boxes below `g`.
float scale_over_tree(const SceneSource& conv, uint32_t g, const CornerRun& corners,
                      const Vector& center, Vector& extent, FitScratch& scratch);
