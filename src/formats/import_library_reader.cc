#include "formats/import_library_reader.h"

#include "formats/import_cage.h"
#include "formats/import_file_access.h"
#include "formats/import_scene_images.h"

#include <cmath>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/folder_files.h"
#include "texture/texture_color.h"

#ifdef GLAMBER_HAVE_IMPORT_LIBRARY
#include <assimp/cfileio.h>
#include <assimp/cimport.h>
#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <dlfcn.h>
#endif

namespace {

/// The extensions that version 5.2 of the import library reads.
constexpr std::string_view kKnownExtensions[] = {
    "3d",   "3ds",   "3mf", "ac",      "ac3d",      "acc",     "amf",  "ase",     "ask",  "assbin",
    "b3d",  "blend", "bsp", "bvh",     "cob",       "csm",     "dae",  "dxf",     "enff", "fbx",
    "glb",  "gltf",  "hmp", "ifc",     "ifczip",    "iqm",     "irr",  "irrmesh", "lwo",  "lws",
    "lxo",  "md2",   "md3", "md5anim", "md5camera", "md5mesh", "mdc",  "mdl",     "mesh", "mot",
    "ms3d", "ndo",   "nff", "obj",     "off",       "ogex",    "pk3",  "ply",     "pmx",  "prj",
    "q3o",  "q3s",   "raw", "scn",     "sib",       "smd",     "step", "stl",     "stp",  "ter",
    "uc",   "vta",   "x",   "x3d",     "x3db",      "xgl",     "xml",  "zae",     "zgl",
};

/// Whether version 5.2 of the import library reads files with this extension.
bool known_to_version_5_2(std::string_view extension) {
  for (std::string_view known : kKnownExtensions) {
    if (known == extension) return true;
  }
  return false;
}

}  // namespace

#ifdef GLAMBER_HAVE_IMPORT_LIBRARY

namespace {

/// The import library, loaded when a file needs it: linked in, its start-up would cost every run
/// a few milliseconds, and its shared C++ runtime would sit beside the one linked into glamber.
/// Only its C interface is called. Each use opens it for itself; once opened, the library stays
/// mapped (RTLD_NODELETE), so closing the handle never runs its teardown in mid-process.
struct ImportLibrary {
  void* handle = nullptr;
  decltype(&aiImportFileEx) import_file = nullptr;
  decltype(&aiReleaseImport) release_import = nullptr;
  decltype(&aiGetErrorString) error_string = nullptr;
  decltype(&aiIsExtensionSupported) is_extension_supported = nullptr;
  decltype(&aiGetMaterialColor) material_color = nullptr;
  decltype(&aiGetMaterialTexture) material_texture = nullptr;
  std::string failure;  ///< why it could not be loaded; empty once loaded

  ImportLibrary() {
    handle = dlopen(GLAMBER_IMPORT_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (handle == nullptr) {
      const char* why = dlerror();
      failure = std::string("the import library cannot be loaded: ") + (why ? why : "");
      return;
    }
    import_file = reinterpret_cast<decltype(import_file)>(dlsym(handle, "aiImportFileEx"));
    release_import = reinterpret_cast<decltype(release_import)>(dlsym(handle, "aiReleaseImport"));
    error_string = reinterpret_cast<decltype(error_string)>(dlsym(handle, "aiGetErrorString"));
    is_extension_supported =
        reinterpret_cast<decltype(is_extension_supported)>(dlsym(handle, "aiIsExtensionSupported"));
    material_color =
        reinterpret_cast<decltype(material_color)>(dlsym(handle, "aiGetMaterialColor"));
    material_texture =
        reinterpret_cast<decltype(material_texture)>(dlsym(handle, "aiGetMaterialTexture"));
    if (!import_file || !release_import || !error_string || !is_extension_supported ||
        !material_color || !material_texture) {
      failure = "the import library " GLAMBER_IMPORT_LIBRARY_FILE " lacks a function glamber calls";
    }
  }
  ImportLibrary(const ImportLibrary&) = delete;
  ImportLibrary& operator=(const ImportLibrary&) = delete;
  ~ImportLibrary() {
    if (handle != nullptr) dlclose(handle);
  }
};

/// A node transform in extended precision, rows of the library's 4x4 matrices.
struct Transform {
  long double m[3][4];
  // True only when each transform down to here was exactly the identity; emit_mesh then passes
  // coordinates on without arithmetic.
  bool identity;
};

// Multiplies parent by local for column vectors, so local acts first. The fourth row is taken as 0
// 0 0 1: with a parent that shifts x by 5 and a local that shifts it by 2, m[0][3] starts at 5 and
// gains 1 * 2, giving 7.
Transform compose(const Transform& parent, const aiMatrix4x4& local) {
  const ai_real* l[4] = {local[0], local[1], local[2], local[3]};
  Transform t;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 4; ++c) {
      long double sum = parent.m[r][3] * (c == 3 ? 1.0L : 0.0L);
      for (int k = 0; k < 3; ++k) sum += parent.m[r][k] * static_cast<long double>(l[k][c]);
      t.m[r][c] = sum;
    }
  }
  bool identity = true;
  // The comparison is exact, and two shifts that cancel out still leave the flag false, which
  // costs only the arithmetic.
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) identity = identity && l[r][c] == (r == c ? 1.0f : 0.0f);
  }
  t.identity = parent.identity && identity;
  return t;
}

/// The diffuse color of a mesh's material, or white.
void material_color(const ImportLibrary& library, const aiScene& scene, const aiMesh& mesh,
                    float color[3]) {
  color[0] = color[1] = color[2] = 1.0f;
  if (mesh.mMaterialIndex >= scene.mNumMaterials) return;
  aiColor4D diffuse;
  if (library.material_color(scene.mMaterials[mesh.mMaterialIndex], AI_MATKEY_COLOR_DIFFUSE,
                             &diffuse) == AI_SUCCESS) {
    color[0] = diffuse.r;
    color[1] = diffuse.g;
    color[2] = diffuse.b;
  }
}

Wrap wrap_of(aiTextureMapMode mode) {
  switch (mode) {
    case aiTextureMapMode_Clamp:
    case aiTextureMapMode_Decal:
      return Wrap::kClamp;
    case aiTextureMapMode_Mirror:
      return Wrap::kMirror;
    default:
      return Wrap::kRepeat;
  }
}

/// What a mesh's triangles take their colors from when its material names a base color (or else
/// diffuse) texture and the mesh has the coordinates for it (`named`); `view.image` is null when
/// that image cannot be used.
struct MeshTexture {
  bool named = false;
  TextureView view;
  const aiVector3D* uvs = nullptr;
  float factor[3] = {1.0f, 1.0f, 1.0f};  ///< the base color (or else the diffuse color)
};

MeshTexture mesh_texture(const ImportLibrary& library, const aiScene& scene, const aiMesh& mesh,
                         SceneImages& images) {
  MeshTexture texture;
  if (mesh.mMaterialIndex >= scene.mNumMaterials) return texture;
  const aiMaterial* material = scene.mMaterials[mesh.mMaterialIndex];
  aiString path;
  unsigned channel = 0;
  aiTextureMapMode modes[2] = {aiTextureMapMode_Wrap, aiTextureMapMode_Wrap};
  if (library.material_texture(material, aiTextureType_BASE_COLOR, 0, &path, nullptr, &channel,
                               nullptr, nullptr, modes, nullptr) != AI_SUCCESS) {
    channel = 0;
    modes[0] = modes[1] = aiTextureMapMode_Wrap;
    if (library.material_texture(material, aiTextureType_DIFFUSE, 0, &path, nullptr, &channel,
                                 nullptr, nullptr, modes, nullptr) != AI_SUCCESS) {
      return texture;
    }
  }
  texture.uvs = channel < AI_MAX_NUMBER_OF_TEXTURECOORDS && mesh.mTextureCoords[channel] != nullptr
                    ? mesh.mTextureCoords[channel]
                    : mesh.mTextureCoords[0];
  if (texture.uvs == nullptr || path.length == 0) return texture;
  aiColor4D color;
  if (library.material_color(material, AI_MATKEY_BASE_COLOR, &color) == AI_SUCCESS ||
      library.material_color(material, AI_MATKEY_COLOR_DIFFUSE, &color) == AI_SUCCESS) {
    texture.factor[0] = color.r;
    texture.factor[1] = color.g;
    texture.factor[2] = color.b;
  }
  texture.named = true;
  texture.view.image = scene_image(images, scene, path.C_Str());
  for (int a = 0; a < 2; ++a) texture.view.mapping.wrap[a] = wrap_of(modes[a]);
  return texture;
}

/// Places the corners of `face` (already checked to have three) by `place` into values[0..8].
void place_corners(const aiMesh& mesh, const aiFace& face, const Transform& place,
                   float values[12]) {
  for (int i = 0; i < 3; ++i) {
    const unsigned index = face.mIndices[i];
    if (index >= mesh.mNumVertices) {
      mesh_file_error("the import library gave a face that names vertex " + std::to_string(index) +
                      " of " + std::to_string(mesh.mNumVertices));
    }
    const aiVector3D& v = mesh.mVertices[index];
    for (int r = 0; r < 3; ++r) {
      const float value = place.identity
                              ? (&v.x)[r]
                              : static_cast<float>(place.m[r][0] * v.x + place.m[r][1] * v.y +
                                                   place.m[r][2] * v.z + place.m[r][3]);
      if (!std::isfinite(value))
        mesh_file_error("a vertex is infinite or not a number once placed");
      values[3 * i + r] = value;
    }
  }
}

/// The mean of the face's corners' colors, or `fallback` without vertex colors; clamped to
/// [0, 1].
void face_color(const aiColor4D* colors, const aiFace& face, const float fallback[3],
                float color[3]) {
  for (int j = 0; j < 3; ++j) {
    float component = fallback[j];
    if (colors != nullptr) {
      const long double sum = static_cast<long double>((&colors[face.mIndices[0]].r)[j]) +
                              (&colors[face.mIndices[1]].r)[j] + (&colors[face.mIndices[2]].r)[j];
      component = static_cast<float>(sum / 3.0L);
    }
    // NaN compares false both ways and clamps to 0.
    color[j] = component >= 0.0f ? (component <= 1.0f ? component : 1.0f) : 0.0f;
  }
}

void emit_mesh(const ImportLibrary& library, const aiScene& scene, const aiMesh& mesh,
               const Transform& place, SceneImages& images, TriangleSink& sink) {
  const MeshTexture texture = mesh_texture(library, scene, mesh, images);
  float fallback[3];
  material_color(library, scene, mesh, fallback);
  const aiColor4D* colors = mesh.HasVertexColors(0) ? mesh.mColors[0] : nullptr;
  float values[12];
  for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
    const aiFace& face = mesh.mFaces[f];
    // After triangulation only points and lines have fewer than three corners.
    if (face.mNumIndices != 3) continue;
    place_corners(mesh, face, place, values);
    if (!texture.named) {
      face_color(colors, face, fallback, values + 9);
    } else {
      // The vertex colors (else white) times the material's factor multiply the texture, and
      // stand for it when its image cannot be used.
      const float white[3] = {1.0f, 1.0f, 1.0f};
      float factor[3];
      face_color(colors, face, white, factor);
      for (int j = 0; j < 3; ++j) factor[j] *= texture.factor[j];
      if (texture.view.image == nullptr) {
        for (int j = 0; j < 3; ++j)
          values[9 + j] = factor[j] >= 0.0f ? clamp_unit(factor[j]) : 0.0f;
      } else {
        float uv[6];
        for (int i = 0; i < 3; ++i) {
          uv[2 * i] = texture.uvs[face.mIndices[i]].x;
          uv[2 * i + 1] = texture.uvs[face.mIndices[i]].y;
        }
        triangle_texture_color(texture.view, uv, factor, values + 9);
      }
    }
    sink.take(values);
  }
}

void emit_scene(const ImportLibrary& library, const aiScene& scene, SceneImages& images,
                TriangleSink& sink) {
  Transform identity{};
  for (int r = 0; r < 3; ++r) identity.m[r][r] = 1.0L;
  identity.identity = true;
  if (scene.mRootNode == nullptr) {
    for (unsigned i = 0; i < scene.mNumMeshes; ++i) {
      emit_mesh(library, scene, *scene.mMeshes[i], identity, images, sink);
    }
    return;
  }
  // Depth first, a node before its children, without recursion: the nesting is the file's.
  struct Visit {
    const aiNode* node;
    Transform parent;
  };
  std::vector<Visit> stack{{scene.mRootNode, identity}};
  while (!stack.empty()) {
    Visit visit = stack.back();
    stack.pop_back();
    const Transform place = compose(visit.parent, visit.node->mTransformation);
    for (unsigned i = 0; i < visit.node->mNumMeshes; ++i) {
      const unsigned index = visit.node->mMeshes[i];
      if (index < scene.mNumMeshes) {
        emit_mesh(library, scene, *scene.mMeshes[index], place, images, sink);
      }
    }
    for (unsigned c = visit.node->mNumChildren; c-- > 0;) {
      stack.push_back({visit.node->mChildren[c], place});
    }
  }
}

}  // namespace

bool import_library_available() { return ImportLibrary().failure.empty(); }

bool import_library_knows(std::string_view extension) {
  if (extension.empty()) return false;
  // The extensions of version 5.2, which every later version reads too, are answered without
  // loading the library: the import child loads it for itself, and a run that loaded it here as
  // well would pay for it twice.
  if (known_to_version_5_2(extension)) return true;
  const ImportLibrary library;
  if (!library.failure.empty()) return false;
  std::string dotted(1, '.');
  dotted.append(extension);
  return library.is_extension_supported(dotted.c_str()) == AI_TRUE;
}

void read_in_this_process(const std::string& path, ImportFileAccess& files, TriangleSink& sink,
                          const std::function<void(const std::string&)>& notice) {
  const ImportLibrary library;
  if (!library.failure.empty()) mesh_file_error(library.failure);
  const aiScene* scene = library.import_file(path.c_str(), aiProcess_Triangulate,
                                             static_cast<aiFileIO*>(files.file_io()));
  if (scene == nullptr) {
    const char* message = library.error_string();
    mesh_file_error(message != nullptr && *message != '\0' ? message
                                                           : "the import library cannot read it");
  }
  // Released on every way out, a fault of the scene's data included.
  struct Release {
    const ImportLibrary& library;
    const aiScene* scene;
    ~Release() { library.release_import(scene); }
  } release{library, scene};
  SceneImages images;
  const size_t slash = path.find_last_of('/');
  images.files.folder = model_folder(
      slash == std::string::npos ? std::string() : path.substr(0, slash == 0 ? 1 : slash),
      "it lies outside the folder of the model file");
  images.files.report = notice;
  emit_scene(library, *scene, images, sink);
}

void read_with_import_library(const std::string& path, TriangleSink& sink) {
  // The child loads the library and reports, as its failure, a library that cannot be loaded.
  read_in_import_child(path, sink);
}

#else

bool import_library_available() { return false; }

bool import_library_knows(std::string_view extension) { return known_to_version_5_2(extension); }

void read_in_this_process(const std::string& path, ImportFileAccess& files, TriangleSink& sink,
                          const std::function<void(const std::string&)>& notice) {
  (void)files;
  (void)notice;
  read_with_import_library(path, sink);
}

void read_with_import_library(const std::string& path, TriangleSink& sink) {
  (void)path;
  (void)sink;
  mesh_file_error("this glamber was built without the import library, which reads this format");
}

#endif
