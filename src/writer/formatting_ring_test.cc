#include "writer/formatting_ring.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "base/failure.h"
#include "optimized_grid.h"
#include "parallel/executor.h"
#include "test_support.h"
#include "writer/output_file.h"
#include "writer/piece_walk.h"
#include "writer/scene_body.h"
#include "writer/scene_source.h"
#include "writer/scene_tables.h"
#include "writer/scene_text.h"

namespace {

/// What writing a scene's body printed and wrote.
struct WrittenBody {
  std::string text;
  std::string console;
  uint32_t objects = 0;
};

/// The body that `write(source, tables, walk, text, objects)` writes into a file of its own, and
/// the dots it prints on a console of its own.
template <typename Write>
WrittenBody write_body(const SceneSource& conv, Write write) {
  TempDir dir;
  const std::string path = dir.file("body.dat");
  std::FILE* console = std::tmpfile();
  const SceneSource source{conv.settings,    conv.mesh,       conv.hierarchy, conv.adjacency,
                           conv.cost_before, conv.cost_after, console};
  WrittenBody written;
  {
    OutputFile out(path);
    SceneText text(&out);
    SceneTables tables;
    build_scene_tables(source, tables);
    PieceWalk walk(source, source.hierarchy.root, 1);
    write(source, tables, walk, text, written.objects);
    text.flush();
    out.commit();
  }
  written.text = read_file(path);
  std::fflush(console);
  written.console.resize(static_cast<size_t>(std::ftell(console)));
  std::rewind(console);
  written.console.resize(std::fread(written.console.data(), 1, written.console.size(), console));
  std::fclose(console);
  return written;
}

TEST(FormattingRing, AnyRangeOnAnyThreadsGivesTheFileAndDotsOfOneThread) {
  struct Case {
    float smooth_angle;
    bool own_colors;
    const char* mark;  // a text that only this kind of body holds
  };
  const Case cases[] = {
      {0.0f, false, "\tOBJECT TRIANGLE "},
      {60.0f, false, "\tOBJECT SMOOTH_TRIANGLE "},
      {0.0f, true, "END_TRIANGLE TEXTURE DefTex COLOR RED "},
      {60.0f, true, "END_TRIANGLE TEXTURE DefTex COLOR RED "},
  };
  for (const Case& c : cases) {
    OptimizedGrid grid(24, c.smooth_angle, c.own_colors);
    const SceneSource conv = grid.conv;
    ASSERT_GT(conv.hierarchy.bounding_shape_count, 7u) << "the grid is to nest several levels";
    const uint32_t triangles = static_cast<uint32_t>(conv.mesh.triangles.size());
    const WrittenBody one = write_body(
        conv,
        [](const SceneSource& source, const SceneTables& tables, PieceWalk& walk, SceneText& text,
           uint32_t& objects) { write_windows(source, tables, walk, text, nullptr, objects); });
    ASSERT_EQ(one.objects, triangles);
    ASSERT_NE(one.text.find(c.mark), std::string::npos) << c.mark;
    ASSERT_EQ(one.console, std::string(triangles / 100, '.'));
    // Ranges of one object leave most slots without objects; 7 and 100 cut runs of objects
    // inside and across leaves; 0 takes the plan's ranges (the least, 256 objects, for so
    // small a grid).
    for (unsigned threads : {1u, 2u, 3u, 8u, 16u}) {
      Executor executor(threads);
      for (uint32_t range : {1u, 7u, 100u, 0u}) {
        const WrittenBody shared =
            write_body(conv, [&](const SceneSource& source, const SceneTables& tables,
                                 PieceWalk& walk, SceneText& text, uint32_t& objects) {
              write_rest_shared({source, tables, walk, text, objects}, executor, range);
            });
        const std::string where = std::to_string(threads) + " threads, range " +
                                  std::to_string(range) + ", " + c.mark +
                                  (c.smooth_angle > 0.0f ? "smooth" : "flat");
        EXPECT_EQ(shared.objects, triangles) << where;
        EXPECT_TRUE(shared.text == one.text) << where;
        EXPECT_EQ(shared.console, one.console) << where;
      }
    }
  }
}

TEST(FormattingRing, AFileThatCannotBeWrittenStopsEveryThread) {
  // A device that is always full: the first range that reaches the file fails, and every thread
  // that waits for a slot or formats one stops; the failure is the file's own.
  OptimizedGrid grid(24, 0.0f);
  const SceneSource conv = grid.conv;
  SceneTables tables;
  build_scene_tables(conv, tables);
  for (unsigned threads : {2u, 3u, 8u}) {
    for (uint32_t range : {1u, 64u}) {
      OutputFile out("/dev/full");
      // A small buffer, so that every range goes straight to the file.
      SceneText text(&out, 1024);
      PieceWalk walk(conv, conv.hierarchy.root, 1);
      Executor executor(threads);
      uint32_t objects = 0;
      try {
        write_rest_shared({conv, tables, walk, text, objects}, executor, range);
        ADD_FAILURE() << threads << " threads, range " << range << ": nothing failed";
      } catch (const RunFailure& failure) {
        EXPECT_EQ(failure.text, message::kOutputWriteFailed);
      }
      EXPECT_LT(objects, conv.mesh.triangles.size()) << threads << " threads, range " << range;
    }
  }
}

}  // namespace
