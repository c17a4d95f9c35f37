/*
 * Exercises the output file on real directories, in two ways: the OutputFile tests drive the class
 * directly, while the others go through `run_in` and look at the status, the console text and the
 * files left behind. Most tests compare the directory listing as well as the contents, since a
 * forgotten temporary file is as much a failure as a damaged scene. Cases that depend on refused
 * permissions drop root's privileges for a scope, and those that need a full disk mount a small
 * one.
 */
#include "writer/output_file.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/failure.h"
#include "test_support.h"

namespace {

using Names = std::vector<std::string>;

// The first line that `write_scene_header` puts out and the closing line of the level 1 composite.
// A text with both at its two ends counts as a whole scene, so a change to either line in the
// writer has to be made here too.
const char kScene[] = "DECLARE Ellipsoid = QUADRIC\n";
const char kSceneEnd[] = "END_COMPOSITE { level 1 }\n";

/// Triangles enough for a scene file of about 150 bytes per triangle.
std::string strip(int count) {
  std::string text;
  char line[96];
  for (int i = 0; i < count; ++i) {
    // Triangle i has its corners at (i, 0, 0), (i+1, 0, 0) and (i, 1, 0), so i = 2 gives "2 0 0 3
    // 0 0 2 1 0" and neighbors share a corner.
    std::snprintf(line, sizeof line, "%d 0 0 %d 0 0 %d 1 0\n", i, i + 1, i);
    text += line;
  }
  return text;
}

bool is_complete_scene(const std::string& text) {
  // The length test has to come before the comparison: for a text shorter than the closing line
  // the subtraction would wrap around and `compare` would throw. The `- 1` leaves out the
  // terminator of the array.
  return text.rfind(kScene, 0) == 0 && text.size() >= sizeof kSceneEnd - 1 &&
         text.compare(text.size() - (sizeof kSceneEnd - 1), std::string::npos, kSceneEnd) == 0;
}

// A missing file gives 0, which none of the tests expects as a mode, so it shows up as a mismatch.
unsigned mode_of(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// A text shorter than `size` comes back whole. Callers pass 28, the length of the error message
// with its two line breaks, to skip whatever the console showed before it.
std::string ending(const std::string& text, size_t size) {
  return text.size() <= size ? text : text.substr(text.size() - size);
}

/// Drops root's privileges for the scope (root may write any file, so read-only files would not
/// be refused); nothing to do for anyone else. Works from `dir`, which must be open to all, since
/// the working directory of the tests may not be.
class Unprivileged {
 public:
  explicit Unprivileged(const std::string& dir) : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
    // Only the effective user changes, so the destructor can become root again. If the change
    // fails, `dropped_` stays false and there is nothing to undo.
    if (geteuid() == 0) dropped_ = seteuid(65534) == 0;
  }
  // Root comes back first, because the earlier working directory may be closed to the unprivileged
  // user.
  ~Unprivileged() {
    if (dropped_) {
      EXPECT_EQ(seteuid(0), 0);
    }
    std::filesystem::current_path(previous_);
  }
  Unprivileged(const Unprivileged&) = delete;
  Unprivileged& operator=(const Unprivileged&) = delete;

 private:
  std::filesystem::path previous_;
  bool dropped_ = false;
};

/// Sets the umask for the scope.
class Umask {
 public:
  // `umask` sets the new mask and returns the old one in a single call, which is why it can stand
  // in the initializer.
  explicit Umask(mode_t mask) : previous_(umask(mask)) {}
  ~Umask() { umask(previous_); }
  Umask(const Umask&) = delete;
  Umask& operator=(const Umask&) = delete;

 private:
  mode_t previous_;
};

// Gives the console message of a refused name, or an empty string when the name could be opened.
// In the latter case the OutputFile is destroyed without a commit, so the trial leaves no file.
std::string open_failure(const std::string& name) {
  try {
    OutputFile out(name);
  } catch (const RunFailure& failure) {
    return failure.text;
  }
  return "";
}

TEST(OutputFile, NothingIsLeftWithoutACommit) {
  TempDir dir;
  {
    // The inner scope matters: the destructor does the cleanup, and it must have run before the
    // directory is listed.
    OutputFile out(dir.file("new.dat"));
    out.write("partial", 7);
  }
  EXPECT_EQ(directory_entries(dir.path()), Names{});

  dir.write("old.dat", "earlier\n");
  {
    OutputFile out(dir.file("old.dat"));
    out.write("partial", 7);
  }
  EXPECT_EQ(directory_entries(dir.path()), Names{"old.dat"});
  EXPECT_EQ(read_file(dir.file("old.dat")), "earlier\n");
}

TEST(OutputFile, ACommitPutsTheTextInPlace) {
  TempDir dir;
  // The earlier text has 45 characters and the new one 13, so writing over it without replacing it
  // would leave a visible tail.
  dir.write("old.dat", "earlier text that is longer than the new one\n");
  for (const char* name : {"new.dat", "old.dat"}) {
    {
      OutputFile out(dir.file(name));
      out.write("first ", 6);
      out.write("second\n", 7);
      out.commit();
    }
    EXPECT_EQ(read_file(dir.file(name)), "first second\n") << name;
  }
  EXPECT_EQ(directory_entries(dir.path()), (Names{"new.dat", "old.dat"}));
}

TEST(OutputFile, ALongTextIsWrittenWholeAndHoldsNoMoreBlocksThanItNeeds) {
  // Whatever was set aside for it, none of it, part, all or more: blocks beyond the text are
  // given back.
  TempDir dir;
  std::string text;
  // About 5.5 MiB of numbered lines, so that a lost, repeated or misplaced piece changes the text.
  for (int i = 0; text.size() < (11u << 19); ++i) text += "line " + std::to_string(i) + "\n";
  for (uint64_t aside :
       {uint64_t{0}, uint64_t{text.size() / 2}, uint64_t{text.size()}, uint64_t{2 * text.size()}}) {
    {
      OutputFile out(dir.file("long.dat"));
      out.set_aside(aside);
      // The text goes out in pieces of 100000 bytes with a shorter last one, so that the writes do
      // not line up with the amount set aside.
      for (size_t at = 0; at < text.size(); at += 100000) {
        out.write(text.data() + at, std::min<size_t>(100000, text.size() - at));
      }
      out.commit();
    }
    EXPECT_EQ(read_file(dir.file("long.dat")), text) << aside;
    struct stat st {};
    ASSERT_EQ(stat(dir.file("long.dat").c_str(), &st), 0);
    EXPECT_EQ(static_cast<size_t>(st.st_size), text.size()) << aside;
    // `st_blocks` counts units of 512 bytes. The size alone would not show leftover blocks, as
    // they are set aside without changing it; with twice the text set aside, about 5.5 MiB too
    // much would remain, far above the 64 KiB allowed here.
    EXPECT_LT(static_cast<size_t>(st.st_blocks) * 512, text.size() + (64u << 10)) << aside;
    // Each amount has to start with a new name, not with the file of the round before.
    ASSERT_EQ(unlink(dir.file("long.dat").c_str()), 0);
  }
}

TEST(OutputFile, NamesThatCannotBeWrittenFailUpFront) {
  TempDir dir;
  mkdir(dir.file("sub.dat").c_str(), 0777);
  // A missing folder, a name that is a directory, and a name of 304 characters, beyond the usual
  // limit of 255.
  const std::string names[] = {dir.file("nodir/out.dat"), dir.file("sub.dat"),
                               dir.file(std::string(300, 'x') + ".dat")};
  for (const std::string& name : names) {
    EXPECT_EQ(open_failure(name), "\nError opening output file.\n") << name;
  }
  EXPECT_EQ(directory_entries(dir.path()), Names{"sub.dat"});
}

TEST(WriteSceneFile, AnOutputThatCannotBeOpenedEndsTheRunBeforeReading) {
  const std::string names[] = {"nodir/out.dat", "sub.dat", std::string(300, 'x') + ".dat"};
  for (const std::string& name : names) {
    TempDir dir;
    dir.write("in.txt", strip(3));
    mkdir(dir.file("sub.dat").c_str(), 0777);
    ConverterRun run = run_in(dir.path(), {"in.txt", name});
    EXPECT_EQ(run.status, 1) << name;
    // The whole console after the banner is compared, so any progress text printed before the
    // refusal would fail the test.
    EXPECT_EQ(without_banner(run.console), "\nError opening output file.\n") << name;
    EXPECT_EQ(directory_entries(dir.path()), (Names{"in.txt", "sub.dat"})) << name;
  }
}

TEST(WriteSceneFile, AReadOnlyFileIsRefusedAndKept) {
  TempDir dir;
  // The folder and the input must be open to the user that `Unprivileged` switches to; otherwise
  // the run would fail for another reason than the read-only output.
  chmod(dir.path().c_str(), 0755);
  dir.write("in.txt", strip(3));
  dir.write("out.dat", "earlier\n");
  chmod(dir.file("in.txt").c_str(), 0644);
  chmod(dir.file("out.dat").c_str(), 0444);
  ConverterRun run;
  {
    Unprivileged user(dir.path());
    run = run_in(dir.path(), {"in.txt", "out.dat"});
  }
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(ending(run.console, 28), "\nError opening output file.\n");
  // Permission to write the folder would be enough to rename a new file over a read-only one. The
  // refusal comes from opening the earlier file for writing first, which the mode 0444 forbids.
  EXPECT_EQ(read_file(dir.file("out.dat")), "earlier\n");
  EXPECT_EQ(mode_of(dir.file("out.dat")), 0444u);
  EXPECT_EQ(directory_entries(dir.path()), (Names{"in.txt", "out.dat"}));
}

TEST(WriteSceneFile, WithoutRoomForATemporaryFileTheOutputIsWrittenInPlace) {
  TempDir dir;
  chmod(dir.path().c_str(), 0755);
  mkdir(dir.file("locked").c_str(), 0755);
  dir.write("in.txt", strip(3));
  dir.write("locked/out.dat", "earlier text, longer than nothing\n");
  chmod(dir.file("in.txt").c_str(), 0644);
  chmod(dir.file("locked/out.dat").c_str(), 0666);
  // Locked last, since the file inside has to be made first. From here the folder refuses a
  // temporary file while out.dat itself, with mode 0666, can be opened for writing: the one
  // combination that leads to writing in place.
  chmod(dir.file("locked").c_str(), 0555);
  ConverterRun run;
  {
    Unprivileged user(dir.path());
    run = run_in(dir.path(), {"in.txt", "locked/out.dat"});
  }
  EXPECT_EQ(run.status, 0) << run.console;
  EXPECT_TRUE(is_complete_scene(read_file(dir.file("locked/out.dat"))));
  // The same file is still there, only with new contents, so its mode needs no copying.
  EXPECT_EQ(mode_of(dir.file("locked/out.dat")), 0666u);
  EXPECT_EQ(directory_entries(dir.file("locked")), Names{"out.dat"});
}

TEST(WriteSceneFile, AReplacedFileKeepsItsModeANewOneFollowsTheUmask) {
  struct Case {
    mode_t umask;
    unsigned existing;  // 0: no earlier file
    unsigned expected;
  };
  // A new file gets 0666 without the bits of the umask: 027 gives 0640. An earlier file's mode
  // wins over the umask both ways: 0664 stays under 077, which would clear the group's bits, and
  // 0604 stays under 0, which would allow 0666.
  const Case cases[] = {
      {022, 0, 0644},    {027, 0, 0640},    {0, 0, 0666},      {077, 0, 0600},
      {022, 0600, 0600}, {022, 0640, 0640}, {077, 0664, 0664}, {0, 0604, 0604},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.write("in.txt", strip(3));
    if (c.existing != 0) {
      dir.write("out.dat", "earlier\n");
      chmod(dir.file("out.dat").c_str(), c.existing);
    }
    ConverterRun run;
    {
      // Set only around the run, so that the files prepared above do not depend on the case's
      // umask.
      Umask mask(c.umask);
      run = run_in(dir.path(), {"in.txt", "out.dat"});
    }
    ASSERT_EQ(run.status, 0) << run.console;
    EXPECT_TRUE(is_complete_scene(read_file(dir.file("out.dat"))));
    EXPECT_EQ(mode_of(dir.file("out.dat")), c.expected)
        << std::oct << "umask " << c.umask << ", earlier mode " << c.existing;
    EXPECT_EQ(directory_entries(dir.path()), (Names{"in.txt", "out.dat"}));
  }
}

TEST(WriteSceneFile, LinksAreWrittenThrough) {
  TempDir dir;
  dir.write("in.txt", strip(3));
  dir.write("target.dat", "earlier\n");
  // The link's target is relative, so it has to be read from the folder of the link.
  ASSERT_EQ(symlink("target.dat", dir.file("soft.dat").c_str()), 0);
  ASSERT_EQ(run_in(dir.path(), {"in.txt", "soft.dat"}).status, 0);
  struct stat st {};
  ASSERT_EQ(lstat(dir.file("soft.dat").c_str(), &st), 0);
  // Renaming onto the link's own name would have turned it into a regular file.
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_TRUE(is_complete_scene(read_file(dir.file("target.dat"))));

  dir.write("first.dat", "earlier\n");
  ASSERT_EQ(link(dir.file("first.dat").c_str(), dir.file("second.dat").c_str()), 0);
  ASSERT_EQ(run_in(dir.path(), {"in.txt", "first.dat"}).status, 0);
  // A hard-linked file is replaced under the name given; its other name keeps what it held.
  EXPECT_TRUE(is_complete_scene(read_file(dir.file("first.dat"))));
  EXPECT_EQ(read_file(dir.file("second.dat")), "earlier\n");
  EXPECT_EQ(directory_entries(dir.path()),
            (Names{"first.dat", "in.txt", "second.dat", "soft.dat", "target.dat"}));
}

TEST(WriteSceneFile, ADeviceIsWrittenInPlace) {
  TempDir dir;
  dir.write("in.txt", strip(3));
  ConverterRun run = run_in(dir.path(), {"in.txt", "/dev/null"});
  EXPECT_EQ(run.status, 0) << run.console;
  struct stat st {};
  ASSERT_EQ(stat("/dev/null", &st), 0);
  // Run as root, a rename could put a regular file in place of the device; it must still be a
  // character device afterwards.
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  EXPECT_EQ(directory_entries(dir.path()), Names{"in.txt"});
}

/// The hidden files in `dir`: a temporary file while a scene is written.
Names hidden_files(const std::string& dir) {
  Names hidden;
  for (const std::string& name : directory_entries(dir)) {
    if (name[0] == '.') hidden.push_back(name);
  }
  return hidden;
}

TEST(OutputFile, OpeningChangesNothingThatExists) {
  // Until the first bytes are written, there is nothing to see: no placeholder under a new
  // name, the earlier file as it was, also where the folder forbids a temporary file (as
  // nobody), so that the writing would be in place.
  TempDir dir;
  chmod(dir.path().c_str(), 0755);
  dir.write("old.dat", "earlier\n");
  mkdir(dir.file("locked").c_str(), 0755);
  dir.write("locked/out.dat", "earlier\n");
  chmod(dir.file("locked/out.dat").c_str(), 0666);
  chmod(dir.file("locked").c_str(), 0555);
  // The checks run while the OutputFile is alive and before any write, the moment at which a
  // placeholder or an early emptying would show. Whichever name is opened, all three files are
  // checked.
  auto open_and_close = [&](const char* name) {
    OutputFile out(dir.file(name));
    EXPECT_FALSE(file_exists(dir.file("new.dat"))) << name;
    EXPECT_EQ(read_file(dir.file("old.dat")), "earlier\n") << name;
    EXPECT_EQ(read_file(dir.file("locked/out.dat")), "earlier\n") << name;
  };
  open_and_close("new.dat");
  open_and_close("old.dat");
  {
    Unprivileged user(dir.path());
    open_and_close("locked/out.dat");
  }
  EXPECT_EQ(directory_entries(dir.path()), (Names{"locked", "old.dat"}));
  EXPECT_EQ(directory_entries(dir.file("locked")), Names{"out.dat"});
  EXPECT_EQ(read_file(dir.file("locked/out.dat")), "earlier\n");
}

TEST(OutputFile, CleanupLeavesAFileThatAnotherRunPutUnderTheName) {
  // Another run renames its finished scene onto the name that this run's file had; this run
  // then fails, and must not remove what is there now.
  TempDir dir;
  {
    OutputFile out(dir.file("out.dat"));
    out.write("partial", 7);
    Names hidden = hidden_files(dir.path());
    ASSERT_EQ(hidden.size(), 1u);
    dir.write("other.dat", "another run's scene\n");
    // The temporary name now leads to a different inode than the one recorded when the file was
    // made. Cleanup compares device and inode, not just the name, and so must leave it alone.
    ASSERT_EQ(rename(dir.file("other.dat").c_str(), dir.file(hidden[0]).c_str()), 0);
  }
  EXPECT_EQ(hidden_files(dir.path()).size(), 1u);
  EXPECT_FALSE(file_exists(dir.file("out.dat")));

  // In place (as nobody, in a folder that takes no new file), a failure empties the torn file
  // through the run's own descriptor, since the folder forbids its removal.
  TempDir locked;
  chmod(locked.path().c_str(), 0755);
  locked.write("out.dat", "earlier\n");
  chmod(locked.file("out.dat").c_str(), 0666);
  chmod(locked.path().c_str(), 0555);
  {
    // Declared before `out` and therefore destroyed after it, so the cleanup still runs without
    // privileges. As root the removal would succeed, and the emptying could not be seen.
    Unprivileged user(locked.path());
    OutputFile out(locked.file("out.dat"));
    out.write("partial", 7);
    EXPECT_EQ(read_file(locked.file("out.dat")), "partial");
  }
  EXPECT_EQ(read_file(locked.file("out.dat")), "");
  EXPECT_EQ(directory_entries(locked.path()), Names{"out.dat"});
}

TEST(OutputFile, AConsoleThatCannotBeWrittenKeepsTheFileFromItsPlace) {
  for (bool earlier : {false, true}) {
    TempDir dir;
    if (earlier) dir.write("out.dat", "earlier\n");
    // Opening /dev/full works, but what is written to it fails with ENOSPC. The short line below
    // stays in the stream's buffer, so the error first appears when `commit` flushes the console,
    // after the file is closed and before it is renamed.
    std::FILE* console = std::fopen("/dev/full", "w");
    ASSERT_NE(console, nullptr);
    std::string reason;
    {
      OutputFile out(dir.file("out.dat"));
      out.write(kScene, sizeof kScene - 1);
      std::fputs("Bounding index = 1.00\n", console);
      try {
        out.commit(console);
      } catch (const RunFailure& failure) {
        EXPECT_EQ(failure.status, 1);
        reason = failure.reason;
      }
    }
    std::fclose(console);
    EXPECT_EQ(reason, "glamber: standard output: " + std::string(std::strerror(ENOSPC)));
    EXPECT_EQ(directory_entries(dir.path()), earlier ? Names{"out.dat"} : Names{});
    if (earlier) {
      EXPECT_EQ(read_file(dir.file("out.dat")), "earlier\n");
    }
  }
}

TEST(OutputFile, TheReasonNamesTheFileAndTheSystemsWords) {
  TempDir dir;
  mkdir(dir.file("sub.dat").c_str(), 0777);
  struct Case {
    std::string name;
    int error;
  };
  // Each error comes from a different step. For the missing folder, ENOENT from the first opening
  // is taken as a new name, and making the temporary file then reports it; the directory and the
  // overlong name are already refused by the first opening.
  const Case cases[] = {
      {dir.file("nodir/out.dat"), ENOENT},
      {dir.file("sub.dat"), EISDIR},
      {dir.file(std::string(300, 'x') + ".dat"), ENAMETOOLONG},
  };
  for (const Case& c : cases) {
    std::string reason;
    try {
      OutputFile out(c.name);
    } catch (const RunFailure& failure) {
      reason = failure.reason;
    }
    EXPECT_EQ(reason, "glamber: " + c.name + ": " + std::strerror(c.error));
  }
}

TEST(OutputFile, ANameAsLongAsTheSystemTakesStillGetsATemporaryFile) {
  // A temporary name built from the output's would be longer than the longest the system takes.
  TempDir dir;
  // 251 characters and ".dat" make 255, the usual limit. The temporary name has a fixed 15
  // characters, whatever the output is called.
  const std::string name = std::string(251, 'x') + ".dat";
  dir.write(name, "earlier\n");
  {
    OutputFile out(dir.file(name));
    out.write("partial", 7);
    EXPECT_EQ(read_file(dir.file(name)), "earlier\n");
  }
  EXPECT_EQ(read_file(dir.file(name)), "earlier\n");
  {
    OutputFile out(dir.file(name));
    out.write("whole\n", 6);
    out.commit();
  }
  EXPECT_EQ(read_file(dir.file(name)), "whole\n");
  EXPECT_EQ(directory_entries(dir.path()), Names{name});
}

/// A file system of 64 KiB, too small for the scene of `strip(2000)`.
class FullDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    disk_ = dir_.file("disk");
    mkdir(disk_.c_str(), 0777);
    // Mounting needs privileges, so without them the tests are skipped. `mounted_` is then still
    // false, and TearDown leaves the folder alone.
    if (mount("tmpfs", disk_.c_str(), "tmpfs", 0, "size=64k") != 0) {
      GTEST_SKIP() << "cannot mount a small file system here: " << std::strerror(errno);
    }
    mounted_ = true;
    // The input lies beside the mounted disk, not on it, so that the 64 KiB are left to the
    // output.
    dir_.write("in.txt", strip(2000));
  }
  void TearDown() override {
    // Runs before `dir_` is destroyed, so the mount is detached before its folder goes. MNT_DETACH
    // works even while something on the disk is still in use.
    if (mounted_) umount2(disk_.c_str(), MNT_DETACH);
  }
  std::string on_disk(const std::string& name) const { return disk_ + "/" + name; }
  void put(const std::string& name, const std::string& text) const {
    std::FILE* f = std::fopen(on_disk(name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  // For runs that must fail: besides the status it checks for the writing message, since the name
  // itself can be opened and only the room runs out.
  ConverterRun convert_to(const std::string& name) {
    ConverterRun run = run_in(dir_.path(), {"in.txt", "disk/" + name});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(ending(run.console, 28), "\nError writing output file.\n");
    return run;
  }
  /// No file on the disk holds the beginning of a scene without its end.
  void expect_no_torn_scene() const {
    for (const std::string& name : directory_entries(disk_)) {
      std::string text = read_file(on_disk(name));
      // A file that does not begin like a scene, such as an untouched earlier text, passes.
      if (text.rfind(kScene, 0) == 0) {
        EXPECT_TRUE(is_complete_scene(text))
            << name << " holds a torn scene of " << text.size() << " bytes";
      }
    }
  }

  TempDir dir_;
  std::string disk_;
  bool mounted_ = false;
};

TEST_F(FullDisk, ANewSceneLeavesNothing) {
  convert_to("out.dat");
  EXPECT_EQ(directory_entries(disk_), Names{});
}

TEST_F(FullDisk, MoreSetAsideThanTheDiskHoldsStillWritesATextThatFits) {
  // Setting aside fails on so small a disk; the writes go on without it.
  const std::string text(20000, 'x');
  {
    OutputFile out(on_disk("out.dat"));
    // 1 MiB is asked of a disk of 64 KiB, while the text of 20000 bytes fits easily.
    out.set_aside(1 << 20);
    out.write(text.data(), text.size());
    out.commit();
  }
  EXPECT_EQ(read_file(on_disk("out.dat")), text);
  EXPECT_EQ(directory_entries(disk_), Names{"out.dat"});
}

// The counterpart to the failing runs: at about 150 bytes a triangle, 40 triangles need some 6000
// bytes, so the small disk itself is no obstacle.
TEST_F(FullDisk, ASceneThatFitsIsWrittenWhole) {
  dir_.write("small.txt", strip(40));
  ConverterRun run = run_in(dir_.path(), {"small.txt", "disk/out.dat"});
  EXPECT_EQ(run.status, 0) << run.console;
  EXPECT_TRUE(is_complete_scene(read_file(on_disk("out.dat"))));
  EXPECT_EQ(directory_entries(disk_), Names{"out.dat"});
}

TEST_F(FullDisk, AnEarlierSceneSurvives) {
  // Besides a tiny earlier file, one of 40000 bytes that takes more than half of the disk, so the
  // new text runs out of room sooner. Both must survive, because the rename comes only after a
  // complete write.
  for (size_t size : {size_t{8}, size_t{40000}}) {
    std::string earlier(size, 'e');
    earlier.back() = '\n';
    put("out.dat", earlier);
    chmod(on_disk("out.dat").c_str(), 0640);
    convert_to("out.dat");
    EXPECT_EQ(directory_entries(disk_), Names{"out.dat"}) << size;
    EXPECT_EQ(read_file(on_disk("out.dat")), earlier) << size;
    EXPECT_EQ(mode_of(on_disk("out.dat")), 0640u);
  }
}

TEST_F(FullDisk, NoTornSceneBehindASymbolicLink) {
  put("target.dat", "earlier\n");
  ASSERT_EQ(symlink("target.dat", on_disk("soft.dat").c_str()), 0);
  convert_to("soft.dat");
  // The listing holds the link and its target, so the target is read under both names.
  expect_no_torn_scene();
}

TEST_F(FullDisk, NoTornSceneBehindAHardLink) {
  put("first.dat", "earlier\n");
  // Both names share one file at first; neither may end up with part of the new scene.
  ASSERT_EQ(link(on_disk("first.dat").c_str(), on_disk("second.dat").c_str()), 0);
  convert_to("first.dat");
  expect_no_torn_scene();
}

}  // namespace
