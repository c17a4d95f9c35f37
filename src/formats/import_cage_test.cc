// The import child as its parent sees it: a child that crashes, hangs, runs out of memory or
// garbles its stream (made to on purpose with GLAMBER_IMPORT_CHILD_FAULT), what it may touch, and
// the triangles of good files, which must be those that reading in this process gives.
#include "formats/import_cage.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "formats/import_file_access.h"
#include "formats/import_library_reader.h"
#include "test_support.h"

namespace {

struct Collect final : TriangleSink {
  void take(const float values[12]) override { values_.insert(values_.end(), values, values + 12); }
  std::vector<float> values_;
};

/// Sets an environment variable for the life of this object.
struct Variable {
  Variable(const char* name, const char* value) : name_(name) { setenv(name, value, 1); }
  ~Variable() { unsetenv(name_); }
  const char* name_;
};

/// A glTF file of one triangle whose corners lie in the buffer file beside it.
std::string write_triangle_gltf(const TempDir& dir) {
  const float corners[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  dir.write("triangle.bin", std::string(reinterpret_cast<const char*>(corners), sizeof corners));
  return dir.write(
      "triangle.gltf",
      R"({"asset":{"version":"2.0"},"buffers":[{"uri":"triangle.bin","byteLength":36}],)"
      R"("bufferViews":[{"buffer":0,"byteLength":36}],"accessors":[{"bufferView":0,)"
      R"("componentType":5126,"count":3,"type":"VEC3","max":[1,1,0],"min":[0,0,0]}],)"
      R"("meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}],"nodes":[{"mesh":0}],)"
      R"("scenes":[{"nodes":[0]}],"scene":0})");
}

/// The MeshFileError's words of reading `path` in the child, or "" when it read.
std::string child_failure(const std::string& path, Collect& sink) {
  try {
    read_with_import_library(path, sink);
  } catch (const MeshFileError& error) {
    return error.what;
  }
  return std::string();
}

TEST(ImportCage, AChildThatCrashesHangsRunsOutOrGarblesItsStreamFailsTheRead) {
  if (!import_library_available()) GTEST_SKIP() << "no import library";
  TempDir dir;
  const std::string mesh = write_triangle_gltf(dir);
  Collect good;
  ASSERT_EQ(child_failure(mesh, good), "");
  ASSERT_EQ(good.values_.size(), 12u);
  const Variable seconds("GLAMBER_IMPORT_LIMIT_SECONDS", "1");
  const Variable memory("GLAMBER_IMPORT_LIMIT_MB", "300");
  const struct {
    const char* fault;
    const char* failure;
    size_t values;  // handed to the sink before the failure
  } cases[] = {
      {"segv", "the import library failed (crashed with signal 11)", 0},
      {"abort", "the import library failed (crashed with signal 6)", 0},
      {"hang", "the import library failed (took more than 1 s)", 0},
      {"spin", "the import library failed (took more than 1 s)", 0},
      {"memory", "the import library failed (used more than 300 MB)", 0},
      {"uncaught", "the import library failed (used more than 300 MB)", 0},
      {"lie",
       "the import library failed (broke off its hand-over: a triangle with a corner that is not "
       "a number or a color outside [0, 1])",
       0},
      {"cut", "the import library failed (broke off its hand-over: a record cut short)", 0},
      {"miscount",
       "the import library failed (broke off its hand-over: an end record that counts 2 "
       "triangles after 1)",
       12},
  };
  for (const auto& c : cases) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The sanitizer builds set no address space limit (their shadow memory needs far more).
    if (std::strcmp(c.fault, "memory") == 0) continue;
#endif
    const Variable fault("GLAMBER_IMPORT_CHILD_FAULT", c.fault);
    Collect sink;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(child_failure(mesh, sink), c.failure) << c.fault;
    EXPECT_EQ(sink.values_.size(), c.values) << c.fault;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << c.fault;
  }
}

TEST(ImportCage, TheChildCanReadNothingOutsideWriteNothingAndStartNothing) {
  if (!import_library_available()) GTEST_SKIP() << "no import library";
  if (syscall(SYS_landlock_create_ruleset, nullptr, 0, 1) < 1) GTEST_SKIP() << "no Landlock";
  TempDir dir;
  const std::string mesh = write_triangle_gltf(dir);
  const Variable fault("GLAMBER_IMPORT_CHILD_FAULT", "probe");
  Collect sink;
  EXPECT_EQ(child_failure(mesh, sink),
            "reading outside: EACCES, writing: EPERM, socket: EPERM, thread: EPERM");
  EXPECT_FALSE(file_exists(dir.file("written")));
}

/// The test models that go through the import library, each with a file it names beside it.
std::vector<std::string> library_models() {
  std::vector<std::string> found;
  for (const char* tail :
       {"glTF2/BoxTextured-glTF/BoxTextured.gltf", "glTF2/BoxTextured-glTF-Binary/BoxTextured.glb",
        "glTF2/BoxTextured-glTF-Embedded/BoxTextured.gltf", "Collada/duck.dae", "3DS/fels.3ds",
        "ASE/ThreeCubesGreen.ASE", "AC/SphereWithLight.ac", "NFF/NFF/cylinder.nff",
        "SMD/triangle.smd", "X/test_cube_text.x", "MD2/faerie.md2",
        "LWO/LWO2/box_2uv_1unused.lwo"}) {
    const std::string path = std::string("/usr/share/assimp/models/") + tail;
    if (file_exists(path)) found.push_back(path);
  }
  return found;
}

TEST(ImportCage, TestModelsGiveTheTrianglesThatReadingInThisProcessGives) {
  if (!import_library_available()) GTEST_SKIP() << "no import library";
  const std::vector<std::string> models = library_models();
  if (models.empty()) GTEST_SKIP() << "assimp-testmodels is not installed";
  for (const std::string& path : models) {
    Collect child;
    const std::string failure = child_failure(path, child);
    Collect here;
    std::string here_failure;
    try {
      ImportFileAccess files(path, [](std::string_view) {});
      read_in_this_process(path, files, here);
    } catch (const MeshFileError& error) {
      here_failure = error.what;
    }
    EXPECT_EQ(failure, here_failure) << path;
    ASSERT_EQ(child.values_.size(), here.values_.size()) << path;
    EXPECT_EQ(std::memcmp(child.values_.data(), here.values_.data(),
                          child.values_.size() * sizeof(float)),
              0)
        << path;
  }
}

}  // namespace
