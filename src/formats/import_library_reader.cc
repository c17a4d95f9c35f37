#include "formats/import_library_reader.h"

#include "formats/import_cage.h"
#include "formats/import_file_access.h"

#include <cmath>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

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
    if (!import_file || !release_import || !error_string || !is_extension_supported ||
        !material_color) {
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
  bool identity;
};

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

void emit_mesh(const ImportLibrary& library, const aiScene& scene, const aiMesh& mesh,
               const Transform& place, TriangleSink& sink) {
  float fallback[3];
  material_color(library, scene, mesh, fallback);
  const aiColor4D* colors = mesh.HasVertexColors(0) ? mesh.mColors[0] : nullptr;
  float values[12];
  for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
    const aiFace& face = mesh.mFaces[f];
    // After triangulation only points and lines have fewer than three corners.
    if (face.mNumIndices != 3) continue;
    for (int i = 0; i < 3; ++i) {
      const unsigned index = face.mIndices[i];
      if (index >= mesh.mNumVertices) {
        mesh_file_error("the import library gave a face that names vertex " +
                        std::to_string(index) + " of " + std::to_string(mesh.mNumVertices));
      }
      const aiVector3D& v = mesh.mVertices[index];
      for (int r = 0; r < 3; ++r) {
        const float value = place.identity
                                ? (&v.x)[r]
                                : static_cast<float>(place.m[r][0] * v.x + place.m[r][1] * v.y +
                                                     place.m[r][2] * v.z + place.m[r][3]);
        if (!std::isfinite(value)) {
          mesh_file_error("a vertex is infinite or not a number once placed");
        }
        values[3 * i + r] = value;
      }
    }
    for (int j = 0; j < 3; ++j) {
      float component = fallback[j];
      if (colors != nullptr) {
        const long double sum = static_cast<long double>((&colors[face.mIndices[0]].r)[j]) +
                                (&colors[face.mIndices[1]].r)[j] + (&colors[face.mIndices[2]].r)[j];
        component = static_cast<float>(sum / 3.0L);
      }
      // NaN compares false both ways and clamps to 0.
      values[9 + j] = component >= 0.0f ? (component <= 1.0f ? component : 1.0f) : 0.0f;
    }
    sink.take(values);
  }
}

void emit_scene(const ImportLibrary& library, const aiScene& scene, TriangleSink& sink) {
  Transform identity{};
  for (int r = 0; r < 3; ++r) identity.m[r][r] = 1.0L;
  identity.identity = true;
  if (scene.mRootNode == nullptr) {
    for (unsigned i = 0; i < scene.mNumMeshes; ++i) {
      emit_mesh(library, scene, *scene.mMeshes[i], identity, sink);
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
      if (index < scene.mNumMeshes) emit_mesh(library, scene, *scene.mMeshes[index], place, sink);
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

void read_in_this_process(const std::string& path, ImportFileAccess& files, TriangleSink& sink) {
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
  emit_scene(library, *scene, sink);
}

void read_with_import_library(const std::string& path, TriangleSink& sink) {
  // The child loads the library and reports, as its failure, a library that cannot be loaded.
  read_in_import_child(path, sink);
}

#else

bool import_library_available() { return false; }

bool import_library_knows(std::string_view extension) { return known_to_version_5_2(extension); }

void read_in_this_process(const std::string& path, ImportFileAccess& files, TriangleSink& sink) {
  (void)files;
  read_with_import_library(path, sink);
}

void read_with_import_library(const std::string& path, TriangleSink& sink) {
  (void)path;
  (void)sink;
  mesh_file_error("this glamber was built without the import library, which reads this format");
}

#endif
