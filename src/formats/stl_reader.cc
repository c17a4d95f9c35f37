#include "formats/stl_reader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/number_scan.h"
#include "formats/text_blocks.h"
#include "formats/text_scan.h"
#include "mesh/indexed_intake.h"
#include "mesh/vector.h"
#include "parallel/executor.h"

namespace {

constexpr size_t kHeaderBytes = 84;
constexpr size_t kFacetBytes = 50;
/// Facets handed over at once by the shared reading: their triangles take 1.8 MB.
constexpr uint64_t kStlRunFacets = 65536;

// Needs at least kHeaderBytes bytes. Put together byte by byte, so neither alignment nor the
// host's byte order matters: 02 01 00 00 is 258.
uint32_t facet_count(std::string_view bytes) {
  const unsigned char* b = reinterpret_cast<const unsigned char*>(bytes.data()) + 80;
  return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
         static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
}

// Matches a prefix in any case, so "Solidpart" passes as well.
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

/// The message for facet `f`, whose coordinates are not all finite.
std::string not_finite(uint64_t f) {
  return "facet " + std::to_string(f) + ": a coordinate is infinite or not a number";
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
      if (!std::isfinite(values[i])) mesh_file_error(not_finite(f));
    }
    sink.take(values);
  }
}

/// read_binary with the facets decoded on the executor's threads into one set of vertices,
/// three a facet (checked finite, and each facet marked when degenerate), then handed over in
/// order a run at a time as triangles made ready, up to the first facet that is not finite,
/// whose fault is raised then.
void read_binary_shared(std::string_view bytes, Executor& executor, TriangleSink& sink) {
  const uint64_t count = facet_count(bytes);
  IndexedVertices corners;
  corners.positions.resize(9 * count);
  std::vector<char> degenerate(count);
  const size_t pieces = std::max<size_t>(1, std::min<uint64_t>(4 * executor.threads(), count));
  std::vector<uint64_t> first_fault(pieces, count);
  executor.run(pieces, [&](size_t i) {
    float* out = corners.positions.data();
    for (uint64_t f = count * i / pieces; f < count * (i + 1) / pieces; ++f) {
      const char* p = bytes.data() + kHeaderBytes + f * kFacetBytes + 12;
      float* v = out + 9 * f;
      for (int k = 0; k < 9; ++k) v[k] = little_float(p + 4 * k);
      if (!std::all_of(v, v + 9, [](float c) { return std::isfinite(c); })) {
        first_fault[i] = f;
        return;
      }
      degenerate[f] = is_degenerate(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]);
    }
  });
  const uint64_t good = *std::min_element(first_fault.begin(), first_fault.end());
  sink.expect_triangles(good);
  // Reused from run to run: the run's triangles.
  std::vector<IndexedTriangle> triangles;
  for (uint64_t first = 0; first < good; first += kStlRunFacets) {
    triangles.resize(std::min<uint64_t>(kStlRunFacets, good - first));
    for (size_t k = 0; k < triangles.size(); ++k) {
      const uint32_t v = static_cast<uint32_t>(3 * (first + k));
      triangles[k] =
          IndexedTriangle{{v, v + 1, v + 2}, {1.0f, 1.0f, 1.0f}, degenerate[first + k] != 0};
    }
    uint64_t taken = 0;
    sink.take_triangles(corners, triangles, taken);
  }
  if (good < count) mesh_file_error(not_finite(good));
}

/// Reads the words and numbers of an ascii STL file, counting its lines for the messages.
class AsciiReader {
 public:
  explicit AsciiReader(std::string_view bytes)
      : p_(bytes.data()), end_(bytes.data() + bytes.size()) {}

  /// The next word, or an empty one at the end of the file.
  std::string_view word() {
    // After this only the end of the file can give an empty word, which is what ends the loop in
    // read_ascii.
    skip_space();
    const char* start = p_;
    while (p_ < end_ && !is_space(*p_)) ++p_;
    return {start, static_cast<size_t>(p_ - start)};
  }

  void skip_line() {
    while (p_ < end_ && *p_ != '\n' && *p_ != '\r') ++p_;
  }

  float number() {
    skip_space();
    ScanResult number = scan_float(p_, end_);
    // The number must fill its word: "1.5x" is refused rather than read as 1.5.
    if (number.status == ScanStatus::kNone || (number.next < end_ && !is_space(*number.next))) {
      fail("a vertex needs three numbers");
    }
    if (number.status == ScanStatus::kOverflow) fail("number too large for a float");
    p_ = number.next;
    return number.value;
  }

  /// Passes over one component of a facet's normal, which is not used: a number, or nan or inf
  /// (with a sign), which some writers give a degenerate facet.
  void normal_component() {
    const std::string_view next = word();
    const char* end = next.data() + next.size();
    const ScanResult number = scan_float(next.data(), end);
    if (number.status != ScanStatus::kNone && number.next == end) return;
    std::string_view bare = next;
    if (!bare.empty() && (bare[0] == '-' || bare[0] == '+')) bare.remove_prefix(1);
    if (is_keyword(bare, "nan") || is_keyword(bare, "inf") || is_keyword(bare, "infinity")) return;
    misplaced(next, "a number");
  }

  [[noreturn]] void fail(const std::string& what) const {
    mesh_file_error("line " + std::to_string(line_) + ": " + what);
  }

  /// Fails because `word` (just read; empty at the end of the file) stands where `wanted` belongs:
  /// the file is no STL file. `note` is added to the reason.
  [[noreturn]] void misplaced(std::string_view word, const char* wanted) const {
    if (word.empty() && in_facet) mesh_file_error("the file ends inside a facet");
    const std::string found =
        word.empty() ? std::string("the end of the file") : "\"" + printable(word) + "\"";
    mesh_file_error("not an STL file: line " + std::to_string(line_) + ": " + found + " where " +
                    wanted + " belongs" + note);
  }

  /// Reads the next word, which must be `keyword`.
  void expect(const char* keyword, const char* quoted) {
    std::string_view next = word();
    if (!is_keyword(next, keyword)) misplaced(next, quoted);
  }

  /// Added to the reason of a file that breaks the grammar.
  std::string note;
  /// Between "facet" and "endfacet", where the end of the file has a reason of its own.
  bool in_facet = false;

 private:
  static bool is_keyword(std::string_view word, const char* keyword) {
    return word.size() == std::strlen(keyword) &&
           strncasecmp(word.data(), keyword, word.size()) == 0;
  }

  /// `word` as a message quotes it: at most kLongestQuote characters, a byte that is not
  /// printable ascii as \xNN.
  static std::string printable(std::string_view word) {
    std::string text;
    const size_t shown = std::min(word.size(), kLongestQuote);
    for (size_t i = 0; i < shown; ++i) {
      const unsigned char c = static_cast<unsigned char>(word[i]);
      if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
        text.push_back(static_cast<char>(c));
      } else {
        static const char kHex[] = "0123456789abcdef";
        text += {'\\', 'x', kHex[c >> 4], kHex[c & 15]};
      }
    }
    if (word.size() > shown) text += "...";
    return text;
  }

  void skip_space() {
    // A lone '\r' ends a line too; "\r\n" is one line end.
    for (; p_ < end_ && is_space(*p_); ++p_) {
      line_ += *p_ == '\n' || (*p_ == '\r' && (p_ + 1 == end_ || p_[1] != '\n'));
    }
  }

  const char* p_;
  const char* end_;
  uint64_t line_ = 1;
};

bool is_word(std::string_view word, const char* keyword) {
  // Comparing lengths first keeps "vertexes" from matching "vertex" and the comparison inside the
  // view, which has no terminating zero.
  return word.size() == std::strlen(keyword) && strncasecmp(word.data(), keyword, word.size()) == 0;
}

/// Reads one facet after its "facet": "normal x y z", "outer loop", three or more "vertex x y z",
/// "endloop", "endfacet"; hands it to `sink` as a fan. `facet` and `corners` are scratch, reused
/// from facet to facet.
void read_facet(AsciiReader& reader, IndexedVertices& facet, std::vector<uint32_t>& corners,
                TriangleSink& sink) {
  const float white[3] = {1.0f, 1.0f, 1.0f};
  reader.in_facet = true;
  reader.expect("normal", "\"normal\"");
  for (int i = 0; i < 3; ++i) reader.normal_component();
  reader.expect("outer", "\"outer\"");
  reader.expect("loop", "\"loop\"");
  facet.positions.clear();
  corners.clear();
  std::string_view word = reader.word();
  for (; is_word(word, "vertex"); word = reader.word()) {
    for (int i = 0; i < 3; ++i) facet.positions.push_back(reader.number());
    corners.push_back(static_cast<uint32_t>(corners.size()));
  }
  if (corners.size() < 3) reader.misplaced(word, "\"vertex\"");
  if (!is_word(word, "endloop")) reader.misplaced(word, "\"vertex\" or \"endloop\"");
  reader.expect("endfacet", "\"endfacet\"");
  reader.in_facet = false;
  emit_fan_by_positions(facet, corners, nullptr, white, sink);
}

/// Reads an ascii file: one or more solids, each "solid [name]", its facets, "endsolid [name]"
/// (a name is the rest of its line). Fails at the first word that breaks this, with `note` added
/// to the reason.
void read_ascii(std::string_view bytes, const std::string& note, TriangleSink& sink) {
  AsciiReader reader(bytes);
  reader.note = note;
  IndexedVertices facet;
  std::vector<uint32_t> corners;
  std::string_view word = reader.word();
  if (!is_word(word, "solid")) reader.misplaced(word, "\"solid\"");
  while (is_word(word, "solid")) {
    reader.skip_line();
    for (word = reader.word(); is_word(word, "facet"); word = reader.word()) {
      read_facet(reader, facet, corners, sink);
    }
    if (!is_word(word, "endsolid")) reader.misplaced(word, "\"facet\" or \"endsolid\"");
    reader.skip_line();
    word = reader.word();
  }
  if (!word.empty()) reader.misplaced(word, "\"solid\" or the end of the file");
}

/// The size of a binary file of `bytes`'s count, and what a reason says when it is not the
/// file's size.
uint64_t binary_size(std::string_view bytes) {
  return kHeaderBytes + facet_count(bytes) * kFacetBytes;
}

std::string size_reason(std::string_view bytes) {
  return "its header's facet count, " + std::to_string(facet_count(bytes)) + ", needs " +
         std::to_string(binary_size(bytes)) + " bytes, but the file has " +
         std::to_string(bytes.size());
}

}  // namespace

bool is_binary_stl(std::string_view bytes) {
  return bytes.size() >= kHeaderBytes && binary_size(bytes) == bytes.size();
}

void read_stl_file(const MeshFile& file, TriangleSink& sink) {
  read_stl_with(file.bytes, file.parsing, sink);
}

void read_stl_with(std::string_view bytes, const TextParsing& parsing, TriangleSink& sink) {
  // The corners of every facet must have numbers of 32 bits.
  if (is_binary_stl(bytes) && parsing.parallel() &&
      3 * uint64_t{facet_count(bytes)} <= UINT32_MAX) {
    read_binary_shared(bytes, parsing.executor, sink);
    return;
  }
  read_stl(bytes, sink);
}

void read_stl(std::string_view bytes, TriangleSink& sink) {
  if (is_binary_stl(bytes)) {
    read_binary(bytes, sink);
  } else if (starts_with_solid(bytes)) {
    // A NUL among the first 84 bytes (a padded header, the high byte of a count) marks a binary
    // file that is cut short or too long, no text: then the reason says so too.
    const bool looks_binary =
        bytes.size() >= kHeaderBytes && std::memchr(bytes.data(), '\0', kHeaderBytes) != nullptr;
    read_ascii(bytes, looks_binary ? "; as binary, " + size_reason(bytes) : "", sink);
  } else if (bytes.size() >= kHeaderBytes) {
    mesh_file_error("not an STL file: " + size_reason(bytes) +
                    ", and it does not start with \"solid\"");
  } else {
    mesh_file_error(
        "not an STL file: shorter than a binary header and not starting with \"solid\"");
  }
}
