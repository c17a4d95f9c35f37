#include "formats/deferred_texturing.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "formats/obj_reader.h"
#include "formats/ply_reader.h"
#include "formats/reader_test_support.h"
#include "mesh/color_intake.h"
#include "parallel/executor.h"
#include "test_support.h"
#include "texture/test_images.h"

namespace {

/// Keeps every triangle it takes, in order, and when asked defers their colors: the triangles
/// taken from then on get the colors that the reader put into `deferred`, once it is done.
class DeferringSink final : public TriangleSink {
 public:
  void take(const float values[12]) override {
    Triangle12 t;
    std::memcpy(t.data(), values, sizeof(float) * 12);
    // What the reader hands over as the color of a deferred triangle is not its color.
    if (deferred.deferring) t[9] = t[10] = t[11] = -1.0f;
    triangles.push_back(t);
  }
  DeferredColors* defer_colors() override {
    if (!deferred.deferring) first = triangles.size();
    deferred.deferring = true;
    return &deferred;
  }
  /// The triangles with their deferred colors in place.
  std::vector<Triangle12> colored() const {
    std::vector<Triangle12> all = triangles;
    for (size_t k = first; deferred.deferring && k < all.size(); ++k) {
      std::memcpy(&all[k][9], &deferred.colors.at(3 * (k - first)), 3 * sizeof(float));
    }
    return all;
  }
  std::vector<Triangle12> triangles;
  DeferredColors deferred;
  size_t first = 0;
};

/// The quadrant image, another one, and materials: textured by either, textured by an image
/// that is missing, and plain red.
struct Folder {
  TempDir dir;
  Folder() {
    dir.write("quad.png", png_file(8, 8, quadrant_texels(4)));
    dir.write("small.png", png_file(2, 2, quadrant_texels(1)));
    dir.write("paint.mtl",
              "newmtl quad\nKd 1 0.5 1\nmap_Kd quad.png\n"
              "newmtl small\nmap_Kd -o 0.25 small.png\n"
              "newmtl gone\nKd 0 1 0\nmap_Kd gone.png\n"
              "newmtl red\nKd 1 0 0\n");
  }
};

/// An OBJ face of kind `kind` at place `n`: 't' a textured triangle, 'q' a textured quad, 'v' a
/// triangle without texture coordinates, 'd' a degenerate textured triangle; each after the
/// material line, if any, that `material` names.
std::string obj_face(char kind, int n, const std::string& material) {
  const std::string x = std::to_string(n);
  std::string text = material.empty() ? "" : "usemtl " + material + "\n";
  text += "v " + x + " 0 0\nv " + x + ".5 0 0\nv " + x + " 1 " + (kind == 'd' ? "0" : "1") +
          "\nv " + x + ".5 1 1\n";
  if (kind == 'd') text += "v " + x + " 0 0\n";
  text += "vt 0.1 0.2\nvt 0.8 0.3\nvt 0.4 0.9\nvt 0.7 0.7\n";
  if (kind == 'v') return text + "f -4 -3 -2\n";
  if (kind == 'q') return text + "f -4/-4 -3/-3 -1/-1 -2/-2\n";
  if (kind == 'd') return text + "f -5/-4 -1/-3 -5/-2\n";
  return text + "f -4/-4 -3/-3 -2/-2\n";
}

TEST(DeferredTexturing, ObjFacesGetTheColorsThatWaitingForTheImagesGives) {
  Folder folder;
  Executor executor(4);
  // Faces of every kind in a few orders, in materials with and without an image (and with one
  // that is missing), the first textured face early, late, or after untextured ones.
  const std::vector<std::vector<std::pair<char, std::string>>> orders = {
      {{'t', "quad"}, {'v', ""}, {'q', "small"}, {'t', "red"}, {'d', "quad"}, {'t', ""}},
      {{'t', "red"}, {'v', "quad"}, {'t', "gone"}, {'q', "quad"}, {'t', "small"}, {'t', ""}},
      {{'q', "gone"}, {'t', "quad"}, {'t', ""}, {'t', ""}, {'v', "small"}, {'q', ""}},
  };
  for (size_t o = 0; o < orders.size(); ++o) {
    std::string text = "mtllib paint.mtl\n";
    for (int round = 0; round < 3; ++round) {
      for (size_t f = 0; f < orders[o].size(); ++f) {
        text += obj_face(orders[o][f].first, static_cast<int>(10 * round + f), orders[o][f].second);
      }
    }
    // As it is, with a faulty face in the middle, and with a line that only one pass reads.
    const std::string half = text.substr(0, text.size() / 2);
    const std::string tail = text.substr(half.size());
    const size_t cut = tail.find("\nf ") + 1;
    for (const std::string& model :
         {text, half + tail.substr(0, cut) + "f 1 2 999\n" + tail.substr(cut),
          half + tail.substr(0, cut) + "f 1 2 \\\n3\n" + tail.substr(cut)}) {
      testing::internal::CaptureStderr();
      const ReadOutcome waited =
          read_with([&](std::string_view bytes,
                        TriangleSink& sink) { read_obj(bytes, folder.dir.path(), sink); },
                    model);
      DeferringSink later;
      std::string error;
      try {
        read_obj_with(model, folder.dir.path(), TextParsing{executor, 2}, later);
      } catch (const MeshFileError& failure) {
        error = failure.what;
      }
      testing::internal::GetCapturedStderr();
      EXPECT_EQ(error, waited.error) << o;
      EXPECT_TRUE(later.deferred.deferring);
      EXPECT_EQ(later.deferred.colors.size(), 3 * later.triangles.size()) << o;
      EXPECT_EQ(later.colored(), waited.triangles) << o << "\n" << model;
      EXPECT_GE(later.triangles.size(), 10u);
    }
  }
}

/// An ascii or binary PLY of `faces` faces over a row of quads, each a triangle or a quad,
/// textured by its vertices' coordinates or by its own texcoord list, with vertex colors, its
/// image named `image`; one face names a vertex that is not there when `fault`.
std::string ply_model(bool binary, bool per_face, const std::string& image, bool fault) {
  const int quads = 12;
  std::string header =
      std::string("ply\nformat ") + (binary ? "binary_little_endian" : "ascii") +
      " 1.0\ncomment TextureFile " + image + "\nelement vertex " + std::to_string(2 * (quads + 1)) +
      "\nproperty float x\nproperty float y\nproperty float z\n" +
      (per_face ? "" : "property float u\nproperty float v\n") +
      "property uchar red\nproperty uchar green\nproperty uchar blue\n" + "element face " +
      std::to_string(quads) + "\nproperty list uchar int vertex_indices\n" +
      (per_face ? "property list uchar float texcoord\n" : "") + "end_header\n";
  Bytes body;
  std::string text;
  const auto number = [&](float value) {
    if (binary) {
      body.put(value);
    } else {
      text += std::to_string(value) + " ";
    }
  };
  const auto byte = [&](uint8_t value) {
    if (binary) {
      body.put(value);
    } else {
      text += std::to_string(value) + " ";
    }
  };
  const auto index = [&](int32_t value) {
    if (binary) {
      body.put(value);
    } else {
      text += std::to_string(value) + " ";
    }
  };
  const auto line_end = [&] {
    if (!binary) text += "\n";
  };
  for (int i = 0; i <= quads; ++i) {
    for (int j = 0; j < 2; ++j) {
      number(static_cast<float>(i));
      number(static_cast<float>(j));
      number(static_cast<float>(i % 3) / 4);
      if (!per_face) {
        number(static_cast<float>(i) / quads);
        number(static_cast<float>(j) * 0.9f);
      }
      byte(static_cast<uint8_t>(20 * i));
      byte(200);
      byte(static_cast<uint8_t>(100 + j));
      line_end();
    }
  }
  for (int f = 0; f < quads; ++f) {
    const int32_t corners[4] = {2 * f, 2 * f + 2, 2 * f + 3, 2 * f + 1};
    const int count = f % 3 == 1 ? 4 : 3;
    byte(static_cast<uint8_t>(count));
    for (int k = 0; k < count; ++k) index(fault && f == 7 && k == 2 ? 999 : corners[k]);
    if (per_face) {
      // Every fourth face's list is short, so that it keeps its vertices' colors.
      const int values = f % 4 == 3 ? 2 : 2 * count;
      byte(static_cast<uint8_t>(values));
      for (int k = 0; k < values; ++k) number(static_cast<float>((f + 3 * k) % 7) / 7);
    }
    line_end();
  }
  return header + (binary ? body.data : text);
}

TEST(DeferredTexturing, PlyFacesGetTheColorsThatWaitingForTheImageGives) {
  Folder folder;
  Executor executor(3);
  for (bool binary : {false, true}) {
    for (bool per_face : {false, true}) {
      for (const char* image : {"quad.png", "gone.png"}) {
        for (bool fault : {false, true}) {
          const std::string model = ply_model(binary, per_face, image, fault);
          const std::string label = std::string(binary ? "binary " : "ascii ") +
                                    (per_face ? "per face " : "per vertex ") + image +
                                    (fault ? " faulty" : "");
          testing::internal::CaptureStderr();
          Executor one(1);
          const ReadOutcome waited = read_with(
              [&](std::string_view bytes, TriangleSink& sink) {
                read_ply_in_folder(bytes, folder.dir.path(), TextParsing{one}, sink);
              },
              model);
          DeferringSink later;
          std::string error;
          try {
            read_ply_in_folder(model, folder.dir.path(), TextParsing{executor, 2}, later);
          } catch (const MeshFileError& failure) {
            error = failure.what;
          }
          testing::internal::GetCapturedStderr();
          EXPECT_EQ(error, waited.error) << label;
          EXPECT_TRUE(later.deferred.deferring) << label;
          EXPECT_EQ(later.deferred.colors.size(), 3 * later.triangles.size()) << label;
          EXPECT_EQ(later.colored(), waited.triangles) << label;
          EXPECT_GE(later.triangles.size(), fault ? 7u : 16u) << label;
        }
      }
    }
  }
}

TEST(DeferredTexturing, OneThreadOrASinkThatCannotDeferWaitsForTheImage) {
  Folder folder;
  Executor one(1);
  Executor several(3);
  const std::string model = ply_model(false, false, "quad.png", false);
  DeferringSink alone;
  read_ply_in_folder(model, folder.dir.path(), TextParsing{one}, alone);
  EXPECT_FALSE(alone.deferred.deferring);
  const ReadOutcome waited = read_with(
      [&](std::string_view bytes, TriangleSink& sink) {
        read_ply_in_folder(bytes, folder.dir.path(), TextParsing{several, 2}, sink);
      },
      model);
  EXPECT_EQ(waited.triangles, alone.triangles);
}

/// The corners of quad (i, j) of a grid of `n` x `n` quads, numbered from 0 row by row.
std::array<int, 4> grid_quad(int n, int i, int j) {
  const int a = j * (n + 1) + i;
  return {a, a + 1, a + n + 2, a + n + 1};
}

/// The vertex (i, j) of a grid: its position and texture coordinates as a line's numbers.
std::string grid_vertex(int i, int j) {
  return std::to_string(i) + " " + std::to_string(j) + " " + std::to_string((i * j) % 5) + " " +
         std::to_string(0.013 * i) + " " + std::to_string(0.011 * j);
}

/// The grid's vertices, then vertex (0, 0) again as -0 -0 -0 (one table entry with the first;
/// the first face names it, so the entry keeps its signs) and a vertex on the line of the first
/// row's first two, for a degenerate face.
constexpr const char* kGridExtraVertices[2] = {"-0 -0 -0 0 0", "0.5 0 0 0.5 0"};

/// A grid of `n` x `n` quads as an OBJ: each row of quads in turn in the textured material, in
/// plain red, and textured again but every third quad without texture coordinates. Before the
/// grid: a textured face on the signed-zero copy of the first vertex, and two degenerate ones.
std::string grid_obj(int n) {
  std::string text = "mtllib paint.mtl\n";
  const auto vertex_lines = [&](const std::string& numbers) {
    const size_t split = numbers.rfind(' ', numbers.rfind(' ') - 1);
    text += "v " + numbers.substr(0, split) + "\nvt" + numbers.substr(split) + "\n";
  };
  for (int j = 0; j <= n; ++j) {
    for (int i = 0; i <= n; ++i) vertex_lines(grid_vertex(i, j));
  }
  for (const char* extra : kGridExtraVertices) vertex_lines(extra);
  const auto corner = [](int v) { return std::to_string(v + 1) + "/" + std::to_string(v + 1); };
  const int zero = (n + 1) * (n + 1);
  text += "usemtl quad\nf " + corner(zero) + " " + corner(1) + " " + corner(n + 2) + "\n";
  text += "f " + corner(0) + " " + corner(zero + 1) + " " + corner(1) + "\n";
  text += "f " + corner(1) + " " + corner(n + 2) + " " + corner(1) + "\n";
  for (int j = 0; j < n; ++j) {
    text += j % 3 == 1 ? "usemtl red\n" : "usemtl quad\n";
    for (int i = 0; i < n; ++i) {
      const std::array<int, 4> q = grid_quad(n, i, j);
      if (j % 3 == 2 && i % 3 == 0) {
        text += "f " + std::to_string(q[0] + 1) + " " + std::to_string(q[1] + 1) + " " +
                std::to_string(q[2] + 1) + " " + std::to_string(q[3] + 1) + "\n";
        continue;
      }
      text +=
          "f " + corner(q[0]) + " " + corner(q[1]) + " " + corner(q[2]) + " " + corner(q[3]) + "\n";
    }
  }
  return text;
}

/// The same grid as an ascii PLY textured by quad.png through its vertices' texture
/// coordinates, the faces before the grid as in grid_obj, and every row's quads alike.
std::string grid_ply(int n) {
  const int vertices = (n + 1) * (n + 1) + 2;
  std::string text = "ply\nformat ascii 1.0\ncomment TextureFile quad.png\nelement vertex " +
                     std::to_string(vertices) +
                     "\nproperty float x\nproperty float y\nproperty float z\n"
                     "property float u\nproperty float v\nelement face " +
                     std::to_string(n * n + 3) +
                     "\nproperty list uchar int vertex_indices\nend_header\n";
  for (int j = 0; j <= n; ++j) {
    for (int i = 0; i <= n; ++i) text += grid_vertex(i, j) + "\n";
  }
  for (const char* extra : kGridExtraVertices) text += std::string(extra) + "\n";
  const int zero = (n + 1) * (n + 1);
  text += "3 " + std::to_string(zero) + " 1 " + std::to_string(n + 2) + "\n";
  text += "3 0 " + std::to_string(zero + 1) + " 1\n3 1 " + std::to_string(n + 2) + " 1\n";
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      const std::array<int, 4> q = grid_quad(n, i, j);
      text += "4 " + std::to_string(q[0]) + " " + std::to_string(q[1]) + " " +
              std::to_string(q[2]) + " " + std::to_string(q[3]) + "\n";
    }
  }
  return text;
}

TEST(DeferredTexturing, TheConverterWritesTheSameSceneOnAnyNumberOfThreads) {
  Folder folder;
  // More triangles than the colors' intake takes on one thread, and a small model; one thread
  // waits for the image, several do not.
  for (int n : {8, 185}) {
    folder.dir.write("grid.obj", grid_obj(n));
    folder.dir.write("grid.ply", grid_ply(n));
    for (const char* model : {"grid.obj", "grid.ply"}) {
      std::string first_scene;
      std::string first_console;
      for (const char* threads : {"-t1", "-t2", "-t4"}) {
        const ConverterRun run = run_in(folder.dir.path(), {model, "out.dat", threads});
        EXPECT_EQ(run.status, 0) << model << " " << n << " " << threads;
        const std::string scene = read_file(folder.dir.file("out.dat"));
        if (first_scene.empty()) {
          first_scene = scene;
          first_console = run.console;
          EXPECT_NE(scene, "");
          // The first face keeps the signed zeros of the vertex it names first.
          EXPECT_NE(scene.find("<-0.0000 -0.0000 -0.0000>"), std::string::npos) << model;
          continue;
        }
        EXPECT_TRUE(scene == first_scene) << model << " " << n << " " << threads;
        EXPECT_EQ(run.console, first_console) << model << " " << n << " " << threads;
      }
    }
  }
}

}  // namespace
