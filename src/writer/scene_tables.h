#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "mesh/vector.h"
#include "writer/scene_text.h"

struct SceneSource;

/// What the writer prepares once for the whole file: every vertex's "<%.4f %.4f %.4f> " text
/// (a vertex stands in about six objects). The vertices are cut into blocks of 2^kBlockShift;
/// the texts of a block lie one after the other in one of the `chunks`, from `block_text[b]` on,
/// and the text of vertex v is block_text[v >> kBlockShift] + [offset[i], offset[i + 1]) with
/// i = v + (v >> kBlockShift): each block keeps one more offset, the end of its last text, so
/// that a block's texts need not follow the block before it. A chunk holds whole blocks and
/// ends with kShortText spare bytes.
struct SceneTables {
  static constexpr int kBlockShift = 16;
  static constexpr uint32_t kBlockVertices = uint32_t{1} << kBlockShift;
  std::vector<std::string> chunks;
  std::vector<const char*> block_text;
  std::vector<uint32_t> offset;

  void put(SceneText& text, uint32_t vertex) const {
    const size_t i = vertex + (vertex >> kBlockShift);
    const char* first = block_text[vertex >> kBlockShift] + offset[i];
    text.put_short(first, offset[i + 1] - offset[i]);
  }
};

/// The number of blocks of `vertices` vertices.
inline uint32_t scene_table_blocks(size_t vertices) {
  return static_cast<uint32_t>((vertices + SceneTables::kBlockVertices - 1) >>
                               SceneTables::kBlockShift);
}

/// Makes `out`'s room for `vertices` vertices in `chunk_count` chunks, all empty.
void start_scene_tables(size_t vertices, size_t chunk_count, SceneTables& out);

/// Formats the texts of blocks [first_block, end_block) of `vertices` into `out.chunks[chunk]`
/// and sets their offsets and `block_text`. Reads and writes nothing of the other blocks, so
/// that runs of blocks may be formatted at once into chunks of their own.
void format_table_blocks(const std::vector<Vector>& vertices, uint32_t first_block,
                         uint32_t end_block, size_t chunk, SceneTables& out);

/// Fills `out` for the conversion's vertices, on this thread, in one chunk.
void build_scene_tables(const SceneSource& conv, SceneTables& out);
