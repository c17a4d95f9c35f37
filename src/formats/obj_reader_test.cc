#include "formats/obj_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "formats/reader_expectations.h"
#include "formats/reader_test_support.h"
#include "parallel/executor.h"
#include "test_support.h"

namespace {

ReadOutcome obj(const std::string& text, const std::string& directory = "") {
  return read_with(
      [&](std::string_view bytes, TriangleSink& sink) { read_obj(bytes, directory, sink); }, text);
}

const char kSquare[] = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n";

TEST(ReadObj, FacesInEveryIndexForm) {
  const std::vector<Triangle12> square = {tri({0, 0, 0, 1, 0, 0, 1, 1, 0}),
                                          tri({0, 0, 0, 1, 1, 0, 0, 1, 0})};
  const std::vector<Triangle12> first = {square[0]};
  const TextAndTriangles cases[] = {
      {std::string(kSquare) + "f 1 2 3 4\n", square},
      {std::string(kSquare) + "vt 0 0\nvn 0 0 1\nf 1/1 2/1 3/1 4/1\n", square},
      {std::string(kSquare) + "f 1//1 2//1 3//1 4//1\n", square},
      {std::string(kSquare) + "f 1/1/1 2/1/1 3/1/1 4/1/1\n", square},
      // Negative indices count back from the last vertex so far.
      {std::string(kSquare) + "f -4 -3 -2 -1\n", square},
      {"v 0 0 0\nv 1 0 0\nv 1 1 0\nf -3 -2 -1\nv 9 9 9\nf 1 -3 3\n", {square[0], square[0]}},
      // A w coordinate, statements that give no triangles, comments, a joined line, CRLF.
      {"# cube\r\no thing\r\ng side\r\ns 1\r\nv 0 0 0 1\r\nv 1 0 0\r\nv 1 1 0 # corner\r\n"
       "l 1 2\r\np 3\r\nfrobnicate 12\r\nf 1 2 \\\r\n 3\r\n",
       first},
      // Faces of fewer than three corners give none.
      {std::string(kSquare) + "f 1 2\nf\n", {}},
      {"", {}},
  };
  expect_triangles([](const std::string& text) { return obj(text); }, cases);
}

TEST(ReadObj, ColorsFromTheVerticesElseTheMaterialElseWhite) {
  TempDir dir;
  dir.write("paint.mtl",
            "# materials\nnewmtl red\nKd 1 0 0\nKs 1 1 1\nnewmtl grey one\nKd 0.5\n"
            "newmtl bare\nNs 10\nnewmtl bright\nKd 2 -1 0.25\nnewmtl red\nKd 0 0 1\n");
  dir.write("more.mtl", "newmtl green\nKd 0 1 0\n");
  const std::string lib = "mtllib paint.mtl more.mtl\n";
  const TextAndColor cases[] = {
      {lib + "usemtl red\n" + kSquare + "f 1 2 3\n", {1, 0, 0}},
      {lib + "usemtl green\n" + kSquare + "f 1 2 3\n", {0, 1, 0}},
      {lib + "usemtl grey one\n" + kSquare + "f 1 2 3\n", {0.5f, 0.5f, 0.5f}},
      {lib + "usemtl bright\n" + kSquare + "f 1 2 3\n", {1, 0, 0.25f}},
      // A material without Kd, an unknown material, a missing library: white.
      {lib + "usemtl bare\n" + kSquare + "f 1 2 3\n", {1, 1, 1}},
      {lib + "usemtl blue\n" + kSquare + "f 1 2 3\n", {1, 1, 1}},
      {"mtllib missing.mtl\nusemtl red\n" + std::string(kSquare) + "f 1 2 3\n", {1, 1, 1}},
      // The library may come after its use.
      {"usemtl red\n" + std::string(kSquare) + "f 1 2 3\n" + lib, {1, 0, 0}},
      // A later usemtl replaces the earlier one.
      {lib + "usemtl red\nusemtl green\n" + kSquare + "f 1 2 3\n", {0, 1, 0}},
      // Vertex colors: their mean, clamped; they win over the material.
      {lib + "usemtl red\nv 0 0 0 0.2 0 5\nv 1 0 0 0.4 0 5\nv 0 1 0 0.8 -1 5\nf 1 2 3\n",
       {mean3(0.2f, 0.4f, 0.8f), 0, 1}},
      // One corner without a color: the material.
      {lib + "usemtl green\nv 0 0 0\nv 1 0 0 0.4 0 5\nv 0 1 0 0.8 0 1\nf 1 2 3\n", {0, 1, 0}},
  };
  expect_colors([&](const std::string& text) { return obj(text, dir.path()); }, cases);
}

TEST(ReadObj, FaultsAreErrorsWithTheirLine) {
  const TextAndError cases[] = {
      {"v 0 0\n", "line 1: a vertex needs three numbers"},
      {"v 0 0 x\n", "line 1: a vertex needs three numbers"},
      {"\n\nv 0 0 1e39\n", "line 3: number too large for a float"},
      {std::string(kSquare) + "f 1 2 5\n", "line 5: face names vertex 5 of 4"},
      {std::string(kSquare) + "f 1 2 0\n", "line 5: face names vertex 0 of 4"},
      {std::string(kSquare) + "f -5 1 2\n", "line 5: face names vertex -5 of 4"},
      {std::string(kSquare) + "f 1 2 99999999999999999999999\n",
       "line 5: face names vertex 99999999999999999999999 of 4"},
      {std::string(kSquare) + "f 1 2 x\n", "line 5: a face corner must start with a vertex index"},
      {"f 1 2 3\n", "line 1: face names vertex 1 of 0"},
  };
  expect_errors_whatever_the_line_ends([](const std::string& text) { return obj(text); }, cases);
}

/// The lines of an OBJ file whose vertices and faces come in turns: 6 vertices (every other one
/// with a color), then 4 faces of 3, 4 and 5 corners, half of them named from the end, with a
/// change of material every few lines (at times two in a block of 4 lines) and statements that
/// give nothing between them.
std::vector<std::string> numbered_obj(int rounds) {
  std::vector<std::string> lines = {"# made for the test", "mtllib paint.mtl", "o mesh"};
  const char* kMaterials[] = {"red", "green", "missing", "red"};
  int vertices = 0;
  for (int r = 0; r < rounds; ++r) {
    for (int v = 0; v < 6; ++v, ++vertices) {
      std::string line = "v " + std::to_string(vertices) + ".5 -" + std::to_string(v) + "e-1 " +
                         std::to_string(r * 3);
      if (vertices % 2 == 1) line += " 0." + std::to_string(v) + " 1 0.25";
      lines.push_back(line);
    }
    if (r % 3 == 0) lines.push_back(std::string("usemtl ") + kMaterials[r % 4]);
    lines.push_back("vn 0 0 1");
    for (int f = 0; f < 4; ++f) {
      const int corners = 3 + (r + f) % 3;
      std::string line = "f";
      for (int k = 0; k < corners; ++k) {
        const int index = (vertices - 1 - (f + 2 * k) % vertices);
        line += (f % 2 == 0) ? " " + std::to_string(index + 1) + "/1"
                             : " " + std::to_string(index - vertices);
      }
      lines.push_back(line);
      if (f == 0) lines.push_back(std::string("usemtl ") + kMaterials[(r + 1) % 4]);
    }
  }
  return lines;
}

TEST(ReadObj, LinesParsedInBlocksGiveWhatOnePassGives) {
  // 15 rounds of 12 or 13 lines in blocks of 4 lines: each change lands in a later block, where
  // the blocks read before it must be taken in in order (the vertex count and the material as
  // one pass has them) and the rest read as one pass would, with the same line numbers.
  TempDir dir;
  dir.write("paint.mtl", "newmtl red\nKd 1 0 0\nnewmtl green\nKd 0 1 0\n");
  const LinesCase cases[] = {
      {"every statement on a line of its own", [](std::vector<std::string>&) {}},
      {"blanks, comments and CR LF",
       [](std::vector<std::string>& l) {
         l[40] = "  " + l[40] + " # a comment\r";
         l[70] = "\t\r";
         l[90] += "\r";
       }},
      {"a line that goes on in the next",
       [](std::vector<std::string>& l) {
         l[77] = "f 1 2 \\";
         l[78] = "3 4";
       }},
      {"a face that names a vertex not yet given",
       [](std::vector<std::string>& l) { l[101] = "f 1 2 95"; }},
      {"a face that names a vertex before the first",
       [](std::vector<std::string>& l) { l[101] = "f -1 -2 -95"; }},
      {"a vertex of two numbers", [](std::vector<std::string>& l) { l[60] = "v 1 2"; }},
      {"a face corner without its index", [](std::vector<std::string>& l) { l[82] = "f 1 2 /3"; }},
      {"a last line without its line end", [](std::vector<std::string>&) {}, "\n", false},
  };
  expect_blocks_read_as_one_pass(
      [&](std::string_view text, TriangleSink& sink) { read_obj(text, dir.path(), sink); },
      [&](std::string_view text, const TextParsing& parsing, TriangleSink& sink) {
        read_obj_with(text, dir.path(), parsing, sink);
      },
      numbered_obj(15), cases);
  // The unchanged file gives its every face, some red, some green and some white.
  const ReadOutcome whole = obj(joined_lines(numbered_obj(15)), dir.path());
  EXPECT_EQ(whole.error, "");
  EXPECT_EQ(whole.triangles.size(), size_t{120});
}

TEST(ReadObj, LoneCrAndCrLfEndLinesAsLfDoes) {
  TempDir dir;
  dir.write("paint.mtl", "newmtl red\rKd 1 0 0\rnewmtl green\r\nKd 0 1 0\r\n");
  const std::string lf = joined_lines(numbered_obj(15));
  ASSERT_EQ(obj(lf, dir.path()).triangles.size(), size_t{120});
  const auto one_pass = [&](std::string_view bytes, TriangleSink& sink) {
    read_obj(bytes, dir.path(), sink);
  };
  const auto in_blocks = [&](std::string_view bytes, const TextParsing& parsing,
                             TriangleSink& sink) {
    read_obj_with(bytes, dir.path(), parsing, sink);
  };
  expect_cr_ends_read_as_lf(one_pass, in_blocks, lf);
}

TEST(ReadObj, NumbersEndAtABlankAndCornersAreIndicesWhateverTheLineEnds) {
  const std::string square = kSquare;
  const std::string fifty(50, '9');
  const TextAndError cases[] = {
      {"v 0 0 0\nv 1.5.5 0 0\n", "line 2: \"1.5.5\" is not a number"},
      {"v 0 0 0\nv 1 0-2 0\n", "line 2: \"0-2\" is not a number"},
      {"v 0 0 0 1x\n", "line 1: \"1x\" is not a number"},
      {square + "f 1 2 3.5\n", "line 5: \"3.5\" is not a face corner (i, i/t, i//n or i/t/n)"},
      {square + "f 1/1/1x 2 3\n",
       "line 5: \"1/1/1x\" is not a face corner (i, i/t, i//n or i/t/n)"},
      {square + "f 1 2 3/x\n", "line 5: \"3/x\" is not a face corner (i, i/t, i//n or i/t/n)"},
      {square + "f 1 2 3/1/1/1\n",
       "line 5: \"3/1/1/1\" is not a face corner (i, i/t, i//n or i/t/n)"},
      // An index too large to hold is named as written, cut after 40 characters; the corners
      // before it are checked first.
      {square + "f 1 2 " + fifty + "/1\n",
       "line 5: face names vertex " + fifty.substr(0, 40) + "... of 4"},
      {square + "f 1 9 " + fifty + "\n", "line 5: face names vertex 9 of 4"},
  };
  expect_errors_whatever_the_line_ends([](const std::string& text) { return obj(text); }, cases);
  // The forms that are corners.
  EXPECT_EQ(obj(square + "vt 0 0\nvn 0 0 1\nf 1/1/1 2//1 3/1 -1/-1/-1 1/\n").triangles.size(), 3u);
}

/// The bytes this process has read so far, by /proc/self/io (-1 when it cannot tell).
long long bytes_read_so_far() {
  const std::string io = read_file("/proc/self/io");
  const size_t at = io.find("rchar: ");
  return at == std::string::npos ? -1 : std::stoll(io.substr(at + 7));
}

TEST(ReadObj, EachLibraryIsReadOnceHoweverOftenItIsNamed) {
  TempDir dir;
  const std::string library = "newmtl red\nKd 1 0 0\n# " + std::string(1 << 20, 'x') + "\n";
  dir.write("paint.mtl", library);
  std::string text;
  for (int i = 0; i < 50; ++i) text += i % 2 == 0 ? "mtllib paint.mtl\n" : "mtllib ./paint.mtl\n";
  text += "usemtl red\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
  const long long before = bytes_read_so_far();
  if (before < 0) GTEST_SKIP() << "/proc/self/io cannot be read";
  const ReadOutcome got = obj(text, dir.path());
  const long long read = bytes_read_so_far() - before;
  ASSERT_EQ(got.triangles.size(), 1u);
  EXPECT_EQ(got.triangles[0], tri({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 0, 0}));
  EXPECT_GE(read, static_cast<long long>(library.size()));
  EXPECT_LT(read, 2 * static_cast<long long>(library.size()));
}

TEST(ReadObj, ALibraryOutsideItsFolderIsRefusedOnceAndTheMeshReadWithoutIt) {
  TempDir dir;
  ASSERT_EQ(mkdir(dir.file("obj").c_str(), 0777), 0);
  ASSERT_EQ(mkdir(dir.file("obj/folder.mtl").c_str(), 0777), 0);
  ASSERT_EQ(mkfifo(dir.file("obj/fifo.mtl").c_str(), 0666), 0);
  const std::string red = "newmtl red\nKd 1 0 0\n";
  dir.write("out.mtl", red);
  dir.write("obj/in.mtl", red);
  ASSERT_EQ(symlink("../out.mtl", dir.file("obj/out_link.mtl").c_str()), 0);
  ASSERT_EQ(symlink("in.mtl", dir.file("obj/in_link.mtl").c_str()), 0);
  const struct {
    std::string name;
    const char* reason;  // nullptr: read
  } cases[] = {
      {dir.file("out.mtl"), "it is an absolute path"},
      {dir.file("obj/in.mtl"), "it is an absolute path"},
      {"../out.mtl", "it steps out of the folder with \"..\""},
      {"folder.mtl/../in.mtl", "it steps out of the folder with \"..\""},
      {"out_link.mtl", "it lies outside the folder of the OBJ file"},
      {"fifo.mtl", "it is not a regular file"},
      {"folder.mtl", "it is not a regular file"},
      {"in_link.mtl", nullptr},
      {"./in.mtl", nullptr},
  };
  const std::string mesh = "usemtl red\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
  for (const auto& c : cases) {
    testing::internal::CaptureStderr();
    const ReadOutcome got =
        obj("mtllib " + c.name + "\n" + mesh + "mtllib " + c.name + "\n", dir.file("obj"));
    const std::string errors = testing::internal::GetCapturedStderr();
    ASSERT_EQ(got.triangles.size(), 1u) << c.name;
    EXPECT_EQ(got.triangles[0][10], c.reason == nullptr ? 0.0f : 1.0f) << c.name;
    EXPECT_EQ(errors, c.reason == nullptr ? std::string()
                                          : "glamber: material library \"" + c.name +
                                                "\" is not read: " + c.reason + "\n")
        << c.name;
  }
}

}  // namespace
