#include "formats/stream_input.h"

#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "formats/mesh_sink.h"
#include "formats/text_scan.h"

namespace {

/// Bytes asked for at a time.
constexpr size_t kStreamBlock = 64 << 10;

constexpr size_t kStlHeader = 84;
constexpr size_t kStlFacet = 50;

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

/// The first byte of `head` that is not white space, or nullptr when there is none (yet); with
/// `comments`, lines that start with '#' are passed over too.
const char* first_content(std::string_view head, bool comments) {
  const char* p = head.data();
  const char* end = p + head.size();
  while (p < end) {
    if (is_space(*p)) {
      ++p;
    } else if (comments && *p == '#') {
      const char* stop = line_end(p, end);
      if (stop == end) return nullptr;
      p = after_line_end(stop, end);
    } else {
      return p;
    }
  }
  return nullptr;
}

uint64_t stl_binary_size(std::string_view head) {
  const unsigned char* b = reinterpret_cast<const unsigned char*>(head.data()) + 80;
  const uint64_t count = static_cast<uint64_t>(b[0]) | static_cast<uint64_t>(b[1]) << 8 |
                         static_cast<uint64_t>(b[2]) << 16 | static_cast<uint64_t>(b[3]) << 24;
  return kStlHeader + count * kStlFacet;
}

int off_start_fits(std::string_view head, bool at_end, std::string& why) {
  const char* p = first_content(head, true);
  const char* end = head.data() + head.size();
  if (p == nullptr) return at_end ? 1 : -1;
  const char* word_end = p;
  while (word_end < end && !is_space(*word_end) && *word_end != '#') ++word_end;
  if (word_end == end && !at_end && end - p <= 5) return -1;
  const std::string_view word(p, static_cast<size_t>(word_end - p));
  for (const char* keyword : {"OFF", "COFF", "NOFF", "CNOFF"}) {
    if (word == keyword) return 1;
  }
  why = "not an OFF file: it does not start with OFF, COFF or NOFF";
  return 0;
}

int stl_start_fits(std::string_view head, bool at_end, std::string& why) {
  const char* p = head.data();
  const char* end = p + head.size();
  while (p < end && is_space(*p)) ++p;
  if (static_cast<size_t>(end - p) < 5 && !at_end) return -1;
  if (static_cast<size_t>(end - p) >= 5 && strncasecmp(p, "solid", 5) == 0) return 1;
  // Binary, then: its count says where it ends.
  if (head.size() < kStlHeader) return at_end ? 1 : -1;
  if (head.size() <= stl_binary_size(head)) return at_end ? 1 : -1;
  why = "not an STL file: it does not start with \"solid\", and more follows than the " +
        std::to_string(stl_binary_size(head)) + " bytes that its header's facet count needs";
  return 0;
}

/// Follows the lines of the input as its blocks come, to stop at one that runs too long.
struct LineWatch {
  size_t line_start = 0;  ///< where the line in progress starts
  uint64_t line = 1;      ///< its number
  bool header = false;    ///< a PLY header: watch for its end
  bool off = false;       ///< no more lines to watch (a binary PLY body)
};

/// Goes over the complete lines of `data` after the ones seen before; fails at one that is too
/// long. A '\r' at the end of what has come is left for the next block, which may start "\n".
void watch_lines(const std::string& data, bool at_end, LineWatch& watch) {
  const char* begin = data.data();
  const char* end = begin + data.size();
  while (!watch.off) {
    const char* p = begin + watch.line_start;
    const char* stop = line_end(p, end);
    if (stop == end || (stop + 1 == end && *stop == '\r' && !at_end)) {
      if (static_cast<size_t>(end - p) > kLongestStreamLine) {
        mesh_file_error("line " + std::to_string(watch.line) + " is longer than " +
                        std::to_string(kLongestStreamLine) + " bytes");
      }
      return;
    }
    if (static_cast<size_t>(stop - p) > kLongestStreamLine) {
      mesh_file_error("line " + std::to_string(watch.line) + " is longer than " +
                      std::to_string(kLongestStreamLine) + " bytes");
    }
    if (watch.header) {
      const std::string_view line(p, static_cast<size_t>(stop - p));
      if (starts_with(line, "end_header")) {
        watch.header = false;
        watch.off = data.find("\nformat binary") < static_cast<size_t>(p - begin) ||
                    data.find("\rformat binary") < static_cast<size_t>(p - begin);
      }
    }
    watch.line_start = static_cast<size_t>(after_line_end(stop, end) - begin);
    ++watch.line;
  }
}

}  // namespace

int stream_start_fits(std::string_view head, bool at_end, InputFormat format, std::string& why) {
  switch (format) {
    case InputFormat::kPly:
      if (head.size() < 4 && !at_end) return -1;
      if (starts_with(head, "ply") && head.size() >= 4 && (head[3] == '\n' || head[3] == '\r')) {
        return 1;
      }
      why = "not a PLY file: it does not start with \"ply\"";
      return 0;
    case InputFormat::kObj: {
      const char* p = first_content(head, false);
      if (p == nullptr) return at_end ? 1 : -1;
      const char c = *p;
      if (c == '#' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return 1;
      why = "not an OBJ file: it starts with neither a statement nor a comment";
      return 0;
    }
    case InputFormat::kOff:
      return off_start_fits(head, at_end, why);
    case InputFormat::kStl:
      return stl_start_fits(head, at_end, why);
    default:
      return 1;
  }
}

std::string read_stream(int fd, InputFormat format) {
  std::string data;
  bool started = false;
  // An STL that may be binary has no lines to watch until its size rules that out.
  bool maybe_binary = format == InputFormat::kStl;
  LineWatch watch;
  watch.header = format == InputFormat::kPly;
  for (bool at_end = false; !at_end;) {
    const size_t size = data.size();
    data.resize(size + kStreamBlock);
    ssize_t got = ::read(fd, data.data() + size, kStreamBlock);
    data.resize(size + (got > 0 ? static_cast<size_t>(got) : 0));
    if (got < 0) {
      if (errno == EINTR) continue;
      mesh_file_error(std::string("it cannot be read: ") + std::strerror(errno));
    }
    at_end = got == 0;
    std::string why;
    if (!started) {
      const int fits = stream_start_fits(data, at_end, format, why);
      if (fits == 0) mesh_file_error(why);
      started = fits == 1;
    }
    if (started && maybe_binary && stream_start_fits(data, at_end, format, why) == 0) {
      mesh_file_error(why);
    }
    if (maybe_binary && data.size() >= kStlHeader && data.size() > stl_binary_size(data)) {
      maybe_binary = false;
    }
    if (!maybe_binary) watch_lines(data, at_end, watch);
  }
  return data;
}
