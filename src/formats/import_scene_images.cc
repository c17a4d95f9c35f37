#include "formats/import_scene_images.h"

#ifdef GLAMBER_HAVE_IMPORT_LIBRARY

#include <assimp/scene.h>
#include <assimp/texture.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "texture/image_decode.h"

namespace {

/// Reports, once per name, that the image `name` is not used, as texture_named does.
void report_unused(SceneImages& images, const std::string& name, const std::string& reason) {
  if (!images.files.reported.insert(name).second) return;
  const std::string line = unused_texture_line(name, reason);
  if (images.files.report) {
    images.files.report(line);
  } else {
    std::fprintf(stderr, "%s\n", line.c_str());
  }
}

/// The number of the image embedded in `scene` that a material's texture `name` stands for:
/// "*N" names the N-th; another name the first whose file name ends in the same last
/// component. -1 for none.
long embedded_index(const aiScene& scene, const char* name) {
  if (name[0] == '*') {
    char* end = nullptr;
    const long index = std::strtol(name + 1, &end, 10);
    const bool number = name[1] >= '0' && name[1] <= '9' && *end == '\0';
    return number && index < static_cast<long>(scene.mNumTextures) ? index : -1;
  }
  const auto last_component = [](const char* path) {
    const char* slash = std::strrchr(path, '/');
    if (slash == nullptr) slash = std::strrchr(path, '\\');
    return slash != nullptr ? slash + 1 : path;
  };
  const char* wanted = last_component(name);
  for (unsigned i = 0; i < scene.mNumTextures; ++i) {
    const aiTexture* texture = scene.mTextures[i];
    if (texture != nullptr &&
        std::strcmp(last_component(texture->mFilename.C_Str()), wanted) == 0) {
      return i;
    }
  }
  return -1;
}

/// The decoding of an image embedded in the scene: compressed bytes (a height of 0, the width
/// counting bytes) or texels, 4 bytes each in the order blue, green, red, alpha.
ImageDecoding decode_embedded(const aiTexture& texture) {
  ImageDecoding decoding;
  const auto* bytes = reinterpret_cast<const uint8_t*>(texture.pcData);
  if (bytes == nullptr) {
    decoding.fault = "it has no texels";
  } else if (texture.mHeight == 0) {
    decoding = decode_image({bytes, texture.mWidth});
  } else {
    decoding.fault = size_fault(texture.mWidth, texture.mHeight);
    if (decoding.fault.empty()) {
      const size_t count = size_t{4} * texture.mWidth * texture.mHeight;
      decoding = image_from_bgra(texture.mWidth, texture.mHeight, {bytes, count});
    }
  }
  return decoding;
}

/// The image that a material's texture `name` stands for, decoded on first use: one embedded in
/// the scene, else the file of the model's folder; null (after a line that says why, once per
/// name) when it cannot be used.
const Image* decoded_image(SceneImages& images, const aiScene& scene, const std::string& name) {
  const long index = embedded_index(scene, name.c_str());
  if (index < 0) {
    if (name[0] == '*') {
      report_unused(images, name, "the file embeds no image of that number");
      return nullptr;
    }
    return texture_named(images.files, name);
  }
  auto [it, added] = images.embedded.try_emplace(static_cast<unsigned>(index));
  if (added) {
    ImageDecoding decoding = decode_embedded(*scene.mTextures[index]);
    if (!decoding.fault.empty()) {
      report_unused(images, name, decoding.fault);
      return nullptr;
    }
    it->second = std::make_unique<Image>(std::move(decoding.image));
  }
  return it->second.get();
}

}  // namespace

/// decoded_image, with an image too large for the child's memory limit taken as one that cannot
/// be used: the mesh keeps its factor rather than the whole reading failing.
const Image* scene_image(SceneImages& images, const aiScene& scene, const std::string& name) {
  try {
    return decoded_image(images, scene, name);
  } catch (const std::bad_alloc&) {
    report_unused(images, name, "there is not enough memory to decode it");
    return nullptr;
  }
}

#endif
