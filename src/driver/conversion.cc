#include "driver/conversion.h"

#include <cstdio>
#include <exception>

#include "hierarchy/axis_lists.h"
#include "hierarchy/group_cost.h"
#include "hierarchy/split.h"
#include "mesh/converter.h"
#include "parallel/executor.h"
#include "parallel/thread_plan.h"
#include "smooth/adjacency.h"
#include "smooth/corner_normals.h"
#include "writer/scene_writer.h"

namespace {

/// The smoothing tables (with -s) and the ordered lists with their extents. The line between
/// them and a failure come out as they would one after the other: a smoothing failure alone when
/// it fails, else the line, then any ordering failure.
void build_tables(Converter& conv, Executor* shared) {
  const bool smoothing = conv.smooth_angle > 0.0f;
  if (smoothing && shared != nullptr) {
    // The smoothing tables and the ordered lists are independent: built side by side.
    CornerNormalWork work(conv);
    // Pieces small enough that a thread coming to them late still finds some.
    constexpr uint32_t kPieces = 64;
    BesideWork beside{[&] { work.prepare(kPieces); }, [&] { return work.piece_count(); },
                      [&](size_t i) { work.form_piece(i); }};
    std::exception_ptr smoothing_failure;
    std::exception_ptr ordering_failure;
    try {
      order_axis_lists(conv, shared, &beside, &smoothing_failure);
    } catch (...) {
      ordering_failure = std::current_exception();
    }
    if (!smoothing_failure) {
      try {
        work.join();
      } catch (...) {
        smoothing_failure = std::current_exception();
      }
    }
    if (smoothing_failure) std::rethrow_exception(smoothing_failure);
    std::fputs("Building indexes\n", conv.console);
    if (ordering_failure) std::rethrow_exception(ordering_failure);
    return;
  }
  if (smoothing) build_adjacency(conv, shared);
  std::fputs("Building indexes\n", conv.console);
  order_axis_lists(conv, shared);
}

}  // namespace

void finish_conversion(Converter& conv, const std::string& output_name, Executor& executor) {
  release_vertex_hash(conv.vertex_hash);
  release_palette_lookup(conv.palette);
  // A preview window or a picture is drawn as the file is written, on one thread.
  const bool drawing = conv.preview_mode != 0 || conv.picture_mode != 0;
  const ThreadPlan plan = plan_threads(executor.threads(), conv.triangles.size(), drawing);
  build_tables(conv, plan.share_ordering ? &executor : nullptr);
  update_group(conv, conv.root);
  std::fputs("Optimizing (Bounds = 1)\r", conv.console);
  conv.cost_before = group_cost(conv, conv.root);
  if (plan.write_beside_optimizer) {
    ScenePipeline pipeline(conv, output_name, executor, plan.share_formatting);
    optimize_group(conv, conv.root, pipeline.ready());
    conv.cost_after = group_cost(conv, conv.root);
    conv.extents = AxisExtents{};
    pipeline.finish();
  } else {
    optimize_group(conv, conv.root);
    conv.cost_after = group_cost(conv, conv.root);
    // The lists' extents serve only the split search; the writer reads the vertices.
    conv.extents = AxisExtents{};
    write_scene_file(conv, output_name, plan.share_formatting ? &executor : nullptr);
  }
  if (conv.smooth_angle > 0.0f) free_adjacency(conv);
  conv.palette = Palette{};
  conv.vertices = VertexTable{};
  conv.triangles = {};
  conv.side = {};
  conv.axis_lists = {};
  conv.groups.clear();
  conv.root = kNoGroup;
}
