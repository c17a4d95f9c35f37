/*
 * Checks the state a conversion starts from, then runs the whole converter on inputs with more
 * than 65,536 distinct vertices or colors. The large inputs are generated as text in a temporary
 * directory, converted there, and judged by the console summary or by exact text in the scene
 * file. Coordinates and red values grow with the position in the input, so a wrapped index would
 * show up as a wrong number.
 */
#include "driver/conversion.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

TEST(BeginConversion, StoresTheSettingsAndStartsEmpty) {
  struct Case {
    PreviewMode preview;
    bool box;
    float smooth;
    float shape_cost;
  };
  // Box bounds go with a shape cost of 3.6 and ellipsoids with 1.6, whatever the preview; the
  // angles include a negative and a tiny one, which must be stored unchanged.
  const Case cases[] = {
      {PreviewMode::kNone, false, 0.0f, 1.6f},
      {PreviewMode::kObjectAndBounds, true, 60.0f, 3.6f},
      {PreviewMode::kBoundsOnly, true, -1.0f, 3.6f},
      {PreviewMode::kObject, false, 0.001f, 1.6f},
  };
  for (const Case& c : cases) {
    Conversion conv;
    begin_conversion(
        conv, make_settings({.preview = c.preview, .box_bounds = c.box, .smooth_angle = c.smooth}));
    EXPECT_EQ(conv.settings.preview, c.preview);
    EXPECT_EQ(conv.settings.box_bounds, c.box);
    EXPECT_EQ(conv.settings.smooth_angle, c.smooth);
    EXPECT_EQ(conv.settings.shape_cost, c.shape_cost) << c.box;
    // The hierarchy is made once the triangles are in.
    EXPECT_TRUE(conv.hierarchy.groups.empty());
    EXPECT_EQ(conv.mesh.palette.count(), 0u);
    EXPECT_EQ(conv.mesh.palette.capacity, 10u);
    EXPECT_EQ(conv.mesh.vertices.count(), 0u);
    EXPECT_EQ(conv.mesh.vertices.capacity, 1000u);
    EXPECT_TRUE(conv.mesh.triangles.empty());
  }
}

/// One line per triangle: corners (3k, 0, 0), (3k + 1, 0, 0), (3k, 1, 0), three new vertices each.
std::string fresh_triangles(int count) {
  std::string text;
  char line[96];
  for (int k = 0; k < count; ++k) {
    // Steps of 3 in x keep neighbors from sharing a corner: triangle 0 uses x = 0 and 1, triangle
    // 1 uses 3 and 4.
    std::snprintf(line, sizeof line, "%d 0 0 %d 0 0 %d 1 0\n", 3 * k, 3 * k + 1, 3 * k);
    text += line;
  }
  return text;
}

TEST(ConversionLimits, VerticesPastSixteenBitsAreWritten) {
  TempDir dir;
  // 23,000 triangles of three new vertices each: 69,000 vertices.
  dir.write("wide.txt", fresh_triangles(23000));
  ConverterRun run = run_in(dir.path(), {"wide"});
  ASSERT_EQ(run.status, 0) << run.console.substr(run.console.size() - 200);
  EXPECT_NE(run.console.find("\nTriangles = 23000, Verticies = 69000, "), std::string::npos);
  // Vertices 65,535 to 65,537 and the last one are written with their own positions.
  const std::string scene = read_file(dir.file("wide.dat"));
  // Triangle 21,845 starts at x = 3 * 21,845 = 65,535. Cut to 16 bits, index 65,536 would become 0
  // and give the position of the first vertex.
  EXPECT_NE(scene.find("\tOBJECT TRIANGLE <65535.0000 0.0000 0.0000> <65536.0000 0.0000 0.0000> "
                       "<65535.0000 1.0000 0.0000> END_TRIANGLE"),
            std::string::npos);
  EXPECT_NE(scene.find("<68997.0000 1.0000 0.0000> END_TRIANGLE"), std::string::npos);
}

TEST(ConversionLimits, ColorsPastSixteenBitsAreWritten) {
  TempDir dir;
  std::string text;
  char line[96];
  for (int i = 0; i < 70000; ++i) {
    // The corners never change, so only the number of colors grows.
    std::snprintf(line, sizeof line, "0 0 0 1 0 0 0 1 0 %d 0 0.5\n", i);
    text += line;
  }
  dir.write("colors.txt", text);
  ConverterRun run = run_in(dir.path(), {"colors"});
  ASSERT_EQ(run.status, 0) << run.console.substr(run.console.size() - 200);
  const std::string scene = read_file(dir.file("colors.dat"));
  // Every color is its own, written in-line: the first, the ones past 16 bits and the last.
  for (const char* red : {"0.000", "65535.000", "65536.000", "65537.000", "69999.000"}) {
    EXPECT_NE(
        scene.find(std::string("TEXTURE DefTex COLOR RED ") + red + " GREEN 0.000 BLUE 0.500 "),
        std::string::npos)
        << red;
  }
  // Red runs from 0 to 69,999, so 70,000 would be a color that no triangle has.
  EXPECT_EQ(scene.find("RED 70000.000"), std::string::npos);
}

}  // namespace
