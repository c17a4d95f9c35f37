// Whole conversions of mesh files: the same mesh in every format gives one scene and one
// console, and a file that cannot be read ends the run with its reason.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "formats/reader_test_support.h"
#include "test_support.h"

namespace {

/// A rippled grid of quads, each split into two triangles as a fan from its first corner, with
/// one degenerate triangle at the end and a color per quad from a few exact binary fractions.
struct GridMesh {
  // Row by row, n + 1 to a row: the vertex in column i of row j has index j * (n + 1) + i.
  std::vector<std::array<float, 3>> vertices;
  std::vector<std::array<int, 4>> quads;
  std::vector<std::array<float, 3>> colors;  // per quad

  // n counts quads along a side: 18 gives 19 * 19 = 361 vertices, 324 quads and, with the
  // degenerate one, 649 triangles. The error test below quotes 361 and 324, so its expected text
  // depends on this.
  explicit GridMesh(int n) {
    for (int j = 0; j <= n; ++j) {
      for (int i = 0; i <= n; ++i) {
        // At 18 a side the coordinates are multiples of 1/8 below 10, which float holds exactly
        // and six significant digits print in full, so text and binary files carry identical
        // values.
        vertices.push_back({0.25f * i, 0.5f * j, 0.125f * ((i * 7 + j * 3) % 5)});
      }
    }
    // Each shade is exact in binary and in two decimals, as the OFF form prints it.
    const float shades[] = {0, 0.25f, 0.5f, 0.75f, 1};
    for (int j = 0; j < n; ++j) {
      for (int i = 0; i < n; ++i) {
        const int a = j * (n + 1) + i;
        // Around the quad's edge, not row by row: with n = 18 the first quad is 0, 1, 20, 19.
        quads.push_back({a, a + 1, a + n + 2, a + n + 1});
        colors.push_back({shades[(i + j) % 5], shades[(i * j) % 5], shades[j % 5]});
      }
    }
  }

  /// The triangles of every quad, then the degenerate one (two equal corners).
  std::vector<std::array<int, 3>> triangles() const {
    std::vector<std::array<int, 3>> t;
    for (const auto& q : quads) {
      // Must be the split that emit_fan makes of four corners, or the list would not match the
      // formats that store quads.
      t.push_back({q[0], q[1], q[2]});
      t.push_back({q[0], q[2], q[3]});
    }
    t.push_back({0, 0, 1});
    return t;
  }
};

std::string number(float v) {
  char text[32];
  // %g drops a trailing .0, so 1 is written as "1"; as_off formats its colors itself for this
  // reason.
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

std::string point(const std::array<float, 3>& p) {
  return number(p[0]) + " " + number(p[1]) + " " + number(p[2]);
}

std::string as_list(const GridMesh& m, bool colored) {
  std::string text;
  std::vector<std::array<int, 3>> t = m.triangles();
  for (size_t k = 0; k < t.size(); ++k) {
    text += point(m.vertices[t[k][0]]) + " " + point(m.vertices[t[k][1]]) + " " +
            point(m.vertices[t[k][2]]);
    // Two triangles share a quad's color: k = 0 and 1 take color 0. The degenerate one, k = 648 at
    // 18 a side, gives 324, past the last color, and is white.
    if (colored)
      text +=
          " " + point(k / 2 < m.colors.size() ? m.colors[k / 2] : std::array<float, 3>{1, 1, 1});
    text += "\n";
  }
  return text;
}

std::string ply_header(const GridMesh& m, const char* format, bool colored) {
  // The face count includes the degenerate triangle, and the colors are declared after the index
  // list, so they belong to a face and must follow its indices in the body.
  return std::string("ply\nformat ") + format + " 1.0\nelement vertex " +
         std::to_string(m.vertices.size()) +
         "\nproperty float x\nproperty float y\nproperty float z\nelement face " +
         std::to_string(m.quads.size() + 1) + "\nproperty list uchar int vertex_indices\n" +
         (colored ? "property float red\nproperty float green\nproperty float blue\n" : "") +
         "end_header\n";
}

std::string as_ascii_ply(const GridMesh& m, bool colored) {
  std::string text = ply_header(m, "ascii", colored);
  for (const auto& v : m.vertices) text += point(v) + "\n";
  for (size_t q = 0; q < m.quads.size(); ++q) {
    text += "4 " + std::to_string(m.quads[q][0]) + " " + std::to_string(m.quads[q][1]) + " " +
            std::to_string(m.quads[q][2]) + " " + std::to_string(m.quads[q][3]);
    if (colored) text += " " + point(m.colors[q]);
    text += "\n";
  }
  return text + "3 0 0 1" + (colored ? " 1 1 1\n" : "\n");
}

std::string as_binary_ply(const GridMesh& m, bool colored, bool big) {
  Bytes b{ply_header(m, big ? "binary_big_endian" : "binary_little_endian", colored), big};
  for (const auto& v : m.vertices) b.put(v[0]).put(v[1]).put(v[2]);
  for (size_t q = 0; q < m.quads.size(); ++q) {
    // The types give the widths the header declares, uchar for the count and int for the indices;
    // another width would shift what follows.
    b.put(uint8_t{4});
    for (int c : m.quads[q]) b.put(int32_t{c});
    if (colored) b.put(m.colors[q][0]).put(m.colors[q][1]).put(m.colors[q][2]);
  }
  b.put(uint8_t{3}).put(int32_t{0}).put(int32_t{0}).put(int32_t{1});
  if (colored) b.put(1.0f).put(1.0f).put(1.0f);
  return b.data;
}

std::string as_off(const GridMesh& m, bool colored) {
  std::string text = "OFF\n# a rippled grid\n" + std::to_string(m.vertices.size()) + " " +
                     std::to_string(m.quads.size() + 1) + " 0\n";
  for (const auto& v : m.vertices) text += point(v) + "\n";
  for (size_t q = 0; q < m.quads.size(); ++q) {
    text += "4 " + std::to_string(m.quads[q][0]) + " " + std::to_string(m.quads[q][1]) + " " +
            std::to_string(m.quads[q][2]) + " " + std::to_string(m.quads[q][3]);
    // Written with a decimal point, the components are fractions, not bytes.
    if (colored) {
      char color[64];
      std::snprintf(color, sizeof color, " %.2f %.2f %.2f", m.colors[q][0], m.colors[q][1],
                    m.colors[q][2]);
      text += color;
    }
    text += "\n";
  }
  return text + "3 0 0 1" + (colored ? " 1.0 1.0 1.0\n" : "\n");
}

/// OBJ with one material per quad color when colored.
std::string as_obj(const GridMesh& m, bool colored, std::string& library) {
  std::string text = colored ? "mtllib grid.mtl\n" : "";
  library.clear();
  for (const auto& v : m.vertices) text += "v " + point(v) + "\n";
  for (size_t q = 0; q < m.quads.size(); ++q) {
    if (colored) {
      const std::string name = "c" + std::to_string(q);
      library += "newmtl " + name + "\nKd " + point(m.colors[q]) + "\n";
      text += "usemtl " + name + "\n";
    }
    // Counted back from the end on every other face.
    const int n = static_cast<int>(m.vertices.size());
    text += "f";
    // Even faces count from 1, odd ones back from the end: with 361 vertices, index 0 is written
    // as 1 or as -361. This works only because all vertices come before the first face.
    for (int c : m.quads[q]) text += " " + std::to_string(q % 2 == 0 ? c + 1 : c - n);
    text += "\n";
  }
  // The library defines no material called none, so the degenerate triangle falls back to white,
  // as in the other forms.
  return text + (colored ? "usemtl none\n" : "") + "f 1 1 2\n";
}

std::string as_ascii_stl(const GridMesh& m) {
  std::string text = "solid grid\n";
  for (const auto& t : m.triangles()) {
    text += " facet normal 0 0 0\n  outer loop\n";
    for (int c : t) text += "   vertex " + point(m.vertices[c]) + "\n";
    text += "  endloop\n endfacet\n";
  }
  return text + "endsolid grid\n";
}

std::string as_binary_stl(const GridMesh& m) {
  Bytes b;
  // An 80-byte header, then the count; each facet takes 50 bytes: 12 for the normal, 36 for the
  // corners and 2 for the closing 16-bit word.
  b.text(std::string(80, ' ')).put(static_cast<uint32_t>(m.triangles().size()));
  for (const auto& t : m.triangles()) {
    b.put(0.0f).put(0.0f).put(0.0f);
    for (int c : t) b.put(m.vertices[c][0]).put(m.vertices[c][1]).put(m.vertices[c][2]);
    b.put(uint16_t{0});
  }
  return b.data;
}

struct Converted {
  ConverterRun run;
  std::string scene;
};

Converted convert(const std::string& name, const std::string& bytes,
                  const std::vector<std::string>& options, const std::string& library = "") {
  TempDir dir;
  dir.write(name, bytes);
  // The name must be the one that as_obj writes on its mtllib line.
  if (!library.empty()) dir.write("grid.mtl", library);
  std::vector<std::string> args = {name, "out.dat"};
  args.insert(args.end(), options.begin(), options.end());
  Converted c;
  c.run = run_in(dir.path(), args);
  c.scene = read_file(dir.file("out.dat"));
  return c;
}

TEST(MeshFileRun, EveryFormatOfOneMeshGivesTheListsSceneAndConsole) {
  // 2 x 18 x 18 + 1 triangles: several dots, and the degenerate one counts among them.
  const GridMesh mesh(18);
  for (bool colored : {false, true}) {
    for (const std::vector<std::string>& options :
         std::vector<std::vector<std::string>>{{}, {"-s60", "-b"}}) {
      const Converted want = convert("grid.txt", as_list(mesh, colored), options);
      ASSERT_EQ(want.run.status, 0) << want.run.console;
      // Six dots pinned here keep the later comparisons from passing on a console that shows no
      // progress.
      ASSERT_NE(want.run.console.find("\nReading input file\n......\n"), std::string::npos);
      std::string library;
      struct Form {
        std::string name;
        std::string bytes;
      };
      // The initializers run in order, and as_obj fills `library` as a side effect, so it is
      // complete before the first conversion below. It stays empty without colors, and no grid.mtl
      // is written.
      std::vector<Form> forms = {
          {"grid.ply", as_ascii_ply(mesh, colored)},
          {"grid.PLY", as_binary_ply(mesh, colored, false)},
          {"grid.ply", as_binary_ply(mesh, colored, true)},
          {"grid.off", as_off(mesh, colored)},
          {"grid.obj", as_obj(mesh, colored, library)},
      };
      if (!colored) {
        forms.push_back({"grid.stl", as_ascii_stl(mesh)});
        forms.push_back({"grid.Stl", as_binary_stl(mesh)});
      }
      for (const Form& form : forms) {
        const std::string what = form.name + (colored ? " colored " : " white ") +
                                 (options.empty() ? "" : options[0]) + " " +
                                 form.bytes.substr(0, 60);
        const Converted got = convert(form.name, form.bytes, options, library);
        EXPECT_EQ(got.run.status, 0) << what;
        EXPECT_EQ(got.run.console, want.run.console) << what;
        // Compared inside EXPECT_TRUE, so a mismatch does not print two whole scenes.
        EXPECT_TRUE(got.scene == want.scene) << what;
      }
    }
  }
}

TEST(MeshFileRun, AFileThatCannotBeReadEndsTheRunWithItsReason) {
  const std::string dots = std::string(3, '.');
  const GridMesh mesh(18);
  std::string off = as_off(mesh, false);
  // rfind hits the last face's line; the change adds no line, so the 324 faces before it stay
  // valid and its line number holds.
  off.replace(off.rfind("3 0 0 1"), 7, "3 0 0 999");
  const struct {
    std::string name;
    std::string bytes;
    std::string tail;
  } cases[] = {
      {"m.ply", "ply\nformat ascii 1.0\nend_header\n",
       "Reading input file\nError in input file m.ply: PLY header has no vertex element\n"},
      {"m.off", "", "Reading input file\nError in input file m.off: OFF file is empty\n"},
      {"m.stl", "solid\nfacet\n",
       "Reading input file\nError in input file m.stl: the file ends inside a facet\n"},
      {"m.obj", "v 1 2\n",
       "Reading input file\nError in input file m.obj: line 1: a vertex needs three numbers\n"},
      // The triangles before the fault are taken in and their dots shown, as for a list.
      {"m.off", off,
       "Reading input file\n......Error in input file m.off: face 324 (line 689) names vertex "
       "999 of 361\n"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    dir.write(c.name, c.bytes);
    ConverterRun run = run_in(dir.path(), {c.name});
    EXPECT_EQ(run.status, 1) << c.name;
    EXPECT_EQ(without_banner(run.console), c.tail) << c.name;
    EXPECT_EQ(directory_entries(dir.path()), std::vector<std::string>{c.name}) << c.name;
  }
}

TEST(MeshFileRun, TheImportLibrarysFailureIsReported) {
  TempDir dir;
  dir.write("broken.gltf", "{ not json");
  ConverterRun run = run_in(dir.path(), {"broken.gltf"});
  EXPECT_EQ(run.status, 1);
  const std::string tail = without_banner(run.console);
  // rfind with position 0 tests for a prefix; the reason after it is left open, as its wording
  // differs between the library's own message and that of a build without it.
  EXPECT_EQ(tail.rfind("Reading input file\nError in input file broken.gltf: ", 0), 0u) << tail;
  // The prefix has 52 characters and the line end is one more, so this asks for at least two
  // characters of reason.
  EXPECT_GT(tail.size(), 54u) << tail;
  EXPECT_EQ(directory_entries(dir.path()), std::vector<std::string>{"broken.gltf"});
}

TEST(MeshFileRun, AFileWithoutTrianglesConvertsAsAnEmptyList) {
  // The empty list is the yardstick here: the other formats' empty files must match its console
  // and scene.
  const Converted want = convert("empty.txt", "", {});
  ASSERT_EQ(want.run.status, 0);
  for (const auto& [name, bytes] : std::vector<std::pair<std::string, std::string>>{
           {"e.ply",
            "ply\nformat ascii 1.0\nelement vertex 0\nproperty float x\nproperty float "
            "y\nproperty float z\nend_header\n"},
           {"e.off", "OFF\n0 0 0\n"},
           {"e.obj", "# nothing\n"},
           {"e.stl", "solid empty\nendsolid empty\n"}}) {
    const Converted got = convert(name, bytes, {});
    EXPECT_EQ(got.run.status, 0) << name;
    EXPECT_EQ(got.run.console, want.run.console) << name;
    EXPECT_EQ(got.scene, want.scene) << name;
  }
}

}  // namespace
