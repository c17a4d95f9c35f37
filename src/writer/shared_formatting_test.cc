#include "writer/shared_formatting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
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
#include "writer/output_file.h"
#include "writer/scene_body.h"
#include "writer/scene_text.h"

namespace {

/// A rippled grid of 2 x `cells` x `cells` triangles in a few colors, optimized into a hierarchy
/// several levels deep, with the smoothing tables when `smooth_angle` is positive.
struct OptimizedGrid {
  OptimizedGrid(int cells, float smooth_angle) {
    begin_conversion(conv, make_settings({.smooth_angle = smooth_angle}));
    conv.console = std::tmpfile();
    auto height = [](int i, int j) {
      return static_cast<float>(std::sin(0.7 * i) * std::cos(0.4 * j));
    };
    for (int i = 0; i < cells; ++i) {
      for (int j = 0; j < cells; ++j) {
        const float x0 = static_cast<float>(i);
        const float y0 = static_cast<float>(j);
        const float color = static_cast<float>((i + j) % 3) / 2.0f;
        const float a[12] = {x0, y0,     height(i, j),     x0 + 1, y0,   height(i + 1, j),
                             x0, y0 + 1, height(i, j + 1), color,  1.0f, 0.5f};
        const float b[12] = {x0 + 1, y0,     height(i + 1, j), x0 + 1, y0 + 1, height(i + 1, j + 1),
                             x0,     y0 + 1, height(i, j + 1), 0.5f,   color,  1.0f};
        add_triangle(conv.mesh, a);
        add_triangle(conv.mesh, b);
      }
    }
    optimize_as_one_thread(conv);
  }
  ~OptimizedGrid() { std::fclose(conv.console); }
  OptimizedGrid(const OptimizedGrid&) = delete;
  OptimizedGrid& operator=(const OptimizedGrid&) = delete;

  Conversion conv;
};

/// The body written by `write` into a file of its own, with the objects it counted.
template <typename Write>
std::string body_text(const SceneSource& conv, uint32_t& objects, Write write) {
  TempDir dir;
  const std::string path = dir.file("body.dat");
  {
    OutputFile out(path);
    SceneText text(&out);
    SceneTables tables;
    build_scene_tables(conv, tables);
    PieceWalk walk(conv, conv.hierarchy.root, 1);
    objects = 0;
    write(tables, walk, text);
    text.flush();
    out.commit();
  }
  return read_file(path);
}

TEST(SharedFormatting, AnyBatchOnAnyThreadsGivesTheTextOfOneThread) {
  // Batches of one object leave most parts empty; 7 and 100 cut runs of objects inside and
  // across leaves; the batch size of the formatting takes everything at once.
  for (float smooth_angle : {0.0f, 60.0f}) {
    OptimizedGrid grid(24, smooth_angle);
    const SceneSource conv = grid.conv;
    ASSERT_GT(conv.hierarchy.bounding_shape_count, 7u) << "the grid is to nest several levels";
    const uint32_t triangles = static_cast<uint32_t>(conv.mesh.triangles.size());
    uint32_t one_thread_objects = 0;
    const std::string one_thread = body_text(
        conv, one_thread_objects, [&](SceneTables& tables, PieceWalk& walk, SceneText& text) {
          uint32_t objects = 0;
          write_windows(conv, tables, walk, text, nullptr, objects);
          one_thread_objects = objects;
        });
    ASSERT_EQ(one_thread_objects, triangles);
    ASSERT_NE(one_thread.find(smooth_angle > 0.0f ? "SMOOTH_TRIANGLE" : "\tOBJECT TRIANGLE"),
              std::string::npos);
    for (unsigned threads : {1u, 2u, 3u, 8u, 16u}) {
      Executor executor(threads);
      for (uint32_t batch : {1u, 7u, 100u, 0u}) {
        uint32_t objects = 0;
        const std::string shared =
            body_text(conv, objects, [&](SceneTables& tables, PieceWalk& walk, SceneText& text) {
              SharedFormatting formatting(conv, executor);
              std::vector<Piece> window;
              uint32_t written = 0;
              for (;;) {
                window.clear();
                const uint32_t taken =
                    walk.next(window, batch == 0 ? formatting.batch_objects() : batch);
                if (window.empty()) break;
                formatting.format(tables, window, taken, text, written);
              }
              objects = written;
            });
        EXPECT_EQ(objects, triangles) << threads << " threads, batch " << batch;
        EXPECT_TRUE(shared == one_thread)
            << threads << " threads, batch " << batch << ", smoothing " << smooth_angle;
      }
    }
  }
}

}  // namespace
