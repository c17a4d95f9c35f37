#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "formats/import_library_reader.h"
#include "formats/obj_materials.h"
#include "formats/obj_reader.h"
#include "formats/ply_reader.h"
#include "formats/reader_expectations.h"
#include "formats/reader_test_support.h"
#include "parallel/executor.h"
#include "test_support.h"
#include "texture/image_decode.h"
#include "texture/test_images.h"

namespace {

using Color = std::array<float, 3>;

const Color kRed = {1, 0, 0};
const Color kGreen = {0, 1, 0};
const Color kBlue = {0, 0, 1};
const Color kWhite = {1, 1, 1};

/// Four triangles, one in each quadrant of an 8 x 8 image, as texel-space corners: each covers
/// texel centres of its quadrant only.
const double kQuadrantTriangles[4][6] = {
    {0.2, 0.2, 3.7, 0.2, 0.2, 3.7},
    {4.2, 0.2, 7.7, 0.2, 4.2, 3.7},
    {0.2, 4.2, 3.7, 4.2, 0.2, 7.7},
    {7.8, 7.8, 4.3, 7.8, 7.8, 4.3},
};

/// The u v of the corner `k` of quadrant triangle `q`, moved by `du` in u.
std::string uv_of(int q, int k, double du = 0) {
  return std::to_string(kQuadrantTriangles[q][2 * k] / 8 + du) + " " +
         std::to_string(1 - kQuadrantTriangles[q][2 * k + 1] / 8);
}

/// The position x y z of the corner `k` of quadrant triangle `q`: the triangles side by side in
/// the plane z = 0, each with an area, so that a scene keeps them.
int corner_position(int q, int k, int axis) {
  const int position[3][3] = {{2 * q, 0, 0}, {2 * q + 1, 0, 0}, {2 * q, 1, 0}};
  return position[k][axis];
}

std::string corner_of(int q, int k) {
  return std::to_string(corner_position(q, k, 0)) + " " + std::to_string(corner_position(q, k, 1)) +
         " 0";
}

/// An OBJ text of the four quadrant triangles in material `material`, each corner with its own
/// vt (moved by `du` in u), in the form i/t/n.
std::string quadrant_obj(const std::string& material, double du = 0) {
  std::string text = "mtllib paint.mtl\nusemtl " + material + "\nvn 0 0 1\n";
  for (int q = 0; q < 4; ++q) {
    for (int k = 0; k < 3; ++k) {
      text += "v " + corner_of(q, k) + "\nvt " + uv_of(q, k, du) + "\n";
    }
    text += "f -3/-3/1 -2/-2/1 -1/-1/1\n";
  }
  return text;
}

ReadOutcome obj_in(const TempDir& dir, const std::string& text) {
  return read_with(
      [&](std::string_view bytes, TriangleSink& sink) { read_obj(bytes, dir.path(), sink); }, text);
}

ReadOutcome ply_in(const TempDir& dir, const std::string& text) {
  Executor one(1);
  return read_with(
      [&](std::string_view bytes, TriangleSink& sink) {
        read_ply_in_folder(bytes, dir.path(), TextParsing{one}, sink);
      },
      text);
}

std::vector<Color> colors_of(const ReadOutcome& outcome) {
  std::vector<Color> colors;
  for (const Triangle12& t : outcome.triangles) colors.push_back({t[9], t[10], t[11]});
  return colors;
}

/// A folder with the quadrant image as PNG and a library of materials that use it.
struct TexturedFolder {
  TempDir dir;
  TexturedFolder() {
    dir.write("quad.png", png_file(8, 8, quadrant_texels(4)));
    dir.write("paint.mtl",
              "newmtl plain\nKd 1 1 1\nmap_Kd quad.png\n"
              "newmtl half\nKd 0.5 1 1\nmap_Kd -bm 1 -blendu on quad.png\n"
              "newmtl moved\nmap_Kd -o 0.5 quad.png\n"
              "newmtl clamped\nmap_Kd -clamp on quad.png\n"
              "newmtl scaled\nmap_Kd -s 0.5 0.5 1 quad.png\n");
  }
};

TEST(TexturedObj, EachTriangleTakesItsQuadrantTimesTheDiffuseColor) {
  TexturedFolder folder;
  const float half = encoded_srgb(0.5L);
  const struct {
    std::string material;
    double du;
    std::vector<Color> colors;
  } cases[] = {
      {"plain", 0, {kRed, kGreen, kBlue, kWhite}},
      {"half", 0, {{half, 0, 0}, kGreen, {0, 0, 1}, {half, 1, 1}}},
      // Outside [0, 1]: repeated by default, so whole periods change nothing.
      {"plain", 2, {kRed, kGreen, kBlue, kWhite}},
      {"plain", -3, {kRed, kGreen, kBlue, kWhite}},
      // -o 0.5: half an image to the right.
      {"moved", 0, {kGreen, kRed, kWhite, kBlue}},
      // Clamped, beyond the right edge: the last column, green above and white below.
      {"clamped", 1, {kGreen, kGreen, kWhite, kWhite}},
      // -s 0.5 0.5: the coordinates halved, so all four fall in the image's bottom left quarter.
      {"scaled", 0, {kBlue, kBlue, kBlue, kBlue}},
  };
  for (const auto& c : cases) {
    testing::internal::CaptureStderr();
    const ReadOutcome got = obj_in(folder.dir, quadrant_obj(c.material, c.du));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(got.error, "");
    EXPECT_EQ(colors_of(got), c.colors) << c.material << " " << c.du;
  }
}

TEST(TexturedObj, AFaceWithoutTextureCoordinatesKeepsItsMaterialsColor) {
  TexturedFolder folder;
  const std::string text =
      "mtllib paint.mtl\nusemtl half\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0.1 0.9\n"
      "f 1 2 3\nf 1//1 2//1 3//1\nf 1/1 2/1 3/5\nf 1/1 2/1 3/1\n";
  const ReadOutcome got = obj_in(folder.dir, text);
  const float half = encoded_srgb(0.5L);
  EXPECT_EQ(colors_of(got),
            (std::vector<Color>{{0.5f, 1, 1}, {0.5f, 1, 1}, {0.5f, 1, 1}, {half, 0, 0}}));
}

TEST(TexturedObj, TextureStatementsGiveTheirNameAndMapping) {
  const struct {
    const char* arguments;
    const char* name;
    TextureMapping mapping;
  } cases[] = {
      {"wood.png", "wood.png", {}},
      {"  old wood 2.png ", "old wood 2.png", {}},
      {"-o 0.25 quad.png", "quad.png", {{Wrap::kRepeat, Wrap::kRepeat}, {0.25f, 0}, {1, 1}}},
      {"-o 0.25 0.5 0.75 -s 2 3 4 a.png",
       "a.png",
       {{Wrap::kRepeat, Wrap::kRepeat}, {0.25f, 0.5f}, {2, 3}}},
      {"-clamp on -s 2 a b.tga", "a b.tga", {{Wrap::kClamp, Wrap::kClamp}, {0, 0}, {2, 1}}},
      {"-clamp off -blendu on -blendv off -bm 1 -boost 2 -cc on -imfchan r -mm 0 1 -t 1 2 3 "
       "-texres 512 -type sphere x.bmp",
       "x.bmp",
       {}},
      {"-t 0.5 y.jpg", "y.jpg", {}},
  };
  for (const auto& c : cases) {
    std::string name;
    TextureMapping mapping;
    parse_texture_statement(c.arguments, name, mapping);
    EXPECT_EQ(name, c.name) << c.arguments;
    for (int a = 0; a < 2; ++a) {
      EXPECT_EQ(mapping.wrap[a], c.mapping.wrap[a]) << c.arguments;
      EXPECT_EQ(mapping.offset[a], c.mapping.offset[a]) << c.arguments;
      EXPECT_EQ(mapping.scale[a], c.mapping.scale[a]) << c.arguments;
    }
  }
}

TEST(TexturedObj, JpegAndTgaImagesAreDecoded) {
  TempDir dir;
  std::vector<uint8_t> orange;
  for (int t = 0; t < 64; ++t) orange.insert(orange.end(), {255, 128, 0});
  dir.write("flat.jpg", jpeg_file(8, 8, orange));
  dir.write("flat.tga", tga_file(8, 8, orange));
  dir.write("paint.mtl", "newmtl jpeg\nmap_Kd flat.jpg\nnewmtl tga\nmap_Kd flat.tga\n");
  for (const char* material : {"jpeg", "tga"}) {
    const ReadOutcome got = obj_in(dir, quadrant_obj(material));
    ASSERT_EQ(got.triangles.size(), 4u) << material;
    for (const Color& color : colors_of(got)) {
      EXPECT_NEAR(color[0], 1.0f, 1.0f / 255) << material;
      EXPECT_NEAR(color[1], 128.0f / 255, 1.5f / 255) << material;
      EXPECT_NEAR(color[2], 0.0f, 1.0f / 255) << material;
    }
  }
}

TEST(TexturedObj, AnImageThatCannotBeUsedIsNamedOnceAndTheMaterialColorKept) {
  TempDir dir;
  ASSERT_EQ(mkdir(dir.file("obj").c_str(), 0777), 0);
  dir.write("outside.png", png_file(8, 8, quadrant_texels(4)));
  dir.write("obj/corrupt.png", "\x89PNG\r\n\x1a\nnot really");
  dir.write("obj/notes.png", "a text file");
  dir.write("obj/huge.png", png_header_only(20000, 20000));
  // Each image name and the reason it is not used.
  const TextAndError cases[] = {
      {"missing.png", "no such file"},
      {"corrupt.png", "it is a damaged PNG file: "},
      {"notes.png", "it is not an image of a format that glamber reads"},
      {"huge.png", "it has 20000 x 20000 texels, more than 268435456"},
      {"../outside.png", "it steps out of the folder with \"..\""},
      {dir.file("outside.png"), "it is an absolute path"},
  };
  for (const auto& c : cases) {
    // Two materials name the image, and several faces use each.
    dir.write("obj/paint.mtl", "newmtl plain\nKd 0 0.5 1\nmap_Kd " + c.text +
                                   "\nnewmtl other\nKd 0 0.5 1\nmap_Kd " + c.text + "\n");
    std::string text = quadrant_obj("plain") + "usemtl other\nf 1/1 2/2 3/3\n";
    testing::internal::CaptureStderr();
    const ReadOutcome got = read_with(
        [&](std::string_view bytes, TriangleSink& sink) { read_obj(bytes, dir.file("obj"), sink); },
        text);
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(got.error, "");
    EXPECT_EQ(colors_of(got), std::vector<Color>(5, {0, 0.5f, 1})) << c.text;
    const std::string start = "glamber: texture \"" + c.text + "\" is not used: " + c.error;
    EXPECT_EQ(errors.substr(0, start.size()), start) << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
  }
}

TEST(TexturedObj, TheConverterSucceedsWithAMissingImageAndWritesTheSameScene) {
  TempDir dir;
  dir.write("paint.mtl", "newmtl plain\nKd 0 0.5 1\nmap_Kd wood.png\n");
  dir.write("model.obj", quadrant_obj("plain"));
  dir.write("flat.mtl", "newmtl plain\nKd 0 0.5 1\n");
  std::string flat = quadrant_obj("plain");
  flat.replace(flat.find("paint.mtl"), 9, "flat.mtl");
  dir.write("flat.obj", flat);
  testing::internal::CaptureStderr();
  const ConverterRun textured = run_in(dir.path(), {"model.obj", "textured.dat"});
  const std::string errors = testing::internal::GetCapturedStderr();
  const ConverterRun plain = run_in(dir.path(), {"flat.obj", "plain.dat"});
  EXPECT_EQ(textured.status, 0);
  EXPECT_EQ(errors, "glamber: texture \"wood.png\" is not used: no such file\n");
  EXPECT_EQ(read_file(dir.file("textured.dat")), read_file(dir.file("plain.dat")));
  EXPECT_NE(read_file(dir.file("textured.dat")), "");
}

/// The quadrant triangles as an ascii PLY: texture coordinates per vertex, or in each face's
/// texcoord list; the vertex colors are not used where the texture is.
std::string quadrant_ply(bool per_face, const std::string& texture_line) {
  std::string text = "ply\nformat ascii 1.0\n" + texture_line + "\nelement vertex 12\n" +
                     "property float x\nproperty float y\nproperty float z\n" +
                     (per_face ? "" : "property float texture_u\nproperty float texture_v\n") +
                     "property uchar red\nproperty uchar green\nproperty uchar blue\n" +
                     "element face 4\nproperty list uchar int vertex_indices\n" +
                     (per_face ? "property list uchar float texcoord\n" : "") + "end_header\n";
  for (int q = 0; q < 4; ++q) {
    for (int k = 0; k < 3; ++k) {
      text += corner_of(q, k) + " " + (per_face ? "" : uv_of(q, k)) + " 0 255 0\n";
    }
  }
  for (int q = 0; q < 4; ++q) {
    text += "3 " + std::to_string(3 * q) + " " + std::to_string(3 * q + 1) + " " +
            std::to_string(3 * q + 2);
    if (per_face) text += " 6 " + uv_of(q, 0) + " " + uv_of(q, 1) + " " + uv_of(q, 2);
    text += "\n";
  }
  return text;
}

/// The quadrant triangles `rounds` times over as a binary little-endian PLY with texture
/// coordinates per vertex (or per face), and, when `fault`, a face naming a vertex that is not
/// there after the first round.
std::string quadrant_ply_binary(bool per_face, int rounds, bool fault) {
  const int faces = 4 * rounds + (fault ? 1 : 0);
  std::string text =
      "ply\nformat binary_little_endian 1.0\ncomment TextureFile quad.png\n"
      "element vertex 12\nproperty float x\nproperty float y\nproperty float z\n" +
      std::string(per_face ? "" : "property float u\nproperty float v\n") + "element face " +
      std::to_string(faces) + "\nproperty list uchar int vertex_indices\n" +
      (per_face ? "property list uchar float texcoord\n" : "") + "end_header\n";
  const auto put = [&](auto value) {
    text.append(reinterpret_cast<const char*>(&value), sizeof value);
  };
  const auto uv = [](int q, int k, int axis) {
    const double t = kQuadrantTriangles[q][2 * k + axis] / 8;
    return static_cast<float>(axis == 0 ? t : 1 - t);
  };
  for (int q = 0; q < 4; ++q) {
    for (int k = 0; k < 3; ++k) {
      for (int axis = 0; axis < 3; ++axis) put(static_cast<float>(corner_position(q, k, axis)));
      if (per_face) continue;
      put(uv(q, k, 0));
      put(uv(q, k, 1));
    }
  }
  for (int f = 0; f < 4 * rounds; ++f) {
    const int q = f % 4;
    if (fault && f == 4) {
      put(uint8_t{3});
      for (int32_t corner : {0, 1, 999}) put(corner);
    }
    put(uint8_t{3});
    for (int k = 0; k < 3; ++k) put(static_cast<int32_t>(3 * q + k));
    if (!per_face) continue;
    put(uint8_t{6});
    for (int k = 0; k < 3; ++k) {
      put(uv(q, k, 0));
      put(uv(q, k, 1));
    }
  }
  return text;
}

TEST(TexturedPly, TheSameMeshAsObjAndPlyGivesTheSameTriangles) {
  TexturedFolder folder;
  const ReadOutcome from_obj = obj_in(folder.dir, quadrant_obj("plain"));
  ASSERT_EQ(colors_of(from_obj), (std::vector<Color>{kRed, kGreen, kBlue, kWhite}));
  for (const char* line : {"comment TextureFile quad.png", "TextureFile quad.png"}) {
    for (bool per_face : {false, true}) {
      const ReadOutcome from_ply = ply_in(folder.dir, quadrant_ply(per_face, line));
      EXPECT_EQ(from_ply.error, "");
      EXPECT_EQ(from_ply.triangles, from_obj.triangles) << line << " " << per_face;
    }
  }
  // Without a usable image the vertex colors stand, as before; without a folder too.
  testing::internal::CaptureStderr();
  const ReadOutcome missing = ply_in(folder.dir, quadrant_ply(false, "comment TextureFile no.png"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "glamber: texture \"no.png\" is not used: no such file\n");
  EXPECT_EQ(colors_of(missing), std::vector<Color>(4, kGreen));
  const ReadOutcome unfoldered =
      read_with(read_ply, quadrant_ply(true, "comment TextureFile quad.png"));
  EXPECT_EQ(colors_of(unfoldered), std::vector<Color>(4, kGreen));
}

TEST(TexturedPly, APolygonsTexcoordListIsFannedLikeItsCorners) {
  TexturedFolder folder;
  // A square over the whole image, its texcoord list in corner order: the fan's two triangles
  // are the halves below and above the diagonal from corner 0.
  const std::string text =
      "ply\nformat ascii 1.0\ncomment TextureFile quad.png\nelement vertex 4\n"
      "property float x\nproperty float y\nproperty float z\nelement face 1\n"
      "property list uchar int vertex_indices\nproperty list uchar float texcoord\nend_header\n"
      "0 0 0\n1 0 0\n1 1 0\n0 1 0\n4 0 1 2 3 8 0.01 0.99 0.99 0.99 0.99 0.01 0.01 0.01\n";
  const ReadOutcome got = ply_in(folder.dir, text);
  ASSERT_EQ(got.triangles.size(), 2u);
  const std::string png = png_file(8, 8, quadrant_texels(4));
  const ImageDecoding image =
      decode_image({reinterpret_cast<const uint8_t*>(png.data()), png.size()});
  const float fans[2][6] = {{0.01f, 0.99f, 0.99f, 0.99f, 0.99f, 0.01f},
                            {0.01f, 0.99f, 0.99f, 0.01f, 0.01f, 0.01f}};
  const float white[3] = {1, 1, 1};
  for (int k = 0; k < 2; ++k) {
    Color expected;
    triangle_texture_color({&image.image, {}}, fans[k], white, expected.data());
    EXPECT_EQ(colors_of(got)[k], expected) << k;
  }
  // The first triangle is the top right half, with the green quadrant; the second the bottom
  // left one, with the blue.
  EXPECT_GT(colors_of(got)[0][1], colors_of(got)[0][2]);
  EXPECT_GT(colors_of(got)[1][2], colors_of(got)[1][1]);
}

TEST(TexturedReaders, BlocksOnSeveralThreadsGiveWhatOnePassGives) {
  TexturedFolder folder;
  Executor executor(4);
  std::string obj_text;
  for (int round = 0; round < 6; ++round) obj_text += quadrant_obj(round % 2 ? "plain" : "half");
  // As it is, with a fault after many textured faces, and with one that only one pass reads.
  for (const std::string& text :
       {obj_text, obj_text + "f 1/1 2/2 999/1\n" + obj_text, obj_text + "f 1 2 \\\n3\n"}) {
    EXPECT_EQ(blocks_differ_from_one_pass(
                  [&](std::string_view bytes, TriangleSink& sink) {
                    read_obj(bytes, folder.dir.path(), sink);
                  },
                  [&](std::string_view bytes, const TextParsing& parsing, TriangleSink& sink) {
                    read_obj_with(bytes, folder.dir.path(), parsing, sink);
                  },
                  executor, 3, text),
              "");
  }
  EXPECT_EQ(obj_in(folder.dir, obj_text + "f 1/1 2/2 999/1\n" + obj_text).triangles.size(), 24u);
  const auto ply_one_pass = [&](std::string_view text, TriangleSink& sink) {
    Executor one(1);
    read_ply_in_folder(text, folder.dir.path(), TextParsing{one}, sink);
  };
  const auto ply_in_blocks = [&](std::string_view text, const TextParsing& parsing,
                                 TriangleSink& sink) {
    read_ply_in_folder(text, folder.dir.path(), parsing, sink);
  };
  for (bool per_face : {false, true}) {
    EXPECT_EQ(blocks_differ_from_one_pass(ply_one_pass, ply_in_blocks, executor, 2,
                                          quadrant_ply(per_face, "comment TextureFile quad.png")),
              "");
    // A binary body is read face by face: its textured colors are still made in batches of
    // block_lines faces, the last one short, and those before a fault are handed over too.
    for (const auto& [rounds, fault] : {std::pair{5, false}, std::pair{5, true}}) {
      EXPECT_EQ(blocks_differ_from_one_pass(ply_one_pass, ply_in_blocks, executor, 3,
                                            quadrant_ply_binary(per_face, rounds, fault)),
                "")
          << per_face << " " << fault;
    }
  }
  const ReadOutcome faulty = ply_in(folder.dir, quadrant_ply_binary(false, 5, true));
  EXPECT_EQ(faulty.triangles.size(), 4u);
  EXPECT_NE(faulty.error, "");
  const ReadOutcome binary = ply_in(folder.dir, quadrant_ply_binary(true, 1, false));
  EXPECT_EQ(colors_of(binary), (std::vector<Color>{kRed, kGreen, kBlue, kWhite}));
}

/// `bytes` in base64, for the data: URIs of glTF files.
std::string base64(std::string_view bytes) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  for (size_t at = 0; at < bytes.size(); at += 3) {
    uint32_t group = static_cast<uint8_t>(bytes[at]) << 16;
    if (at + 1 < bytes.size()) group |= static_cast<uint8_t>(bytes[at + 1]) << 8;
    if (at + 2 < bytes.size()) group |= static_cast<uint8_t>(bytes[at + 2]);
    for (size_t k = 0; k < 4; ++k) {
      text += at + k <= bytes.size() ? kDigits[(group >> (18 - 6 * k)) & 63] : '=';
    }
  }
  return text;
}

/// The quadrant triangles as a glTF file, its vertices in a data: URI buffer: corners as in
/// quadrant_obj, texture coordinates with v downwards as glTF has them, and a material of the
/// base color `factor` with, unless `image_uri` is empty, the texture of that image; u moved by
/// `du`, and the texture's sampler of the members `sampler` (none when empty).
std::string quadrant_gltf(const std::string& image_uri, const std::string& factor = "1, 1, 1, 1",
                          double du = 0, const std::string& sampler = "") {
  std::string buffer;
  const auto put = [&buffer](float value) {
    buffer.append(reinterpret_cast<const char*>(&value), sizeof value);
  };
  for (int q = 0; q < 4; ++q) {
    for (int k = 0; k < 3; ++k) {
      for (int axis = 0; axis < 3; ++axis) put(static_cast<float>(corner_position(q, k, axis)));
    }
  }
  for (int q = 0; q < 4; ++q) {
    for (int k = 0; k < 3; ++k) {
      put(static_cast<float>(kQuadrantTriangles[q][2 * k] / 8 + du));
      put(static_cast<float>(kQuadrantTriangles[q][2 * k + 1] / 8));
    }
  }
  const bool textured = !image_uri.empty();
  return R"({"asset": {"version": "2.0"},
  "buffers": [{"uri": "data:application/octet-stream;base64,)" +
         base64(buffer) + R"(", "byteLength": 240}],
  "bufferViews": [{"buffer": 0, "byteLength": 144}, {"buffer": 0, "byteOffset": 144, "byteLength": 96}],
  "accessors": [{"bufferView": 0, "componentType": 5126, "count": 12, "type": "VEC3",
                 "min": [0, 0, 0], "max": [7, 1, 0]},
                {"bufferView": 1, "componentType": 5126, "count": 12, "type": "VEC2"}],)" +
         (textured ? R"("images": [{"uri": ")" + image_uri + R"("}],)" : "") +
         (textured && sampler.empty() ? R"("textures": [{"source": 0}],)" : "") +
         (textured && !sampler.empty()
              ? R"("samplers": [{)" + sampler + R"(}], "textures": [{"source": 0, "sampler": 0}],)"
              : "") +
         R"("materials": [{"pbrMetallicRoughness": {"baseColorFactor": [)" + factor + "]" +
         (textured ? R"(, "baseColorTexture": {"index": 0})" : "") + R"(}}],
  "meshes": [{"primitives": [{"attributes": {"POSITION": 0, "TEXCOORD_0": 1}, "material": 0}]}],
  "nodes": [{"mesh": 0}], "scenes": [{"nodes": [0]}], "scene": 0})";
}

/// What the import library's reader gives for the file `name` of `dir`.
ReadOutcome imported(const TempDir& dir, const std::string& name) {
  return read_with(
      [&](std::string_view, TriangleSink& sink) { read_with_import_library(dir.file(name), sink); },
      "");
}

TEST(TexturedImport, AGltfQuadTakesTheQuadrantColorsFromAFileOrAnEmbeddedImage) {
  if (!import_library_available()) GTEST_SKIP() << "no import library";
  TexturedFolder folder;
  const std::string png = png_file(8, 8, quadrant_texels(4));
  folder.dir.write("file.gltf", quadrant_gltf("quad.png"));
  folder.dir.write("embedded.gltf", quadrant_gltf("data:image/png;base64," + base64(png)));
  const ReadOutcome from_obj = obj_in(folder.dir, quadrant_obj("plain"));
  for (const char* name : {"file.gltf", "embedded.gltf"}) {
    testing::internal::CaptureStderr();
    const ReadOutcome got = imported(folder.dir, name);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << name;
    EXPECT_EQ(got.error, "") << name;
    // The picture right side up: red at the image's top left, as the OBJ reader has it.
    EXPECT_EQ(colors_of(got), (std::vector<Color>{kRed, kGreen, kBlue, kWhite})) << name;
    EXPECT_EQ(got.triangles, from_obj.triangles) << name;
  }
}

TEST(TexturedImport, TheSamplersWrapModesAreHonoured) {
  if (!import_library_available()) GTEST_SKIP() << "no import library";
  TexturedFolder folder;
  const struct {
    double du;
    const char* sampler;
    std::vector<Color> colors;
  } cases[] = {
      // Repeated (the default, and 10497): whole periods change nothing.
      {1, "", {kRed, kGreen, kBlue, kWhite}},
      {-2, R"("wrapS": 10497, "wrapT": 10497)", {kRed, kGreen, kBlue, kWhite}},
      // Clamped beyond the right edge: the last column, green above and white below.
      {1, R"("wrapS": 33071)", {kGreen, kGreen, kWhite, kWhite}},
      // Mirrored in the second period: left and right swapped.
      {1, R"("wrapS": 33648)", {kGreen, kRed, kWhite, kBlue}},
  };
  for (const auto& c : cases) {
    folder.dir.write("model.gltf", quadrant_gltf("quad.png", "1, 1, 1, 1", c.du, c.sampler));
    const ReadOutcome got = imported(folder.dir, "model.gltf");
    EXPECT_EQ(got.error, "") << c.sampler;
    EXPECT_EQ(colors_of(got), c.colors) << c.du << " " << c.sampler;
  }
}

TEST(TexturedImport, TheSameTexturedMeshAsObjPlyAndGltfGivesTheSameScene) {
  if (!import_library_available()) GTEST_SKIP() << "no import library";
  TexturedFolder folder;
  folder.dir.write("model.obj", quadrant_obj("plain"));
  folder.dir.write("model.ply", quadrant_ply(false, "comment TextureFile quad.png"));
  folder.dir.write("model.gltf", quadrant_gltf("quad.png"));
  for (const char* format : {"obj", "ply", "gltf"}) {
    const std::string model = std::string("model.") + format;
    ASSERT_EQ(run_in(folder.dir.path(), {model, format + std::string(".dat")}).status, 0) << model;
  }
  const std::string scene = read_file(folder.dir.file("obj.dat"));
  // The four quadrant colors, one texture each.
  EXPECT_NE(scene.find("DECLARE Tex4 = TEXTURE"), std::string::npos);
  EXPECT_EQ(scene.find("DECLARE Tex5 = TEXTURE"), std::string::npos);
  EXPECT_EQ(read_file(folder.dir.file("ply.dat")), scene);
  EXPECT_EQ(read_file(folder.dir.file("gltf.dat")), scene);
}

TEST(TexturedImport, AnImageThatCannotBeUsedIsNamedOnceAndTheBaseColorKept) {
  if (!import_library_available()) GTEST_SKIP() << "no import library";
  TempDir dir;
  dir.write("notes.png", "a text file");
  dir.write("plain.gltf", quadrant_gltf("", "0, 0.5, 1, 1"));
  ASSERT_EQ(run_in(dir.path(), {"plain.gltf", "plain.dat"}).status, 0);
  const struct {
    std::string uri;
    std::string line;
  } cases[] = {
      {"wood.png", "glamber: texture \"wood.png\" is not used: no such file\n"},
      {"notes.png",
       "glamber: texture \"notes.png\" is not used: it is not an image of a format that glamber "
       "reads\n"},
      {"data:image/png;base64," + base64("not an image"),
       "glamber: texture \"*0\" is not used: it is not an image of a format that glamber reads\n"},
  };
  for (const auto& c : cases) {
    dir.write("model.gltf", quadrant_gltf(c.uri, "0, 0.5, 1, 1"));
    testing::internal::CaptureStderr();
    const ConverterRun run = run_in(dir.path(), {"model.gltf", "model.dat"});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line) << c.uri;
    EXPECT_EQ(run.status, 0) << c.uri;
    EXPECT_EQ(read_file(dir.file("model.dat")), read_file(dir.file("plain.dat"))) << c.uri;
    testing::internal::CaptureStderr();
    EXPECT_EQ(colors_of(imported(dir, "model.gltf")), std::vector<Color>(4, {0, 0.5f, 1})) << c.uri;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line) << c.uri;
  }
}

}  // namespace
