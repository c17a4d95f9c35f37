// The I/O floor: the least work that any conversion of a triangle list into object lines has to
// do, used by bench/run.sh as the baseline that glamber's times are compared with. It reads the
// input in large blocks, parses every number as a float, and writes one object line per triangle
// with its nine coordinates at four decimals into a large buffer that goes out through write(2).
// Nothing else: no vertex table, no hierarchy, no header.
//
// Usage: floor input.txt output.dat

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <system_error>
#include <vector>

/// Size of one read(2) from the input.
constexpr size_t kReadBlock = size_t{1} << 20;
/// Size of the output buffer; it is written out whenever less than kLineRoom is left.
constexpr size_t kWriteBlock = size_t{1} << 20;
/// Room for the longest object line: nine numbers of at most 45 characters each (sign, 39
/// integer digits of the largest float, point, four decimals) plus the fixed text.
constexpr size_t kLineRoom = 1024;

/// The output file and its pending bytes.
struct Output {
  int fd = -1;
  const char* path = nullptr;
  std::vector<char> buffer;
  size_t used = 0;
};

/// Prints "floor: " and the message to stderr and exits with status 1.
[[noreturn]] static void fail(const char* what, const char* detail) {
  std::fprintf(stderr, "floor: %s%s%s\n", what, detail ? ": " : "", detail ? detail : "");
  std::exit(1);
}

/// Reports a fault of input line `line` (1-based) and exits with status 1.
[[noreturn]] static void fail_at(long line, const char* what) {
  std::fprintf(stderr, "floor: line %ld: %s\n", line, what);
  std::exit(1);
}

/// Writes every pending byte of `out` to its file and empties the buffer.
static void flush(Output& out) {
  size_t done = 0;
  while (done < out.used) {
    ssize_t n = write(out.fd, out.buffer.data() + done, out.used - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(out.path, std::strerror(errno));
    }
    done += static_cast<size_t>(n);
  }
  out.used = 0;
}

/// Copies `text` to `p` and returns the position after it.
static char* put(char* p, std::string_view text) {
  std::memcpy(p, text.data(), text.size());
  return p + text.size();
}

/// Writes `value` widened to double with exactly four decimals, as "%.4f" would.
static char* put_coordinate(char* p, float value) {
  // kLineRoom leaves far more than the 45 characters one coordinate can take.
  auto [end, ec] =
      std::to_chars(p, p + 64, static_cast<double>(value), std::chars_format::fixed, 4);
  if (ec != std::errc{}) fail("cannot format a coordinate", nullptr);
  return end;
}

/// Parses one input line [begin, end) without its line end (9 or 12 numbers separated by blanks)
/// and appends its object line to `out`. `line` is the 1-based line number, for messages.
static void convert_line(const char* begin, const char* end, long line, Output& out) {
  float numbers[12];
  int count = 0;
  const char* p = begin;
  while (p < end) {
    if (*p == ' ') {
      ++p;
      continue;
    }
    if (count == 12) fail_at(line, "more than 12 numbers");
    auto [next, ec] = std::from_chars(p, end, numbers[count]);
    if (ec != std::errc{} || (next < end && *next != ' ')) fail_at(line, "not a number");
    ++count;
    p = next;
  }
  if (count != 9 && count != 12) fail_at(line, "a triangle needs 9 or 12 numbers");

  if (out.buffer.size() - out.used < kLineRoom) flush(out);
  char* q = out.buffer.data() + out.used;
  q = put(q, "\tOBJECT TRIANGLE <");
  for (int corner = 0; corner < 3; ++corner) {
    if (corner > 0) q = put(q, "> <");
    q = put_coordinate(q, numbers[3 * corner]);
    *q++ = ' ';
    q = put_coordinate(q, numbers[3 * corner + 1]);
    *q++ = ' ';
    q = put_coordinate(q, numbers[3 * corner + 2]);
  }
  q = put(q, "> END_TRIANGLE TEXTURE Tex1 END_TEXTURE END_OBJECT\n");
  out.used = static_cast<size_t>(q - out.buffer.data());
}

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: floor input.txt output.dat\n");
    return 2;
  }
  int in = open(argv[1], O_RDONLY);
  if (in < 0) fail(argv[1], std::strerror(errno));
  Output out;
  out.path = argv[2];
  out.fd = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out.fd < 0) fail(argv[2], std::strerror(errno));
  out.buffer.resize(kWriteBlock);

  // Bytes [0, kept) of `block` are the start of a line that the previous read cut off; each read
  // appends after them, and only complete lines are converted, so no number is split.
  std::vector<char> block(kReadBlock);
  size_t kept = 0;
  long line = 0;
  for (;;) {
    if (block.size() - kept < kReadBlock) block.resize(kept + kReadBlock);
    ssize_t n = read(in, block.data() + kept, kReadBlock);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(argv[1], std::strerror(errno));
    }
    if (n == 0) break;
    const char* start = block.data();
    const char* stop = block.data() + kept + static_cast<size_t>(n);
    const char* p = start;
    while (const char* lf = static_cast<const char*>(std::memchr(p, '\n', stop - p))) {
      convert_line(p, lf, ++line, out);
      p = lf + 1;
    }
    kept = static_cast<size_t>(stop - p);
    std::memmove(block.data(), p, kept);
  }
  // A last line without a line end.
  if (kept > 0) convert_line(block.data(), block.data() + kept, ++line, out);

  flush(out);
  if (close(out.fd) != 0) fail(argv[2], std::strerror(errno));
  close(in);
  return 0;
}
