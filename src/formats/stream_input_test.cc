/*
 * Checks how mesh input from pipes and devices is accepted, refused or cut off while it is still
 * arriving. The first test asks about the start of an input directly, with no descriptor involved.
 * The others read to the end or to a failure, from an endless device or from a pipe that a second
 * thread fills. They look at the bytes kept or at the exact message.
 */
#include "formats/stream_input.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "formats/mesh_sink.h"

namespace {

/// What read_stream gives for `bytes` written into a pipe: the bytes it kept, or its message.
struct StreamOutcome {
  // Stays empty when the read fails, because the exception leaves before the assignment.
  std::string kept;
  std::string error;
};

// Writing needs its own thread: a pipe holds only a limited amount, so writing a large input
// before reading any of it would block for good.
StreamOutcome through_pipe(const std::string& bytes, InputFormat format) {
  // The writer learns that the reader stopped early from EPIPE, as glamber's console does.
  signal(SIGPIPE, SIG_IGN);
  int ends[2];
  if (pipe(ends) != 0) return {"", "no pipe"};
  std::thread writer([&] {
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t put = write(ends[1], bytes.data() + done, bytes.size() - done);
      if (put <= 0) break;  // the reader stopped early and closed its end
      // A write to a pipe may take only part of what it is offered, so the next one goes on from
      // the count reached.
      done += static_cast<size_t>(put);
    }
    // The reader sees the end of the input only once the write end is closed; without this it
    // would wait for more bytes forever.
    close(ends[1]);
  });
  StreamOutcome outcome;
  try {
    outcome.kept = read_stream(ends[0], format);
  } catch (const MeshFileError& failure) {
    outcome.error = failure.what;
  }
  // This has to come before the join. After an early failure the writer may be blocked on a full
  // pipe, and closing the read end is what makes its write fail and lets the thread finish.
  close(ends[0]);
  writer.join();
  return outcome;
}

TEST(StreamStart, EachFormatIsToldByItsFirstBytes) {
  // -1 is expected where more bytes could still decide: "NOF" may become "NOFF", but at the end of
  // the input it is refused. Of the NUL-filled STL heads, whose count is 0 and whose size must
  // therefore be 84, the one of 84 bytes is undecided until the input ends, and the one of 85 is
  // already too long.
  const struct {
    InputFormat format;
    std::string head;
    bool at_end;
    int fits;
  } cases[] = {
      {InputFormat::kPly, "ply\nformat ascii 1.0\n", false, 1},
      {InputFormat::kPly, "ply\r", false, 1},
      {InputFormat::kPly, "pl", false, -1},
      {InputFormat::kPly, "plyx\n", false, 0},
      {InputFormat::kPly, std::string(8, '\0'), false, 0},
      {InputFormat::kObj, "\n\n  v 0 0 0\n", false, 1},
      {InputFormat::kObj, "# made by hand\n", false, 1},
      {InputFormat::kObj, " \n\t", false, -1},
      {InputFormat::kObj, std::string(8, '\0'), false, 0},
      {InputFormat::kObj, "1 2 3\n", false, 0},
      {InputFormat::kOff, "# a comment\nCOFF\n", false, 1},
      {InputFormat::kOff, "OFF 3 1 0\n", false, 1},
      {InputFormat::kOff, "# a comment that goes on", false, -1},
      {InputFormat::kOff, "NOF", false, -1},
      {InputFormat::kOff, "NOF", true, 0},
      {InputFormat::kOff, "OFFICE\n", false, 0},
      {InputFormat::kOff, std::string(8, '\0'), false, 0},
      {InputFormat::kStl, "  solid x\n", false, 1},
      {InputFormat::kStl, "sol", false, -1},
      // A binary file: the count decides where it must end.
      {InputFormat::kStl, std::string(84, '\0'), false, -1},
      {InputFormat::kStl, std::string(84, '\0'), true, 1},
      {InputFormat::kStl, std::string(85, '\0'), false, 0},
  };
  for (const auto& c : cases) {
    std::string why;
    EXPECT_EQ(stream_start_fits(c.head, c.at_end, c.format, why), c.fits)
        << static_cast<int>(c.format) << " " << c.head;
    // A reason is given exactly when the answer is 0; neither acceptance nor "more bytes needed"
    // may leave text in it.
    EXPECT_EQ(why.empty(), c.fits != 0) << c.head;
  }
}

TEST(ReadStream, AnEndlessDeviceFailsAtOnceForEveryFormat) {
  const struct {
    InputFormat format;
    const char* error;
  } cases[] = {
      {InputFormat::kPly, "not a PLY file: it does not start with \"ply\""},
      {InputFormat::kObj, "not an OBJ file: it starts with neither a statement nor a comment"},
      {InputFormat::kOff, "not an OFF file: it does not start with OFF, COFF or NOFF"},
      {InputFormat::kStl,
       "not an STL file: it does not start with \"solid\", and more follows than the 84 bytes "
       "that its header's facet count needs"},
  };
  for (const auto& c : cases) {
    const int fd = open("/dev/zero", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // Stays empty if nothing is thrown, so a read that returned normally would fail the comparison
    // below.
    std::string error;
    try {
      read_stream(fd, c.format);
    } catch (const MeshFileError& failure) {
      error = failure.what;
    }
    close(fd);
    EXPECT_EQ(error, c.error);
  }
}

TEST(ReadStream, KeepsAWholeFileAndStopsAtALineTooLong) {
  std::string obj;
  // About 249000 bytes, more than three blocks of 64 KiB and well past the limit for one line, so
  // this shows that the limit applies line by line and that blocks are joined without loss.
  for (int i = 0; i < 20000; ++i) obj += "v " + std::to_string(i) + " 0 0\r\n";
  obj += "f 1 2 3\n";
  EXPECT_EQ(through_pipe(obj, InputFormat::kObj).kept, obj);
  EXPECT_EQ(through_pipe(obj, InputFormat::kObj).error, "");
  const std::string endless = "v 0 0 0\rv 1 0 0\n# " + std::string(kLongestStreamLine, 'x');
  for (InputFormat format : {InputFormat::kObj, InputFormat::kOff}) {
    const std::string text = format == InputFormat::kOff ? "OFF\n" + endless : endless;
    const StreamOutcome got = through_pipe(text + std::string(1 << 20, 'y'), format);
    EXPECT_EQ(got.error, format == InputFormat::kOff ? "line 4 is longer than 131072 bytes"
                                                     : "line 3 is longer than 131072 bytes");
  }
  // A binary PLY body and a binary STL have no lines.
  const std::string ply =
      "ply\nformat binary_little_endian 1.0\nelement vertex 100000\n"
      "property float x\nproperty float y\nproperty float z\nend_header\n";
  // Twelve bytes for each of the 100000 vertices, three floats apiece. These 1200000 bytes contain
  // no line end, so they would break the limit if lines were still watched after the header.
  const std::string body(12 * 100000, '\0');
  EXPECT_EQ(through_pipe(ply + body, InputFormat::kPly).kept.size(), ply.size() + body.size());
  std::string stl(80, ' ');
  // The count bytes are 0x00030d40 in little-endian order, or 200000, which matches the facets
  // appended. The length 4 is passed because the last byte is a NUL, which would otherwise end the
  // literal early.
  stl += std::string("\x40\x0d\x03\x00", 4) + std::string(50 * 200000, '\0');
  const StreamOutcome binary = through_pipe(stl, InputFormat::kStl);
  EXPECT_EQ(binary.error, "");
  EXPECT_EQ(binary.kept.size(), stl.size());
  // An ascii PLY header and body have.
  EXPECT_EQ(through_pipe("ply\nformat ascii 1.0\nend_header\n" + std::string(200000, '1'),
                         InputFormat::kPly)
                .error,
            "line 4 is longer than 131072 bytes");
}

}  // namespace
