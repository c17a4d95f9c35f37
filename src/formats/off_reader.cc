#include "formats/off_reader.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/number_scan.h"
#include "formats/fan_triangles.h"
#include "formats/text_blocks.h"
#include "formats/text_scan.h"
#include "parallel/executor.h"

namespace {

/// Numbers read from a line, with the first and last character of each.
struct LineValues {
  float values[12];
  const char* first[12];
  const char* last[12];
};

/// Reads up to `most` numbers (at most 12) of [p, stop) into `read`; returns how many were read.
/// A number too large for a float is an error named by `where`.
int scan_numbers(const char* p, const char* stop, int most, const std::string& where,
                 LineValues& read) {
  int count = 0;
  while (count < most) {
    while (p < stop && is_blank(*p)) ++p;
    ScanResult number = scan_float(p, stop);
    if (number.status == ScanStatus::kNone) break;
    if (number.status == ScanStatus::kOverflow) {
      mesh_file_error(where + ": number too large for a float");
    }
    read.first[count] = p;
    read.last[count] = number.next;
    read.values[count++] = number.value;
    p = number.next;
  }
  return count;
}

/// Whether each of the numbers `from` to `from + count - 1` of `read` is written as an integer.
bool all_integers(const LineValues& read, int from, int count) {
  for (int i = from; i < from + count; ++i) {
    for (const char* c = read.first[i]; c < read.last[i]; ++c) {
      if (*c == '.' || *c == 'e' || *c == 'E') return false;
    }
  }
  return true;
}

/// The three color components from number `from` of `read` on, as written: integers on the
/// scale 0-255, others on 0-1.
void read_color(const LineValues& read, int from, float color[3]) {
  const bool bytes = all_integers(read, from, 3);
  for (int i = 0; i < 3; ++i) {
    const float value = read.values[from + i];
    color[i] = bytes ? static_cast<float>(static_cast<long double>(value) / 255.0L) : value;
  }
}

/// Reads a count, which must end at a blank or the line's end; `scan` is what was read, for a
/// message to name it.
bool read_count(const char*& p, const char* stop, uint64_t& count, IntegerScan& scan) {
  scan = scan_integer(p, stop, false);
  if (!scan.ok || scan.value < 0 || !ends_number(scan.next, stop)) return false;
  count = static_cast<uint64_t>(scan.value);
  p = scan.next;
  return true;
}

/// The first of the `count` numbers ending at last[i] that runs into what follows it (`stop`
/// ends the line), or -1.
int run_together(const char* const* last, int count, const char* stop) {
  for (int i = 0; i < count; ++i) {
    if (!ends_number(last[i], stop)) return i;
  }
  return -1;
}

/// Fails for the number at `begin` that runs into what follows it, named after `where`.
[[noreturn]] void not_a_number(const char* begin, const char* stop, const std::string& where) {
  const char* end = begin;
  while (end < stop && !is_blank(*end)) ++end;
  mesh_file_error(where + ": \"" + as_written(begin, end) + "\" is not a number");
}

/// What the header says of the records.
struct OffLayout {
  uint64_t vertex_count;
  int wanted;  ///< numbers on a vertex line
  bool normals;
  bool colored;
};

/// One line of the file: its text [begin, stop) (comments cut) and its number.
struct RecordLine {
  const char* begin;
  const char* stop;
  uint64_t number;
};

/// Reads vertex `v` from its line.
void read_vertex(const RecordLine& line, uint64_t v, const OffLayout& layout,
                 IndexedVertices& vertices) {
  LineValues read;
  const std::string where = "vertex " + std::to_string(v);
  int count = scan_numbers(line.begin, line.stop, layout.wanted, where, read);
  const int bad = run_together(read.last, count, line.stop);
  if (bad >= 0) {
    not_a_number(read.first[bad], line.stop, where + " (line " + std::to_string(line.number) + ")");
  }
  if (count < layout.wanted) {
    mesh_file_error(where + " (line " + std::to_string(line.number) +
                    "): " + std::to_string(layout.wanted) + " numbers expected, " +
                    std::to_string(count) + " found");
  }
  for (int i = 0; i < 3; ++i) vertices.positions[3 * v + i] = read.values[i];
  if (layout.colored) read_color(read, layout.normals ? 6 : 3, &vertices.colors[3 * v]);
}

/// Reads face `f` from its line: its corners onto `corners`; returns whether it gives a color,
/// which is then in `color`.
bool read_face(const RecordLine& line, uint64_t f, const OffLayout& layout,
               std::vector<uint32_t>& corners, float color[3]) {
  const auto where = [&] {
    return "face " + std::to_string(f) + " (line " + std::to_string(line.number) + ")";
  };
  const char* p = line.begin;
  const char* stop = line.stop;
  uint64_t count = 0;
  IntegerScan count_scan;
  if (!read_count(p, stop, count, count_scan)) mesh_file_error(where() + ": no corner count");
  for (uint64_t k = 0; k < count; ++k) {
    IntegerScan index = scan_integer(p, stop, false);
    if (!index.ok) {
      mesh_file_error(where() + ": " + integer_as_written(count_scan) +
                      " vertex indices expected, " + std::to_string(k) + " found");
    }
    if (!ends_number(index.next, stop)) {
      const char* end = index.next;
      while (end < stop && !is_blank(*end)) ++end;
      mesh_file_error(where() + ": \"" + as_written(index.start, end) + "\" is not a vertex index");
    }
    if (index.value < 0 || static_cast<uint64_t>(index.value) >= layout.vertex_count) {
      mesh_file_error(where() + " names vertex " + integer_as_written(index) + " of " +
                      std::to_string(layout.vertex_count));
    }
    corners.push_back(static_cast<uint32_t>(index.value));
    p = index.next;
  }
  LineValues read;
  const int colors = scan_numbers(p, stop, 3, where(), read);
  const int bad = run_together(read.last, colors, stop);
  if (bad >= 0) not_a_number(read.first[bad], stop, where());
  if (colors != 3) return false;
  read_color(read, 0, color);
  return true;
}

/// Reads the lines of block `b` of `blocks` (at most `block_lines`, fewer when only `left` are
/// left) with read_line(begin, stop, number of the line in the block), comments cut. False
/// when a line holds nothing but blanks (the file's count of lines is then not its count of
/// records) or a read fails.
template <typename ReadLine>
bool read_block(const LineBlocks& blocks, size_t b, uint64_t left, size_t block_lines,
                ReadLine&& read_line) {
  LineCursor cursor{blocks.starts[b], blocks.end_of(b), '#'};
  const uint64_t count = std::min<uint64_t>(left, block_lines);
  const char* begin = nullptr;
  const char* stop = nullptr;
  try {
    for (uint64_t k = 0; k < count; ++k) {
      if (!cursor.next(begin, stop)) return false;
      while (begin < stop && is_blank(*begin)) ++begin;
      if (begin == stop) return false;
      read_line(begin, stop, k);
    }
  } catch (const MeshFileError&) {
    return false;
  }
  return true;
}

/// The faces of one block of lines, read ahead of their turn: the corners of every face one
/// after the other, each face's corner count, whether it gives a color, and that color.
struct FaceBlock {
  std::vector<uint32_t> corners;
  std::vector<uint32_t> sizes;
  std::vector<char> colored;
  std::vector<float> colors;
  /// The faces' triangles made ready, and their fans.
  std::vector<IndexedTriangle> triangles;
  std::vector<IndexedFan> fans;
};

/// What the keyword line and the counts line say.
struct OffHeader {
  OffLayout layout;
  uint64_t face_count;
};

/// Reads the keyword line and the counts line, and checks the counts against the bytes left;
/// leaves `lines` at the line after the counts.
OffHeader read_off_header(LineCursor& lines) {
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
  IntegerScan vertices_scan;
  IntegerScan faces_scan;
  if (!read_count(p, stop, vertex_count, vertices_scan) ||
      !read_count(p, stop, face_count, faces_scan)) {
    mesh_file_error("OFF counts line does not start with the vertex and face counts");
  }
  // A vertex line takes at least 6 characters ("0 0 0\n"), a face line at least 2 ("0\n").
  const uint64_t left = static_cast<uint64_t>(lines.end - lines.p) + 1;
  if (vertex_count > UINT32_MAX || vertex_count > left / 6 ||
      face_count > (left - 6 * vertex_count) / 2) {
    mesh_file_error("OFF header claims " + integer_as_written(vertices_scan) + " vertices and " +
                    integer_as_written(faces_scan) + " faces, more than the file holds");
  }
  const OffLayout layout{vertex_count, 3 + (normals ? 3 : 0) + (colored ? 3 : 0), normals, colored};
  return OffHeader{layout, face_count};
}

/// Reads the vertex lines in blocks side by side, one vertex a line, up to the first block that
/// is not so (a blank or comment line, or a fault), and leaves `lines` at its start, to be read
/// again one line at a time as the whole file would be. Returns the count of vertices read.
uint64_t read_vertex_blocks(LineCursor& lines, const OffLayout& layout, const TextParsing& parsing,
                            IndexedVertices& vertices) {
  const uint64_t vertex_count = layout.vertex_count;
  const LineBlocks blocks = cut_lines(lines.p, lines.end, vertex_count, parsing.block_lines);
  if (blocks.starts.empty()) return 0;
  std::vector<char> read(blocks.starts.size(), 0);
  parsing.executor.run(blocks.starts.size(), [&](size_t b) {
    const uint64_t first = static_cast<uint64_t>(b) * parsing.block_lines;
    read[b] = read_block(blocks, b, vertex_count - first, parsing.block_lines,
                         [&](const char* line, const char* line_stop, uint64_t k) {
                           read_vertex({line, line_stop, 0}, first + k, layout, vertices);
                         });
  });
  size_t good = 0;
  while (good < read.size() && read[good]) ++good;
  const uint64_t v =
      std::min<uint64_t>(static_cast<uint64_t>(good) * parsing.block_lines, vertex_count);
  lines.number += v;
  lines.p = good == read.size() ? blocks.stop : blocks.starts[good];
  return v;
}

/// Reads every vertex line into `vertices`.
void read_off_vertices(LineCursor& lines, const OffLayout& layout, const TextParsing& parsing,
                       IndexedVertices& vertices) {
  vertices.positions.resize(3 * layout.vertex_count);
  if (layout.colored) vertices.colors.resize(3 * layout.vertex_count);
  uint64_t v = parsing.parallel() ? read_vertex_blocks(lines, layout, parsing, vertices) : 0;
  const char* begin;
  const char* stop;
  for (; v < layout.vertex_count; ++v) {
    if (!lines.next_filled(begin, stop)) {
      mesh_file_error("vertex " + std::to_string(v) + ": the file ends here");
    }
    read_vertex({begin, stop, lines.number}, v, layout, vertices);
  }
}

/// What the faces of an OFF file are read from and handed to.
struct OffFaces {
  const OffLayout& layout;
  uint64_t face_count;
  const IndexedVertices& vertices;
  TriangleSink& sink;
};

const float kWhite[3] = {1.0f, 1.0f, 1.0f};

/// Makes the triangles of the faces of `block`, on the thread that parsed it: the fans of their
/// corners in their colors or white.
void make_block_triangles(const IndexedVertices& vertices, FaceBlock& block) {
  block.fans.clear();
  const uint32_t* c = block.corners.data();
  for (size_t k = 0; k < block.sizes.size(); ++k) {
    block.fans.push_back(
        {{c, block.sizes[k]}, block.colored[k] ? &block.colors[3 * k] : nullptr, kWhite});
    c += block.sizes[k];
  }
  make_fan_triangles(vertices, block.fans, block.triangles);
}

/// Reads the face lines a few blocks at a time side by side, one face a line, and hands them
/// over in order, up to the first block that is not so, and leaves `lines` at its start to be
/// read one line at a time. Returns the count of faces handed over.
uint64_t read_face_blocks(LineCursor& lines, const OffFaces& faces, const TextParsing& parsing) {
  const LineBlocks blocks = cut_lines(lines.p, lines.end, faces.face_count, parsing.block_lines);
  const size_t next = read_blocks_in_order<FaceBlock>(
      blocks, parsing,
      [&](size_t b, FaceBlock& block) {
        const uint64_t first = static_cast<uint64_t>(b) * parsing.block_lines;
        block.corners.clear();
        block.sizes.clear();
        block.colors.clear();
        block.colored.clear();
        const bool read = read_block(
            blocks, b, faces.face_count - first, parsing.block_lines,
            [&](const char* line, const char* line_stop, uint64_t k) {
              const size_t before = block.corners.size();
              float color[3];
              const bool has =
                  read_face({line, line_stop, 0}, first + k, faces.layout, block.corners, color);
              block.sizes.push_back(static_cast<uint32_t>(block.corners.size() - before));
              block.colored.push_back(has);
              block.colors.insert(block.colors.end(), color, color + 3);
            });
        if (read) make_block_triangles(faces.vertices, block);
        return read;
      },
      [&](const FaceBlock& block) {
        uint64_t taken = 0;
        faces.sink.take_triangles(faces.vertices, block.triangles, taken);
      });
  if (!blocks.starts.empty() && next == blocks.starts.size()) return faces.face_count;
  const uint64_t f = static_cast<uint64_t>(next) * parsing.block_lines;
  if (next < blocks.starts.size()) {
    lines.number += f;
    lines.p = blocks.starts[next];
  }
  return f;
}

/// Reads every face line and hands its fan over.
void read_off_faces(LineCursor& lines, const OffFaces& faces, const TextParsing& parsing) {
  // The header's count is checked against the file's size.
  faces.sink.expect_triangles(faces.face_count);
  uint64_t f = parsing.parallel() ? read_face_blocks(lines, faces, parsing) : 0;
  // Reused from face to face: the corners of the face in hand.
  std::vector<uint32_t> corners;
  const char* begin;
  const char* stop;
  for (; f < faces.face_count; ++f) {
    if (!lines.next_filled(begin, stop)) {
      mesh_file_error("face " + std::to_string(f) + ": the file ends here");
    }
    corners.clear();
    float color[3];
    const bool has = read_face({begin, stop, lines.number}, f, faces.layout, corners, color);
    emit_fan(faces.vertices, corners, has ? color : nullptr, kWhite, faces.sink);
  }
}

}  // namespace

void read_off_with(std::string_view bytes, const TextParsing& parsing, TriangleSink& sink) {
  LineCursor lines{bytes.data(), bytes.data() + bytes.size(), '#'};
  const OffHeader header = read_off_header(lines);
  IndexedVertices vertices;
  read_off_vertices(lines, header.layout, parsing, vertices);
  read_off_faces(lines, OffFaces{header.layout, header.face_count, vertices, sink}, parsing);
}

void read_off(std::string_view bytes, TriangleSink& sink) {
  Executor one_thread(1);
  read_off_with(bytes, TextParsing{one_thread}, sink);
}

void read_off_file(const MeshFile& file, TriangleSink& sink) {
  read_off_with(file.bytes, file.parsing, sink);
}
