// The vertex table of a file that names its vertices by index (PLY, OFF, OBJ) is numbered as the
// list of the same triangles numbers it: by first corner, equal positions (0.0 and -0.0) in one
// entry that keeps its first corner's value, degenerate triangles and unused vertices adding
// nothing; so is a binary STL's, whose corners are positions alone. The list reader, given the
// same triangles, is the oracle, on one thread and several.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "formats/reader_test_support.h"
#include "test_support.h"

namespace {

/// A mesh as an indexed file gives it: vertex positions as written ("x y z"), polygons as
/// vertex numbers, and per polygon a color as written ("r g b", each with a decimal point) or
/// none (white) when `colors` is empty.
struct IndexedCase {
  const char* what;
  std::vector<std::string> vertices;
  std::vector<std::vector<int>> faces;
  std::vector<std::string> colors;
};

const char* const kWhite = "1.0 1.0 1.0";

std::string color_of(const IndexedCase& c, size_t face) {
  return c.colors.empty() ? kWhite : c.colors[face];
}

/// The triangles of every polygon's fan, one line each, with the numbers as written.
std::string as_list(const IndexedCase& c) {
  std::string text;
  for (size_t f = 0; f < c.faces.size(); ++f) {
    const std::vector<int>& face = c.faces[f];
    for (size_t k = 1; k + 1 < face.size(); ++k) {
      text += c.vertices[face[0]] + " " + c.vertices[face[k]] + " " + c.vertices[face[k + 1]] +
              " " + color_of(c, f) + "\n";
    }
  }
  return text;
}

std::string face_line(const IndexedCase& c, size_t f) {
  std::string line = std::to_string(c.faces[f].size());
  for (int v : c.faces[f]) line += " " + std::to_string(v);
  return line + (c.colors.empty() ? "" : " " + c.colors[f]);
}

std::string ply_header(const IndexedCase& c, const char* format) {
  return std::string("ply\nformat ") + format + " 1.0\nelement vertex " +
         std::to_string(c.vertices.size()) +
         "\nproperty float x\nproperty float y\nproperty float z\nelement face " +
         std::to_string(c.faces.size()) + "\nproperty list uchar int vertex_indices\n" +
         (c.colors.empty() ? ""
                           : "property float red\nproperty float green\nproperty float blue\n") +
         "end_header\n";
}

std::string as_ascii_ply(const IndexedCase& c) {
  std::string text = ply_header(c, "ascii");
  for (const std::string& v : c.vertices) text += v + "\n";
  for (size_t f = 0; f < c.faces.size(); ++f) text += face_line(c, f) + "\n";
  return text;
}

/// Three floats as written in `numbers`.
void put_floats(Bytes& b, const std::string& numbers) {
  const char* p = numbers.c_str();
  for (int i = 0; i < 3; ++i) {
    char* end = nullptr;
    b.put(std::strtof(p, &end));
    p = end;
  }
}

std::string as_binary_ply(const IndexedCase& c) {
  Bytes b{ply_header(c, "binary_little_endian")};
  for (const std::string& v : c.vertices) put_floats(b, v);
  for (size_t f = 0; f < c.faces.size(); ++f) {
    b.put(static_cast<uint8_t>(c.faces[f].size()));
    for (int v : c.faces[f]) b.put(int32_t{v});
    if (!c.colors.empty()) put_floats(b, c.colors[f]);
  }
  return b.data;
}

std::string as_off(const IndexedCase& c) {
  std::string text =
      "OFF\n" + std::to_string(c.vertices.size()) + " " + std::to_string(c.faces.size()) + " 0\n";
  for (const std::string& v : c.vertices) text += v + "\n";
  for (size_t f = 0; f < c.faces.size(); ++f) text += face_line(c, f) + "\n";
  return text;
}

/// OBJ with a material per color (in `library`), each face's corners counted from 1.
std::string as_obj(const IndexedCase& c, std::string& library) {
  std::string text = c.colors.empty() ? "" : "mtllib m.mtl\n";
  library.clear();
  std::vector<std::string> named;
  for (const std::string& v : c.vertices) text += "v " + v + "\n";
  for (size_t f = 0; f < c.faces.size(); ++f) {
    if (!c.colors.empty()) {
      size_t m = 0;
      while (m < named.size() && named[m] != c.colors[f]) ++m;
      if (m == named.size()) {
        named.push_back(c.colors[f]);
        library += "newmtl m" + std::to_string(m) + "\nKd " + c.colors[f] + "\n";
      }
      text += "usemtl m" + std::to_string(m) + "\n";
    }
    text += "f";
    for (int v : c.faces[f]) text += " " + std::to_string(v + 1);
    text += "\n";
  }
  return text;
}

/// A binary STL of the triangles of every polygon's fan.
std::string as_binary_stl(const IndexedCase& c) {
  Bytes b;
  b.text(std::string(80, ' ')).put(static_cast<uint32_t>(0));
  uint32_t count = 0;
  for (const std::vector<int>& face : c.faces) {
    for (size_t k = 1; k + 1 < face.size(); ++k) {
      b.put(0.0f).put(0.0f).put(0.0f);
      for (int v : {face[0], face[k], face[k + 1]}) put_floats(b, c.vertices[v]);
      b.put(uint16_t{0});
      ++count;
    }
  }
  std::memcpy(&b.data[80], &count, sizeof count);
  return b.data;
}

/// The list of the triangles of every polygon's fan, white.
std::string as_white_list(const IndexedCase& c) {
  IndexedCase white = c;
  white.colors.clear();
  return as_list(white);
}

struct Converted {
  ConverterRun run;
  std::string scene;
};

Converted convert(const std::string& name, const std::string& bytes, const std::string& threads,
                  const std::string& library) {
  TempDir dir;
  dir.write(name, bytes);
  if (!library.empty()) dir.write("m.mtl", library);
  Converted c;
  c.run = run_in(dir.path(), {name, "out.dat", threads});
  c.scene = read_file(dir.file("out.dat"));
  return c;
}

/// A grid of `n` x `n` quads whose vertices are numbered in a scrambled order, each position
/// named twice (the second copy with -0.0 for its zero coordinates), with vertices that no face
/// names between them, a degenerate quad in every seventh place and a few colors: enough
/// triangles for the readers' blocks and the shared intake.
IndexedCase scrambled_grid(int n) {
  IndexedCase c{"a scrambled grid with every position named twice", {}, {}, {}};
  const int side = n + 1;
  const int count = side * side;
  // Position p is vertex 3 * s(p) (first copy) and 3 * s(p) + 1 (second copy); 3 * s(p) + 2 is
  // never named. s is a permutation of the positions (47 and count share no factor).
  auto slot = [&](int p) { return (p * 47 + 11) % count; };
  c.vertices.assign(3 * count, "");
  for (int p = 0; p < count; ++p) {
    const int i = p % side;
    const int j = p / side;
    const std::string x = std::to_string(i) + ".25";
    const std::string y = std::to_string(j) + ".5";
    const std::string z = std::to_string((i * 7 + j * 3) % 5);
    const std::string zero = (i * 7 + j * 3) % 5 == 0 ? "-0.0" : z + ".0";
    c.vertices[3 * slot(p)] = x + " " + y + " " + z;
    c.vertices[3 * slot(p) + 1] = x + " " + y + " " + zero;
    c.vertices[3 * slot(p) + 2] = "100.0 100.0 100.0";
  }
  const char* shades[] = {"0.25 0.5 1.0", "-0.0 0.0 0.75", "0.0 0.0 0.75", "1.0 0.125 0.5"};
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      const int q = j * n + i;
      const int a = j * side + i;
      const int corners[4] = {a, a + 1, a + side + 1, a + side};
      std::vector<int> face;
      for (int k = 0; k < 4; ++k) face.push_back(3 * slot(corners[k]) + (q + k) % 2);
      // A position twice, under its two numbers: degenerate.
      const int other = face[0] % 3 == 0 ? face[0] + 1 : face[0] - 1;
      if (q % 7 == 3) face = {face[0], face[1], other};
      c.faces.push_back(face);
      c.colors.push_back(shades[(q / 3) % 4]);
    }
  }
  return c;
}

std::vector<IndexedCase> cases() {
  return {
      {"vertices named out of order",
       {"0.0 0.0 0.0", "1.0 0.0 0.0", "0.0 1.0 0.0", "1.0 1.0 0.0", "0.5 0.5 1.0", "2.0 2.0 2.0"},
       {{5, 3, 1}, {4, 0, 2}, {2, 1, 0}, {3, 4, 5}},
       {}},
      {"equal positions under other numbers, -0.0 first",
       {"0.0 0.0 0.0", "-0.0 0.0 -0.0", "1.0 0.0 0.0", "0.0 1.0 0.0", "1.0 0.0 0.0", "0.0 -0.0 1.0",
        "0.0 0.0 1.0"},
       {{1, 2, 3}, {0, 4, 5}, {4, 3, 6}, {6, 0, 2}},
       {"0.5 0.5 0.5", "0.5 0.5 0.5", "-0.0 0.5 0.5", "0.0 0.5 0.5"}},
      {"degenerate faces before the ones that name their vertices",
       {"0.0 0.0 0.0", "1.0 0.0 0.0", "2.0 0.0 0.0", "0.0 1.0 0.0", "0.0 0.0 1.0"},
       {{0, 1, 2}, {3, 3, 4}, {4, 3, 1}, {2, 0, 3}},
       {}},
      {"unused vertices and polygons fanned",
       {"9.0 9.0 9.0", "0.0 0.0 0.0", "9.0 8.0 9.0", "1.0 0.0 0.0", "1.0 1.0 0.0", "0.0 1.0 0.0",
        "0.5 1.5 0.0", "9.0 7.0 9.0"},
       {{1, 3, 4, 6, 5}, {5, 4, 3}},
       {"0.125 0.25 0.5", "1.0 1.0 1.0"}},
      scrambled_grid(130),
  };
}

TEST(IndexedNumbering, EveryIndexedFormatNumbersItsVerticesAsTheListOfItsTriangles) {
  for (const IndexedCase& c : cases()) {
    for (const char* threads : {"-t1", "-t8"}) {
      const Converted want = convert("m.txt", as_list(c), threads, "");
      ASSERT_EQ(want.run.status, 0) << c.what << want.run.console;
      std::string library;
      const struct {
        const char* name;
        std::string bytes;
      } forms[] = {{"m.ply", as_ascii_ply(c)},
                   {"m.ply", as_binary_ply(c)},
                   {"m.off", as_off(c)},
                   {"m.obj", as_obj(c, library)}};
      for (const auto& form : forms) {
        const Converted got = convert(form.name, form.bytes, threads, library);
        const std::string what = std::string(c.what) + ", " + threads + ", " + form.name + ": " +
                                 form.bytes.substr(0, 40);
        EXPECT_EQ(got.run.status, 0) << what;
        EXPECT_EQ(got.run.console, want.run.console) << what;
        EXPECT_TRUE(got.scene == want.scene) << what;
      }
      // An STL names no vertex: its corners are numbered by their positions alone.
      const Converted white = convert("m.txt", as_white_list(c), threads, "");
      const Converted stl = convert("m.stl", as_binary_stl(c), threads, "");
      EXPECT_EQ(stl.run.console, white.run.console) << c.what << ", " << threads << ", m.stl";
      EXPECT_TRUE(stl.scene == white.scene) << c.what << ", " << threads << ", m.stl";
    }
  }
}

}  // namespace
