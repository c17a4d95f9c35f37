/*
 * Checks that formatting a scene's body in shared parts gives, byte for byte, the text that one
 * thread writes. `body_text` sets up the file, the tables and the walk over the hierarchy, and
 * leaves the writing to a callback. The test calls it once with `write_windows` for the reference,
 * then with `SharedFormatting` for a range of thread counts and batch sizes.
 */
#include "writer/shared_formatting.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "hierarchy/axis_lists.h"
#include "hierarchy/hierarchy.h"
#include "hierarchy/split.h"
#include "optimized_grid.h"
#include "parallel/executor.h"
#include "smooth/adjacency.h"
#include "test_support.h"
#include "writer/output_file.h"
#include "writer/scene_body.h"
#include "writer/scene_text.h"

namespace {

/// The body written by `write` into a file of its own, with the objects it counted.
template <typename Write>
std::string body_text(const SceneSource& conv, uint32_t& objects, Write write) {
  TempDir dir;
  const std::string path = dir.file("body.dat");
  {
    // The block ends the life of the text buffer and the output file before the file is read back.
    OutputFile out(path);
    SceneText text(&out);
    SceneTables tables;
    build_scene_tables(conv, tables);
    PieceWalk walk(conv, conv.hierarchy.root, 1);
    objects = 0;
    write(tables, walk, text);
    // The text still held in the buffer has to reach the file before `commit` completes it.
    text.flush();
    out.commit();
  }
  return read_file(path);
}

TEST(SharedFormatting, AnyBatchOnAnyThreadsGivesTheTextOfOneThread) {
  // Batches of one object leave most parts empty; 7 and 100 cut runs of objects inside and
  // across leaves; the last takes everything at once.
  for (float smooth_angle : {0.0f, 60.0f}) {
    // 2 x 24 x 24 = 1,152 triangles, once plain and once smoothed, so that both kinds of object
    // line are compared.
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
    // The reference is checked by itself first; otherwise two equally incomplete texts would pass
    // as equal.
    ASSERT_EQ(one_thread_objects, triangles);
    ASSERT_NE(one_thread.find(smooth_angle > 0.0f ? "SMOOTH_TRIANGLE" : "\tOBJECT TRIANGLE"),
              std::string::npos);
    for (unsigned threads : {1u, 2u, 3u, 8u, 16u}) {
      Executor executor(threads);
      // For a batch of one object cut in 8, each inner boundary is 1 * j / 8 = 0, so the object
      // falls to the last part.
      for (uint32_t batch : {1u, 7u, 100u, UINT32_MAX}) {
        uint32_t objects = 0;
        const std::string shared =
            body_text(conv, objects, [&](SceneTables& tables, PieceWalk& walk, SceneText& text) {
              // One formatter serves all batches of a body, so buffers and scratch left by one
              // batch are in use for the next.
              SharedFormatting formatting(conv, executor);
              std::vector<Piece> window;
              uint32_t written = 0;
              for (;;) {
                // `format` leaves the cut pieces of the last batch in `window`.
                window.clear();
                const uint32_t taken = walk.next(window, batch);
                // The end is an empty window, not a count of zero, as pieces other than runs of
                // objects add nothing to the count.
                if (window.empty()) break;
                formatting.format(tables, window, taken, text, written);
              }
              objects = written;
            });
        EXPECT_EQ(objects, triangles) << threads << " threads, batch " << batch;
        // Comparing inside EXPECT_TRUE keeps a failure from printing both whole texts.
        EXPECT_TRUE(shared == one_thread)
            << threads << " threads, batch " << batch << ", smoothing " << smooth_angle;
      }
    }
  }
}

}  // namespace
