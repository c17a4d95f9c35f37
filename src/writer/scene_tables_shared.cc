/*
 * Cuts the vertex blocks into contiguous runs and formats them in parallel, after the shared
 * arrays have their full size.
 */
#include "writer/scene_tables_shared.h"

#include <vector>

#include "parallel/executor.h"
#include "parallel/thread_plan.h"
#include "writer/scene_source.h"
#include "writer/scene_tables.h"

void build_scene_tables(const SceneSource& conv, SceneTables& out, Executor& executor) {
  const std::vector<Vector>& v = conv.mesh.vertices.entries;
  const uint32_t blocks = scene_table_blocks(v.size());
  const size_t runs = scene_table_runs(executor.threads(), blocks);
  if (runs < 2) {
    build_scene_tables(conv, out);
    return;
  }
  start_scene_tables(v.size(), runs, out);
  executor.run(runs, [&](size_t run) {
    // Each run ends where the next begins, so no block is missed or repeated: 5 blocks in 2 runs
    // give [0, 2) and [2, 5).
    const uint32_t first = static_cast<uint32_t>(uint64_t{blocks} * run / runs);
    const uint32_t end = static_cast<uint32_t>(uint64_t{blocks} * (run + 1) / runs);
    format_table_blocks(v, first, end, run, out);
  });
}
