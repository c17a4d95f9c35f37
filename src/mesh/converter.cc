/*
 * Readies the settings and mesh tables for intake, leaving triangles, hierarchy, costs and console
 * as they were.
 */
#include "mesh/converter.h"

void begin_conversion(Converter& conv, PreviewMode preview, bool box_bounds, float smooth_angle,
                      PreviewMode picture) {
  conv.settings = make_settings(preview, box_bounds, smooth_angle, picture);
  create_palette(conv.mesh.palette);
  create_vertex_table(conv.mesh.vertices, conv.mesh.vertex_hash);
}
