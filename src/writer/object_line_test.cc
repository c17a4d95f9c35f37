#include "writer/object_line.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "conversion_parts.h"
#include "hierarchy/axis_lists.h"
#include "hierarchy/hierarchy.h"
#include "hierarchy/split.h"
#include "mesh/triangle_intake.h"
#include "parallel/executor.h"
#include "smooth/adjacency.h"
#include "test_support.h"
#include "writer/scene_writer.h"

namespace {

/// Corners and color of one triangle, as `add_triangle` takes them.
using TriangleValues = std::vector<float>;

/// A grid of 2 x `cells` x `cells` triangles with `colors` colors. `rippled`: heights of both
/// signs and coordinates past ten, else flat at height 0 with coordinates below ten and colors
/// below one, whose every number prints with its fewest characters.
std::vector<TriangleValues> grid(int cells, int colors, bool rippled) {
  std::vector<TriangleValues> triangles;
  const float step = rippled ? 1.5f : 0.25f;
  auto height = [&](int i, int j) {
    return rippled ? static_cast<float>(3.0 * std::sin(0.7 * i) * std::cos(0.4 * j)) : 0.0f;
  };
  for (int i = 0; i < cells; ++i) {
    for (int j = 0; j < cells; ++j) {
      const float x0 = step * static_cast<float>(i);
      const float y0 = step * static_cast<float>(j);
      const float x1 = x0 + step;
      const float y1 = y0 + step;
      const int index = i * cells + j;
      const float red = static_cast<float>(index % colors) / static_cast<float>(colors);
      const float green = static_cast<float>(index % colors / 10) / static_cast<float>(colors);
      // Wound so that the flat grid's normals point up: <0.0000 0.0000 1.0000>.
      triangles.push_back({x0, y0, height(i, j), x0, y1, height(i, j + 1), x1, y0, height(i + 1, j),
                           red, green, 0.5f});
      triangles.push_back({x1, y0, height(i + 1, j), x0, y1, height(i, j + 1), x1, y1,
                           height(i + 1, j + 1), red, green, 0.5f});
    }
  }
  return triangles;
}

struct WrittenScene {
  uint64_t reserve = 0;
  std::string scene;
};

/// Converts `triangles` with the options (box bounds, smoothing angle), optimized as a run does,
/// and returns the scene file with the reserve computed for it before it was written.
WrittenScene write_scene(const std::vector<TriangleValues>& triangles, bool box_bounds,
                         float smooth_angle) {
  Conversion conv;
  begin_conversion(conv, make_settings({.box_bounds = box_bounds, .smooth_angle = smooth_angle}));
  conv.console = std::tmpfile();
  for (const TriangleValues& values : triangles) add_triangle(conv.mesh, values.data());
  optimize_as_one_thread(conv);
  WrittenScene written;
  written.reserve = least_scene_size(conv);
  TempDir dir;
  Executor one(1);
  write_scene_file(conv, dir.file("out.dat"), one);
  std::fclose(conv.console);
  written.scene = read_file(dir.file("out.dat"));
  return written;
}

/// The bytes of the object lines of `scene`, with their line ends, and how many there are.
uint64_t object_line_bytes(const std::string& scene, size_t& lines) {
  uint64_t bytes = 0;
  lines = 0;
  std::istringstream in(scene);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("\tOBJECT ", 0) != 0) continue;
    bytes += line.size() + 1;
    ++lines;
  }
  return bytes;
}

struct ReserveCase {
  const char* name;
  std::vector<TriangleValues> triangles;
  /// Every number of every object line prints with its fewest characters, and a declared
  /// texture's number with one digit: the reserve is then exactly the object lines.
  bool fewest_characters;
};

struct Options {
  const char* name;
  bool box_bounds;
  float smooth_angle;
};

TEST(LeastSceneSize, IsNeverAboveTheObjectLinesAndIsThemWhereNumbersAreShortest) {
  // Declared textures below 120 colors, in-line ones from 120 on; a rippled grid has negative and
  // longer numbers, a flat one only the shortest (its normals are <0.0000 0.0000 1.0000>).
  const ReserveCase cases[] = {
      {"rippled, 3 colors", grid(12, 3, true), false},
      {"rippled, 150 colors", grid(12, 150, true), false},
      {"flat, 9 colors", grid(12, 9, false), true},
      {"flat, 200 colors", grid(12, 200, false), true},
  };
  const Options options[] = {
      {"plain", false, 0.0f}, {"-b", true, 0.0f}, {"-s60", false, 60.0f}, {"-s30 -b", true, 30.0f}};
  for (const ReserveCase& c : cases) {
    for (const Options& o : options) {
      const WrittenScene written = write_scene(c.triangles, o.box_bounds, o.smooth_angle);
      size_t lines = 0;
      const uint64_t objects = object_line_bytes(written.scene, lines);
      ASSERT_EQ(lines, c.triangles.size()) << c.name << ", " << o.name;
      EXPECT_LE(written.reserve, objects) << c.name << ", " << o.name;
      EXPECT_LE(objects, written.scene.size()) << c.name << ", " << o.name;
      if (c.fewest_characters) {
        EXPECT_EQ(written.reserve, objects) << c.name << ", " << o.name;
      }
    }
  }
}

}  // namespace
