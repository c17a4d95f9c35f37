#include "driver/triangle_reader.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "driver/fatal_error.h"
#include "driver/number_scan.h"
#include "mesh/converter.h"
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

class LineReader {
 public:
  LineReader(Converter& conv, const std::string& name) : conv_(conv), name_(name) {}

  void line(const char* begin, const char* end) {
    float values[12];
    int count = parse_triangle_line(begin, end, values);
    if (count == 9) {
      values[9] = values[10] = values[11] = 1.0f;
    } else if (count != 12) {
      char text[64];
      std::snprintf(text, sizeof text, "Error in input file, line #%llu\n",
                    static_cast<unsigned long long>(accepted_ + 1));
      fail_run(text);
    }
    add_triangle(conv_, values);
    ++accepted_;
    if (accepted_ % 100 == 0) std::fputc('.', conv_.console);
  }

 private:
  Converter& conv_;
  const std::string& name_;
  unsigned long long accepted_ = 0;
};

/// Closes the input on every way out of the read loop.
struct InputCloser {
  int fd;
  ~InputCloser() { close(fd); }
};

}  // namespace

void read_triangles(Converter& conv, int fd, const std::string& name) {
  std::fputs("Reading input file\n", conv.console);
  InputCloser closer{fd};
  LineReader reader(conv, name);
  std::vector<char> buffer;
  constexpr size_t kBlock = 1 << 20;
  try {
    buffer.resize(kBlock);
  } catch (const std::bad_alloc&) {
    fatal_error("Insufficient memory for input buffer.");
  }
  size_t kept = 0;  // bytes of an unfinished line at the start of the buffer
  for (;;) {
    if (buffer.size() - kept < kBlock / 2) {
      try {
        buffer.resize(buffer.size() * 2);
      } catch (const std::bad_alloc&) {
        fatal_error("Insufficient memory for input buffer.");
      }
    }
    ssize_t got = ::read(fd, buffer.data() + kept, buffer.size() - kept);
    if (got < 0) {
      if (errno == EINTR) continue;
      fail_run("Error reading input file " + name + "\n");
    }
    if (got == 0) break;
    const char* data = buffer.data();
    const char* end = data + kept + got;
    const char* line = data;
    for (;;) {
      const char* newline =
          static_cast<const char*>(std::memchr(line, '\n', static_cast<size_t>(end - line)));
      if (newline == nullptr) break;
      reader.line(line, newline);
      line = newline + 1;
    }
    kept = static_cast<size_t>(end - line);
    std::memmove(buffer.data(), line, kept);
  }
  if (kept > 0) reader.line(buffer.data(), buffer.data() + kept);
  std::fputs("\n", conv.console);
}
