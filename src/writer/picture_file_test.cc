#include "writer/picture_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/failure.h"
#include "test_support.h"

namespace {

using Names = std::vector<std::string>;

/// A picture with every palette index in it.
Framebuffer striped() {
  Framebuffer framebuffer;
  for (size_t i = 0; i < framebuffer.pixels.size(); ++i) {
    framebuffer.pixels[i] = static_cast<uint8_t>(i / 7 % 16);
  }
  return framebuffer;
}

/// The failure text of write_picture_file, or empty when it succeeded.
std::string write_picture(const std::string& name, const Framebuffer& framebuffer,
                          const std::string& scene) {
  try {
    write_picture_file(name, framebuffer, scene);
  } catch (const RunFailure& failure) {
    EXPECT_EQ(failure.status, 1);
    return failure.text;
  }
  return std::string();
}

TEST(PictureFileName, TheOutputNameWithItsExtensionReplaced) {
  const struct {
    const char* output;
    const char* picture;
  } cases[] = {
      {"out.dat", "out.png"},
      {"out.", "out.png"},
      {"out", "out.png"},
      {"model.v2.dat", "model.v2.png"},
      {"dir.v2/ball", "dir.v2/ball.png"},
      {"dir.v2/ball.dat", "dir.v2/ball.png"},
      {"..\\models\\ball.dat", "..\\models\\ball.png"},
      {"/abs/dir.x/m.dat", "/abs/dir.x/m.png"},
      {".dat", ".png"},
      {"scene.png", "scene.png"},
  };
  for (const auto& c : cases) EXPECT_EQ(picture_file_name(c.output), c.picture) << c.output;
}

TEST(WritePictureFile, ReplacesAnEarlierFileWithTheWholePicture) {
  TempDir dir;
  const std::string scene = dir.write("out.dat", "scene");
  const std::string name = dir.write("out.png", "an earlier picture");
  ASSERT_EQ(write_picture(name, striped(), scene), "");
  const DecodedPicture picture = decode_png(read_file(name));
  ASSERT_TRUE(picture.ok);
  EXPECT_EQ(picture.width, 640);
  EXPECT_EQ(picture.height, 480);
  EXPECT_TRUE(picture.rgb == framebuffer_rgb(striped()));
  // Nothing else is left beside it, and the scene is untouched.
  EXPECT_EQ(directory_entries(dir.path()), (Names{"out.dat", "out.png"}));
  EXPECT_EQ(read_file(scene), "scene");
}

TEST(WritePictureFile, FailuresKeepTheSceneAndLeaveNothing) {
  const std::string error = "\nError writing picture file.\n";
  TempDir dir;
  const std::string scene = dir.write("out.dat", "scene");
  mkdir(dir.file("folder.png").c_str(), 0777);
  ASSERT_EQ(symlink("out.dat", dir.file("link.png").c_str()), 0);
  const struct {
    const char* name;
  } cases[] = {
      {"folder.png"},       // a folder of that name
      {"missing/out.png"},  // a folder that is not there
      {"out.dat"},          // the scene file itself
      {"link.png"},         // the scene file through a link
  };
  for (const auto& c : cases) {
    EXPECT_EQ(write_picture(dir.file(c.name), striped(), scene), error) << c.name;
    EXPECT_EQ(read_file(scene), "scene") << c.name;
    EXPECT_EQ(directory_entries(dir.path()), (Names{"folder.png", "link.png", "out.dat"}))
        << c.name;
  }
}

TEST(CheckPictureName, APictureThatWouldBeTheInputIsRefused) {
  TempDir dir;
  const std::string input = dir.write("scan.png", "0 0 0 1 0 0 0 1 0\n");
  dir.write("other.png", "another picture");
  ASSERT_EQ(symlink("scan.png", dir.file("soft.png").c_str()), 0);
  ASSERT_EQ(link(input.c_str(), dir.file("hard.png").c_str()), 0);
  const struct {
    const char* output;
    bool refused;
  } cases[] = {
      {"scan.dat", true},  // the picture's name is the input's
      {"scan", true},      // the same with no extension to replace
      {"soft.dat", true},  // a symbolic link to the input
      {"hard.dat", true},  // another name of the same file
      {"other.dat", false}, {"new.dat", false},
      {"scan.png", true},  // the scene itself is the input too, which check_output_name finds first
  };
  const int fd = open(input.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  for (const auto& c : cases) {
    const std::string output = dir.file(c.output);
    try {
      check_picture_name(output, fd);
      EXPECT_FALSE(c.refused) << c.output;
    } catch (const RunFailure& failure) {
      EXPECT_TRUE(c.refused) << c.output;
      EXPECT_EQ(failure.text, "\nError writing picture file.\n") << c.output;
      EXPECT_EQ(failure.status, 1) << c.output;
      EXPECT_EQ(failure.reason, "glamber: " + picture_file_name(output) +
                                    ": is the input file, which the picture would replace")
          << c.output;
    }
  }
  close(fd);
  EXPECT_EQ(read_file(input), "0 0 0 1 0 0 0 1 0\n");
  EXPECT_EQ(directory_entries(dir.path()),
            (Names{"hard.png", "other.png", "scan.png", "soft.png"}));
}

}  // namespace
