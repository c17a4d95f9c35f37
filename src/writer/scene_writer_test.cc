/*
 * Runs the whole converter in-process on small triangle lists and compares the scene file and the
 * console text with texts spelled out here. The tests go through `convert`, which hands the list
 * to `convert_text`, expects status 0 and returns the scene. `colored_strip` and `strip_index` are
 * a pair: the first puts a triangle's number into its coordinates and its color, the second reads
 * it back from an object line, so object and texture can be matched in whatever order the objects
 * come.
 */
#include "writer/scene_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

// The fixed start of a scene file, up to the texture section. It is an array, not a pointer, so
// that `sizeof kHeader - 1` is its length without the closing NUL.
const char kHeader[] =
    "DECLARE Ellipsoid = QUADRIC\n"
    "    <1.0 1.0 1.0>\n"
    "    <0.0 0.0 0.0>\n"
    "    <0.0 0.0 0.0>\n"
    "    -1.0\n"
    "END_QUADRIC\n"
    "\n"
    "DECLARE DefTex = TEXTURE\n"
    "    AMBIENT 0.3\n"
    "    DIFFUSE 0.7\n"
    "END_TEXTURE\n"
    "\n";

/// Converts `input` (as in.txt) with `options` and returns the scene file; the run's console
/// goes to `console` when given.
std::string convert(const std::string& input, const std::vector<std::string>& options = {},
                    std::string* console = nullptr) {
  const TextConversion conversion = convert_text(input, options);
  // EXPECT_EQ lets the test go on after a failed run, so the scene returned may then be empty; the
  // console text in the message tells why.
  EXPECT_EQ(conversion.run.status, 0) << conversion.run.console;
  if (console != nullptr) *console = conversion.run.console;
  return conversion.scene;
}

// A final newline adds no empty line at the end, while blank lines inside the text are kept and
// counted.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> object_lines(const std::string& scene) {
  std::vector<std::string> objects;
  for (const std::string& line : lines_of(scene)) {
    // Searching backwards from position 0 can match only at the start of the line, which makes
    // this a prefix test.
    if (line.rfind("\tOBJECT ", 0) == 0) objects.push_back(line);
  }
  return objects;
}

/// Triangle i at x = 2i with the color (i, 0, 0): its object line shows which color it got.
std::string colored_strip(int count) {
  std::string text;
  char line[128];
  for (int i = 0; i < count; ++i) {
    // Triangle i covers x from 2i to 2i + 1, so neighbors share no vertex: triangle 3 is "6 0 0 7
    // 0 0 6 1 0" with the color "3 0 0".
    std::snprintf(line, sizeof line, "%d 0 0 %d 0 0 %d 1 0 %d 0 0\n", 2 * i, 2 * i + 1, 2 * i, i);
    text += line;
  }
  return text;
}

/// The number of the triangle of `colored_strip` that an object line shows.
int strip_index(const std::string& object) {
  int x = -1;
  std::sscanf(object.c_str(), "\tOBJECT TRIANGLE <%d.", &x);
  // Halving as integers takes both x values of a triangle back to its number: 6 and 7 both give 3.
  return x / 2;
}

// The second triangle has no color and gets the white Tex2. Six corners merge into 4 vertices, as
// the triangles share an edge. The square's half side of 0.5 times the root of 2 gives the scale
// 0.7071, which takes the ellipsoid through the square's corners; z keeps a small scale, not zero,
// though the mesh is flat.
TEST(WriteSceneFile, TheTwoTriangleExample) {
  std::string console;
  std::string scene = convert("0 0 0 1 0 0 0 1 0 1 0 0\n1 0 0 1 1 0 0 1 0\n", {}, &console);
  const std::string expected =
      std::string(kHeader) +
      "{ Texture declarations }\n"
      "DECLARE Tex1 = TEXTURE\n"
      "    DefTex\n"
      "    COLOR RED 1.000 GREEN 0.000 BLUE 0.000\n"
      "END_TEXTURE\n"
      "\n"
      "DECLARE Tex2 = TEXTURE\n"
      "    DefTex\n"
      "    COLOR RED 1.000 GREEN 1.000 BLUE 1.000\n"
      "END_TEXTURE\n"
      "\n"
      "COMPOSITE { level 1 }\n"
      "\tOBJECT TRIANGLE <0.0000 0.0000 0.0000> <1.0000 0.0000 0.0000> <0.0000 1.0000 0.0000> "
      "END_TRIANGLE TEXTURE Tex1 END_TEXTURE END_OBJECT\n"
      "\tOBJECT TRIANGLE <1.0000 0.0000 0.0000> <1.0000 1.0000 0.0000> <0.0000 1.0000 0.0000> "
      "END_TRIANGLE TEXTURE Tex2 END_TEXTURE END_OBJECT\n"
      "\n"
      "BOUNDED_BY\n"
      "    QUADRIC\n"
      "\tEllipsoid\n"
      "\tSCALE <0.7071 0.7071 0.0071> \n"
      "\tTRANSLATE <0.5000 0.5000 0.0000> \n"
      "    END_QUADRIC\n"
      "END_BOUND\n"
      "END_COMPOSITE { level 1 }\n";
  EXPECT_EQ(scene, expected);
  // 12 lines of header, 11 of textures, 4 from the composite's opening to the blank line, 7 of
  // bounds and the closing line.
  EXPECT_EQ(lines_of(scene).size(), 35u);
  const std::string tail =
      "\nWriting file out.dat\n"
      "\nTriangles = 2, Verticies = 4, Bounding shapes = 1\n"
      "Bounding index = 1.00\n";
  // Without this check a shorter console would make the unsigned subtraction below wrap round, and
  // `substr` would throw.
  ASSERT_GE(console.size(), tail.size());
  EXPECT_EQ(console.substr(console.size() - tail.size()), tail);
}

// With a single triangle the blank line before BOUNDED_BY goes too, and both options must lead to
// the same file.
TEST(WriteSceneFile, OneTriangleHasNoBoundingBlock) {
  for (const char* option : {"-b", "-d0"}) {
    std::string scene = convert("0 0 0 2 0 0 0 3 0 0.5 0.25 0.125\n", {option});
    EXPECT_EQ(scene, std::string(kHeader) +
                         "{ Texture declarations }\n"
                         "DECLARE Tex1 = TEXTURE\n"
                         "    DefTex\n"
                         "    COLOR RED 0.500 GREEN 0.250 BLUE 0.125\n"
                         "END_TEXTURE\n"
                         "\n"
                         "COMPOSITE { level 1 }\n"
                         "\tOBJECT TRIANGLE <0.0000 0.0000 0.0000> <2.0000 0.0000 0.0000> "
                         "<0.0000 3.0000 0.0000> END_TRIANGLE TEXTURE Tex1 END_TEXTURE END_OBJECT\n"
                         "END_COMPOSITE { level 1 }\n")
        << option;
  }
}

// The summary still counts one bounding shape for the root, although the file holds no BOUNDED_BY
// block.
TEST(WriteSceneFile, NoTriangleGivesAnEmptyComposite) {
  std::string console;
  std::string scene = convert("", {}, &console);
  EXPECT_EQ(scene, std::string(kHeader) +
                       "{ Texture declarations }\n"
                       "COMPOSITE { level 1 }\n"
                       "END_COMPOSITE { level 1 }\n");
  EXPECT_NE(console.find("\nWriting file out.dat\n"
                         "\nTriangles = 0, Verticies = 0, Bounding shapes = 1\n"
                         "Bounding index = 1.00\n"),
            std::string::npos)
      << console;
}

// -0 and 0 compare equal, so corners that differ only in the sign of a zero merge into one vertex.
// It keeps the signs of the corner read first: in the second case "0 0 0" comes before "-0 0 -0",
// and both triangles print plain zeros.
TEST(WriteSceneFile, NegativeZeroKeepsItsSignAndTheFirstSignSeen) {
  struct Case {
    const char* input;
    const char* first_corner;
  };
  const Case cases[] = {
      {"-0 0 -0 1 0 0 0 1 0\n0 0 0 2 0 0 0 2 0\n", "<-0.0000 0.0000 -0.0000> "},
      {"0 0 0 1 0 0 0 1 0\n-0 0 -0 2 0 0 0 2 0\n", "<0.0000 0.0000 0.0000> "},
      {"0 -0 0 1 0 0 0 1 0\n-0 0 -0 2 0 0 0 2 0\n", "<0.0000 -0.0000 0.0000> "},
  };
  for (const Case& c : cases) {
    std::string console;
    std::string scene = convert(c.input, {}, &console);
    std::vector<std::string> objects = object_lines(scene);
    ASSERT_EQ(objects.size(), 2u) << c.input;
    // Both triangles start at the one merged vertex.
    const std::string start = std::string("\tOBJECT TRIANGLE ") + c.first_corner;
    for (const std::string& object : objects) {
      EXPECT_EQ(object.rfind(start, 0), 0u) << c.input << object;
    }
    // Six corners less the one merged at the origin leave 5 vertices.
    EXPECT_NE(console.find("\nTriangles = 2, Verticies = 5, "), std::string::npos) << console;
  }
}

// Textures are numbered from 1 in the order the colors first appear, so color i of the strip is
// Tex(i + 1). 119 is the last count that still gets declarations; the next test starts at 120.
TEST(WriteSceneFile, ColorsAreDeclaredUpTo119) {
  for (int colors : {1, 2, 119}) {
    std::string scene = convert(colored_strip(colors));
    std::string declarations = "{ Texture declarations }\n";
    for (int i = 0; i < colors; ++i) {
      declarations += "DECLARE Tex" + std::to_string(i + 1) + " = TEXTURE\n    DefTex\n" +
                      "    COLOR RED " + std::to_string(i) + ".000 GREEN 0.000 BLUE 0.000\n" +
                      "END_TEXTURE\n\n";
    }
    ASSERT_EQ(scene.compare(0, sizeof kHeader - 1, kHeader), 0);
    EXPECT_EQ(scene.compare(sizeof kHeader - 1, declarations.size(), declarations), 0) << colors;
    // Looks for one texture too many, in declarations and objects alike: both write a space after
    // the number, and that space keeps Tex2 from matching a longer number such as Tex20.
    EXPECT_EQ(scene.find("Tex" + std::to_string(colors + 1) + " "), std::string::npos);
    std::vector<std::string> objects = object_lines(scene);
    ASSERT_EQ(objects.size(), static_cast<size_t>(colors));
    for (const std::string& object : objects) {
      int i = strip_index(object);
      std::string texture =
          "END_TRIANGLE TEXTURE Tex" + std::to_string(i + 1) + " END_TEXTURE " + "END_OBJECT";
      ASSERT_GE(object.size(), texture.size());
      EXPECT_EQ(object.substr(object.size() - texture.size()), texture) << object;
    }
  }
}

// The other side of the limit: at 120 the declarations give way to a single comment, and objects
// spell out their color after DefTex.
TEST(WriteSceneFile, From120ColorsTexturesAreInLine) {
  for (int colors : {120, 121, 300}) {
    std::string scene = convert(colored_strip(colors));
    ASSERT_EQ(scene.compare(0, sizeof kHeader - 1, kHeader), 0);
    // Running on into COMPOSITE shows that nothing stands between the comment and the hierarchy.
    const std::string comment = "{ Too many textures, textures generated in-line }\n\nCOMPOSITE";
    EXPECT_EQ(scene.compare(sizeof kHeader - 1, comment.size(), comment), 0) << colors;
    EXPECT_EQ(scene.find("DECLARE Tex"), std::string::npos);
    std::vector<std::string> objects = object_lines(scene);
    ASSERT_EQ(objects.size(), static_cast<size_t>(colors));
    for (const std::string& object : objects) {
      int i = strip_index(object);
      std::string texture = "END_TRIANGLE TEXTURE DefTex COLOR RED " + std::to_string(i) +
                            ".000 GREEN 0.000 BLUE 0.000 END_TEXTURE END_OBJECT";
      ASSERT_GE(object.size(), texture.size());
      EXPECT_EQ(object.substr(object.size() - texture.size()), texture) << object;
    }
  }
}

// A dot stands for a full hundred, so 99 objects print none and 199 still just one; a remainder,
// as in 250, adds nothing.
TEST(WriteSceneFile, ADotForEveryHundredObjects) {
  struct Case {
    int triangles;
    int dots;
  };
  for (const Case c : {Case{99, 0}, Case{100, 1}, Case{199, 1}, Case{250, 2}}) {
    std::string console;
    std::string scene = convert(colored_strip(c.triangles), {}, &console);
    const std::string writing = "\nWriting file out.dat\n";
    size_t begin = console.find(writing);
    ASSERT_NE(begin, std::string::npos) << console;
    begin += writing.size();
    const std::string summary = "\nTriangles = " + std::to_string(c.triangles) + ", Verticies = ";
    // The dots are compared together with the start of the summary, so one dot too many fails as
    // surely as one too few.
    EXPECT_EQ(console.substr(begin, c.dots + summary.size()), std::string(c.dots, '.') + summary)
        << c.triangles;
  }
}

TEST(WriteSceneFile, CountsGoPastSixteenBits) {
  // A rippled grid of 190 x 190 vertices: 71,442 triangles, more than 16-bit counts hold.
  auto z = [](int i, int j) { return (7 * i + 3 * j) % 11; };
  std::string text;
  char line[160];
  for (int i = 0; i < 189; ++i) {
    for (int j = 0; j < 189; ++j) {
      // Two triangles a cell, split along the diagonal from (i + 1, j) to (i, j + 1): 189 x 189 x
      // 2 = 71,442.
      std::snprintf(line, sizeof line, "%d %d %d %d %d %d %d %d %d\n%d %d %d %d %d %d %d %d %d\n",
                    i, j, z(i, j), i + 1, j, z(i + 1, j), i, j + 1, z(i, j + 1), i + 1, j,
                    z(i + 1, j), i + 1, j + 1, z(i + 1, j + 1), i, j + 1, z(i, j + 1));
      text += line;
    }
  }
  std::string console;
  std::string scene = convert(text, {}, &console);
  EXPECT_EQ(object_lines(scene).size(), 71442u);
  // 71,442 objects make 714 full hundreds, and 190 x 190 merged grid points make 36,100 vertices.
  EXPECT_NE(console.find("\nWriting file out.dat\n" + std::string(714, '.') +
                         "\nTriangles = 71442, Verticies = 36100, Bounding shapes = "),
            std::string::npos);
}

}  // namespace
