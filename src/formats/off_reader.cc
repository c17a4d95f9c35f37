#include "formats/off_reader.h"

#include <string>
#include <vector>

#include "base/number_scan.h"
#include "formats/text_scan.h"

namespace {

/// Reads up to `most` numbers of [p, stop) into `values`, with the first and last character of
/// each in `first` and `last`; returns how many were read. A number too large for a float is an
/// error named by `where`.
int scan_numbers(const char* p, const char* stop, int most, float* values, const char** first,
                 const char** last, const std::string& where) {
  int count = 0;
  while (count < most) {
    while (p < stop && is_blank(*p)) ++p;
    ScanResult number = scan_float(p, stop);
    if (number.status == ScanStatus::kNone) break;
    if (number.status == ScanStatus::kOverflow) {
      mesh_file_error(where + ": number too large for a float");
    }
    first[count] = p;
    last[count] = number.next;
    values[count++] = number.value;
    p = number.next;
  }
  return count;
}

/// Whether each of the numbers [first[i], last[i]) is written as an integer.
bool all_integers(const char* const* first, const char* const* last, int count) {
  for (int i = 0; i < count; ++i) {
    for (const char* c = first[i]; c < last[i]; ++c) {
      if (*c == '.' || *c == 'e' || *c == 'E') return false;
    }
  }
  return true;
}

/// Three color components as written: integers on the scale 0-255, others on 0-1.
void read_color(const float* values, const char* const* first, const char* const* last,
                float color[3]) {
  const bool bytes = all_integers(first, last, 3);
  for (int i = 0; i < 3; ++i) {
    color[i] = bytes ? static_cast<float>(static_cast<long double>(values[i]) / 255.0L)
                     : values[i];
  }
}

bool read_count(const char*& p, const char* stop, uint64_t& count) {
  IntegerScan number = scan_integer(p, stop, false);
  if (!number.ok || number.value < 0) return false;
  count = static_cast<uint64_t>(number.value);
  p = number.next;
  return true;
}

}  // namespace

void read_off(std::string_view bytes, TriangleSink& sink) {
  LineCursor lines{bytes.data(), bytes.data() + bytes.size(), '#'};
  const char* begin;
  const char* stop;
  if (!lines.next_filled(begin, stop)) mesh_file_error("OFF file is empty");
  const char* keyword;
  const char* p = scan_word(begin, stop, keyword);
  const std::string_view word(keyword, static_cast<size_t>(p - keyword));
  bool colored = false;
  bool normals = false;
  if (word == "OFF") {
  } else if (word == "COFF") {
    colored = true;
  } else if (word == "NOFF") {
    normals = true;
  } else if (word == "CNOFF") {
    colored = normals = true;
  } else {
    mesh_file_error("not an OFF file: it does not start with OFF, COFF or NOFF");
  }
  while (p < stop && is_blank(*p)) ++p;
  if (p == stop) {
    if (!lines.next_filled(begin, stop)) mesh_file_error("OFF file has no counts line");
    p = begin;
  }
  uint64_t vertex_count = 0;
  uint64_t face_count = 0;
  if (!read_count(p, stop, vertex_count) || !read_count(p, stop, face_count)) {
    mesh_file_error("OFF counts line does not start with the vertex and face counts");
  }
  // A vertex line takes at least 6 characters ("0 0 0\n"), a face line at least 2 ("0\n").
  const uint64_t left = static_cast<uint64_t>(lines.end - lines.p) + 1;
  if (vertex_count > UINT32_MAX || vertex_count > left / 6 ||
      face_count > (left - 6 * vertex_count) / 2) {
    mesh_file_error("OFF header claims " + std::to_string(vertex_count) + " vertices and " +
                    std::to_string(face_count) + " faces, more than the file holds");
  }
  IndexedVertices vertices;
  vertices.positions.resize(3 * vertex_count);
  if (colored) vertices.colors.resize(3 * vertex_count);
  const int wanted = 3 + (normals ? 3 : 0) + (colored ? 3 : 0);
  float values[12];
  const char* first[12];
  const char* last[12];
  for (uint64_t v = 0; v < vertex_count; ++v) {
    const auto where = [&] { return "vertex " + std::to_string(v); };
    if (!lines.next_filled(begin, stop)) mesh_file_error(where() + ": the file ends here");
    int count = scan_numbers(begin, stop, wanted, values, first, last, where());
    if (count < wanted) {
      mesh_file_error(where() + " (line " + std::to_string(lines.number) + "): " +
                      std::to_string(wanted) + " numbers expected, " + std::to_string(count) +
                      " found");
    }
    for (int i = 0; i < 3; ++i) vertices.positions[3 * v + i] = values[i];
    if (colored) {
      const int c = normals ? 6 : 3;
      read_color(values + c, first + c, last + c, &vertices.colors[3 * v]);
    }
  }
  const float white[3] = {1.0f, 1.0f, 1.0f};
  // Reused from face to face: the corners of the face in hand.
  std::vector<uint32_t> corners;
  for (uint64_t f = 0; f < face_count; ++f) {
    const auto where = [&] {
      return "face " + std::to_string(f) + " (line " + std::to_string(lines.number) + ")";
    };
    if (!lines.next_filled(begin, stop)) mesh_file_error("face " + std::to_string(f) + ": the file ends here");
    p = begin;
    uint64_t count = 0;
    if (!read_count(p, stop, count)) mesh_file_error(where() + ": no corner count");
    corners.clear();
    for (uint64_t k = 0; k < count; ++k) {
      IntegerScan index = scan_integer(p, stop, false);
      if (!index.ok) {
        mesh_file_error(where() + ": " + std::to_string(count) + " vertex indices expected, " +
                        std::to_string(k) + " found");
      }
      if (index.value < 0 || static_cast<uint64_t>(index.value) >= vertex_count) {
        mesh_file_error(where() + " names vertex " + std::to_string(index.value) + " of " +
                        std::to_string(vertex_count));
      }
      corners.push_back(static_cast<uint32_t>(index.value));
      p = index.next;
    }
    float color[3];
    int given = scan_numbers(p, stop, 3, values, first, last, where());
    const float* face_color = nullptr;
    if (given == 3) {
      read_color(values, first, last, color);
      face_color = color;
    }
    emit_fan(vertices, corners.data(), corners.size(), face_color, white, sink);
  }
}
