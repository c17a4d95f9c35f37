#include "writer/scene_tables.h"

#include <algorithm>

#include "writer/scene_source.h"

void start_scene_tables(size_t vertices, size_t chunk_count, SceneTables& out) {
  const uint32_t blocks = scene_table_blocks(vertices);
  out.chunks.assign(chunk_count, std::string());
  out.block_text.assign(blocks, nullptr);
  out.offset.assign(vertices + blocks, 0);
}

void format_table_blocks(const std::vector<Vector>& vertices, uint32_t first_block,
                         uint32_t end_block, size_t chunk, SceneTables& out) {
  std::string& chars = out.chunks[chunk];
  const size_t first = size_t{first_block} << SceneTables::kBlockShift;
  const size_t end = std::min(vertices.size(), size_t{end_block} << SceneTables::kBlockShift);
  chars.reserve((end - first) * 32 + SceneText::kShortText);
  // Where each block starts in `chars`: made into pointers once `chars` no longer grows.
  std::vector<size_t> block_start(end_block - first_block);
  char vector_text[kVectorTextSize];
  for (uint32_t b = first_block; b < end_block; ++b) {
    block_start[b - first_block] = chars.size();
    const size_t block_first = size_t{b} << SceneTables::kBlockShift;
    const size_t block_end = std::min(end, block_first + SceneTables::kBlockVertices);
    uint32_t* offsets = out.offset.data() + block_first + b;
    for (size_t v = block_first; v < block_end; ++v) {
      offsets[v - block_first] = static_cast<uint32_t>(chars.size() - block_start[b - first_block]);
      chars.append(vector_text,
                   static_cast<size_t>(format_vector(vector_text, vertices[v]) - vector_text));
    }
    offsets[block_end - block_first] =
        static_cast<uint32_t>(chars.size() - block_start[b - first_block]);
  }
  // Room for the fixed-size copies of `put_short` past the last text; it also keeps the chunk
  // off the string's inner buffer, so that moving the tables keeps the pointers valid.
  chars.append(SceneText::kShortText, '\0');
  for (uint32_t b = first_block; b < end_block; ++b) {
    out.block_text[b] = chars.data() + block_start[b - first_block];
  }
}

void build_scene_tables(const SceneSource& conv, SceneTables& out) {
  const std::vector<Vector>& v = conv.mesh.vertices.entries;
  start_scene_tables(v.size(), 1, out);
  format_table_blocks(v, 0, scene_table_blocks(v.size()), 0, out);
}
