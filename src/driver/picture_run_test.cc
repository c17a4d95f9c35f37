// Whole runs with the picture option (-i), the help and the version.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "preview/framebuffer.h"
#include "test_support.h"

namespace {

using Names = std::vector<std::string>;

/// A run of the example mesh in a directory of its own, with what it left there.
struct MeshRun {
  ConverterRun run;
  Names files;
  std::string scene;
  std::string png;
};

MeshRun convert_mesh(const std::vector<std::string>& options) {
  // The window of -d is never reachable here: without a display it reports itself disabled.
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  TempDir dir;
  dir.write("mesh.txt", read_file(source_dir() + "/tests/data/wuson.txt"));
  std::vector<std::string> args{"mesh.txt", "out.dat"};
  args.insert(args.end(), options.begin(), options.end());
  MeshRun result;
  result.run = run_in(dir.path(), args);
  result.files = directory_entries(dir.path());
  result.scene = read_file(dir.file("out.dat"));
  result.png = read_file(dir.file("out.png"));
  return result;
}

/// The palette index of every pixel of a decoded picture (-1 where the color is none of them).
std::vector<int> indices_of(const DecodedPicture& picture) {
  std::vector<int> indices;
  for (size_t i = 0; i + 2 < picture.rgb.size(); i += 3) {
    int found = -1;
    for (int c = 0; c < 16; ++c) {
      if (kPalette[c].red == picture.rgb[i] && kPalette[c].green == picture.rgb[i + 1] &&
          kPalette[c].blue == picture.rgb[i + 2]) {
        found = c;
      }
    }
    indices.push_back(found);
  }
  return indices;
}

bool ends_with(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

int count_of(const std::vector<int>& indices, int index) {
  int n = 0;
  for (int i : indices) n += i == index;
  return n;
}

TEST(PictureRun, EachLevelBesideTheSameSceneAndConsole) {
  const MeshRun plain = convert_mesh({});
  ASSERT_EQ(plain.run.status, 0) << plain.run.console;
  EXPECT_EQ(plain.files, (Names{"mesh.txt", "out.dat"}));

  std::vector<int> level[4];
  for (int n = 1; n <= 3; ++n) {
    const std::string option = "-i" + std::to_string(n);
    const MeshRun run = convert_mesh({option});
    ASSERT_EQ(run.run.status, 0) << option << run.run.console;
    // The picture adds its file and nothing else: the console and the scene are as without it.
    EXPECT_EQ(run.files, (Names{"mesh.txt", "out.dat", "out.png"})) << option;
    EXPECT_EQ(run.run.console, plain.run.console) << option;
    EXPECT_TRUE(run.scene == plain.scene) << option;
    const DecodedPicture picture = decode_png(run.png);
    ASSERT_TRUE(picture.ok) << option;
    EXPECT_EQ(picture.width, 640) << option;
    EXPECT_EQ(picture.height, 480) << option;
    level[n] = indices_of(picture);
    EXPECT_EQ(count_of(level[n], -1), 0) << option << ": only palette colors";
    EXPECT_GT(640 * 480 - count_of(level[n], 0), 5000) << option;
  }
  // Yellow comes only from triangles, magenta (level 5) only from boxes.
  EXPECT_GT(count_of(level[1], 14), 100);
  EXPECT_EQ(count_of(level[1], 5), 0);
  EXPECT_EQ(count_of(level[3], 14), 0);
  EXPECT_GT(count_of(level[3], 5), 100);
  // -i2 draws the lines of -i1 and of -i3, one over the other: every pixel lit in it is lit in one
  // of them in the same color, and every pixel lit in either is lit in it.
  for (size_t i = 0; i < level[2].size(); ++i) {
    const int both = level[2][i];
    if (both == 0) {
      ASSERT_TRUE(level[1][i] == 0 && level[3][i] == 0) << "pixel " << i;
    } else {
      ASSERT_TRUE(both == level[1][i] || both == level[3][i]) << "pixel " << i;
    }
  }
}

TEST(PictureRun, TheFilledPictureBesideTheSameSceneAtEveryThreadCount) {
  const MeshRun plain = convert_mesh({});
  const MeshRun outlines = convert_mesh({"-i1"});
  const MeshRun filled = convert_mesh({"-i4"});
  ASSERT_EQ(filled.run.status, 0) << filled.run.console;
  EXPECT_EQ(filled.files, (Names{"mesh.txt", "out.dat", "out.png"}));
  EXPECT_EQ(filled.run.console, plain.run.console);
  EXPECT_TRUE(filled.scene == plain.scene);
  const DecodedPicture picture = decode_png(filled.png);
  ASSERT_TRUE(picture.ok);
  EXPECT_FALSE(picture.palette);
  EXPECT_EQ(picture.width, 640);
  EXPECT_EQ(picture.height, 480);
  // Filled, the object lights more pixels than its outlines, and in shades besides the palette's.
  const std::vector<int> indices = indices_of(picture);
  const std::vector<int> outline_indices = indices_of(decode_png(outlines.png));
  EXPECT_GT(640 * 480 - count_of(indices, 0), 640 * 480 - count_of(outline_indices, 0));
  EXPECT_GT(count_of(indices, -1), 5000);
  // The triangles are drawn in the order of the file on one thread, whatever the count.
  for (const char* threads : {"-t1", "-t3", "-t16"}) {
    const MeshRun run = convert_mesh({threads, "-i4", "-d2"});
    ASSERT_EQ(run.run.status, 0) << threads << run.run.console;
    EXPECT_TRUE(run.png == filled.png) << threads;
    EXPECT_TRUE(run.scene == plain.scene) << threads;
  }
}

TEST(PictureRun, ThePictureFollowsItsOwnOptionNotThePreviews) {
  const MeshRun alone = convert_mesh({"-i1"});
  ASSERT_EQ(alone.run.status, 0) << alone.run.console;
  const struct {
    std::vector<std::string> options;
    bool picture;
    bool disabled_messages;
  } cases[] = {
      {{"-d3", "-i1"}, true, true},      {{"-i1", "-d2"}, true, true},
      {{"-i3", "-d", "-i"}, true, true}, {{"-i2", "-i0"}, false, false},
      {{"-i0"}, false, false},           {{"-d2"}, false, true},
  };
  const std::string messages = "Error initializing graphics display.\nPreview disabled.\n";
  for (const auto& c : cases) {
    const MeshRun run = convert_mesh(c.options);
    ASSERT_EQ(run.run.status, 0) << run.run.console;
    EXPECT_EQ(run.run.console.find(messages) != std::string::npos, c.disabled_messages);
    EXPECT_TRUE(run.scene == alone.scene);
    if (c.picture) {
      EXPECT_TRUE(run.png == alone.png) << "a picture of -i1";
    } else {
      EXPECT_EQ(run.files, (Names{"mesh.txt", "out.dat"}));
    }
  }
}

TEST(PictureRun, APictureThatCannotBeWrittenKeepsTheScene) {
  const MeshRun plain = convert_mesh({});
  const char kTriangle[] = "0 0 0 1 0 0 0 1 0\n";
  {
    TempDir dir;
    dir.write("mesh.txt", read_file(source_dir() + "/tests/data/wuson.txt"));
    mkdir(dir.file("out.png").c_str(), 0777);
    ConverterRun run = run_in(dir.path(), {"mesh.txt", "out.dat", "-i2"});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(ends_with(run.console, "\nError writing picture file.\n")) << run.console;
    EXPECT_TRUE(read_file(dir.file("out.dat")) == plain.scene);
    EXPECT_EQ(directory_entries(dir.path()), (Names{"mesh.txt", "out.dat", "out.png"}));
  }
  {
    // A scene file named as the picture would be stays the scene.
    TempDir dir;
    dir.write("m.txt", kTriangle);
    ConverterRun run = run_in(dir.path(), {"m.txt", "m.png", "-i"});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(ends_with(run.console, "\nError writing picture file.\n")) << run.console;
    EXPECT_EQ(read_file(dir.file("m.png")).rfind("DECLARE Ellipsoid = QUADRIC\n", 0), 0u);
    EXPECT_EQ(directory_entries(dir.path()), (Names{"m.png", "m.txt"}));
  }
}

TEST(PictureRun, APictureThatWouldReplaceTheInputIsRefusedBeforeReading) {
  const char kTriangle[] = "0 0 0 1 0 0 0 1 0\n";
  const struct {
    std::vector<std::string> args;
    const char* link;  // out.png made a link of this kind to in.png, or none
    int status;
  } cases[] = {
      {{"in.png", "in.dat", "-i1"}, nullptr, 1}, {{"in.png", "in", "-i3"}, nullptr, 1},
      {{"in.png", "-i2"}, nullptr, 1},  // the derived name in.dat, its picture in.png
      {{"in.png", "out.dat", "-i"}, "soft", 1},  {{"in.png", "out.dat", "-i"}, "hard", 1},
      {{"in.png", "in.dat"}, nullptr, 0},  // without -i there is no picture to refuse
      {{"in.png", "in.dat", "-i0"}, nullptr, 0},
  };
  for (const auto& c : cases) {
    TempDir dir;
    dir.write("in.png", kTriangle);
    Names before{"in.png"};
    if (c.link != nullptr) {
      before.push_back("out.png");
      ASSERT_TRUE(dir.link(c.link, "in.png", "out.png"));
    }
    const ConverterRun run = run_in(dir.path(), c.args);
    const std::string what = c.args[1] + (c.link ? std::string(" ") + c.link : "");
    EXPECT_EQ(run.status, c.status) << what << run.console;
    EXPECT_TRUE(read_file(dir.file("in.png")) == kTriangle) << what << ": the input changed";
    if (c.status == 0) continue;
    // Refused before the input is read: nothing but the message, and no scene file left.
    EXPECT_EQ(without_banner(run.console), "\nError writing picture file.\n") << what;
    EXPECT_EQ(directory_entries(dir.path()), before) << what;
  }
}

TEST(RequestRun, HelpAndVersionEndWithStatusZeroAndTouchNothing) {
  const struct {
    std::vector<std::string> args;
    const char* console_start;
  } cases[] = {
      {{"--version"}, "glamber 1.2\n"},
      {{"m.txt", "--version"}, "glamber 1.2\n"},
      {{"--help"}, "\n                  Glamber File Converter v1.2\n"},
      {{"m.txt", "out.dat", "-?"}, "\n                  Glamber File Converter v1.2\n"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    dir.write("m.txt", "0 0 0 1 0 0 0 1 0\n");
    ConverterRun run = run_in(dir.path(), c.args);
    EXPECT_EQ(run.status, 0) << c.args.back();
    EXPECT_EQ(run.console.rfind(c.console_start, 0), 0u) << run.console;
    EXPECT_EQ(run.console.find("Reading"), std::string::npos) << run.console;
    EXPECT_EQ(directory_entries(dir.path()), (Names{"m.txt"})) << c.args.back();
  }
}

}  // namespace
