// Large inputs are written while the optimizer still runs; its failures must look exactly like
// those of the writer that comes after it.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "test_support.h"

namespace {

/// A wavy strip of 2 x `cells` triangles, large enough for the writer to run beside the optimizer.
std::string wavy_strip(int cells) {
  std::string text;
  char line[128];
  for (int i = 0; i < cells; ++i) {
    int z0 = (i * 7) % 5;
    int z1 = ((i + 1) * 7) % 5;
    std::snprintf(line, sizeof line, "%d 0 %d %d 0 %d %d 1 %d\n", i, z0, i + 1, z1, i, z0);
    text += line;
    std::snprintf(line, sizeof line, "%d 0 %d %d 1 %d %d 1 %d\n", i + 1, z1, i + 1, z1, i, z0);
    text += line;
  }
  return text;
}

std::string tail(const std::string& text, size_t n) {
  return text.size() <= n ? text : text.substr(text.size() - n);
}

bool ends_with(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST(ScenePipeline, AnOutputThatCannotBeOpenedFailsBeforeTheInputIsRead) {
  TempDir dir;
  dir.write("in.txt", wavy_strip(12000));
  ConverterRun run = run_in(dir.path(), {"in.txt", "missing/out.dat"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(without_banner(run.console), "\nError opening output file.\n") << tail(run.console, 80);
  EXPECT_FALSE(file_exists(dir.file("missing")));
}

TEST(ScenePipeline, ALargeSceneIsWrittenWhole) {
  // What is left once the optimizer is done is written on this thread below 32,768 triangles,
  // shared with the second one from there on.
  for (int cells : {12000, 20000}) {
    const uint32_t triangles = 2 * static_cast<uint32_t>(cells);
    TempDir dir;
    dir.write("in.txt", wavy_strip(cells));
    ConverterRun run = run_in(dir.path(), {"in.txt", "out.dat"});
    ASSERT_EQ(run.status, 0) << tail(run.console, 200);
    std::string scene = read_file(dir.file("out.dat"));
    EXPECT_TRUE(ends_with(scene, "\nEND_COMPOSITE { level 1 }\n")) << tail(scene, 80);
    size_t objects = 0;
    for (size_t p = scene.find("\tOBJECT "); p != std::string::npos;
         p = scene.find("\tOBJECT ", p + 1)) {
      ++objects;
    }
    EXPECT_EQ(objects, triangles);
    // The dots stand between "Writing file" and the summary: one per 100 objects.
    size_t writing = run.console.find("\nWriting file out.dat\n");
    ASSERT_NE(writing, std::string::npos);
    size_t summary = run.console.find("\nTriangles = " + std::to_string(triangles) + ",", writing);
    ASSERT_NE(summary, std::string::npos);
    EXPECT_EQ(run.console.substr(writing + 22, summary - writing - 22),
              std::string(triangles / 100, '.'));
  }
}

TEST(ScenePipeline, ADiskThatFillsLeavesNothingBehind) {
  TempDir dir;
  std::string disk = dir.file("disk");
  mkdir(disk.c_str(), 0777);
  if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=256k") != 0) {
    GTEST_SKIP() << "cannot mount a small file system here: " << std::strerror(errno);
  }
  dir.write("in.txt", wavy_strip(12000));
  ConverterRun run = run_in(dir.path(), {"in.txt", "disk/out.dat"});
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(ends_with(run.console, "\nError writing output file.\n")) << tail(run.console, 80);
  EXPECT_NE(run.console.find("\nWriting file disk/out.dat\n"), std::string::npos);
  EXPECT_FALSE(file_exists(disk + "/out.dat"));
  umount2(disk.c_str(), MNT_DETACH);
}

}  // namespace
