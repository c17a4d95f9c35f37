#pragma once

#include <map>
#include <string>
#include <string_view>

#include "texture/texture_color.h"
#include "texture/texture_files.h"

/// A material of an OBJ file's libraries: its Kd color (white when it has none) and its map_Kd
/// texture (no image when it has none or it cannot be used).
struct ObjMaterial {
  bool has_color = false;
  float color[3] = {1.0f, 1.0f, 1.0f};
  std::string texture_name;
  TextureView texture;
};

/// The materials of one OBJ file by name, and the images that they use, which live as long as
/// this.
struct ObjMaterials {
  using ByName = std::map<std::string, ObjMaterial, std::less<>>;
  ByName by_name;
  TextureFiles textures;
};

/// Loads every library that an mtllib line of the OBJ text `bytes` names, wherever it stands (a
/// usemtl may come before the mtllib of its material), found in `directory`, the OBJ's folder,
/// under find_in_folder's rule: each library is read once however often it is named, a refused
/// name is reported once on standard error, a missing library is passed over. The images are
/// not read yet (load_obj_images).
void load_obj_materials(std::string_view bytes, const std::string& directory,
                        ObjMaterials& materials);

/// Decodes the image of each material's map_Kd (texture_named, which reports one that cannot be
/// used), setting its texture's image. Writes only the materials' images and materials.textures,
/// so that it may run beside a reader of the other fields.
void load_obj_images(ObjMaterials& materials);

/// The file name and mapping of a map_Kd statement's `arguments`: the options "-o u [v [w]]"
/// (offset) and "-s u [v [w]]" (scale) set the mapping's u and v, "-clamp on" clamps both axes
/// ("-clamp off" repeats them); the options -blendu, -blendv, -bm, -boost, -cc, -imfchan, -mm,
/// -t, -texres and -type are passed over with their arguments. The name is the rest, trimmed; it
/// may hold blanks.
void parse_texture_statement(std::string_view arguments, std::string& name,
                             TextureMapping& mapping);
