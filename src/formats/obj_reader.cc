#include "formats/obj_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "base/number_scan.h"
#include "formats/text_blocks.h"
#include "formats/text_scan.h"
#include "parallel/executor.h"

namespace {

constexpr float kNoColor = std::numeric_limits<float>::quiet_NaN();

struct Material {
  bool has_color = false;
  float color[3] = {1.0f, 1.0f, 1.0f};
};

using Materials = std::map<std::string, Material, std::less<>>;

std::string_view trimmed(const char* begin, const char* stop) {
  while (begin < stop && is_blank(*begin)) ++begin;
  while (stop > begin && is_blank(stop[-1])) --stop;
  return {begin, static_cast<size_t>(stop - begin)};
}

/// The whole regular file `path`, or false when it cannot be opened or read (or is not a regular
/// file: a device or a pipe named by a library is no library).
bool read_regular_file(const std::string& path, std::string& contents) {
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (ok) {
    contents.clear();
    char block[1 << 16];
    for (;;) {
      ssize_t got = ::read(fd, block, sizeof block);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        ok = got == 0;
        break;
      }
      contents.append(block, static_cast<size_t>(got));
    }
  }
  close(fd);
  return ok;
}

/// Adds the materials of one MTL text; a name given twice keeps its first definition.
void parse_materials(std::string_view text, Materials& materials) {
  LineCursor lines{text.data(), text.data() + text.size(), '#'};
  const char* begin;
  const char* stop;
  Material* current = nullptr;
  while (lines.next_filled(begin, stop)) {
    const char* word;
    const char* p = scan_word(begin, stop, word);
    const std::string_view keyword(word, static_cast<size_t>(p - word));
    if (keyword == "newmtl") {
      auto [it, added] = materials.try_emplace(std::string(trimmed(p, stop)));
      current = added ? &it->second : nullptr;
    } else if (keyword == "Kd" && current != nullptr) {
      float values[3];
      int count = 0;
      while (count < 3) {
        ScanResult number = scan_float(p, stop);
        if (number.status != ScanStatus::kOk) break;
        values[count++] = number.value;
        p = number.next;
      }
      // "Kd r" stands for "Kd r r r"; other forms ("Kd spectral ...") give no color.
      if (count == 1) values[1] = values[2] = values[0];
      if (count == 1 || count == 3) {
        current->has_color = true;
        std::memcpy(current->color, values, sizeof values);
      }
    }
  }
}

/// The material libraries of one OBJ file: its folder as named and resolved, the libraries read
/// so far (by resolved path: each is read once however often it is named) and the names refused
/// so far (each is reported once).
struct Libraries {
  std::string directory;
  std::string folder;  ///< the resolved folder; empty when it cannot be resolved
  std::set<std::string> read;
  std::set<std::string> refused;
  Materials materials;
};

/// The resolved form of `path`, or empty when it names nothing.
std::string resolved(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> full(realpath(path.c_str(), nullptr), &std::free);
  return full != nullptr ? std::string(full.get()) : std::string();
}

bool has_parent_step(std::string_view name) {
  for (size_t start = 0; start <= name.size();) {
    size_t slash = name.find('/', start);
    if (slash == std::string_view::npos) slash = name.size();
    if (name.substr(start, slash - start) == "..") return true;
    start = slash + 1;
  }
  return false;
}

/// Says once on standard error that the library `name` is not read, and why.
void refuse_library(Libraries& libraries, std::string_view name, const char* reason) {
  if (!libraries.refused.insert(std::string(name)).second) return;
  std::fprintf(stderr, "glamber: material library \"%.*s\" is not read: %s\n",
               static_cast<int>(name.size()), name.data(), reason);
}

/// Reads the library `name` (relative to the OBJ's folder) unless it was read before. A name
/// that is absolute, steps up with "..", resolves outside the folder or to anything but a
/// regular file is refused; one that names nothing is passed over, and only then is the result
/// false.
bool load_library(Libraries& libraries, std::string_view name) {
  if (!name.empty() && name[0] == '/') {
    refuse_library(libraries, name, "it is an absolute path");
    return true;
  }
  if (has_parent_step(name)) {
    refuse_library(libraries, name, "it steps out of the folder with \"..\"");
    return true;
  }
  const std::string path = (libraries.directory.empty() ? std::string(".") : libraries.directory) +
                           "/" + std::string(name);
  const std::string full = resolved(path);
  if (full.empty()) return false;
  const std::string& folder = libraries.folder;
  if (folder.empty() || (folder != "/" && full.compare(0, folder.size() + 1, folder + "/") != 0)) {
    refuse_library(libraries, name, "it lies outside the folder of the OBJ file");
    return true;
  }
  struct stat st {};
  if (stat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    refuse_library(libraries, name, "it is not a regular file");
    return true;
  }
  if (!libraries.read.insert(full).second) return true;
  std::string contents;
  if (read_regular_file(full, contents)) parse_materials(contents, libraries.materials);
  return true;
}

/// Loads the libraries named on an mtllib line: the whole rest of the line as one file name when
/// it holds blanks and such a file exists (names may hold blanks), else each blank-separated
/// word.
void load_libraries(std::string_view names, Libraries& libraries) {
  const bool one_word = std::none_of(names.begin(), names.end(), is_blank);
  if (one_word) {
    load_library(libraries, names);
    return;
  }
  if (names[0] != '/' && !has_parent_step(names) && load_library(libraries, names)) return;
  const char* p = names.data();
  const char* end = p + names.size();
  while (p < end) {
    const char* word;
    p = scan_word(p, end, word);
    if (p > word) load_library(libraries, std::string_view(word, static_cast<size_t>(p - word)));
  }
}

/// Loads every library that an mtllib line names, wherever it stands: a usemtl may come before
/// the mtllib of its material.
Materials load_all_libraries(std::string_view bytes, const std::string& directory) {
  Libraries libraries;
  libraries.directory = directory;
  libraries.folder = resolved(directory.empty() ? std::string(".") : directory);
  const char* data = bytes.data();
  const char* end = data + bytes.size();
  const char* p = data;
  while (const char* hit = static_cast<const char*>(memmem(p, end - p, "mtllib", 6))) {
    p = hit + 6;
    const char* line = hit;
    while (line > data && is_blank(line[-1]) && line[-1] != '\r') --line;
    if ((line != data && line[-1] != '\n' && line[-1] != '\r') || p == end || !is_blank(*p)) {
      continue;
    }
    const char* stop = line_end(p, end);
    const char* comment = static_cast<const char*>(std::memchr(p, '#', stop - p));
    const std::string_view names = trimmed(p, comment != nullptr ? comment : stop);
    if (!names.empty()) load_libraries(names, libraries);
  }
  return std::move(libraries.materials);
}

/// What the lines read so far leave for the lines after them.
struct ObjState {
  const Materials& materials;
  IndexedVertices vertices;
  bool any_color = false;
  const float* material;
};

const float kWhite[3] = {1.0f, 1.0f, 1.0f};

/// Takes in a vertex of `count` numbers (`values`, at least 3; a color from 6 on).
void take_vertex(ObjState& state, const float* values, int count) {
  IndexedVertices& vertices = state.vertices;
  vertices.positions.insert(vertices.positions.end(), values, values + 3);
  const bool colored = count >= 6;
  if (colored && !state.any_color) {
    // The vertices before the first colored one have no color.
    state.any_color = true;
    vertices.colors.assign(vertices.positions.size() - 3, kNoColor);
  }
  if (state.any_color) {
    if (colored) {
      vertices.colors.insert(vertices.colors.end(), values + 3, values + 6);
    } else {
      vertices.colors.insert(vertices.colors.end(), 3, kNoColor);
    }
  }
}

/// The corner of a face that names vertex `index` as written (from 1, or from the end when
/// negative), checked against the vertices taken in so far.
uint32_t corner_of(const ObjState& state, int64_t index, uint64_t line_number) {
  const int64_t count = static_cast<int64_t>(state.vertices.positions.size() / 3);
  int64_t number = index > 0 ? index - 1 : count + index;
  if (index == 0 || number < 0 || number >= count) {
    mesh_file_error("line " + std::to_string(line_number) + ": face names vertex " +
                    std::to_string(index) + " of " + std::to_string(count));
  }
  return static_cast<uint32_t>(number);
}

void use_material(ObjState& state, std::string_view name) {
  auto it = state.materials.find(name);
  state.material = it != state.materials.end() && it->second.has_color ? it->second.color : kWhite;
}

/// What scan_vertex returns for a number that runs into what follows it ("1.5.5", "1-2").
constexpr int kRunTogether = -2;

/// Reads a v line's numbers after the keyword: how many (at most 7) into `values`; -1 when one is
/// too large for a float, kRunTogether (with `fault` at that number) when one does not end at a
/// blank or the line's end.
int scan_vertex(const char* p, const char* stop, float values[7], const char*& fault) {
  int count = 0;
  while (count < 7) {
    while (p < stop && is_blank(*p)) ++p;
    ScanResult number = scan_float(p, stop);
    if (number.status == ScanStatus::kNone) break;
    if (!ends_number(number.next, stop)) {
      fault = p;
      return kRunTogether;
    }
    if (number.status == ScanStatus::kOverflow) return -1;
    values[count++] = number.value;
    p = number.next;
  }
  return count;
}

/// Whether an index scanned by scan_integer was too large to hold.
bool saturated(const IntegerScan& index) {
  constexpr int64_t kLimit = int64_t{1} << 62;
  return index.value == kLimit || index.value == -kLimit;
}

/// The end of a face corner's texture and normal indices ("/t", "//n", "/t/n", each index
/// optional) that start at `p`, or nullptr when they are not of that form.
const char* skip_corner_tail(const char* p, const char* stop) {
  for (int part = 0; part < 2 && p < stop && *p == '/'; ++part) {
    ++p;
    if (p < stop && *p != '/' && !is_blank(*p)) {
      IntegerScan index = scan_integer(p, stop, false);
      if (!index.ok) return nullptr;
      p = index.next;
    }
  }
  return p == stop || is_blank(*p) ? p : nullptr;
}

/// Reads an f line's vertex indices as written after the keyword onto `indices`. Returns nullptr
/// when every corner was read, else the corner where reading stopped: one that does not start
/// with a vertex index, whose numbers run into what follows them, or whose index is too large to
/// hold.
const char* scan_face(const char* p, const char* stop, std::vector<int64_t>& indices) {
  for (;;) {
    while (p < stop && is_blank(*p)) ++p;
    if (p == stop) return nullptr;
    IntegerScan index = scan_integer(p, stop, false);
    // The texture and normal indices of the corner carry nothing here.
    const char* next = index.ok ? skip_corner_tail(index.next, stop) : nullptr;
    if (next == nullptr || saturated(index)) return p;
    indices.push_back(index.value);
    p = next;
  }
}

/// What is wrong with the face corner at `corner` that scan_face stopped at, for a message.
std::string corner_fault(const char* corner, const char* stop, int64_t vertex_count) {
  IntegerScan index = scan_integer(corner, stop, false);
  if (!index.ok) return "a face corner must start with a vertex index";
  const char* end = corner;
  while (end < stop && !is_blank(*end)) ++end;
  if (saturated(index) && skip_corner_tail(index.next, stop) != nullptr) {
    return "face names vertex " + integer_as_written(index) + " of " + std::to_string(vertex_count);
  }
  return "\"" + as_written(corner, end) + "\" is not a face corner (i, i/t, i//n or i/t/n)";
}

/// Reads the lines of `lines` to its end, one after the other.
void read_lines(LineCursor& lines, ObjState& state, TriangleSink& sink) {
  // Reused from line to line: the indices and corners of the face in hand, and a line joined
  // from several.
  std::vector<int64_t> indices;
  std::vector<uint32_t> corners;
  std::string joined;
  const char* begin;
  const char* stop;
  while (lines.next_filled(begin, stop)) {
    const uint64_t line_number = lines.number;
    const auto fail = [&](const std::string& what) {
      mesh_file_error("line " + std::to_string(line_number) + ": " + what);
    };
    const char* last = stop;
    while (last > begin && is_blank(last[-1])) --last;
    if (last[-1] == '\\') {
      joined.assign(begin, last - 1);
      const char* more_begin;
      const char* more_stop = last;
      while (more_stop[-1] == '\\' && lines.next(more_begin, more_stop)) {
        // The joined line ends at a comment of its own part, or goes on.
        while (more_stop > more_begin && is_blank(more_stop[-1])) --more_stop;
        joined.push_back(' ');
        const bool goes_on = more_stop > more_begin && more_stop[-1] == '\\';
        joined.append(more_begin, goes_on ? more_stop - 1 : more_stop);
        if (!goes_on) break;
      }
      begin = joined.data();
      stop = joined.data() + joined.size();
    }
    const char* word;
    const char* p = scan_word(begin, stop, word);
    const size_t length = static_cast<size_t>(p - word);
    if (length == 1 && word[0] == 'v') {
      float values[7];
      const char* fault = nullptr;
      const int count = scan_vertex(p, stop, values, fault);
      if (count == kRunTogether) {
        const char* end = fault;
        while (end < stop && !is_blank(*end)) ++end;
        fail("\"" + as_written(fault, end) + "\" is not a number");
      }
      if (count < 0) fail("number too large for a float");
      if (count < 3) fail("a vertex needs three numbers");
      take_vertex(state, values, count);
    } else if (length == 1 && word[0] == 'f') {
      indices.clear();
      const char* fault = scan_face(p, stop, indices);
      corners.clear();
      // The corners before a malformed one are checked first, as they are read.
      for (int64_t index : indices) corners.push_back(corner_of(state, index, line_number));
      if (fault != nullptr) {
        fail(corner_fault(fault, stop, static_cast<int64_t>(state.vertices.positions.size() / 3)));
      }
      emit_fan(state.vertices, corners, nullptr, state.material, sink);
    } else if (length == 6 && std::memcmp(word, "usemtl", 6) == 0) {
      use_material(state, trimmed(p, stop));
    }
    // Everything else (mtllib, read beforehand; o, g, s, vt, vn, l, p and the rest) gives no
    // triangles.
  }
}

/// The statements of one block of lines that give something, read ahead of their turn: for
/// each its kind, its line within the block, and its values (a vertex's numbers, a face's
/// indices as written, a material's name).
struct ObjBlock {
  enum Kind : char { kVertex, kFace, kMaterial };
  std::vector<char> kinds;
  std::vector<uint32_t> lines;
  std::vector<float> numbers;    ///< 7 a vertex, the count first
  std::vector<int64_t> indices;  ///< of every face, one after the other
  std::vector<uint32_t> sizes;   ///< a face's count of indices
  std::vector<std::string_view> names;
  bool read = false;

  void clear() {
    kinds.clear();
    lines.clear();
    numbers.clear();
    indices.clear();
    sizes.clear();
    names.clear();
  }
};

/// Reads the lines [begin, stop) of a block into `block`; false when a line goes on in the next
/// (ends in '\\') or a statement is malformed.
bool read_block(const char* begin, const char* stop, ObjBlock& block) {
  block.clear();
  LineCursor lines{begin, stop, '#'};
  const char* line;
  const char* end;
  uint32_t number = 0;
  while (lines.next(line, end)) {
    const uint32_t here = number++;
    while (line < end && is_blank(*line)) ++line;
    if (line == end) continue;
    const char* last = end;
    while (last > line && is_blank(last[-1])) --last;
    if (last[-1] == '\\') return false;
    const char* word;
    const char* p = scan_word(line, end, word);
    const size_t length = static_cast<size_t>(p - word);
    if (length == 1 && word[0] == 'v') {
      float values[7];
      const char* fault = nullptr;
      const int count = scan_vertex(p, end, values, fault);
      if (count < 3) return false;
      block.kinds.push_back(ObjBlock::kVertex);
      block.numbers.push_back(static_cast<float>(count));
      block.numbers.insert(block.numbers.end(), values, values + 6);
    } else if (length == 1 && word[0] == 'f') {
      const size_t before = block.indices.size();
      if (scan_face(p, end, block.indices) != nullptr) return false;
      block.kinds.push_back(ObjBlock::kFace);
      block.sizes.push_back(static_cast<uint32_t>(block.indices.size() - before));
    } else if (length == 6 && std::memcmp(word, "usemtl", 6) == 0) {
      block.kinds.push_back(ObjBlock::kMaterial);
      block.names.push_back(trimmed(p, end));
    } else {
      continue;
    }
    block.lines.push_back(here);
  }
  return true;
}

/// Takes in the statements of `block`, whose first line is line `first_line` of the file.
void take_block(const ObjBlock& block, uint64_t first_line, ObjState& state,
                std::vector<uint32_t>& corners, TriangleSink& sink) {
  const float* numbers = block.numbers.data();
  const int64_t* indices = block.indices.data();
  size_t face = 0;
  size_t name = 0;
  for (size_t k = 0; k < block.kinds.size(); ++k) {
    switch (block.kinds[k]) {
      case ObjBlock::kVertex:
        take_vertex(state, numbers + 1, static_cast<int>(numbers[0]));
        numbers += 7;
        break;
      case ObjBlock::kFace: {
        corners.clear();
        const uint64_t line_number = first_line + block.lines[k];
        for (uint32_t i = 0; i < block.sizes[face]; ++i) {
          corners.push_back(corner_of(state, indices[i], line_number));
        }
        indices += block.sizes[face++];
        emit_fan(state.vertices, corners, nullptr, state.material, sink);
        break;
      }
      case ObjBlock::kMaterial:
        use_material(state, block.names[name++]);
        break;
    }
  }
}

}  // namespace

void read_obj(std::string_view bytes, const std::string& directory, TriangleSink& sink) {
  Executor one_thread(1);
  read_obj_with(bytes, directory, TextParsing{one_thread}, sink);
}

void read_obj_file(const MeshFile& file, TriangleSink& sink) {
  read_obj_with(file.bytes, file.directory, file.parsing, sink);
}

void read_obj_with(std::string_view bytes, const std::string& directory, const TextParsing& parsing,
                   TriangleSink& sink) {
  const Materials materials = load_all_libraries(bytes, directory);
  ObjState state{materials, {}, false, kWhite};
  LineCursor lines{bytes.data(), bytes.data() + bytes.size(), '#'};
  if (parsing.parallel()) {
    // A few blocks of lines at a time parsed side by side, then taken in in order (so that a
    // negative index and a material name mean what they mean in one pass); from the first block
    // that cannot be parsed on its own (a line that goes on in the next, or a malformed
    // statement) on, the lines are read one by one.
    const size_t group = 4 * static_cast<size_t>(parsing.executor.threads());
    std::vector<ObjBlock> blocks(group);
    std::vector<const char*> starts(group + 1);
    std::vector<uint32_t> corners;
    while (lines.p < lines.end) {
      size_t taken = 0;
      const char* p = lines.p;
      while (taken < group && p < lines.end) {
        starts[taken++] = p;
        const LineBlocks cut = cut_lines(p, lines.end, parsing.block_lines, parsing.block_lines);
        p = cut.starts.empty() ? lines.end : cut.stop;
      }
      starts[taken] = p;
      parsing.executor.run(taken, [&](size_t i) {
        blocks[i].read = read_block(starts[i], starts[i + 1], blocks[i]);
      });
      for (size_t i = 0; i < taken; ++i) {
        if (!blocks[i].read) {
          read_lines(lines, state, sink);
          return;
        }
        take_block(blocks[i], lines.number + 1, state, corners, sink);
        lines.number += count_line_ends(starts[i], starts[i + 1]);
        lines.p = starts[i + 1];
      }
    }
    return;
  }
  read_lines(lines, state, sink);
}
