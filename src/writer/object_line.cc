/*
 * Multiplies the triangle count by the shortest line's size, picking the texture form by the same
 * test as `write_object`.
 */
#include "writer/object_line.h"

#include "writer/object_text.h"
#include "writer/scene_source.h"

uint64_t least_scene_size(const SceneSource& conv) {
  const bool declared_textures = conv.mesh.palette.count() < kTextureLimit;
  return static_cast<uint64_t>(conv.mesh.triangles.size()) *
         least_object_line_size(conv.settings.smoothing(), declared_textures);
}
