/*
 * Checks the -cN option end to end: a generated strip in which the triangles differ in color is
 * converted, and the resulting scene text is searched for its textures. colorful_strip makes the
 * input, convert runs it and expects status 0, and count_of and object_textures pick texture names
 * out of the scene. The tests cover budgets that force colors to merge, budgets that change
 * nothing, and runs on several thread counts. They rely on the strip having more colors than the
 * budget, or no more, as each test needs.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

/// Triangle i of a strip along x with the color (i % 97 / 96, i % 89 / 88, i % 83 / 82): as many
/// distinct colors as triangles up to some 700,000.
std::string colorful_strip(int count) {
  std::string text;
  char line[160];
  // The remainders repeat together only after 97 * 89 * 83 = 716539 triangles, and the steps
  // between colors, at least 1/96, survive the six decimals.
  for (int i = 0; i < count; ++i) {
    std::snprintf(line, sizeof line, "%d 0 0 %d 0 0 %d 1 0 %.6f %.6f %.6f\n", 2 * i, 2 * i + 1,
                  2 * i, (i % 97) / 96.0, (i % 89) / 88.0, (i % 83) / 82.0);
    text += line;
  }
  return text;
}

/// The scene and the console of a run on `input` with `options`.
struct Converted {
  std::string scene;
  std::string console;
};

Converted convert(const std::string& input, const std::vector<std::string>& options) {
  const TextConversion conversion = convert_text(input, options);
  // A failed run is recorded here but does not stop the test, so the caller's checks still run on
  // whatever scene came back.
  EXPECT_EQ(conversion.run.status, 0) << conversion.run.console;
  return Converted{conversion.scene, conversion.run.console};
}

size_t count_of(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

/// The texture that each object line names ("Tex12"), in file order.
std::vector<std::string> object_textures(const std::string& scene) {
  std::vector<std::string> names;
  const std::string mark = "TEXTURE Tex";
  for (size_t at = scene.find("\tOBJECT "); at != std::string::npos;
       at = scene.find("\tOBJECT ", at + 1)) {
    const size_t end = scene.find('\n', at);
    const size_t texture = scene.find(mark, at);
    // The search runs past the end of the line, so a hit beyond it belongs to a later object. The
    // empty name keeps one entry per object, which the size check in the first test needs.
    if (texture == std::string::npos || texture > end) {
      names.push_back("");
      continue;
    }
    // Steps over "TEXTURE " only: the mark has 11 characters, so adding 8 lands on the T of
    // "Tex12".
    const size_t first = texture + mark.size() - 3;
    names.push_back(scene.substr(first, scene.find(' ', first) - first));
  }
  return names;
}

TEST(ColorBudget, AtMostNDeclaredTexturesEveryObjectOnOne) {
  struct Case {
    int triangles;
    int budget;
  };
  // Every budget here is below the triangle count and at most 119, so colors must merge and the
  // textures are declared.
  for (const Case c :
       {Case{300, 119}, Case{300, 1}, Case{300, 2}, Case{2000, 119}, Case{2000, 7}}) {
    const std::string option = "-c" + std::to_string(c.budget);
    const Converted run = convert(colorful_strip(c.triangles), {option});
    const size_t declared = count_of(run.scene, "DECLARE Tex");
    EXPECT_LE(declared, static_cast<size_t>(c.budget)) << option;
    EXPECT_GE(declared, 1u) << option;
    EXPECT_NE(run.scene.find("{ Texture declarations }\n"), std::string::npos) << option;
    EXPECT_EQ(run.scene.find("In-line"), std::string::npos) << option;
    EXPECT_EQ(run.scene.find("TEXTURE DefTex COLOR"), std::string::npos) << option;
    const std::vector<std::string> textures = object_textures(run.scene);
    ASSERT_EQ(textures.size(), static_cast<size_t>(c.triangles)) << option;
    std::set<std::string> used(textures.begin(), textures.end());
    // Equal counts mean that no declared texture is left without an object. An empty name would
    // count as one more here, hence the next check.
    EXPECT_EQ(used.size(), declared) << option;
    EXPECT_EQ(used.count(""), 0u) << option;
  }
}

TEST(ColorBudget, From120ColorsTheTexturesStayInLineWithinTheBudget) {
  const Converted run = convert(colorful_strip(300), {"-c150"});
  EXPECT_EQ(run.scene.find("DECLARE Tex"), std::string::npos);
  std::set<std::string> colors;
  const std::string mark = "TEXTURE DefTex COLOR ";
  for (size_t at = run.scene.find(mark); at != std::string::npos;
       at = run.scene.find(mark, at + 1)) {
    colors.insert(run.scene.substr(at, run.scene.find(" END_TEXTURE", at) - at));
  }
  EXPECT_LE(colors.size(), 150u);
}

TEST(ColorBudget, OneColorForEveryObject) {
  const Converted run = convert(colorful_strip(500), {"-c1"});
  EXPECT_EQ(count_of(run.scene, "DECLARE Tex"), 1u);
  for (const std::string& texture : object_textures(run.scene)) EXPECT_EQ(texture, "Tex1");
}

TEST(ColorBudget, WithinTheBudgetTheSceneIsUnchangedAndTheConsoleAlways) {
  const std::string input = colorful_strip(300);
  const Converted plain = convert(input, {});
  // Without the budget the 300 colors are in-line.
  ASSERT_NE(plain.scene.find("TEXTURE DefTex COLOR"), std::string::npos);
  // 300 is the exact boundary, one color per triangle, and 16777216 is the largest budget the
  // option accepts.
  for (const char* option : {"-c300", "-c301", "-c16777216", "/c1000"}) {
    const Converted run = convert(input, {option});
    EXPECT_EQ(run.scene, plain.scene) << option;
    EXPECT_EQ(run.console, plain.console) << option;
  }
  // This budget does merge colors, so only the console is compared, not the scene.
  EXPECT_EQ(convert(input, {"-c119"}).console, plain.console);
}

TEST(ColorBudget, TheSameSceneOnAnyNumberOfThreads) {
  // Enough triangles and colors times centres that the plan shares the budget's work.
  const std::string input = colorful_strip(40000);
  const Converted one = convert(input, {"-c119", "-t1"});
  EXPECT_EQ(count_of(one.scene, "DECLARE Tex"), 119u);
  for (const char* threads : {"-t2", "-t8"}) {
    const Converted run = convert(input, {"-c119", threads});
    EXPECT_EQ(run.scene, one.scene) << threads;
    EXPECT_EQ(run.console, one.console) << threads;
  }
}

}  // namespace
