#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "texture/footprint.h"
#include "texture/image_decode.h"
#include "texture/srgb.h"
#include "texture/test_images.h"
#include "texture/texture_color.h"

namespace {

Image image_of(int width, int height, const std::vector<uint8_t>& rgb) {
  Image image{static_cast<uint32_t>(width), static_cast<uint32_t>(height), rgb, {}};
  set_linear_mean(image);
  return image;
}

/// The uv of a texel-space point of an image of `width` x `height`.
std::array<float, 2> uv_at(double x, double y, int width, int height) {
  return {static_cast<float>(x / width), static_cast<float>(1.0 - y / height)};
}

/// The color triangle_texture_color gives for a triangle given in texel space.
std::array<float, 3> color_over(const Image& image, const double xy[6], TextureMapping mapping = {},
                                std::array<float, 3> factor = {1, 1, 1}) {
  float uv[6];
  for (int k = 0; k < 3; ++k) {
    const auto p = uv_at(xy[2 * k], xy[2 * k + 1], static_cast<int>(image.width),
                         static_cast<int>(image.height));
    uv[2 * k] = p[0];
    uv[2 * k + 1] = p[1];
  }
  std::array<float, 3> color;
  triangle_texture_color({&image, mapping}, uv, factor.data(), color.data());
  return color;
}

/// The mean color that the texel centres strictly inside the texel-space triangle `xy` give,
/// found by testing every centre of its box and summing in long double: a slow oracle for
/// triangles that no centre lies on the edge of.
std::array<float, 3> brute_force_mean(const Image& image, const double xy[6]) {
  long double sum[3] = {0, 0, 0};
  long double count = 0;
  const auto side = [&](int a, int b, double px, double py) {
    return (xy[2 * b] - xy[2 * a]) * (py - xy[2 * a + 1]) -
           (xy[2 * b + 1] - xy[2 * a + 1]) * (px - xy[2 * a]);
  };
  for (int j = -64; j < 64; ++j) {
    for (int i = -64; i < 64; ++i) {
      const double px = i + 0.5;
      const double py = j + 0.5;
      const double s0 = side(0, 1, px, py);
      const double s1 = side(1, 2, px, py);
      const double s2 = side(2, 0, px, py);
      if (!((s0 > 0 && s1 > 0 && s2 > 0) || (s0 < 0 && s1 < 0 && s2 < 0))) continue;
      const int w = static_cast<int>(image.width);
      const int h = static_cast<int>(image.height);
      const uint8_t* texel = &image.rgb[3 * (((j % h + h) % h) * w + ((i % w + w) % w))];
      for (int k = 0; k < 3; ++k) sum[k] += decoded_srgb(texel[k]);
      ++count;
    }
  }
  return {encoded_srgb(sum[0] / count), encoded_srgb(sum[1] / count), encoded_srgb(sum[2] / count)};
}

TEST(Srgb, TheCurveAndItsInverse) {
  EXPECT_EQ(srgb_to_linear(0.0), 0.0);
  EXPECT_EQ(srgb_to_linear(0.04045), 0.04045 / 12.92);
  EXPECT_NEAR(srgb_to_linear(0.5), 0.21404114048223255, 1e-15);
  EXPECT_NEAR(linear_to_srgb(0.5), 0.7353569830524495, 1e-15);
  for (int code = 0; code < 256; ++code) {
    EXPECT_NEAR(linear_to_srgb(linear_of_srgb_byte()[code]) * 255.0, code, 1e-9) << code;
    EXPECT_NEAR(linear_of_srgb_byte()[code], static_cast<double>(decoded_srgb(code)), 1e-15);
  }
}

TEST(TexelFootprint, ACentreOnASharedEdgeCountsForOneTriangleOnly) {
  // Squares cut along a diagonal and fans around a centre: every centre of the square lies in
  // exactly one of the triangles, whichever way each is turned.
  const std::vector<std::vector<TexelTriangle>> cuts = {
      {{{0, 4, 4}, {0, 0, 4}}, {{0, 4, 0}, {0, 4, 4}}},
      {{{0, 4, 0}, {0, 0, 4}}, {{4, 4, 0}, {0, 4, 4}}},
      {{{0, 4, 4}, {0, 4, 0}}, {{0, 0, 4}, {0, 4, 4}}},
      {{{1.5, 0, 4}, {1.5, 0, 0}},
       {{1.5, 4, 4}, {1.5, 0, 4}},
       {{1.5, 4, 0}, {1.5, 4, 4}},
       {{1.5, 0, 0}, {1.5, 4, 0}}},
  };
  for (size_t c = 0; c < cuts.size(); ++c) {
    int counted[4][4] = {};
    int runs_total = 0;
    for (const TexelTriangle& t : cuts[c]) {
      const TexelFootprint footprint(t);
      for (int j = 0; j < 4; ++j) {
        for (int i = 0; i < 4; ++i) counted[j][i] += footprint.covers(i, j);
      }
      visit_footprint(footprint,
                      [&](double, double, double count) { runs_total += static_cast<int>(count); });
    }
    int total = 0;
    for (int j = 0; j < 4; ++j) {
      for (int i = 0; i < 4; ++i) total += counted[j][i];
    }
    for (int j = 0; j < 4; ++j) {
      for (int i = 0; i < 4; ++i) EXPECT_EQ(counted[j][i], 1) << c << " " << i << " " << j;
    }
    // The runs visit exactly the centres that `covers` counts.
    EXPECT_EQ(runs_total, total) << c;
  }
}

/// Whether the centre of texel (i, j) counts for `t`, as the footprint's rule says it, literally:
/// each edge's side from its ends in one fixed order, negated for the reverse edge; a centre on
/// an edge counts when the edge runs down, or along the row to the left.
bool literally_covers(TexelTriangle t, double i, double j) {
  double area2 = (t.x[1] - t.x[0]) * (t.y[2] - t.y[0]) - (t.y[1] - t.y[0]) * (t.x[2] - t.x[0]);
  if (area2 < 0) {
    std::swap(t.x[1], t.x[2]);
    std::swap(t.y[1], t.y[2]);
    area2 = -area2;
  }
  if (!(area2 > 0)) return false;
  const double px = i + 0.5;
  const double py = j + 0.5;
  for (int k = 0; k < 3; ++k) {
    const int n = (k + 1) % 3;
    double ax = t.x[k], ay = t.y[k], bx = t.x[n], by = t.y[n];
    const bool forward = ax < bx || (ax == bx && ay < by);
    if (!forward) {
      std::swap(ax, bx);
      std::swap(ay, by);
    }
    double side = (bx - ax) * (py - ay) - (by - ay) * (px - ax);
    if (!forward) side = -side;
    const double dx = t.x[n] - t.x[k];
    const double dy = t.y[n] - t.y[k];
    if (side < 0 || (side == 0 && !(dy > 0 || (dy == 0 && dx < 0)))) return false;
  }
  return true;
}

TEST(TexelFootprint, CoversWhatTheLiteralRuleCovers) {
  // Corners on a half-texel lattice (so that many centres lie on edges) and off it, both turns.
  std::mt19937 random(7);
  std::uniform_int_distribution<int> half_texels(-2, 18);
  std::uniform_real_distribution<double> anywhere(-1.0, 9.0);
  for (int n = 0; n < 3000; ++n) {
    TexelTriangle t;
    for (int k = 0; k < 3; ++k) {
      t.x[k] = n % 3 == 2 ? anywhere(random) : half_texels(random) / 2.0;
      t.y[k] = n % 3 == 2 ? anywhere(random) : half_texels(random) / 2.0;
    }
    const TexelFootprint footprint(t);
    std::vector<std::pair<int, int>> literal;
    std::vector<std::pair<int, int>> covered;
    std::vector<std::pair<int, int>> visited;
    for (int j = -3; j < 12; ++j) {
      for (int i = -3; i < 12; ++i) {
        if (literally_covers(t, i, j)) literal.emplace_back(j, i);
        if (footprint.covers(i, j)) covered.emplace_back(j, i);
      }
    }
    visit_footprint(footprint, [&](double j, double first, double count) {
      for (double i = first; i < first + count; ++i) visited.emplace_back(int(j), int(i));
    });
    EXPECT_EQ(covered, literal) << n;
    EXPECT_EQ(visited, literal) << n;
  }
}

TEST(TriangleTextureColor, QuadrantsGiveTheirColors) {
  const Image image = image_of(4, 4, quadrant_texels(2));
  // Each triangle covers the centres of one quadrant's corner and its two neighbours only.
  const struct {
    double xy[6];
    std::array<float, 3> color;
  } cases[] = {
      {{-0.1, -0.1, 2.9, -0.1, -0.1, 2.9}, {1, 0, 0}},
      {{2.1, -0.1, 5.1, -0.1, 2.1, 2.9}, {0, 1, 0}},
      {{-0.1, 3.9, 2.9, 3.9, -0.1, 1.05}, {0, 0, 1}},
      {{4.1, 4.1, 1.1, 4.1, 4.1, 1.1}, {1, 1, 1}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(color_over(image, c.xy), c.color) << c.xy[0] << " " << c.xy[1];
  }
  // The factor multiplies the linear mean: half of full red is sRGB 0.7353569...
  EXPECT_EQ(color_over(image, cases[0].xy, {}, {0.5f, 1, 1}),
            (std::array<float, 3>{encoded_srgb(0.5L), 0, 0}));
}

TEST(TriangleTextureColor, AGradientGivesItsLinearMeanAndWholePeriodsChangeNothing) {
  std::vector<uint8_t> rgb;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      rgb.insert(rgb.end(), {static_cast<uint8_t>(16 * x), static_cast<uint8_t>(16 * y), 128});
    }
  }
  const Image image = image_of(16, 16, rgb);
  const double triangles[][6] = {
      {0.137, 0.291, 15.83, 2.071, 6.113, 15.379},
      {3.311, 3.173, 9.907, 4.409, 5.203, 11.617},
      {-7.77, 2.39, 9.131, -5.05, 20.13, 30.07},  // beyond the image: repeated
  };
  for (const auto& xy : triangles) {
    const std::array<float, 3> got = color_over(image, xy);
    const std::array<float, 3> expected = brute_force_mean(image, xy);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], expected[k], 1e-6) << xy[0] << " " << k;
    // Moved by whole periods in u and v (exactly representable shifts): the same texels.
    float uv[6];
    float moved[6];
    for (int k = 0; k < 3; ++k) {
      const auto p = uv_at(xy[2 * k], xy[2 * k + 1], 16, 16);
      uv[2 * k] = p[0];
      uv[2 * k + 1] = p[1];
      moved[2 * k] = p[0] + 3.0f;
      moved[2 * k + 1] = p[1] - 2.0f;
    }
    const float white[3] = {1, 1, 1};
    std::array<float, 3> at;
    std::array<float, 3> at_moved;
    triangle_texture_color({&image, {}}, uv, white, at.data());
    triangle_texture_color({&image, {}}, moved, white, at_moved.data());
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(at[k], at_moved[k], 1e-6);
  }
}

TEST(TriangleTextureColor, WrapModesChooseTheTexelsBeyondTheEdge) {
  const Image image = image_of(4, 1, {0, 0, 0, 85, 85, 85, 170, 170, 170, 255, 255, 255});
  // Covers the centres x = 4.5 and 5.5 of row 0, and those of rows -1 and 1 likewise.
  const double xy[6] = {4.1, -1.2, 6.4, 1.7, 3.6, 2.1};
  const auto mean_of = [](std::vector<int> codes) {
    long double sum = 0;
    for (int code : codes) sum += decoded_srgb(code);
    return encoded_srgb(sum / codes.size());
  };
  const struct {
    Wrap wrap;
    float expected;
  } cases[] = {
      {Wrap::kRepeat, 0},  // filled below from the centres covered
      {Wrap::kClamp, mean_of({255})},
      {Wrap::kMirror, 0},
  };
  // Which centres the triangle covers, from the footprint's own rule.
  const TexelFootprint footprint({{xy[0], xy[2], xy[4]}, {xy[1], xy[3], xy[5]}});
  std::vector<int> repeat;
  std::vector<int> mirror;
  const int mirrored[8] = {0, 85, 170, 255, 255, 170, 85, 0};
  visit_footprint(footprint, [&](double, double first, double count) {
    for (int i = static_cast<int>(first); i < first + count; ++i) {
      repeat.push_back(mirrored[i % 4]);
      mirror.push_back(mirrored[i % 8]);
    }
  });
  ASSERT_GE(repeat.size(), 3u);
  for (const auto& c : cases) {
    TextureMapping mapping;
    mapping.wrap[0] = mapping.wrap[1] = c.wrap;
    const float expected = c.wrap == Wrap::kRepeat   ? mean_of(repeat)
                           : c.wrap == Wrap::kMirror ? mean_of(mirror)
                                                     : c.expected;
    const std::array<float, 3> got = color_over(image, xy, mapping);
    EXPECT_NEAR(got[0], expected, 1e-6) << static_cast<int>(c.wrap);
    EXPECT_EQ(got[0], got[1]);
  }
}

TEST(TriangleTextureColor, ATriangleBetweenCentresTakesTheBilinearSampleAtItsCentroid) {
  const Image image = image_of(2, 2, {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255});
  const auto at = [&](double x, double y, Wrap wrap) {
    const double xy[6] = {x - 0.01, y - 0.01, x + 0.02, y - 0.01, x - 0.01, y + 0.02};
    TextureMapping mapping;
    mapping.wrap[0] = mapping.wrap[1] = wrap;
    return color_over(image, xy, mapping);
  };
  const float quarter = encoded_srgb(0.25L);
  // Halfway between the four centres: a quarter of each.
  EXPECT_EQ(at(1.0, 1.0, Wrap::kRepeat), (std::array<float, 3>{quarter, quarter, quarter}));
  // A quarter texel from the centre of the first texel towards the second: 1/4 of it.
  const std::array<float, 3> near_first = at(0.75, 0.5, Wrap::kClamp);
  EXPECT_NEAR(near_first[0], encoded_srgb(0.25L), 1e-6);
  EXPECT_EQ(near_first[1], 0.0f);
  // At the corner of the image, clamped: the first texel alone; repeated: all four equally.
  EXPECT_EQ(at(0.1, 0.1, Wrap::kClamp), (std::array<float, 3>{0, 0, 0}));
  const std::array<float, 3> repeated = at(0.0, 0.0, Wrap::kRepeat);
  EXPECT_NEAR(repeated[0], quarter, 2e-3);
}

TEST(TriangleTextureColor, HostileCoordinatesTakeBoundedTimeAndTheVisibleMean) {
  const Image checker = image_of(2, 2, {0, 0, 0, 255, 255, 255, 255, 255, 255, 0, 0, 0});
  const float half = encoded_srgb(0.5L);
  const float white[3] = {1, 1, 1};
  const float cases[][6] = {
      {0, 0, 1e9f, 0, 0, 1e9f},
      {-3e38f, -3e38f, 3e38f, 0, 0, 3e38f},
      {0, 0, 4096, 0, 0, 4096},
      {0, 0, 1e20f, 1e-20f, 1, 1},
  };
  const auto start = std::chrono::steady_clock::now();
  for (const auto& uv : cases) {
    float color[3];
    triangle_texture_color({&checker, {}}, uv, white, color);
    EXPECT_NEAR(color[0], half, 1e-6) << uv[2];
    // Clamped, the grid of samples: some color, in bounded time.
    TextureMapping clamped;
    clamped.wrap[1] = Wrap::kClamp;
    triangle_texture_color({&checker, clamped}, uv, white, color);
    EXPECT_GE(color[0], 0.0f);
    EXPECT_LE(color[0], 1.0f);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  // Coordinates that are not numbers: the sample at the origin, still a color.
  const float nan_uv[6] = {std::nanf(""), 0, 1, 0, 0, 1};
  float color[3];
  triangle_texture_color({&checker, {}}, nan_uv, white, color);
  EXPECT_GE(color[0], 0.0f);
  EXPECT_LE(color[0], 1.0f);
}

TEST(DecodeImage, EachFormatGivesItsTexels) {
  const std::vector<uint8_t> rgb = quadrant_texels(4);
  for (const auto& [name, bytes] : {std::pair<std::string, std::string>{"png", png_file(8, 8, rgb)},
                                    {"tga", tga_file(8, 8, rgb)}}) {
    const ImageDecoding got =
        decode_image({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
    EXPECT_EQ(got.fault, "") << name;
    EXPECT_EQ(got.image.width, 8u) << name;
    EXPECT_EQ(got.image.height, 8u) << name;
    EXPECT_EQ(got.image.rgb, rgb) << name;
  }
  // Alpha is dropped, the colors kept as they are (not blended with any background).
  std::vector<uint8_t> rgba;
  for (size_t t = 0; t < rgb.size(); t += 3) {
    rgba.insert(rgba.end(), {rgb[t], rgb[t + 1], rgb[t + 2], static_cast<uint8_t>(t % 256)});
  }
  const std::string with_alpha = png_file(8, 8, rgba, true);
  const ImageDecoding translucent =
      decode_image({reinterpret_cast<const uint8_t*>(with_alpha.data()), with_alpha.size()});
  EXPECT_EQ(translucent.fault, "");
  EXPECT_EQ(translucent.image.rgb, rgb);
  // JPEG is lossy: a flat color comes back within a step or two.
  const std::vector<uint8_t> flat(3 * 16 * 8, 0);
  std::vector<uint8_t> teal = flat;
  for (size_t t = 0; t < teal.size(); t += 3) teal[t + 1] = teal[t + 2] = 128;
  const std::string jpeg = jpeg_file(16, 8, teal);
  const ImageDecoding got =
      decode_image({reinterpret_cast<const uint8_t*>(jpeg.data()), jpeg.size()});
  EXPECT_EQ(got.fault, "");
  ASSERT_EQ(got.image.rgb.size(), teal.size());
  for (size_t k = 0; k < teal.size(); ++k) EXPECT_NEAR(got.image.rgb[k], teal[k], 2) << k;
  // Texels handed over as blue, green, red, alpha.
  const ImageDecoding bgra = image_from_bgra(2, 1, std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8});
  EXPECT_EQ(bgra.image.rgb, (std::vector<uint8_t>{3, 2, 1, 7, 6, 5}));
  EXPECT_EQ(image_from_bgra(2, 2, std::vector<uint8_t>(8)).fault,
            "it has 8 bytes for 4 texels of 4 bytes");
}

TEST(DecodeImage, DamagedAndOversizedImagesGiveFaults) {
  std::string truncated = png_file(8, 8, quadrant_texels(4));
  truncated.resize(truncated.size() / 2);
  const struct {
    const char* what;
    std::string bytes;
    std::string fault;  // the fault, or its start
  } cases[] = {
      {"PNG too large by its header", png_header_only(20000, 20000),
       "it has 20000 x 20000 texels, more than 268435456"},
      {"TGA too large by its header", tga_file(65535, 65535, {}),
       "it has 65535 x 65535 texels, more than 268435456"},
      {"a PNG cut short", truncated, "it is a damaged PNG file: "},
      {"a PNG signature and noise", "\x89PNG\r\n\x1a\nnoise noise noise",
       "it is a damaged PNG file: "},
      {"a JPEG start and noise", "\xff\xd8\xff\xe0noise", "it is a damaged JPEG file: "},
      {"text", "newmtl red\n", "it is not an image of a format that glamber reads"},
      {"nothing", "", "it is not an image of a format that glamber reads"},
  };
  for (const auto& c : cases) {
    const ImageDecoding got =
        decode_image({reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size()});
    EXPECT_EQ(got.fault.substr(0, c.fault.size()), c.fault) << c.what << ": " << got.fault;
    EXPECT_TRUE(got.image.rgb.empty()) << c.what;
  }
}

}  // namespace
