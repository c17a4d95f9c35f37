// Conversions one after the other in one process: nothing that one conversion computes may reach
// the next one's output.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

/// A reference mesh with one option set, and where its expected files lie in tests/data.
struct Reference {
  const char* mesh;
  const char* tag;
  std::vector<std::string> options;
};

/// The text that `gzip -dc` gives for `path`; empty when it cannot be run.
std::string gunzipped(const std::string& path) {
  std::string text;
  std::FILE* pipe = popen(("gzip -dc '" + path + "'").c_str(), "r");
  if (pipe == nullptr) return text;
  char block[1 << 16];
  for (size_t n; (n = std::fread(block, 1, sizeof block, pipe)) > 0;) text.append(block, n);
  pclose(pipe);
  return text;
}

/// Converts `r` inside `dir` and checks the scene file and the console against tests/data.
void convert_and_compare(const TempDir& dir, const Reference& r, const std::string& context) {
  const std::string data = source_dir() + "/tests/data/";
  std::vector<std::string> args = {std::string(r.mesh) + ".txt"};
  args.insert(args.end(), r.options.begin(), r.options.end());
  ConverterRun run = run_in(dir.path(), args);
  ASSERT_EQ(run.status, 0) << context << run.console;
  const std::string expected_scene = gunzipped(data + r.mesh + "." + r.tag + ".dat.gz");
  ASSERT_FALSE(expected_scene.empty()) << context;
  // A mismatch is reported by its first differing position, not by printing both scenes.
  const std::string scene = read_file(dir.file(std::string(r.mesh) + ".dat"));
  size_t at = 0;
  while (at < scene.size() && at < expected_scene.size() && scene[at] == expected_scene[at]) ++at;
  EXPECT_TRUE(scene == expected_scene)
      << context << ": the scene differs from byte " << at << " on (" << scene.size() << " against "
      << expected_scene.size() << " bytes)";
  // The expected console shows the banner's author line as a placeholder; the rest must match.
  const std::string expected_console = read_file(data + r.mesh + "." + r.tag + ".stdout");
  const size_t expected_body = expected_console.find("\nReading input file");
  const size_t body = run.console.find("\nReading input file");
  ASSERT_NE(expected_body, std::string::npos) << context;
  ASSERT_NE(body, std::string::npos) << context << run.console;
  EXPECT_EQ(run.console.substr(body), expected_console.substr(expected_body)) << context;
}

TEST(ConversionPairs, EachConversionMatchesItsReferenceWhateverRanBefore) {
  const Reference wuson_s60{"wuson", "s60", {"-s60"}};
  const Reference camel_s60{"camel", "s60", {"-s60"}};
  const Reference wuson_b{"wuson", "b", {"-b"}};
  const Reference camel_b{"camel", "b", {"-b"}};
  const Reference wuson_plain{"wuson", "plain", {}};
  const Reference camel_plain{"camel", "plain", {}};
  const Reference camel_s30b{"camel", "s30b", {"-s30", "-b"}};
  struct Pair {
    Reference first;
    Reference second;
  };
  const Pair pairs[] = {
      // Different smoothed meshes: the corner normals of the first must not reach the second.
      {wuson_s60, camel_s60},
      {camel_s60, wuson_s60},
      // The same smoothed mesh twice.
      {camel_s60, camel_s60},
      // Box bounds after and before ellipsoids, and smoothing with boxes after plain ellipsoids.
      {wuson_plain, camel_b},
      {camel_b, wuson_plain},
      {wuson_b, wuson_b},
      {camel_plain, camel_s30b},
      {wuson_s60, camel_s30b},
  };
  for (const Pair& p : pairs) {
    const std::string context = std::string(p.first.mesh) + "." + p.first.tag + " then " +
                                p.second.mesh + "." + p.second.tag;
    TempDir dir;
    for (const char* mesh : {"wuson", "camel"}) {
      dir.write(std::string(mesh) + ".txt",
                read_file(source_dir() + "/tests/data/" + mesh + ".txt"));
    }
    convert_and_compare(dir, p.first, context + " (first)");
    convert_and_compare(dir, p.second, context + " (second)");
  }
}

}  // namespace
