#include "mesh/color_budget.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <utility>

#include "mesh/kmeans_steps.h"
#include "mesh/median_cut.h"

std::vector<uint32_t> color_weights(const Mesh& mesh) {
  std::vector<uint32_t> weights(mesh.palette.count(), 0);
  for (const Triangle& t : mesh.triangles) ++weights[t.color];
  return weights;
}

ColorPoints start_color_points(std::vector<uint32_t> weights) {
  ColorPoints points;
  const size_t unused = static_cast<size_t>(std::count(weights.begin(), weights.end(), 0u));
  points.count = static_cast<uint32_t>(weights.size() - unused);
  points.color.resize(points.count);
  if (unused == 0) {
    for (uint32_t i = 0; i < points.count; ++i) points.color[i] = i;
    points.weight = std::move(weights);
  } else {
    points.weight.resize(points.count);
    uint32_t next = 0;
    for (uint32_t i = 0; i < weights.size(); ++i) {
      if (weights[i] == 0) continue;
      points.weight[next] = weights[i];
      points.color[next++] = i;
    }
  }
  points.l.reset(new float[points.count]);
  points.a.reset(new float[points.count]);
  points.b.reset(new float[points.count]);
  return points;
}

namespace {

/// The linear values of the components decoded last, by their bits: a texture's colors hold few
/// distinct components (256 a channel at 8 bits), so that most are decoded once rather than by
/// a call of pow each. Direct-mapped; an empty entry holds a key no float has.
struct LinearCache {
  static constexpr uint32_t kEntries = 4096;
  uint64_t keys[kEntries];
  float linear[kEntries];

  LinearCache() { std::fill(keys, keys + kEntries, ~uint64_t{0}); }
  float operator()(float c) {
    uint32_t bits;
    std::memcpy(&bits, &c, sizeof bits);
    const uint32_t slot = (bits * 2654435761u) >> 20;
    if (keys[slot] != bits) {
      keys[slot] = bits;
      linear[slot] = linear_from_srgb(c);
    }
    return linear[slot];
  }
};

}  // namespace

void convert_color_points(const Palette& palette, ColorPoints& points, uint32_t first,
                          uint32_t last) {
  LinearCache linear;
  for (uint32_t i = first; i < last; ++i) {
    const Vector& color = palette.entries[points.color[i]];
    const LabColor lab = oklab_from_linear(linear(color.x), linear(color.y), linear(color.z));
    points.l[i] = lab.l;
    points.a[i] = lab.a;
    points.b[i] = lab.b;
  }
}

namespace {

/// For each color, the lowest index holding an equal color: colors sorted once by their bits,
/// then each run of equal ones given its first.
std::vector<uint32_t> first_of_equal_colors(const std::vector<Vector>& colors) {
  using Key = std::array<uint32_t, 3>;
  std::vector<std::pair<Key, uint32_t>> keyed(colors.size());
  for (uint32_t c = 0; c < colors.size(); ++c) {
    // Adding +0 makes -0 the +0 that it equals, as the palette's own lookup has it.
    const float components[3] = {colors[c].x + 0.0f, colors[c].y + 0.0f, colors[c].z + 0.0f};
    Key key;
    std::memcpy(key.data(), components, sizeof key);
    keyed[c] = {key, c};
  }
  std::sort(keyed.begin(), keyed.end());
  std::vector<uint32_t> same(colors.size());
  for (size_t i = 0; i < keyed.size(); ++i) {
    const bool starts_run = i == 0 || keyed[i].first != keyed[i - 1].first;
    same[keyed[i].second] = starts_run ? keyed[i].second : same[keyed[i - 1].second];
  }
  return same;
}

}  // namespace

std::vector<uint32_t> cluster_of_colors(const ColorPoints& points,
                                        const CentreAssignment& assignment,
                                        uint32_t palette_count) {
  std::vector<uint32_t> cluster(palette_count, 0);
  for (uint32_t i = 0; i < points.count; ++i) cluster[points.color[i]] = assignment.centre[i];
  return cluster;
}

void recolor_triangles(Mesh& mesh, const std::vector<Vector>& colors,
                       const std::vector<uint32_t>& cluster) {
  const std::vector<uint32_t> same = first_of_equal_colors(colors);
  constexpr uint32_t kUnused = std::numeric_limits<uint32_t>::max();
  std::vector<uint32_t> entry(colors.size(), kUnused);
  std::vector<Vector> entries;
  for (Triangle& t : mesh.triangles) {
    const uint32_t c = same[cluster[t.color]];
    if (entry[c] == kUnused) {
      entry[c] = static_cast<uint32_t>(entries.size());
      entries.push_back(colors[c]);
    }
    t.color = entry[c];
  }
  // The lookup stays released and the room (`capacity`) as it was: no color is added later.
  mesh.palette.entries = std::move(entries);
}

namespace {

/// The centres in sRGB, each component kept within the range of that component over the used
/// colors: a mean in OKLab may fall a little outside the colors it is made of (a component of
/// -1e-9 for colors of 0), which would show as a color that no input had.
std::vector<Vector> centre_colors(const Palette& palette, const ColorPoints& points,
                                  const ColorCentres& centres) {
  Vector low{kEmptyMin, kEmptyMin, kEmptyMin};
  Vector high{kEmptyMax, kEmptyMax, kEmptyMax};
  for (uint32_t i = 0; i < points.count; ++i) {
    const Vector& color = palette.entries[points.color[i]];
    for (int axis = 0; axis < 3; ++axis) {
      low[axis] = std::min(low[axis], color[axis]);
      high[axis] = std::max(high[axis], color[axis]);
    }
  }
  std::vector<Vector> colors;
  for (uint32_t c = 0; c < centres.count(); ++c) {
    Vector color = srgb_from_oklab(LabColor{centres.l[c], centres.a[c], centres.b[c]});
    for (int axis = 0; axis < 3; ++axis) {
      color[axis] = std::clamp(color[axis], low[axis], high[axis]);
    }
    colors.push_back(color);
  }
  return colors;
}

}  // namespace

void limit_colors(Mesh& mesh, uint32_t budget, const ColorSteps& steps) {
  if (mesh.palette.count() <= budget) return;
  ColorPoints points = start_color_points(color_weights(mesh));
  CentreAssignment assignment = start_assignment(points.count);
  std::vector<Vector> colors;
  if (points.count <= budget) {
    // Only unused colors are over the budget: the used ones stay as they are.
    for (uint32_t i = 0; i < points.count; ++i) {
      assignment.centre[i] = i;
      colors.push_back(mesh.palette.entries[points.color[i]]);
    }
  } else {
    steps.convert(mesh.palette, points);
    ColorCentres centres = steps.seed(points, budget);
    steps.assign(points, centres, assignment);
    for (unsigned i = 0; i < kColorBudgetIterations; ++i) {
      steps.move(points, assignment, centres);
      if (steps.assign(points, centres, assignment) == 0) break;
    }
    colors = centre_colors(mesh.palette, points, centres);
  }
  recolor_triangles(mesh, colors, cluster_of_colors(points, assignment, mesh.palette.count()));
}

void limit_colors(Mesh& mesh, uint32_t budget) {
  const ColorSteps steps{
      [](const Palette& palette, ColorPoints& points) {
        convert_color_points(palette, points, 0, points.count);
      },
      [](const ColorPoints& points, uint32_t most) { return median_cut_seeds(points, most); },
      [](const ColorPoints& points, const ColorCentres& centres, CentreAssignment& assignment) {
        return assign_nearest(points, centres, 0, points.count, assignment);
      },
      [](const ColorPoints& points, const CentreAssignment& assignment, ColorCentres& centres) {
        move_centres(points, assignment, centres);
      }};
  limit_colors(mesh, budget, steps);
}
