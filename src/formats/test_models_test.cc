// Conversions of meshes that no one here wrote: the test models of the import library's Debian
// package (assimp-testmodels) and the colored OFF mesh of libcgal-demo. The test scripts install
// both; a machine without them skips these tests.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "formats/import_library_reader.h"
#include "test_support.h"

namespace {

/// The output of a shell command (empty when it fails).
std::string command_output(const std::string& command) {
  std::string out;
  if (std::FILE* p = popen(command.c_str(), "r")) {
    char block[4096];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, p)) > 0) out.append(block, n);
    pclose(p);
  }
  return out;
}

/// Where an installed package put the file whose path ends with `tail`, or empty.
std::string packaged_file(const std::string& package, const std::string& tail) {
  std::istringstream paths(command_output("dpkg -L " + package + " 2>/dev/null"));
  for (std::string path; std::getline(paths, path);) {
    if (path.size() >= tail.size() &&
        path.compare(path.size() - tail.size(), tail.size(), tail) == 0) {
      return path;
    }
  }
  return std::string();
}

struct Point {
  double v[3];
};

/// A composite of the scene file as the checks need it: the corners of every triangle inside it
/// (nested ones included) and its bounding block's lines.
struct OpenComposite {
  int level;
  std::vector<Point> corners;
  size_t triangles = 0;
};

std::vector<Point> vectors_in(const std::string& line) {
  std::vector<Point> points;
  for (size_t p = line.find('<'); p != std::string::npos; p = line.find('<', p + 1)) {
    Point q;
    if (std::sscanf(line.c_str() + p, "<%lf %lf %lf>", &q.v[0], &q.v[1], &q.v[2]) == 3) {
      points.push_back(q);
    }
  }
  return points;
}

/// Checks the nesting of the scene file's composites and that each bounding shape (an ellipsoid
/// or six planes) holds the corners of the triangles in its composite, within what the printed
/// digits can be off by. Returns the number of triangles, or -1 after reporting a fault.
long check_scene(const std::string& scene, const std::string& what) {
  std::istringstream lines(scene);
  std::vector<OpenComposite> open;
  std::vector<Point> closed_corners;
  long triangles = 0;
  std::string line;
  // The shape being read: scale and translate of an ellipsoid, or plane distances.
  std::vector<Point> ellipsoid;
  std::vector<std::pair<Point, double>> planes;
  bool in_bound = false;
  const double kSlack = 1.5e-4;  // four decimals printed on either side of a comparison
  while (std::getline(lines, line)) {
    int level;
    if (std::sscanf(line.c_str(), "COMPOSITE { level %d }", &level) == 1) {
      if (level != static_cast<int>(open.size()) + 1) {
        ADD_FAILURE() << what << ": composite of level " << level << " at depth " << open.size();
        return -1;
      }
      open.push_back({level, {}});
    } else if (std::sscanf(line.c_str(), "END_COMPOSITE { level %d }", &level) == 1) {
      if (open.empty() || open.back().level != level) {
        ADD_FAILURE() << what << ": END_COMPOSITE of level " << level << " does not close";
        return -1;
      }
      OpenComposite done = std::move(open.back());
      open.pop_back();
      if (!open.empty()) {
        open.back().corners.insert(open.back().corners.end(), done.corners.begin(),
                                   done.corners.end());
      }
      closed_corners = std::move(done.corners);
    } else if (line.find("OBJECT TRIANGLE") != std::string::npos ||
               line.find("OBJECT SMOOTH_TRIANGLE") != std::string::npos) {
      if (open.empty()) {
        ADD_FAILURE() << what << ": a triangle outside every composite";
        return -1;
      }
      std::vector<Point> v = vectors_in(line.substr(0, line.find("END_")));
      const bool smooth = line.find("SMOOTH_TRIANGLE") != std::string::npos;
      for (size_t k = 0; k < v.size(); k += smooth ? 2 : 1) open.back().corners.push_back(v[k]);
      ++triangles;
    } else if (line == "BOUNDED_BY") {
      in_bound = true;
      ellipsoid.clear();
      planes.clear();
    } else if (in_bound && line == "END_BOUND") {
      in_bound = false;
      // The block follows the composite's last member, before its END_COMPOSITE: its corners
      // are those of the composite still open.
      const std::vector<Point>& corners = open.back().corners;
      for (const Point& c : corners) {
        if (ellipsoid.size() == 2) {
          double sum = 0;
          for (int a = 0; a < 3; ++a) {
            double d = std::max(0.0, std::fabs(c.v[a] - ellipsoid[1].v[a]) - kSlack);
            double r = ellipsoid[0].v[a] + kSlack;
            sum += d * d / (r * r);
          }
          if (sum > 1.0 + 1e-9) {
            ADD_FAILURE() << what << ": a corner outside its ellipsoid (" << sum << ")";
            return -1;
          }
        } else {
          for (const auto& [normal, distance] : planes) {
            double along = 0;
            for (int a = 0; a < 3; ++a) along += normal.v[a] * c.v[a];
            if (along > distance + kSlack) {
              ADD_FAILURE() << what << ": a corner outside a bounding plane";
              return -1;
            }
          }
        }
      }
      if (ellipsoid.size() != 2 && planes.size() != 6) {
        ADD_FAILURE() << what << ": a bounding block that is neither shape";
        return -1;
      }
    } else if (in_bound) {
      if (line.find("SCALE") != std::string::npos || line.find("TRANSLATE") != std::string::npos) {
        std::vector<Point> v = vectors_in(line);
        if (v.size() == 1) ellipsoid.push_back(v[0]);
      } else if (line.find("PLANE") != std::string::npos) {
        std::vector<Point> v = vectors_in(line);
        double distance;
        const size_t close = line.find('>');
        if (v.size() == 1 && std::sscanf(line.c_str() + close + 1, "%lf", &distance) == 1) {
          planes.push_back({v[0], distance});
        }
      }
    }
  }
  if (!open.empty()) {
    ADD_FAILURE() << what << ": " << open.size() << " composites never closed";
    return -1;
  }
  return triangles;
}

struct Model {
  const char* package;
  const char* path;   // its tail in the package's file list
  long triangles;     // the file's own count, less its degenerate faces
  const char* extra;  // a file that must sit beside it (a material library), or ""
};

TEST(TestModels, EachFormatConvertsToAClosedHierarchyOfItsTriangles) {
  const Model models[] = {
      // PLY: 6 quads (ascii), 12 triangles (binary), 1 triangle with float vertex colors.
      {"assimp-testmodels", "/PLY/cube.ply", 12, ""},
      {"assimp-testmodels", "/PLY/cube_binary.ply", 12, ""},
      {"assimp-testmodels", "/PLY/float-color.ply", 1, ""},
      // PLY whose header holds a bare note line: 3,732 triangles.
      {"assimp-testmodels", "/PLY/Wuson.ply", 3732, ""},
      // OBJ: 6 quads without materials; 12 triangles with vertex colors; 1,368 faces with
      // materials, 56 of them degenerate (as in the STL forms of the same model below).
      {"assimp-testmodels", "/OBJ/box.obj", 12, ""},
      {"assimp-testmodels", "/OBJ/cube_with_vertexcolors.obj", 12, ""},
      {"assimp-testmodels", "/OBJ/spider.obj", 1368 - 56, "spider.mtl"},
      // STL: 1,368 facets each, ascii and binary.
      {"assimp-testmodels", "/STL/Spider_ascii.stl", 1368 - 56, ""},
      {"assimp-testmodels", "/STL/Spider_binary.stl", 1368 - 56, ""},
      // OFF: 6 quads; COFF: 4 faces in CGAL's colored mesh, tested on its own below.
      {"assimp-testmodels", "/OFF/Cube.off", 12, ""},
      {"assimp-testmodels", "/OFF/Wuson.off", 3732, ""},
      // Through the import library: the 12-triangle textured box as .gltf and .glb, the
      // Collada duck (4,212 triangles), a 3DS terrain of 768 triangles.
      {"assimp-testmodels", "/glTF2/BoxTextured-glTF/BoxTextured.gltf", 12, ""},
      {"assimp-testmodels", "/glTF2/BoxTextured-glTF-Binary/BoxTextured.glb", 12, ""},
      {"assimp-testmodels", "/Collada/duck.dae", 4212, ""},
      {"assimp-testmodels", "/3DS/fels.3ds", 768, ""},
  };
  for (const Model& m : models) {
    const std::string path = packaged_file(m.package, m.path);
    if (path.empty()) GTEST_SKIP() << m.package << " is not installed";
    const bool library = std::string(m.path).find("/glTF2/") != std::string::npos ||
                         std::string(m.path).find(".dae") != std::string::npos ||
                         std::string(m.path).find(".3ds") != std::string::npos;
    if (library && !import_library_available()) continue;
    for (const std::vector<std::string>& options :
         std::vector<std::vector<std::string>>{{}, {"-b"}, {"-s60"}}) {
      TempDir dir;
      const std::string what = std::string(m.path) + (options.empty() ? "" : " " + options[0]);
      std::vector<std::string> args = {path, dir.file("out.dat")};
      args.insert(args.end(), options.begin(), options.end());
      ConverterRun run = run_in(dir.path(), args);
      ASSERT_EQ(run.status, 0) << what << "\n" << run.console;
      const std::string counts = "\nTriangles = " + std::to_string(m.triangles) + ",";
      EXPECT_NE(run.console.find(counts), std::string::npos) << what << "\n" << run.console;
      EXPECT_EQ(check_scene(read_file(dir.file("out.dat")), what), m.triangles) << what;
    }
  }
}

TEST(TestModels, TheSceneCheckFindsACornerOutsideItsShapeAndAnUnclosedComposite) {
  TempDir dir;
  std::string list;
  for (int i = 0; i < 8; ++i) {
    list += std::to_string(i) + " 0 0 " + std::to_string(i + 1) + " 0 0 " + std::to_string(i) +
            " 1 " + std::to_string(i % 3) + "\n";
  }
  dir.write("in.txt", list);
  for (const char* option : {"-s0", "-b"}) {
    ASSERT_EQ(run_in(dir.path(), {"in.txt", option}).status, 0);
    const std::string scene = read_file(dir.file("in.dat"));
    ASSERT_EQ(check_scene(scene, option), 8);
    // The first corner of the first triangle moved far off.
    std::string moved = scene;
    const size_t corner = moved.find("TRIANGLE <") + 10;
    moved.replace(corner, moved.find('>', corner) - corner, "40.0000 0.0000 0.0000");
    EXPECT_NONFATAL_FAILURE(check_scene(moved, option), "outside");
    std::string unclosed = scene.substr(0, scene.rfind("END_COMPOSITE"));
    EXPECT_NONFATAL_FAILURE(check_scene(unclosed, option), "never closed");
  }
}

TEST(TestModels, ColoredOffMeshTakesItsFaceAndVertexColors) {
  const std::string archive = packaged_file("libcgal-demo", "/data.tar.gz");
  if (archive.empty()) GTEST_SKIP() << "libcgal-demo is not installed";
  TempDir dir;
  command_output("tar xzf '" + archive + "' -C '" + dir.path() +
                 "' data/meshes/mesh_with_colors.off 2>/dev/null");
  const std::string mesh = dir.file("data/meshes/mesh_with_colors.off");
  ASSERT_TRUE(file_exists(mesh));
  ConverterRun run = run_in(dir.path(), {mesh, "out.dat"});
  ASSERT_EQ(run.status, 0) << run.console;
  const std::string scene = read_file(dir.file("out.dat"));
  EXPECT_GT(check_scene(scene, "mesh_with_colors.off"), 0);
  // More than one texture: the colors of the file, not white alone.
  EXPECT_NE(scene.find("DECLARE Tex2 = TEXTURE"), std::string::npos);
}

TEST(TestModels, TexturedModelsTakeTheColorsOfTheirImages) {
  if (!import_library_available()) GTEST_SKIP() << "no import library";
  // The box's image (a logo on a grey-green ground) gives each face a tinted grey, never the
  // pure grey of a white box under the light; the duck's gives yellow.
  const auto tinted = [](const uint8_t* p) {
    return std::max({p[0], p[1], p[2]}) >= std::min({p[0], p[1], p[2]}) + 6;
  };
  const auto yellow = [](const uint8_t* p) {
    return p[0] > 60 && p[0] > 1.3 * p[2] && p[1] > 1.3 * p[2];
  };
  const struct {
    const char* path;
    bool (*color)(const uint8_t*);
  } models[] = {
      {"/glTF2/BoxTextured-glTF/BoxTextured.gltf", tinted},
      {"/glTF2/BoxTextured-glTF-Binary/BoxTextured.glb", tinted},
      {"/Collada/duck.dae", yellow},
  };
  for (const auto& m : models) {
    const std::string path = packaged_file("assimp-testmodels", m.path);
    if (path.empty()) GTEST_SKIP() << "assimp-testmodels is not installed";
    TempDir dir;
    testing::internal::CaptureStderr();
    const ConverterRun run = run_in(dir.path(), {path, "out.dat", "-i4"});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << m.path;
    ASSERT_EQ(run.status, 0) << m.path << "\n" << run.console;
    // More than one color: textures beside the default one, declared or in-line.
    const std::string scene = read_file(dir.file("out.dat"));
    size_t textures = 0;
    for (size_t at = scene.find("END_TEXTURE"); at != std::string::npos;
         at = scene.find("END_TEXTURE", at + 1)) {
      ++textures;
    }
    EXPECT_GT(textures, 2u) << m.path;
    const DecodedPicture picture = decode_png(read_file(dir.file("out.png")));
    ASSERT_TRUE(picture.ok) << m.path;
    // The background is the picture's most frequent color; the model covers the rest.
    std::map<uint32_t, size_t> counts;
    for (size_t at = 0; at < picture.rgb.size(); at += 3) {
      ++counts[picture.rgb[at] << 16 | picture.rgb[at + 1] << 8 | picture.rgb[at + 2]];
    }
    uint32_t background = 0;
    for (const auto& [color, count] : counts) {
      if (count > counts[background]) background = color;
    }
    size_t model = 0;
    size_t colored = 0;
    for (size_t at = 0; at < picture.rgb.size(); at += 3) {
      const uint8_t* p = &picture.rgb[at];
      if ((p[0] << 16 | p[1] << 8 | p[2]) == static_cast<int>(background)) continue;
      ++model;
      colored += m.color(p) ? 1 : 0;
    }
    EXPECT_GT(model, picture.rgb.size() / 3 / 20) << m.path;
    EXPECT_GT(colored, model * 9 / 10) << m.path << ": " << colored << " of " << model;
  }
}

}  // namespace
