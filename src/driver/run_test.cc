/*
 * Runs the whole converter on small inputs and checks what a user would see: exit status, console
 * text and the files left on disk. Apart from the request test at the end, the tests build their
 * input in a fresh TempDir, start the converter there through `run_in`, and then read the
 * directory back. Failure cases compare the complete directory listing as well as the message, so
 * a stray or half-written output file fails them too. The request test calls `run_converter`
 * directly, because it must supply a console stream that cannot be written.
 */
#include "driver/run.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <string>
#include <vector>

#include "driver/expected_usage.h"
#include "test_support.h"

namespace {

// One triangle with area, corners (0,0,0), (1,0,0) and (0,1,0), so a run on it completes. It also
// serves as the reference text when a test checks that the input was left unchanged.
const char kTriangle[] = "0 0 0 1 0 0 0 1 0\n";
const char kTitle[] = "\n                  Glamber File Converter v1.2\n";

// Brackets keep argument boundaries visible in a failure message: {"-s", "60"} prints as [-s][60],
// distinct from [-s60].
std::string joined(const std::vector<std::string>& args) {
  std::string s;
  for (const std::string& a : args) s += "[" + a + "]";
  return s;
}

/// The scene text that a run wrote, recognised by its first line.
bool is_scene(const std::string& path) {
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test.
  return read_file(path).rfind("DECLARE Ellipsoid = QUADRIC\n", 0) == 0;
}

TEST(RunConverter, FailuresEndWithTheirMessageStatusOneAndNoOutputFile) {
  struct Case {
    std::vector<std::string> args;
    std::string after_banner;
  };
  const std::string& usage = kExpectedUsage;
  // "-s" does not consume the argument after it, so "60" becomes the input name 60.txt. With
  // options alone the input name stays empty, and the message ends right after "file ".
  // "missing.old" already has an extension and gets no ".txt".
  const Case cases[] = {
      {{}, usage},
      {{"in", "-B"}, "\nInvalid option -B\n"},
      {{"in", "-d4"}, "\nInvalid option -d4\n"},
      {{"in", "out", "third"}, "Too many file names.\n"},
      {{"-b"}, "Error opening input file \n"},
      {{"-b", "-s60", "-d0"}, "Error opening input file \n"},
      {{"missing"}, "Error opening input file missing.txt\n"},
      {{"missing.old", "in.dat"}, "Error opening input file missing.old\n"},
      {{"-s", "60"}, "Error opening input file 60.txt\n"},
      {{"/no/such/dir/m"}, "Error opening input file /no/such/dir/m.txt\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    // The input exists, so the cases naming "in" fail because of their option or extra name, not
    // because of a file that cannot be opened.
    dir.write("in.txt", kTriangle);
    ConverterRun run = run_in(dir.path(), c.args);
    EXPECT_EQ(run.status, 1) << joined(c.args);
    EXPECT_EQ(run.console.rfind(kTitle, 0), 0u) << joined(c.args);
    EXPECT_EQ(without_banner(run.console), c.after_banner) << joined(c.args);
    EXPECT_EQ(directory_entries(dir.path()), std::vector<std::string>{"in.txt"}) << joined(c.args);
  }
}

TEST(RunConverter, NamesGetTheirDefaultExtensionsOnDisk) {
  struct Case {
    std::vector<std::string> args;
    const char* input;   // created before the run, relative to the directory
    const char* output;  // expected afterwards
    const char* run_in;  // subdirectory the run starts in
  };
  // A trailing dot counts as an extension, so "out." is kept as it is. Dots in the directory part
  // do not count: "dir.v2/ball" still gets ".txt" for reading and ".dat" for writing.
  const Case cases[] = {
      {{"sphere"}, "sphere.txt", "sphere.dat", "."},
      {{"sphere.txt", "out"}, "sphere.txt", "out.dat", "."},
      {{"sphere.txt", "out."}, "sphere.txt", "out.", "."},
      {{"sphere.old.txt"}, "sphere.old.txt", "sphere.old.dat", "."},
      {{"./sphere.txt"}, "sphere.txt", "sphere.dat", "."},
      {{"../models/ball"}, "models/ball.txt", "models/ball.dat", "work"},
      {{"dir.v2/ball"}, "dir.v2/ball.txt", "dir.v2/ball.dat", "."},
      {{"-s", "60"}, "60.txt", "60.dat", "."},
  };
  for (const Case& c : cases) {
    TempDir dir;
    mkdir(dir.file("models").c_str(), 0777);
    mkdir(dir.file("work").c_str(), 0777);
    mkdir(dir.file("dir.v2").c_str(), 0777);
    dir.write(c.input, kTriangle);
    ConverterRun run = run_in(dir.file(c.run_in), c.args);
    EXPECT_EQ(run.status, 0) << joined(c.args) << run.console;
    EXPECT_TRUE(is_scene(dir.file(c.output))) << joined(c.args) << " should write " << c.output;
    // No stray hidden ".dat" anywhere.
    for (const char* sub : {".", "work", "models", "dir.v2"}) {
      // Cutting "./sphere.txt" at its first dot instead of its last would leave an empty stem and
      // produce a file named just ".dat".
      EXPECT_FALSE(file_exists(dir.file(std::string(sub) + "/.dat"))) << joined(c.args);
    }
  }
}

TEST(RunConverter, AnAngleTooLargeForAFloatSmoothsEveryTriangle) {
  TempDir dir;
  // Two triangles sharing the edge from (1,0,0) to (0,1,0), so there is a neighbour to smooth
  // with. The angle 1e99 is beyond the largest float, about 3.4e38.
  dir.write("m.txt", "0 0 0 1 0 0 0 1 0\n1 0 0 1 1 0 0 1 0\n");
  ConverterRun run = run_in(dir.path(), {"m", "-s1e99"});
  ASSERT_EQ(run.status, 0) << run.console;
  const std::string scene = read_file(dir.file("m.dat"));
  EXPECT_NE(scene.find("\tOBJECT SMOOTH_TRIANGLE "), std::string::npos);
  // The tab and "OBJECT " directly before the word keep this pattern from matching inside a
  // SMOOTH_TRIANGLE line.
  EXPECT_EQ(scene.find("\tOBJECT TRIANGLE "), std::string::npos);
}

TEST(RunConverter, AbsolutePathsAreFileNames) {
  TempDir dir;
  mkdir(dir.file("in").c_str(), 0777);
  mkdir(dir.file("out").c_str(), 0777);
  dir.write("in/m.txt", "0 0 0 1 0 0 0 1 0\n1 0 0 1 1 0 0 1 0\n");
  // Both names lack an extension and become in/m.txt and out/n.dat. Were "/b" taken as a third
  // name, the run would end with "Too many file names."
  ConverterRun run = run_in(dir.path(), {dir.file("in/m"), dir.file("out/n"), "/b"});
  ASSERT_EQ(run.status, 0) << run.console;
  EXPECT_TRUE(is_scene(dir.file("out/n.dat")));
  // "/b" was taken as the box option.
  EXPECT_NE(read_file(dir.file("out/n.dat")).find("    INTERSECTION\n"), std::string::npos);

  ConverterRun derived = run_in(dir.path(), {dir.file("in/m.txt")});
  ASSERT_EQ(derived.status, 0) << derived.console;
  EXPECT_TRUE(is_scene(dir.file("in/m.dat")));
}

TEST(RunConverter, AnOutputThatIsTheInputIsRefusedAndTheInputKept) {
  struct Case {
    std::vector<std::string> args;
    const char* link;  // made before the run: "soft" or "hard" from b.dat to a.txt, or none
  };
  // The names differ in spelling or are links, yet each pair leads to one file, so comparing the
  // name strings would not be enough. "a" matches "a.txt" only after its default extension is
  // added.
  const Case cases[] = {
      {{"a.txt", "a.txt"}, nullptr}, {{"a.txt", "./a.txt"}, nullptr}, {{"a", "a.txt"}, nullptr},
      {{"a.txt", "b.dat"}, "soft"},  {{"a.txt", "b"}, "hard"},        {{"b.dat", "a.txt"}, "soft"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.write("a.txt", kTriangle);
    std::vector<std::string> before{"a.txt"};
    if (c.link != nullptr) {
      before.push_back("b.dat");
      ASSERT_TRUE(dir.link(c.link, "a.txt", "b.dat"));
    }
    ConverterRun run = run_in(dir.path(), c.args);
    EXPECT_EQ(run.status, 1) << joined(c.args);
    // The absence of "Reading input file" shows that the refusal comes before reading starts.
    EXPECT_EQ(without_banner(run.console), "\nError opening output file.\n") << joined(c.args);
    EXPECT_EQ(read_file(dir.file("a.txt")), kTriangle) << joined(c.args);
    EXPECT_EQ(directory_entries(dir.path()), before) << joined(c.args);
  }
  // The derived name of a ".dat" input is the input itself.
  TempDir dir;
  dir.write("m.dat", kTriangle);
  ConverterRun run = run_in(dir.path(), {"m.dat"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(read_file(dir.file("m.dat")), kTriangle);
}

TEST(RunConverter, TheDerivedNameKeepsAllButTheLastExtension) {
  TempDir dir;
  dir.write("model.v2.txt", kTriangle);
  // A decoy: cutting "model.v2.txt" at its first dot would derive model.dat and overwrite this
  // file.
  dir.write("model.dat", "an unrelated file\n");
  ConverterRun run = run_in(dir.path(), {"model.v2.txt"});
  ASSERT_EQ(run.status, 0) << run.console;
  EXPECT_TRUE(is_scene(dir.file("model.v2.dat")));
  EXPECT_EQ(read_file(dir.file("model.dat")), "an unrelated file\n");
}

TEST(RunConverter, AnEmptyInputGivesAnEmptySceneAndIndexOne) {
  TempDir dir;
  dir.write("empty.txt", "");
  ConverterRun run = run_in(dir.path(), {"empty"});
  ASSERT_EQ(run.status, 0) << run.console;
  // The full text is compared, including the carriage return after the bounds count. Even without
  // triangles one bounding shape is reported, with an index of 1.00.
  EXPECT_EQ(without_banner(run.console),
            "Reading input file\n\nBuilding indexes\nOptimizing (Bounds = 1)\r"
            "\nWriting file empty.dat\n"
            "\nTriangles = 0, Verticies = 0, Bounding shapes = 1\nBounding index = 1.00\n");
  EXPECT_TRUE(is_scene(dir.file("empty.dat")));
}

TEST(RunConverter, OnlyDegenerateTrianglesRunLikeAnEmptyInput) {
  TempDir dir;
  // The first triangle has its corners in a line at x = 0, 1 and 2; the second has two equal
  // corners, (1,1,1). Neither has any area, so both are missing from the totals.
  dir.write("flat.txt", "0 0 0 1 0 0 2 0 0\n1 1 1 1 1 1 5 6 7 0.5 0.5 0.5\n");
  ConverterRun run = run_in(dir.path(), {"flat"});
  ASSERT_EQ(run.status, 0) << run.console;
  EXPECT_NE(run.console.find("\nTriangles = 0, Verticies = 0, Bounding shapes = 1\n"
                             "Bounding index = 1.00\n"),
            std::string::npos)
      << run.console;
}

TEST(RunConverter, ADirectoryAsInputIsAReadError) {
  TempDir dir;
  mkdir(dir.file("in.txt").c_str(), 0777);
  // Opening a directory read-only succeeds on Linux and the error appears at the first read. That
  // is why "Reading input file" is printed first and the message differs from the one for a file
  // that cannot be opened.
  ConverterRun run = run_in(dir.path(), {"in"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(without_banner(run.console), "Reading input file\nError reading input file in.txt\n");
  EXPECT_EQ(directory_entries(dir.path()), std::vector<std::string>{"in.txt"});
}

/// Runs the request `args` with the console `console`, which cannot be written for `error`, and
/// checks that it fails with status 1 and a line naming `error` on standard error.
void expect_request_fails(const std::vector<std::string>& args, std::FILE* console, int error) {
  // `run_converter` expects the program's name in argv[0]. The other pointers refer into `args`,
  // which must outlive the call.
  std::vector<const char*> argv = {"glamber"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  testing::internal::CaptureStderr();
  EXPECT_EQ(run_converter(static_cast<int>(argv.size()), argv.data(), console), 1) << joined(args);
  // The comparison is exact, so any further output on standard error fails the test as well.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "glamber: standard output: " + std::string(std::strerror(error)) + "\n")
      << joined(args);
  // The helper takes over the stream and closes it, so each call needs a new one.
  std::fclose(console);
}

TEST(RunConverter, ARequestToAConsoleThatCannotBeWrittenFails) {
  // A full device, and a pipe whose reader has gone (SIGPIPE is ignored, as main does).
  signal(SIGPIPE, SIG_IGN);
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--help"}, {"-?"}, {"--version"}}) {
    // Opening /dev/full succeeds and writes to it fail with ENOSPC. As stdio may buffer the text,
    // the error can surface as late as the flush that ends a request.
    std::FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    expect_request_fails(args, full, ENOSPC);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    // With the read end closed before the run, writing fails with EPIPE; unless SIGPIPE is
    // ignored, the signal would end the test process instead.
    close(ends[0]);
    // The stream from fdopen owns the write end, so the fclose in the helper releases that
    // descriptor too.
    expect_request_fails(args, fdopen(ends[1], "w"), EPIPE);
  }
}

}  // namespace
