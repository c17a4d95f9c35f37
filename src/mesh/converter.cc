#include "mesh/converter.h"

void begin_conversion(Converter& conv, PreviewMode preview, bool box_bounds, float smooth_angle) {
  conv.settings = make_settings(preview, box_bounds, smooth_angle);
  create_palette(conv.mesh.palette);
  create_vertex_table(conv.mesh.vertices, conv.mesh.vertex_hash);
}
