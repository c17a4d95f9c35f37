#pragma once

#include <map>
#include <memory>
#include <string>

#include "texture/image.h"
#include "texture/texture_files.h"

struct aiScene;

/// The images that the materials of one scene of the import library name, each decoded once:
/// those embedded in the scene, by their number, and the files of the model's folder.
struct SceneImages {
  TextureFiles files;
  std::map<unsigned, std::unique_ptr<Image>> embedded;  ///< null: it could not be used
};

/// The image that a material's texture `name` stands for, decoded on first use: the one embedded
/// in `scene` that "*N" names, or whose file name has the same last path component as `name`,
/// else the file `name` of the model's folder (texture_named); null when it cannot be used, after
/// a line that says why (to `images.files.report`, else standard error), once per name. An image
/// too large for the memory left (the import child's limit) is one that cannot be used. The
/// image lives as long as `images`. Only in a build with the import library.
const Image* scene_image(SceneImages& images, const aiScene& scene, const std::string& name);
