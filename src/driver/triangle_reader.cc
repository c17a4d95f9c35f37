#include "driver/triangle_reader.h"

#include <unistd.h>

#include <cerrno>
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
    for (ParsedLine& line : lines) {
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

}  // namespace

void read_triangles(Converter& conv, int fd, const std::string& name) {
  std::fputs("Reading input file\n", conv.console);
  InputCloser closer{fd};
  LineIntake intake(conv);
  // The file is taken in blocks of whole lines. With two threads, the second half of each block
  // is parsed beside the first; the intake then takes both halves in file order.
  constexpr size_t kBlock = 1 << 20;
  const bool parallel = conv.threads > 1;
  // Left uninitialised: only the part that the input fills is ever touched.
  std::unique_ptr<char[]> buffer;
  size_t buffer_size = kBlock;
  std::vector<ParsedLine> front;
  std::vector<ParsedLine> back;
  try {
    buffer.reset(new char[buffer_size]);
    front.reserve(parallel ? 16384 : 32768);
    if (parallel) back.reserve(16384);
  } catch (const std::bad_alloc&) {
    fatal_error("Insufficient memory for input buffer.");
  }
  size_t kept = 0;  // bytes of an unfinished line at the start of the buffer
  bool at_end = false;
  while (!at_end) {
    if (buffer_size - kept < kBlock / 2) {
      // A line longer than the block: the buffer grows until it holds it whole.
      try {
        std::unique_ptr<char[]> larger(new char[buffer_size * 2]);
        std::memcpy(larger.get(), buffer.get(), kept);
        buffer = std::move(larger);
        buffer_size *= 2;
      } catch (const std::bad_alloc&) {
        fatal_error("Insufficient memory for input buffer.");
      }
    }
    size_t got = read_fully(fd, buffer.get() + kept, buffer_size - kept, name);
    at_end = kept + got < buffer_size;
    const char* data = buffer.get();
    const char* end = data + kept + got;
    // Whole lines only, unless the file has ended: its last line may lack a line end.
    const char* cut = end;
    if (!at_end) {
      const char* last = static_cast<const char*>(memrchr(data, '\n', end - data));
      cut = last != nullptr ? last + 1 : data;
    }
    try {
      if (parallel && cut - data > (64 << 10)) {
        const char* middle = static_cast<const char*>(
            std::memchr(data + (cut - data) / 2, '\n', cut - (data + (cut - data) / 2)));
        middle = middle != nullptr ? middle + 1 : cut;
        run_side_by_side([&] { parse_lines(middle, cut, back); },
                         [&] { parse_lines(data, middle, front); });
        intake.take(front);
        intake.take(back);
      } else {
        parse_lines(data, cut, front);
        intake.take(front);
      }
    } catch (const std::bad_alloc&) {
      fatal_error("Insufficient memory for input buffer.");
    }
    kept = static_cast<size_t>(end - cut);
    std::memmove(buffer.get(), cut, kept);
  }
  std::fputs("\n", conv.console);
}
