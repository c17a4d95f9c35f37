/*
 * Checks in three steps how a name found in a model file becomes an open file. The first test
 * judges the text of names alone, the second opens real files, links, a FIFO and a directory below
 * a folder descriptor, and the third drives an ImportFileAccess and watches which refusals reach
 * its callback. The last two build their files in temporary folders, with a secret in a second
 * folder as the target of links that lead out.
 */
#include "formats/import_file_access.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

TEST(ImportFileAccess, OnlyRelativeNamesBelowTheFolderWithoutClimbingOrASchemePass) {
  // What follows the prefix is what counts: "dir//etc/passwd" leaves "/etc/passwd", which is
  // absolute and refused. Two dots climb only as a whole component, so "..buffer.bin" passes. A
  // colon refuses a name when the text before it could be a URL scheme: "a+b-c.d" could, but "9"
  // starts with a digit and "sub/a" holds a slash.
  const struct {
    const char* name;
    const char* prefix;
    const char* relative;  // "" when refused
  } cases[] = {
      {"dir/buffer.bin", "dir/", "buffer.bin"},
      {"dir/sub/buffer.bin", "dir/", "sub/buffer.bin"},
      {"dir/./buffer.bin", "dir/", "./buffer.bin"},
      {"dir/..buffer.bin", "dir/", "..buffer.bin"},
      {"buffer.bin", "", "buffer.bin"},
      {"./buffer.bin", "", "./buffer.bin"},
      {"/abs/dir/buffer.bin", "/abs/dir/", "buffer.bin"},
      {"dir//etc/passwd", "dir/", ""},
      {"/etc/passwd", "", ""},
      {"/etc/passwd", "dir/", ""},
      {"dir/../../../../etc/passwd", "dir/", ""},
      {"../../../../etc/passwd", "", ""},
      {"./../secret", "", ""},
      {"dir/sub/../../x", "dir/", ""},
      {"dir/..", "dir/", ""},
      {"dir/", "dir/", ""},
      {"other/buffer.bin", "dir/", ""},
      {"dir/file:///etc/passwd", "dir/", ""},
      {"dir/http://example/x.bin", "dir/", ""},
      {"dir/a+b-c.d:x", "dir/", ""},
      {"dir/sub/a:b.bin", "dir/", "sub/a:b.bin"},
      {"dir/9:x", "dir/", "9:x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(reference_below_folder(c.name, c.prefix), c.relative) << c.name << " in " << c.prefix;
  }
}

TEST(ImportFileAccess, OpensRegularFilesInsideAndNoLinkOutFifoOrFolder) {
  TempDir outside;
  outside.write("secret.bin", "secret");
  TempDir dir;
  dir.write("buffer.bin", "inside");
  ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0755), 0);
  dir.write("sub/deeper.bin", "deeper");
  ASSERT_EQ(symlink("buffer.bin", dir.file("inner_link.bin").c_str()), 0);
  // Dots in a link's target are accepted while it resolves inside the folder, as here from sub
  // back to buffer.bin.
  ASSERT_EQ(symlink("../buffer.bin", dir.file("sub/up_link.bin").c_str()), 0);
  ASSERT_EQ(symlink(outside.file("secret.bin").c_str(), dir.file("absolute_link.bin").c_str()), 0);
  // A relative target is resolved from the link's own folder, so this reaches the secret only when
  // both temporary folders share a parent: for /tmp/b it gives "../b/secret.bin".
  const std::string climb =
      "../" + outside.path().substr(outside.path().rfind('/') + 1) + "/secret.bin";
  ASSERT_EQ(symlink(climb.c_str(), dir.file("relative_link.bin").c_str()), 0);
  ASSERT_EQ(symlink("sub", dir.file("sub_link").c_str()), 0);
  // Nothing writes to this FIFO, so a plain blocking open for reading would hang the test instead
  // of failing it.
  ASSERT_EQ(mkfifo(dir.file("fifo.bin").c_str(), 0644), 0);
  const int folder = open(dir.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  const struct {
    const char* relative;
    const char* contents;  // nullptr when refused
  } cases[] = {
      {"buffer.bin", "inside"},
      {"sub/deeper.bin", "deeper"},
      {"inner_link.bin", "inside"},
      {"sub/up_link.bin", "inside"},
      {"sub_link/deeper.bin", "deeper"},
      {"absolute_link.bin", nullptr},
      {"relative_link.bin", nullptr},
      {"fifo.bin", nullptr},
      {"sub", nullptr},
      {"missing.bin", nullptr},
  };
  for (const auto& c : cases) {
    const int fd = open_regular_below(folder, c.relative);
    if (c.contents == nullptr) {
      EXPECT_LT(fd, 0) << c.relative;
      if (fd >= 0) close(fd);
      continue;
    }
    ASSERT_GE(fd, 0) << c.relative;
    char text[16] = {};
    EXPECT_EQ(read(fd, text, sizeof text - 1), static_cast<ssize_t>(std::strlen(c.contents)));
    EXPECT_STREQ(text, c.contents) << c.relative;
    // However the file was opened, the descriptor must come back in blocking mode.
    EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0) << c.relative;
    close(fd);
  }
  close(folder);
}

TEST(ImportFileAccess, NamesEachRefusedFileButNotAMissingOneAndRefusesWrites) {
  TempDir outside;
  outside.write("secret.bin", "secret");
  TempDir dir;
  dir.write("mesh.gltf", "{}");
  dir.write("buffer.bin", "inside");
  ASSERT_EQ(symlink(outside.file("secret.bin").c_str(), dir.file("link.bin").c_str()), 0);
  std::vector<std::string> refused;
  const std::string prefix = dir.path() + "/";
  ImportFileAccess files(prefix + "mesh.gltf",
                         [&refused](std::string_view name) { refused.emplace_back(name); });
  const struct {
    std::string name;
    const char* mode;
    bool opens;
    bool named;
  } cases[] = {
      {prefix + "mesh.gltf", "rb", true, false},    {prefix + "buffer.bin", "rb", true, false},
      {prefix + "missing.bin", "rb", false, false}, {prefix + "link.bin", "rb", false, true},
      {prefix + "/etc/passwd", "rb", false, true},  {"/etc/passwd", "rb", false, true},
      {prefix + "buffer.bin", "wb", false, true},   {prefix + "buffer.bin", "r+b", false, true},
  };
  for (const auto& c : cases) {
    refused.clear();
    const int fd = files.open(c.name.c_str(), c.mode);
    EXPECT_EQ(fd >= 0, c.opens) << c.name << " " << c.mode;
    if (fd >= 0) close(fd);
    // Comparing the whole list also catches a name reported twice or altered.
    EXPECT_EQ(refused, c.named ? std::vector<std::string>{c.name} : std::vector<std::string>{})
        << c.name << " " << c.mode;
  }
  // Had the "wb" case been refused only after opening, the file would now be empty.
  EXPECT_EQ(read_file(dir.file("buffer.bin")), "inside");
}

}  // namespace
