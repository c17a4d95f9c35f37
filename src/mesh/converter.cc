#include "mesh/converter.h"

#include <exception>
#include <new>

#include "driver/fatal_error.h"
#include "hierarchy/axis_lists.h"
#include "hierarchy/group_cost.h"
#include "hierarchy/split.h"
#include "smooth/adjacency.h"
#include "smooth/corner_normals.h"
#include "writer/scene_writer.h"

void begin_conversion(Converter& conv, PreviewMode preview_mode, bool box_bounds, float smooth_angle) {
  conv.preview_mode = preview_mode;
  conv.box_bounds = box_bounds;
  conv.smooth_angle = smooth_angle;
  conv.shape_cost = box_bounds ? 3.6f : 1.6f;
  create_palette(conv.palette);
  create_vertex_table(conv.vertices, conv.vertex_hash);
  conv.groups.clear();
  conv.root = new_group(conv, 0, 0);
  conv.bounding_shape_count = 1;
}

void finish_conversion(Converter& conv, const std::string& output_name) {
  release_vertex_hash(conv.vertex_hash);
  const unsigned threads = conv.threads;
  if (conv.triangles.size() < kLeastSharedTriangles) conv.threads = 1;
  const bool smoothing = conv.smooth_angle > 0.0f;
  if (smoothing && conv.threads > 1) {
    // The smoothing tables and the ordered lists are independent: the tables on a second
    // thread, which then helps with the ordering, while this one, once the ordering is done,
    // takes what is left of the tables. The line and a failure come out as they would
    // one after the other: a smoothing failure alone when it fails, else the line, then any
    // ordering failure.
    std::exception_ptr smoothing_failure;
    std::exception_ptr ordering_failure;
    SmoothingWork smoothing_work(conv);
    try {
      order_axis_lists_beside(conv, [&] { smoothing_work.share(); }, smoothing_failure);
    } catch (...) {
      ordering_failure = std::current_exception();
    }
    if (!smoothing_failure) {
      try {
        smoothing_work.finish();
      } catch (...) {
        smoothing_failure = std::current_exception();
      }
    }
    if (smoothing_failure) std::rethrow_exception(smoothing_failure);
    std::fputs("Building indexes\n", conv.console);
    if (ordering_failure) std::rethrow_exception(ordering_failure);
  } else {
    if (smoothing) build_adjacency(conv);
    std::fputs("Building indexes\n", conv.console);
    order_axis_lists(conv);
  }
  update_group(conv, conv.root);
  std::fputs("Optimizing (Bounds = 1)\r", conv.console);
  conv.cost_before = group_cost(conv, conv.root);
  // The writing beside the optimizer hands its thread work once, not step by step, and pays on
  // fewer triangles than the sharing of steps does.
  if (can_write_while_optimizing(conv, threads)) {
    ScenePipeline pipeline(conv, output_name);
    optimize_group(conv, conv.root, pipeline.ready());
    conv.cost_after = group_cost(conv, conv.root);
    conv.extents = AxisExtents{};
    pipeline.finish();
  } else {
    optimize_group(conv, conv.root);
    conv.cost_after = group_cost(conv, conv.root);
    // The lists' extents serve only the split search; the writer reads the vertices.
    conv.extents = AxisExtents{};
    write_scene_file(conv, output_name);
  }
  if (smoothing) free_adjacency(conv);
  conv.palette = Palette{};
  conv.vertices = VertexTable{};
  conv.triangles = {};
  conv.side = {};
  conv.axis_lists = {};
  conv.groups = {};
  conv.root = kNoGroup;
}
