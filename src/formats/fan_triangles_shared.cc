/*
 * Builds the triangle list in two parallel passes, counting each run of fans and then writing each
 * run at its own offset, so no locking is needed.
 */
#include "formats/fan_triangles_shared.h"

#include <vector>

#include "parallel/executor.h"
#include "parallel/thread_plan.h"

void make_fan_triangles(const IndexedVertices& vertices, std::span<const IndexedFan> fans,
                        std::vector<IndexedTriangle>& triangles, Executor& executor) {
  const size_t pieces = fan_triangle_pieces(executor.threads(), fans.size());
  if (pieces < 2) {
    make_fan_triangles(vertices, fans, triangles);
    return;
  }
  const size_t size = fans.size();
  const auto run_of = [&](size_t i) {
    // Ten fans in three pieces give runs of 3, 3 and 4.
    return fans.subspan(size * i / pieces, size * (i + 1) / pieces - size * i / pieces);
  };
  // Each run's first triangle follows the triangles of the runs before it.
  std::vector<size_t> firsts(pieces + 1, 0);
  executor.run(pieces, [&](size_t i) { firsts[i + 1] = fan_triangle_count(run_of(i)); });
  // Counts 4, 2, 5 become offsets 0, 4, 6 and the total 11.
  for (size_t i = 0; i < pieces; ++i) firsts[i + 1] += firsts[i];
  triangles.resize(firsts[pieces]);
  executor.run(pieces, [&](size_t i) {
    write_fan_triangles(vertices, run_of(i), triangles.data() + firsts[i]);
  });
}
