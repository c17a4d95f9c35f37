#include "driver/triangle_reader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <exception>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "driver/fatal_error.h"
#include "driver/number_scan.h"
#include "driver/side_by_side.h"
#include "mesh/converter.h"
#include "mesh/vector.h"
#include "mesh/triangle_intake.h"

int parse_triangle_line(const char* begin, const char* end, float values[12]) {
  const char* p = begin;
  int count = 0;
  bool overflow = false;
  while (count < 12) {
    ScanResult number = scan_float(p, end);
    if (number.status == ScanStatus::kNone) break;
    if (number.status == ScanStatus::kOverflow) overflow = true;
    values[count++] = number.value;
    p = number.next;
  }
  return overflow ? -1 : count;
}

namespace {

/// One input line turned into numbers: `count` is what `parse_triangle_line` returned, and
/// `degenerate` whether its triangle is degenerate (intake then drops it).
struct ParsedLine {
  float values[12];
  int count;
  bool degenerate;
};

/// Parses every line of [begin, end), which ends with a line end unless it is the file's last
/// line, into `lines` (cleared first).
void parse_lines(const char* begin, const char* end, std::vector<ParsedLine>& lines) {
  lines.clear();
  const char* line = begin;
  while (line < end) {
    const char* newline = static_cast<const char*>(std::memchr(line, '\n', end - line));
    const char* stop = newline != nullptr ? newline : end;
    ParsedLine& parsed = lines.emplace_back();
    parsed.count = parse_triangle_line(line, stop, parsed.values);
    const float* v = parsed.values;
    parsed.degenerate = (parsed.count == 9 || parsed.count == 12) &&
                        is_degenerate(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]);
    line = stop + 1;
  }
}

/// Hands parsed lines to the intake in file order, counting them for the dots and line numbers.
class LineIntake {
 public:
  explicit LineIntake(Converter& conv) : conv_(conv) {}

  void take(std::vector<ParsedLine>& lines) {
    // The vertex index is larger than the caches: its slots for a line a few lines ahead are
    // fetched while this one is taken in.
    constexpr size_t kAhead = 8;
    for (size_t i = 0; i < lines.size(); ++i) {
      if (i + kAhead < lines.size() && lines[i + kAhead].count >= 9) {
        prefetch_triangle(conv_, lines[i + kAhead].values);
      }
      ParsedLine& line = lines[i];
      if (line.count == 9) {
        line.values[9] = line.values[10] = line.values[11] = 1.0f;
      } else if (line.count != 12) {
        char text[64];
        std::snprintf(text, sizeof text, "Error in input file, line #%llu\n", accepted_ + 1);
        fail_run(text);
      }
      if (!line.degenerate) add_proper_triangle(conv_, line.values);
      ++accepted_;
      if (accepted_ % 100 == 0) std::fputc('.', conv_.console);
    }
  }

 private:
  Converter& conv_;
  unsigned long long accepted_ = 0;
};

/// Closes the input on every way out of the read loop.
struct InputCloser {
  int fd;
  ~InputCloser() { close(fd); }
};

/// Reads until `size` bytes are in or the file ends; returns the count read.
size_t read_fully(int fd, char* data, size_t size, const std::string& name) {
  size_t total = 0;
  while (total < size) {
    ssize_t got = ::read(fd, data + total, size - total);
    if (got < 0) {
      if (errno == EINTR) continue;
      fail_run("Error reading input file " + name + "\n");
    }
    if (got == 0) break;
    total += static_cast<size_t>(got);
  }
  return total;
}

/// Bytes read at a time: the power of two at or just below a 24th of the file, from 64 KiB (files
/// under 3 MiB) to 512 KiB (files of 12 MiB and more). The two threads overlap on all blocks but
/// the first (read before anything else) and the last (taken in after everything else), so a
/// small file wants small blocks; each block costs two hand-overs between the threads, so a large
/// one wants large blocks.
constexpr size_t kLeastBlock = 64 << 10;
constexpr size_t kGreatestBlock = 512 << 10;

size_t block_bytes(int fd) {
  struct stat file {};
  if (fstat(fd, &file) != 0 || !S_ISREG(file.st_mode) || file.st_size <= 0) return kGreatestBlock;
  const size_t share = std::bit_floor(static_cast<size_t>(file.st_size) / 24 + 1);
  return std::clamp(share, kLeastBlock, kGreatestBlock);
}

/// One block of the input: the whole lines [data, cut) and, unless the file has ended, the start
/// of an unfinished line [cut, end) that the next block begins with.
struct InputBlock {
  // Left uninitialised: only the part that the input fills is ever touched.
  std::unique_ptr<char[]> buffer;
  size_t size = 0;
  const char* cut = nullptr;
  const char* end = nullptr;
  bool at_end = false;

  const char* data() const { return buffer.get(); }
};

void allocate_block(InputBlock& block, size_t size) {
  try {
    block.buffer.reset(new char[size]);
    block.size = size;
  } catch (const std::bad_alloc&) {
    fatal_error("Insufficient memory for input buffer.");
  }
}

/// Fills `block` with the unfinished line [carry, carry + carried) (which may lie in the block
/// itself) followed by as much of the file as fits.
void fill_block(InputBlock& block, const char* carry, size_t carried, size_t block_size, int fd,
                const std::string& name) {
  if (block.size < carried + block_size / 2) {
    // A line longer than the block: the buffer grows until it holds it whole.
    InputBlock larger;
    allocate_block(larger, std::max(2 * block.size, carried + block_size));
    std::memcpy(larger.buffer.get(), carry, carried);
    block.buffer = std::move(larger.buffer);
    block.size = larger.size;
  } else if (carried > 0) {
    std::memmove(block.buffer.get(), carry, carried);
  }
  char* data = block.buffer.get();
  size_t got = read_fully(fd, data + carried, block.size - carried, name);
  block.at_end = carried + got < block.size;
  block.end = data + carried + got;
  // Whole lines only, unless the file has ended: its last line may lack a line end.
  block.cut = block.end;
  if (!block.at_end) {
    const char* last = static_cast<const char*>(memrchr(data, '\n', block.end - data));
    block.cut = last != nullptr ? last + 1 : data;
  }
}

/// Reserves room in the triangle arrays for as many lines as the file holds at the length of
/// the first block's lines (with a little slack and a cap), so that they grow in one step rather
/// than by doubling, which would copy them and touch twice the memory. Only room is reserved,
/// none of it is touched; where even that is refused, the arrays grow as they need.
void reserve_for_file(Converter& conv, int fd, const InputBlock& first, size_t lines) {
  struct stat file {};
  const size_t bytes = static_cast<size_t>(first.cut - first.data());
  if (lines == 0 || bytes == 0 || fstat(fd, &file) != 0 || !S_ISREG(file.st_mode)) return;
  constexpr double kCap = 4 << 20;  // triangles
  const double expected = static_cast<double>(file.st_size) / static_cast<double>(bytes) *
                          static_cast<double>(lines) * 1.05 + 1024;
  const size_t room = static_cast<size_t>(std::min(expected, kCap));
  try {
    conv.triangles.reserve(room);
    conv.side.reserve(room);
    for (auto& list : conv.axis_lists) list.reserve(room);
    // A closed mesh has about half as many vertices as triangles.
    expect_vertices(conv.vertices, conv.vertex_hash, room / 2);
  } catch (const std::bad_alloc&) {
  }
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

void read_triangles(Converter& conv, int fd, const std::string& name) {
  // A pipe or a file of unknown size may be long, so only a file known to be small is read alone.
  struct stat file {};
  const bool small = fstat(fd, &file) == 0 && S_ISREG(file.st_mode) &&
                     file.st_size < kLeastSharedInput;
  read_triangles(conv, fd, name, conv.threads > 1 && !small);
}

void read_triangles(Converter& conv, int fd, const std::string& name, bool two_threads) {
  std::fputs("Reading input file\n", conv.console);
  InputCloser closer{fd};
  LineIntake intake(conv);
  // Blocks of whole lines go through three steps: reading, parsing, and the intake, which must
  // take the lines in file order. While the intake takes one block on this thread, the next one
  // is parsed, partly here and partly on a helper thread, which then reads the block after it
  // into the second buffer. How much of the parsing is done here follows the measured times, so
  // that both threads finish each step together; the results do not depend on it.
  HelperThread helper(two_threads);
  InputBlock blocks[2];
  const size_t block_size = block_bytes(fd);
  allocate_block(blocks[0], block_size);
  allocate_block(blocks[1], block_size);
  std::vector<ParsedLine> lines[2][2];  // per block: the part parsed here, then the helper's
  fill_block(blocks[0], nullptr, 0, block_size, fd, name);
  int current = 0;
  bool has_previous = false;
  double share_here = 0.5;
  try {
    for (;;) {
      const InputBlock& block = blocks[current];
      std::vector<ParsedLine>(&parsed)[2] = lines[current];
      std::vector<ParsedLine>(&previous)[2] = lines[1 - current];
      const bool more = !block.at_end;
      const char* data = block.data();
      const size_t whole = static_cast<size_t>(block.cut - data);
      const char* split = block.cut;
      if (helper.has_thread()) {
        const char* aim = data + static_cast<size_t>(share_here * static_cast<double>(whole));
        const char* newline = static_cast<const char*>(std::memchr(aim, '\n', block.cut - aim));
        split = newline != nullptr ? newline + 1 : block.cut;
      }
      std::exception_ptr read_failure;
      double intake_time = 0.0;
      double parse_here_time = 0.0;
      double parse_helper_time = 0.0;
      double read_time = 0.0;
      helper.run(
          [&] {
            auto start = std::chrono::steady_clock::now();
            parse_lines(split, block.cut, parsed[1]);
            parse_helper_time = seconds_since(start);
            if (!more) return;
            start = std::chrono::steady_clock::now();
            // A failure of the next read is reported after this block's lines are taken in,
            // as it would be if the blocks were read one after the other.
            try {
              fill_block(blocks[1 - current], block.cut,
                         static_cast<size_t>(block.end - block.cut), block_size, fd, name);
            } catch (...) {
              read_failure = std::current_exception();
            }
            read_time = seconds_since(start);
          },
          [&] {
            auto start = std::chrono::steady_clock::now();
            if (has_previous) {
              intake.take(previous[0]);
              intake.take(previous[1]);
            }
            intake_time = seconds_since(start);
            start = std::chrono::steady_clock::now();
            parse_lines(data, split, parsed[0]);
            parse_here_time = seconds_since(start);
          });
      if (!has_previous) reserve_for_file(conv, fd, block, parsed[0].size() + parsed[1].size());
      has_previous = true;
      if (!more || read_failure) {
        intake.take(parsed[0]);
        intake.take(parsed[1]);
        if (read_failure) std::rethrow_exception(read_failure);
        break;
      }
      // Parsing costs about the same per byte on both threads: share the next block's parsing
      // so that this thread's intake plus its part equals the helper's part plus its read.
      const double parse_time = parse_here_time + parse_helper_time;
      if (whole > 0 && parse_time > 0.0) {
        const double share = 0.5 + (read_time - intake_time) / (2.0 * parse_time);
        share_here = std::clamp(share, 0.05, 0.95);
      }
      current = 1 - current;
    }
  } catch (const std::bad_alloc&) {
    fatal_error("Insufficient memory for input buffer.");
  }
  std::fputs("\n", conv.console);
}
