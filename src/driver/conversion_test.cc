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
  const Case cases[] = {
      {PreviewMode::kNone, false, 0.0f, 1.6f},
      {PreviewMode::kObjectAndBounds, true, 60.0f, 3.6f},
      {PreviewMode::kBoundsOnly, true, -1.0f, 3.6f},
      {PreviewMode::kObject, false, 0.001f, 1.6f},
  };
  for (const Case& c : cases) {
    Converter conv;
    begin_conversion(conv, c.preview, c.box, c.smooth);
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
    std::snprintf(line, sizeof line, "%d 0 0 %d 0 0 %d 1 0\n", 3 * k, 3 * k + 1, 3 * k);
    text += line;
  }
  return text;
}

TEST(ConversionLimits, Exactly65536VerticesAreWritten) {
  TempDir dir;
  // 21,845 triangles of three new vertices, then one with a single new vertex: 65,536 in all.
  dir.write("full.txt", fresh_triangles(21845) + "0 0 0 1 0 0 0 2 0\n");
  ConverterRun run = run_in(dir.path(), {"full"});
  ASSERT_EQ(run.status, 0) << run.console.substr(run.console.size() - 200);
  EXPECT_NE(run.console.find("\nTriangles = 21846, Verticies = 65536, "), std::string::npos);
  // The vertex of index 65535 is written with its own position.
  EXPECT_NE(read_file(dir.file("full.dat")).find("<0.0000 2.0000 0.0000> END_TRIANGLE"),
            std::string::npos);
}

TEST(ConversionLimits, TheNextVertexEndsTheRun) {
  TempDir dir;
  dir.write("over.txt", fresh_triangles(21845) + "0 0 0 1 0 0 0 2 0\n" + "0 0 0 1 0 0 0 3 0\n");
  ConverterRun run = run_in(dir.path(), {"over"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(without_banner(run.console),
            "Reading input file\n" + std::string(218, '.') +
                "\nToo many vertices (at most 65536).\n");
  EXPECT_EQ(directory_entries(dir.path()), std::vector<std::string>{"over.txt"});
}

TEST(ConversionLimits, TheColorAfter65536EndsTheRun) {
  TempDir dir;
  std::string text;
  char line[96];
  for (int i = 0; i <= 65536; ++i) {
    std::snprintf(line, sizeof line, "0 0 0 1 0 0 0 1 0 %d 0 0\n", i);
    text += line;
  }
  dir.write("colors.txt", text);
  ConverterRun run = run_in(dir.path(), {"colors"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(without_banner(run.console),
            "Reading input file\n" + std::string(655, '.') +
                "\nToo many colors (at most 65536).\n");
  EXPECT_EQ(directory_entries(dir.path()), std::vector<std::string>{"colors.txt"});
}

}  // namespace
