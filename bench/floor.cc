// The I/O floor: the least work that any conversion of a triangle list into object lines has to
// do, used by bench/run.sh as the baseline that glamber's times are compared with. It reads the
// input in large blocks, parses every number as a float, and writes one object line per triangle
// with its nine coordinates at four decimals into a large buffer that goes out through write(2).
// Nothing else: no vertex table, no hierarchy, no header.
//
// With -jN the same work is done by N threads at once: the input is cut into pieces of kPiece
// bytes at line ends; each thread takes the next piece, reads it with pread(2), parses and formats
// it into a buffer, and the finished pieces are written in order by whichever thread finds the
// next one ready. The output is the same file byte for byte; the time is the least that a
// converter using N threads can take.
//
// Usage: floor [-jN] input.txt output.dat

#include <fcntl.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

/// Size of one read(2) from the input.
constexpr size_t kReadBlock = size_t{1} << 20;
/// Size of the output buffer; it is written out whenever less than kLineRoom is left.
constexpr size_t kWriteBlock = size_t{1} << 20;
/// Room for the longest object line: nine numbers of at most 45 characters each (sign, 39
/// integer digits of the largest float, point, four decimals) plus the fixed text.
constexpr size_t kLineRoom = 1024;
/// Size of one piece of the input with -jN, before it is cut at line ends: small enough that the
/// threads' buffers stay in the caches' reach and are reused, large enough that handing pieces
/// over costs nothing measurable.
constexpr size_t kPiece = size_t{1} << 20;
/// How far past its end a piece is read to find the end of its last line; with -jN a line must
/// be shorter than this.
constexpr size_t kOverhang = size_t{64} << 10;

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

/// Reports a fault of input line `line` (1-based; 0 when not known) and exits with status 1.
[[noreturn]] static void fail_at(long line, const char* what) {
  if (line > 0) {
    std::fprintf(stderr, "floor: line %ld: %s\n", line, what);
  } else {
    std::fprintf(stderr, "floor: a line: %s\n", what);
  }
  std::exit(1);
}

/// Writes bytes [data, data + size) to `fd`, the file `path`, exiting on failure.
static void write_all(int fd, const char* path, const char* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = write(fd, data + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(path, std::strerror(errno));
    }
    done += static_cast<size_t>(n);
  }
}

/// Writes every pending byte of `out` to its file and empties the buffer.
static void flush(Output& out) {
  write_all(out.fd, out.path, out.buffer.data(), out.used);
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
/// and writes its object line at `q`, which has kLineRoom bytes of room; returns the position
/// after it. `line` is the 1-based line number for messages (0: not known).
static char* convert_line(const char* begin, const char* end, long line, char* q) {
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

  q = put(q, "\tOBJECT TRIANGLE <");
  for (int corner = 0; corner < 3; ++corner) {
    if (corner > 0) q = put(q, "> <");
    q = put_coordinate(q, numbers[3 * corner]);
    *q++ = ' ';
    q = put_coordinate(q, numbers[3 * corner + 1]);
    *q++ = ' ';
    q = put_coordinate(q, numbers[3 * corner + 2]);
  }
  return put(q, "> END_TRIANGLE TEXTURE Tex1 END_TEXTURE END_OBJECT\n");
}

/// Converts one line into `out`, first writing out what is pending if room is short.
static void convert_line(const char* begin, const char* end, long line, Output& out) {
  if (out.buffer.size() - out.used < kLineRoom) flush(out);
  char* q = convert_line(begin, end, line, out.buffer.data() + out.used);
  out.used = static_cast<size_t>(q - out.buffer.data());
}

/// The work shared by the threads of -jN. Piece i is formatted into slot i % slots.size() (2N
/// slots, so that a thread may run a piece ahead of the writer while another writes); a
/// piece is taken only once the piece before it in its slot is written, so at most that many
/// pieces wait. Whichever thread finds the next piece to write finished (and no other thread
/// writing) writes it and every finished one after it, so that no thread waits for another.
struct Pieces {
  int in = -1;
  const char* in_path = nullptr;
  size_t size = 0;   // of the input
  size_t count = 0;  // pieces of kPiece bytes (the last one shorter)
  int out = -1;
  const char* out_path = nullptr;

  struct Slot {
    std::unique_ptr<char[]> text;  // left uninitialized: only the bytes used are ever touched
    size_t size = 0;
    size_t used = 0;
    bool finished = false;  // formatted, not written yet
  };
  std::vector<Slot> slots;
  std::mutex lock;  // guards next, written, writing and the slots' flags
  std::condition_variable slot_free;
  size_t next = 0;       // the next piece no thread has taken
  size_t written = 0;    // pieces written to the output, in order
  bool writing = false;  // a thread is writing
};

/// Reads [offset, offset + size) of the input into `to`.
static void read_at(const Pieces& work, char* to, size_t offset, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = pread(work.in, to + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(work.in_path, std::strerror(errno));
    }
    if (n == 0) fail(work.in_path, "the file became shorter");
    done += static_cast<size_t>(n);
  }
}

/// Formats piece i into `slot`, whose buffer grows as needed and is kept for later pieces. Piece i
/// holds the lines that start in [i * kPiece, (i + 1) * kPiece); it is read from one byte before
/// (to see whether a line starts there) to kOverhang bytes after (to reach the end of its last
/// line) into `input`.
static void convert_piece(const Pieces& work, size_t i, char* input, Pieces::Slot& slot) {
  size_t nominal = i * kPiece;
  size_t from = nominal > 0 ? nominal - 1 : 0;
  size_t to = std::min(work.size, nominal + kPiece + kOverhang);
  read_at(work, input, from, to - from);
  const char* data = input - from;  // data[k] is byte k of the input
  size_t start = nominal;
  if (nominal > 0) {
    const char* lf = static_cast<const char*>(std::memchr(data + from, '\n', to - from));
    start = lf ? static_cast<size_t>(lf - data) + 1 : to;
  }
  size_t stop = std::min(work.size, nominal + kPiece);
  slot.used = 0;
  while (start < stop) {
    const char* lf = static_cast<const char*>(std::memchr(data + start, '\n', to - start));
    size_t end = lf ? static_cast<size_t>(lf - data) : to;
    if (!lf && to < work.size) fail(work.in_path, "a line longer than the overhang of -j");
    if (slot.size - slot.used < kLineRoom) {
      size_t size = std::max(2 * slot.size, 2 * kPiece);
      auto text = std::make_unique_for_overwrite<char[]>(size);
      if (slot.used > 0) std::memcpy(text.get(), slot.text.get(), slot.used);
      slot.text = std::move(text);
      slot.size = size;
    }
    char* q = convert_line(data + start, data + end, 0, slot.text.get() + slot.used);
    slot.used = static_cast<size_t>(q - slot.text.get());
    start = end + 1;
  }
}

/// One thread of -jN: takes pieces until none is left, and writes what is ready in order.
static void convert_pieces(Pieces& work) {
  auto input = std::make_unique_for_overwrite<char[]>(kPiece + kOverhang + 1);
  std::unique_lock<std::mutex> held(work.lock);
  for (;;) {
    if (work.next >= work.count) return;
    size_t i = work.next++;
    Pieces::Slot& slot = work.slots[i % work.slots.size()];
    work.slot_free.wait(held, [&] { return work.written + work.slots.size() > i; });
    held.unlock();
    convert_piece(work, i, input.get(), slot);
    held.lock();
    slot.finished = true;
    if (work.writing) continue;
    work.writing = true;
    for (;;) {
      Pieces::Slot& ready = work.slots[work.written % work.slots.size()];
      if (work.written >= work.count || !ready.finished) break;
      held.unlock();
      write_all(work.out, work.out_path, ready.text.get(), ready.used);
      held.lock();
      ready.finished = false;
      ++work.written;
      work.slot_free.notify_all();
    }
    work.writing = false;
  }
}

/// The conversion of -jN with `threads` threads (this one among them).
static void convert_parallel(int in, const char* in_path, int out, const char* out_path,
                             int threads) {
  struct stat st;
  if (fstat(in, &st) != 0) fail(in_path, std::strerror(errno));
  Pieces work;
  work.in = in;
  work.in_path = in_path;
  work.size = static_cast<size_t>(st.st_size);
  work.count = (work.size + kPiece - 1) / kPiece;
  work.out = out;
  work.out_path = out_path;
  work.slots.resize(2 * static_cast<size_t>(threads));
  std::vector<std::thread> others;
  for (int t = 1; t < threads; ++t) others.emplace_back(convert_pieces, std::ref(work));
  convert_pieces(work);
  for (std::thread& t : others) t.join();
}

int main(int argc, char** argv) {
  int threads = 0;
  if (argc == 4 && std::strncmp(argv[1], "-j", 2) == 0) {
    threads = std::atoi(argv[1] + 2);
    if (threads < 1 || threads > 1024) {
      std::fprintf(stderr, "floor: -j needs a thread count from 1 to 1024\n");
      return 2;
    }
    ++argv;
    --argc;
  }
  if (argc != 3) {
    std::fprintf(stderr, "usage: floor [-jN] input.txt output.dat\n");
    return 2;
  }
  int in = open(argv[1], O_RDONLY);
  if (in < 0) fail(argv[1], std::strerror(errno));
  Output out;
  out.path = argv[2];
  out.fd = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out.fd < 0) fail(argv[2], std::strerror(errno));
  if (threads > 0) {
    convert_parallel(in, argv[1], out.fd, argv[2], threads);
    if (close(out.fd) != 0) fail(argv[2], std::strerror(errno));
    close(in);
    return 0;
  }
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
