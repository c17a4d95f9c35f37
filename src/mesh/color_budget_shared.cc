/*
 * Runs the color clustering with its work over the points divided among an executor's threads. The
 * callbacks built here go to the `limit_colors` that takes `ColorSteps`, which converts and seeds
 * once, then alternates moves and assignments. Results are read as soon as `run` or `for_ranges`
 * returns, so both must have finished every task by then.
 */
#include "mesh/color_budget_shared.h"

#include <atomic>
#include <vector>

#include "mesh/color_budget.h"
#include "mesh/kmeans_steps.h"
#include "mesh/median_cut.h"
#include "parallel/executor.h"
#include "parallel/thread_plan.h"

void limit_colors(Mesh& mesh, uint32_t budget, Executor& executor) {
  if (executor.threads() == 1) {
    limit_colors(mesh, budget);
    return;
  }
  // The conversion costs about as much as an assignment to a few tens of centres.
  const ColorSteps steps{
      [&](const Palette& palette, ColorPoints& points) {
        const size_t pieces = color_budget_pieces(executor.threads(), points.count, 32);
        executor.for_ranges(points.count, pieces, [&](size_t first, size_t last) {
          // Each piece writes only its own points' components and builds its own `LinearCache`, so
          // no lock is needed.
          convert_color_points(palette, points, static_cast<uint32_t>(first),
                               static_cast<uint32_t>(last));
        });
      },
      [&](const ColorPoints& points, uint32_t most) {
        return median_cut_seeds(points, most,
                                [&](size_t count, const std::function<void(size_t)>& task) {
                                  // Most boxes are one piece: handing it over would cost more
                                  // than walking it.
                                  if (count == 1) {
                                    task(0);
                                  } else {
                                    executor.run(count, task);
                                  }
                                });
      },
      [&](const ColorPoints& points, const ColorCentres& centres, CentreAssignment& assignment) {
        const size_t pieces =
            color_budget_pieces(executor.threads(), points.count, centres.count());
        // Pieces add their counts concurrently; a total of 0 ends the iterations.
        std::atomic<uint32_t> changed{0};
        executor.for_ranges(points.count, pieces, [&](size_t first, size_t last) {
          changed += assign_nearest(points, centres, static_cast<uint32_t>(first),
                                    static_cast<uint32_t>(last), assignment);
        });
        return changed.load();
      },
      [&](const ColorPoints& points, const CentreAssignment& assignment, ColorCentres& centres) {
        // The chunks depend on the points, not the thread count: floating-point sums change with
        // their grouping.
        const size_t chunks = move_chunks(points);
        const size_t room = 4 * size_t{centres.count()};
        // Each chunk owns four doubles per centre: with 100 centres, chunk 2 starts at 800.
        std::vector<double> sums(chunks * room, 0.0);
        executor.run(chunks, [&](size_t chunk) {
          sum_move_chunk(points, assignment, chunk, &sums[chunk * room]);
        });
        move_centres_to_sums(sums, chunks, centres);
      }};
  limit_colors(mesh, budget, steps);
}
