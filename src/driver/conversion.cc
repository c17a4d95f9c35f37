#include "driver/conversion.h"

#include <cstdio>
#include <exception>

#include "hierarchy/axis_lists_shared.h"
#include "hierarchy/group_cost.h"
#include "hierarchy/split.h"
#include "hierarchy/split_subtrees.h"
#include "mesh/color_budget_shared.h"
#include "mesh/palette.h"
#include "mesh/vertex_table.h"
#include "parallel/executor.h"
#include "parallel/thread_plan.h"
#include "smooth/adjacency.h"
#include "smooth/corner_normals_tasks.h"
#include "writer/scene_pipeline.h"
#include "writer/scene_writer.h"

namespace {

/// The hierarchy started, the smoothing tables (with -s) and the ordered lists with their
/// extents. The line between them and a failure come out as they would one after the other: a
/// smoothing failure alone when it fails, else the line, then any ordering failure.
void build_tables(const Settings& settings, const Mesh& mesh, Hierarchy& hierarchy,
                  Adjacency& adjacency, std::FILE* console, Executor& executor) {
  const uint32_t triangle_count = static_cast<uint32_t>(mesh.triangles.size());
  // `executor` has several threads where the plan shares the ordering: the smoothing tables
  // are then built beside it.
  if (settings.smoothing() && executor.threads() > 1) {
    start_hierarchy(hierarchy, triangle_count);
    // The smoothing tables and the ordered lists are independent: built side by side.
    CornerNormalWork work(mesh, settings, adjacency, executor);
    // The corner table is made once the lists are sorted, and the vertex lists and normals go
    // before the lists' extents are made: the sorting, the corner table and the extents each
    // meet only part of the smoothing's working tables.
    StagedWork tables{[&] { work.prepare_inputs(kSmoothingInputPieces); },
                      [&] {
                        work.prepare_corners();
                        return work.piece_count();
                      },
                      [&](size_t i) { work.form_piece(i); }, [&] { work.join(); }};
    std::exception_ptr smoothing_failure;
    std::exception_ptr ordering_failure;
    try {
      order_axis_lists(mesh, hierarchy, executor, &tables, &smoothing_failure);
    } catch (...) {
      ordering_failure = std::current_exception();
    }
    if (smoothing_failure) std::rethrow_exception(smoothing_failure);
    std::fputs("Building indexes\n", console);
    if (ordering_failure) std::rethrow_exception(ordering_failure);
    return;
  }
  // One after the other, the lists are made once the smoothing tables are done, so that the
  // lists and the smoothing's working tables never take memory at once.
  if (settings.smoothing()) build_adjacency(mesh, settings, adjacency);
  start_hierarchy(hierarchy, triangle_count);
  std::fputs("Building indexes\n", console);
  order_axis_lists(mesh, hierarchy, executor);
}

}  // namespace

void begin_conversion(Conversion& conv, const Settings& settings) {
  conv.settings = settings;
  create_palette(conv.mesh.palette);
  create_vertex_table(conv.mesh.vertices, conv.mesh.vertex_hash);
}

SceneSource scene_source(const Conversion& conv) { return conv; }

void finish_conversion(Conversion& conv, const std::string& output_name, Executor& executor) {
  Executor one_thread(1);  // the steps that the thread plan keeps on this thread
  const Settings& settings = conv.settings;
  Mesh& mesh = conv.mesh;
  Hierarchy& hierarchy = conv.hierarchy;
  release_vertex_hash(mesh.vertex_hash);
  release_palette_lookup(mesh.palette);
  const ThreadPlan plan = plan_threads(executor.threads(), mesh.triangles.size(), settings.draws());
  if (settings.color_budget > 0) {
    limit_colors(mesh, settings.color_budget, plan.share_color_budget ? executor : one_thread);
  }
  build_tables(settings, mesh, hierarchy, conv.adjacency, conv.console,
               plan.share_ordering ? executor : one_thread);
  update_group(mesh, hierarchy, hierarchy.root);
  std::fputs("Optimizing (Bounds = 1)\r", conv.console);
  conv.cost_before = group_cost(settings, hierarchy, hierarchy.root);
  if (plan.write_beside_optimizer) {
    ScenePipeline pipeline(scene_source(conv), output_name, executor,
                           plan.share_formatting ? executor : one_thread);
    optimize_group({mesh, settings, conv.console, pipeline.ready()}, hierarchy, hierarchy.root,
                   plan.share_optimizer ? executor : one_thread);
    conv.cost_after = group_cost(settings, hierarchy, hierarchy.root);
    // The lists' extents serve only the split search; the writer reads the vertices.
    hierarchy.extents = AxisExtents{};
    pipeline.finish();
  } else {
    optimize_group({mesh, settings, conv.console}, hierarchy, hierarchy.root,
                   plan.share_optimizer ? executor : one_thread);
    conv.cost_after = group_cost(settings, hierarchy, hierarchy.root);
    hierarchy.extents = AxisExtents{};
    write_scene_file(scene_source(conv), output_name,
                     plan.share_formatting ? executor : one_thread);
  }
  conv.adjacency = Adjacency{};
  conv.mesh = Mesh{};
  conv.hierarchy = Hierarchy{};
}
