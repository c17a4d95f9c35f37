/*
 * Drives the single-key mode through a pseudo-terminal pair, with the master end playing the
 * typist and the slave end handed to the mode. The fixture opens the pair and records the slave's
 * settings before each test body, so a test can check that they come back once the mode's scope
 * ends. The last test uses a plain pipe instead, where the mode must stay inactive.
 */
#include "preview/terminal_key.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

/// A pseudo-terminal: writing to `master` is typing on the terminal `slave`.
class PseudoTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    // Skipping here still runs TearDown, where the -1 defaults keep it from closing descriptors
    // that were never opened.
    if (master < 0) GTEST_SKIP() << "no pseudo-terminals here";
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    ASSERT_EQ(tcgetattr(slave, &before), 0);
    // Line buffering and echo must be on at the start, or the tests could pass without the mode
    // changing anything.
    ASSERT_NE(before.c_lflag & ICANON, 0u);
    ASSERT_NE(before.c_lflag & ECHO, 0u);
  }
  void TearDown() override {
    if (slave >= 0) close(slave);
    if (master >= 0) close(master);
  }
  void type(const char* keys) const {
    ASSERT_EQ(write(master, keys, strlen(keys)), static_cast<ssize_t>(strlen(keys)));
  }

  int master = -1;
  int slave = -1;
  struct termios before;
};

TEST_F(PseudoTerminal, KeyArrivesWithoutEnterAndWithoutEcho) {
  {
    TerminalKeyMode mode(slave);
    ASSERT_TRUE(mode.active());
    EXPECT_FALSE(mode.take_key(0));
    type("x");  // no line end: a line-buffered terminal would hold it back
    EXPECT_TRUE(mode.take_key(5000));
    EXPECT_FALSE(mode.take_key(0));
    // Nothing was echoed back to the typist.
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    char echoed[8];
    // With O_NONBLOCK set, an empty master gives -1 instead of blocking the test.
    EXPECT_LT(read(master, echoed, sizeof echoed), 1);
  }
  struct termios after;
  ASSERT_EQ(tcgetattr(slave, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
}

TEST_F(PseudoTerminal, KeysTypedBeforehandDoNotCount) {
  type("early\n");
  struct pollfd line_ready = {slave, POLLIN, 0};
  // The constructor's flush discards only input that has already arrived, so without this wait a
  // late "early" could count as a key.
  ASSERT_EQ(poll(&line_ready, 1, 5000), 1);  // the line has reached the terminal
  TerminalKeyMode mode(slave);
  ASSERT_TRUE(mode.active());
  EXPECT_FALSE(mode.take_key(50));
}

TEST_F(PseudoTerminal, EscapeSequenceIsOneKey) {
  TerminalKeyMode mode(slave);
  type("\x1b[A");  // cursor up
  // All three bytes fit the one 32-byte read, so nothing is left for the second call.
  EXPECT_TRUE(mode.take_key(5000));
  EXPECT_FALSE(mode.take_key(50));
}

TEST(TerminalKeyMode, NotATerminalIsLeftAlone) {
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  ASSERT_EQ(write(pipe_ends[1], "x", 1), 1);
  {
    TerminalKeyMode mode(pipe_ends[0]);
    EXPECT_FALSE(mode.active());
    EXPECT_FALSE(mode.take_key(0));
  }
  char byte = 0;
  EXPECT_EQ(read(pipe_ends[0], &byte, 1), 1);  // the input was not touched
  EXPECT_EQ(byte, 'x');
  close(pipe_ends[0]);
  close(pipe_ends[1]);
}

}  // namespace
