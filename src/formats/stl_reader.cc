#include "formats/stl_reader.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/number_scan.h"
#include "formats/text_scan.h"

namespace {

constexpr size_t kHeaderBytes = 84;
constexpr size_t kFacetBytes = 50;

uint32_t facet_count(std::string_view bytes) {
  const unsigned char* b = reinterpret_cast<const unsigned char*>(bytes.data()) + 80;
  return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
         static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
}

bool starts_with_solid(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size() && is_space(bytes[i])) ++i;
  return bytes.size() - i >= 5 && strncasecmp(bytes.data() + i, "solid", 5) == 0;
}

float little_float(const char* p) {
  uint32_t bits = 0;
  for (int i = 3; i >= 0; --i) bits = bits << 8 | static_cast<unsigned char>(p[i]);
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

void read_binary(std::string_view bytes, TriangleSink& sink) {
  const uint64_t count = facet_count(bytes);
  if (count > (bytes.size() - kHeaderBytes) / kFacetBytes) {
    mesh_file_error("binary STL header claims " + std::to_string(count) + " facets (" +
                    std::to_string(kHeaderBytes + count * kFacetBytes) + " bytes), the file has " +
                    std::to_string(bytes.size()) + " bytes");
  }
  float values[12];
  values[9] = values[10] = values[11] = 1.0f;
  for (uint64_t f = 0; f < count; ++f) {
    // The facet's normal (12 bytes) is left out: the corners give it.
    const char* p = bytes.data() + kHeaderBytes + f * kFacetBytes + 12;
    for (int i = 0; i < 9; ++i) {
      values[i] = little_float(p + 4 * i);
      if (!std::isfinite(values[i])) {
        mesh_file_error("facet " + std::to_string(f) +
                        ": a coordinate is infinite or not a number");
      }
    }
    sink.take(values);
  }
}

/// Reads the words and numbers of an ascii STL file, counting its lines for the messages.
class AsciiReader {
 public:
  explicit AsciiReader(std::string_view bytes)
      : p_(bytes.data()), end_(bytes.data() + bytes.size()) {}

  /// The next word, or an empty one at the end of the file.
  std::string_view word() {
    skip_space();
    const char* start = p_;
    while (p_ < end_ && !is_space(*p_)) ++p_;
    return {start, static_cast<size_t>(p_ - start)};
  }

  void skip_line() {
    while (p_ < end_ && *p_ != '\n') ++p_;
  }

  float number() {
    skip_space();
    ScanResult number = scan_float(p_, end_);
    if (number.status == ScanStatus::kNone || (number.next < end_ && !is_space(*number.next))) {
      fail("a vertex needs three numbers");
    }
    if (number.status == ScanStatus::kOverflow) fail("number too large for a float");
    p_ = number.next;
    return number.value;
  }

  [[noreturn]] void fail(const std::string& what) const {
    mesh_file_error("line " + std::to_string(line_) + ": " + what);
  }

 private:
  void skip_space() {
    while (p_ < end_ && is_space(*p_)) line_ += *p_++ == '\n';
  }

  const char* p_;
  const char* end_;
  uint64_t line_ = 1;
};

bool is_word(std::string_view word, const char* keyword) {
  return word.size() == std::strlen(keyword) && strncasecmp(word.data(), keyword, word.size()) == 0;
}

void read_ascii(std::string_view bytes, TriangleSink& sink) {
  AsciiReader reader(bytes);
  IndexedVertices facet;
  std::vector<uint32_t> corners;
  bool in_facet = false;
  const float white[3] = {1.0f, 1.0f, 1.0f};
  for (std::string_view word = reader.word(); !word.empty(); word = reader.word()) {
    if (is_word(word, "solid") || is_word(word, "endsolid")) {
      // The rest of the line is the solid's name.
      reader.skip_line();
    } else if (is_word(word, "facet")) {
      if (in_facet) reader.fail("facet inside a facet");
      in_facet = true;
      facet.positions.clear();
      corners.clear();
    } else if (is_word(word, "vertex")) {
      if (!in_facet) reader.fail("vertex outside a facet");
      for (int i = 0; i < 3; ++i) facet.positions.push_back(reader.number());
      corners.push_back(static_cast<uint32_t>(corners.size()));
    } else if (is_word(word, "endfacet")) {
      if (!in_facet) reader.fail("endfacet without a facet");
      in_facet = false;
      emit_fan(facet, corners, nullptr, white, sink);
    }
    // Everything else ("normal" and its numbers, "outer", "loop", "endloop") carries nothing.
  }
  if (in_facet) mesh_file_error("the file ends inside a facet");
}

}  // namespace

bool is_binary_stl(std::string_view bytes) {
  if (bytes.size() < kHeaderBytes) return false;
  const bool solid = starts_with_solid(bytes);
  const uint64_t count = facet_count(bytes);
  if (kHeaderBytes + count * kFacetBytes == bytes.size()) {
    // Some binary files start their header with "solid" too; an ascii one names a facet early.
    return !solid || bytes.substr(0, 400).find("facet") == std::string_view::npos;
  }
  return !solid;
}

void read_stl_file(const MeshFile& file, TriangleSink& sink) { read_stl(file.bytes, sink); }

void read_stl(std::string_view bytes, TriangleSink& sink) {
  if (is_binary_stl(bytes)) {
    read_binary(bytes, sink);
  } else if (starts_with_solid(bytes)) {
    read_ascii(bytes, sink);
  } else {
    mesh_file_error(
        "not an STL file: shorter than a binary header and not starting with \"solid\"");
  }
}
