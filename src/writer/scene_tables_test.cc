#include "writer/scene_tables.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "conversion_parts.h"
#include "parallel/executor.h"
#include "parallel/thread_plan.h"
#include "test_support.h"
#include "writer/output_file.h"
#include "writer/scene_source.h"
#include "writer/scene_tables_shared.h"

namespace {

/// The texts of vertices `order` as `put` writes them into the scene, each followed by a '|', so
/// that a text that takes a character of the next one shows.
std::string texts_in_order(const SceneTables& tables, const std::vector<uint32_t>& order) {
  TempDir dir;
  const std::string path = dir.file("texts.dat");
  {
    OutputFile out(path);
    SceneText text(&out, 4096);
    for (uint32_t v : order) {
      tables.put(text, v);
      text.put("|");
    }
    text.flush();
    out.commit();
  }
  return read_file(path);
}

TEST(SceneTables, EveryVertexHasItsTextOnAnyThreads) {
  // Three whole blocks and part of a fourth, of texts from 23 characters (small positive
  // coordinates) to 40 (large negative ones), so that the blocks' texts differ in length.
  Conversion conv;
  begin_conversion(conv, make_settings({}));
  std::vector<Vector>& vertices = conv.mesh.vertices.entries;
  const uint32_t count = 3 * SceneTables::kBlockVertices + 1234;
  for (uint32_t i = 0; i < count; ++i) {
    const float scale = (i / 5000) % 2 == 0 ? 0.001f : -371.25f;
    vertices.push_back({scale * static_cast<float>(i % 977), 0.5f * static_cast<float>(i % 13),
                        -scale * static_cast<float>(i % 31)});
  }
  // Every vertex, then a jump across the blocks as the objects do.
  std::vector<uint32_t> order;
  for (uint32_t v = 0; v < count; ++v) order.push_back(v);
  for (uint32_t k = 0; k < count; k += 97) order.push_back((k * 40503u) % count);
  std::string expected;
  char vector_text[kVectorTextSize];
  for (uint32_t v : order) {
    expected.append(vector_text, format_vector(vector_text, vertices[v]));
    expected += '|';
  }
  const SceneSource source = conv;
  for (unsigned threads : {1u, 2u, 3u, 8u, 16u}) {
    Executor executor(threads);
    SceneTables tables;
    build_scene_tables(source, tables, executor);
    EXPECT_EQ(tables.chunks.size(), scene_table_runs(threads, 4)) << threads << " threads";
    EXPECT_TRUE(texts_in_order(tables, order) == expected) << threads << " threads";
    // The tables moved elsewhere still give the same texts.
    const SceneTables moved = std::move(tables);
    EXPECT_TRUE(texts_in_order(moved, order) == expected) << threads << " threads, moved";
  }
}

TEST(SceneTables, NoVertexNoText) {
  Conversion conv;
  begin_conversion(conv, make_settings({}));
  const SceneSource source = conv;
  Executor executor(4);
  SceneTables tables;
  build_scene_tables(source, tables, executor);
  EXPECT_TRUE(tables.block_text.empty());
  EXPECT_EQ(texts_in_order(tables, {}), "");
}

}  // namespace
