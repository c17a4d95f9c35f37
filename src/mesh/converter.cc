#include "mesh/converter.h"

#include "hierarchy/group.h"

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
