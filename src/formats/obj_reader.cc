#include "formats/obj_reader.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "base/number_scan.h"
#include "formats/deferred_texturing.h"
#include "formats/obj_materials.h"
#include "formats/text_blocks.h"
#include "formats/text_scan.h"
#include "formats/textured_batch.h"
#include "parallel/executor.h"

namespace {

constexpr float kNoColor = std::numeric_limits<float>::quiet_NaN();

/// What the lines read so far leave for the lines after them.
struct ObjState {
  const ObjMaterials& materials;
  IndexedVertices vertices;
  bool any_color = false;
  const float* material;
  /// The material in use when it names an image, else null.
  const ObjMaterial* textured = nullptr;
  /// The decoding of the images (load_obj_images) when it runs beside the reading, until it is
  /// waited for: at the first face whose material names an image, before that image is looked
  /// at. Null when the images are decoded.
  BackgroundTask* decoding = nullptr;
  std::vector<float> uvs;  ///< the u v of every vt so far
  /// While the faces are handed over without waiting for the images: where their colors go.
  /// The images are then not looked at until the reading ends.
  DeferredTexturing* deferring = nullptr;
};

std::string_view trimmed(const char* begin, const char* stop) {
  while (begin < stop && is_blank(*begin)) ++begin;
  while (stop > begin && is_blank(stop[-1])) --stop;
  return {begin, static_cast<size_t>(stop - begin)};
}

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
  auto it = state.materials.by_name.find(name);
  const bool found = it != state.materials.by_name.end();
  state.material = found && it->second.has_color ? it->second.color : kWhite;
  state.textured = found && !it->second.texture_name.empty() ? &it->second : nullptr;
}

/// Reads a vt line's u and v after the keyword (v is 0 when not given, w is passed over). A vt
/// line that is not numbers is taken as (0, 0) rather than failing: before textures were read,
/// such lines were passed over, and the files that have them must still be read.
void scan_texcoord(const char* p, const char* stop, float uv[2]) {
  uv[0] = uv[1] = 0.0f;
  for (int k = 0; k < 2; ++k) {
    while (p < stop && is_blank(*p)) ++p;
    ScanResult number = scan_float(p, stop);
    if (number.status != ScanStatus::kOk) break;
    uv[k] = number.value;
    p = number.next;
  }
}

/// The number of the texture coordinates that a corner names as written (from 1, or from the
/// end when negative; 0 when it names none), or UINT32_MAX when there is no such vt so far: the
/// face then keeps its material's color.
uint32_t uv_corner_of(const ObjState& state, int64_t index) {
  const int64_t count = static_cast<int64_t>(state.uvs.size() / 2);
  const int64_t number = index > 0 ? index - 1 : count + index;
  if (index == 0 || number < 0 || number >= count) return UINT32_MAX;
  return static_cast<uint32_t>(number);
}

/// Hands over the fan of a face whose corners are `corners` and whose texture indices as written
/// are `uv_indices` (one per corner): textured when the material has a texture and every corner
/// names texture coordinates, else in the material's color. `uv_corners` is scratch.
void take_face(ObjState& state, std::span<const uint32_t> corners,
               std::span<const int64_t> uv_indices, std::vector<uint32_t>& uv_corners,
               TriangleSink& sink) {
  if (state.textured != nullptr && state.decoding != nullptr && state.deferring == nullptr) {
    state.decoding->wait();
    state.decoding = nullptr;
  }
  const ObjMaterial* textured = state.textured;
  if (textured != nullptr && (state.deferring != nullptr || textured->texture.image != nullptr)) {
    uv_corners.clear();
    for (int64_t index : uv_indices) {
      const uint32_t number = uv_corner_of(state, index);
      if (number == UINT32_MAX) break;
      uv_corners.push_back(number);
    }
    if (uv_corners.size() == corners.size()) {
      // The image, while it is decoded, is not looked at here (nor copied).
      const TextureView view{state.deferring == nullptr ? textured->texture.image : nullptr,
                             textured->texture.mapping};
      const FanTexture texture{view, textured->color, state.uvs.data(), uv_corners};
      if (state.deferring == nullptr) {
        emit_textured_fan(state.vertices, corners, texture, sink);
        return;
      }
      state.deferring->take_textured_fan(
          &textured->texture,
          [&](TriangleSink& to) { emit_fan(state.vertices, corners, nullptr, state.material, to); },
          [&](TriangleSink& to) { emit_textured_fan(state.vertices, corners, texture, to); });
      return;
    }
  }
  emit_fan(state.vertices, corners, nullptr, state.material, sink);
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
/// optional) that start at `p`, or nullptr when they are not of that form; the texture index as
/// written into `texture` (0 when there is none).
const char* scan_corner_tail(const char* p, const char* stop, int64_t& texture) {
  texture = 0;
  for (int part = 0; part < 2 && p < stop && *p == '/'; ++part) {
    ++p;
    if (p < stop && *p != '/' && !is_blank(*p)) {
      IntegerScan index = scan_integer(p, stop, false);
      if (!index.ok) return nullptr;
      if (part == 0 && !saturated(index)) texture = index.value;
      p = index.next;
    }
  }
  return p == stop || is_blank(*p) ? p : nullptr;
}

/// Reads an f line's vertex indices as written after the keyword onto `indices`. Returns nullptr
/// when every corner was read, else the corner where reading stopped: one that does not start
/// with a vertex index, whose numbers run into what follows them, or whose index is too large to
/// hold. The corners' texture indices as written (0 for none) go onto `uv_indices`.
const char* scan_face(const char* p, const char* stop, std::vector<int64_t>& indices,
                      std::vector<int64_t>& uv_indices) {
  for (;;) {
    while (p < stop && is_blank(*p)) ++p;
    if (p == stop) return nullptr;
    IntegerScan index = scan_integer(p, stop, false);
    int64_t texture = 0;
    const char* next = index.ok ? scan_corner_tail(index.next, stop, texture) : nullptr;
    if (next == nullptr || saturated(index)) return p;
    indices.push_back(index.value);
    uv_indices.push_back(texture);
    p = next;
  }
}

/// What is wrong with the face corner at `corner` that scan_face stopped at, for a message.
std::string corner_fault(const char* corner, const char* stop, int64_t vertex_count) {
  IntegerScan index = scan_integer(corner, stop, false);
  if (!index.ok) return "a face corner must start with a vertex index";
  const char* end = corner;
  while (end < stop && !is_blank(*end)) ++end;
  int64_t texture;
  if (saturated(index) && scan_corner_tail(index.next, stop, texture) != nullptr) {
    return "face names vertex " + integer_as_written(index) + " of " + std::to_string(vertex_count);
  }
  return quoted_as_written(corner, end) + " is not a face corner (i, i/t, i//n or i/t/n)";
}

/// Takes in the vertex of a v line whose numbers are [p, stop), line `line_number`; throws
/// MeshFileError when they are not three to seven numbers.
void read_vertex_line(const char* p, const char* stop, uint64_t line_number, ObjState& state) {
  const auto fail = [&](const std::string& what) {
    mesh_file_error("line " + std::to_string(line_number) + ": " + what);
  };
  float values[7];
  const char* fault = nullptr;
  const int count = scan_vertex(p, stop, values, fault);
  if (count == kRunTogether) {
    const char* end = fault;
    while (end < stop && !is_blank(*end)) ++end;
    fail(quoted_as_written(fault, end) + " is not a number");
  }
  if (count < 0) fail("number too large for a float");
  if (count < 3) fail("a vertex needs three numbers");
  take_vertex(state, values, count);
}

/// Reads the lines of `lines` to its end, one after the other.
void read_lines(LineCursor& lines, ObjState& state, TriangleSink& sink) {
  // Reused from line to line: the indices and corners of the face in hand, and a line joined
  // from several.
  std::vector<int64_t> indices;
  std::vector<int64_t> uv_indices;
  std::vector<uint32_t> corners;
  std::vector<uint32_t> uv_corners;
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
      read_vertex_line(p, stop, line_number, state);
    } else if (length == 1 && word[0] == 'f') {
      indices.clear();
      uv_indices.clear();
      const char* fault = scan_face(p, stop, indices, uv_indices);
      corners.clear();
      // The corners before a malformed one are checked first, as they are read.
      for (int64_t index : indices) corners.push_back(corner_of(state, index, line_number));
      if (fault != nullptr) {
        fail(corner_fault(fault, stop, static_cast<int64_t>(state.vertices.positions.size() / 3)));
      }
      take_face(state, corners, uv_indices, uv_corners, sink);
    } else if (length == 2 && word[0] == 'v' && word[1] == 't') {
      float uv[2];
      scan_texcoord(p, stop, uv);
      state.uvs.insert(state.uvs.end(), uv, uv + 2);
    } else if (length == 6 && std::memcmp(word, "usemtl", 6) == 0) {
      use_material(state, trimmed(p, stop));
    }
    // Everything else (mtllib, read beforehand; o, g, s, vn, l, p and the rest) gives no
    // triangles.
  }
}

/// Whether a material names an image.
bool names_image(const ObjMaterials& materials) {
  return std::any_of(materials.by_name.begin(), materials.by_name.end(),
                     [](const auto& entry) { return !entry.second.texture_name.empty(); });
}

/// The statements of one block of lines that give something, read ahead of their turn: for
/// each its kind, its line within the block, and its values (a vertex's numbers, a face's
/// indices as written, a material's name).
struct ObjBlock {
  enum Kind : char { kVertex, kFace, kMaterial, kTexcoord };
  std::vector<char> kinds;
  std::vector<uint32_t> lines;
  std::vector<float> numbers;       ///< 7 a vertex, the count first
  std::vector<int64_t> indices;     ///< of every face, one after the other
  std::vector<int64_t> uv_indices;  ///< the texture index of each of `indices`
  std::vector<uint32_t> sizes;      ///< a face's count of indices
  std::vector<float> uvs;           ///< 2 a vt
  std::vector<std::string_view> names;
  bool read = false;

  void clear() {
    kinds.clear();
    lines.clear();
    numbers.clear();
    indices.clear();
    uv_indices.clear();
    sizes.clear();
    uvs.clear();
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
      if (scan_face(p, end, block.indices, block.uv_indices) != nullptr) return false;
      block.kinds.push_back(ObjBlock::kFace);
      block.sizes.push_back(static_cast<uint32_t>(block.indices.size() - before));
    } else if (length == 6 && std::memcmp(word, "usemtl", 6) == 0) {
      block.kinds.push_back(ObjBlock::kMaterial);
      block.names.push_back(trimmed(p, end));
    } else if (length == 2 && word[0] == 'v' && word[1] == 't') {
      block.kinds.push_back(ObjBlock::kTexcoord);
      block.uvs.resize(block.uvs.size() + 2);
      scan_texcoord(p, end, &block.uvs[block.uvs.size() - 2]);
    } else {
      continue;
    }
    block.lines.push_back(here);
  }
  return true;
}

/// The corners of the face in hand and their texture coordinates' numbers, reused from face to
/// face.
struct FaceScratch {
  std::vector<uint32_t> corners;
  std::vector<uint32_t> uv_corners;
  /// In a file without textures: the corners of the block's faces one after the other, each
  /// face's count of them and its material's color, and their fans.
  std::vector<uint32_t> block_corners;
  std::vector<uint32_t> sizes;
  std::vector<const float*> materials;
  std::vector<IndexedFan> fans;
};

/// Hands the faces gathered in `scratch` to `sink` at once, as fans in their materials' colors,
/// and gathers none after.
void take_gathered_faces(const ObjState& state, FaceScratch& scratch, TriangleSink& sink) {
  scratch.fans.clear();
  const uint32_t* c = scratch.block_corners.data();
  for (size_t k = 0; k < scratch.sizes.size(); ++k) {
    scratch.fans.push_back({{c, scratch.sizes[k]}, nullptr, scratch.materials[k]});
    c += scratch.sizes[k];
  }
  scratch.block_corners.clear();
  scratch.sizes.clear();
  scratch.materials.clear();
  if (scratch.fans.empty()) return;
  uint64_t taken = 0;
  sink.take_fans(state.vertices, scratch.fans, taken);
}

/// The statements of `block` taken in one after the other, the faces gathered with `gather`.
void take_statements(const ObjBlock& block, uint64_t first_line, ObjState& state,
                     FaceScratch& scratch, bool gather, TriangleSink& sink) {
  const float* numbers = block.numbers.data();
  const int64_t* indices = block.indices.data();
  const int64_t* uv_indices = block.uv_indices.data();
  const float* uvs = block.uvs.data();
  std::vector<uint32_t>& corners = scratch.corners;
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
        if (gather) {
          scratch.block_corners.insert(scratch.block_corners.end(), corners.begin(), corners.end());
          scratch.sizes.push_back(static_cast<uint32_t>(corners.size()));
          scratch.materials.push_back(state.material);
        } else {
          take_face(state, corners, {uv_indices, block.sizes[face]}, scratch.uv_corners, sink);
        }
        indices += block.sizes[face];
        uv_indices += block.sizes[face++];
        break;
      }
      case ObjBlock::kMaterial:
        use_material(state, block.names[name++]);
        break;
      case ObjBlock::kTexcoord:
        state.uvs.insert(state.uvs.end(), uvs, uvs + 2);
        uvs += 2;
        break;
    }
  }
}

/// Takes in the statements of `block`, whose first line is line `first_line` of the file. With
/// `gather` (a file without textures), its faces are handed over at once at the end, or, when
/// a statement fails, those before it before the failure is raised: they name only vertices
/// given before them, which keep their values.
void take_block(const ObjBlock& block, uint64_t first_line, ObjState& state, FaceScratch& scratch,
                bool gather, TriangleSink& sink) {
  if (!gather) {
    take_statements(block, first_line, state, scratch, false, sink);
    return;
  }
  try {
    take_statements(block, first_line, state, scratch, true, sink);
  } catch (...) {
    take_gathered_faces(state, scratch, sink);
    throw;
  }
  take_gathered_faces(state, scratch, sink);
}

/// A group of blocks parsed side by side: `count` of them, block i the lines
/// [starts[i], starts[i + 1]).
struct GroupOfBlocks {
  explicit GroupOfBlocks(size_t most) : blocks(most), starts(most + 1) {}
  std::vector<ObjBlock> blocks;
  std::vector<const char*> starts;
  size_t count = 0;
};

/// Reads `lines` a few blocks at a time parsed side by side, then taken in in order (so that a
/// negative index and a material name mean what they mean in one pass); from the first block
/// that cannot be parsed on its own (a line that goes on in the next, or a malformed statement)
/// on, the lines are read one by one. When a material names an image, the colors of each group's
/// textured triangles are made side by side too (TexturedBatch), and handed over, like every
/// triangle, before any fault is raised.
void read_in_blocks(LineCursor& lines, ObjState& state, const TextParsing& parsing,
                    TriangleSink& sink) {
  // Two sets of blocks: one group is taken in while the next is parsed, two blocks a thread in
  // each, so that four a thread are in flight.
  const size_t group = 2 * static_cast<size_t>(parsing.executor.threads());
  GroupOfBlocks sets[2] = {GroupOfBlocks(group), GroupOfBlocks(group)};
  FaceScratch scratch;
  TexturedBatch batch(sink, parsing.executor);
  const bool textured = names_image(state.materials);
  TriangleSink& taker =
      textured && state.deferring == nullptr ? static_cast<TriangleSink&>(batch) : sink;
  // Takes the blocks of `set` in, in order; false at the first one that could not be parsed on
  // its own, with `lines` at its start.
  const auto take_group = [&](GroupOfBlocks& set) {
    for (size_t i = 0; i < set.count; ++i) {
      if (!set.blocks[i].read) return false;
      try {
        take_block(set.blocks[i], lines.number + 1, state, scratch, !textured, taker);
      } catch (const MeshFileError&) {
        batch.flush();
        throw;
      }
      lines.number += count_line_ends(set.starts[i], set.starts[i + 1]);
      lines.p = set.starts[i + 1];
    }
    batch.flush();
    set.count = 0;
    return true;
  };
  int waiting = 0;  // the set taken in while the other is parsed
  bool taken_in = true;
  for (const char* p = lines.p; p < lines.end && taken_in;) {
    GroupOfBlocks& parsed = sets[1 - waiting];
    parsed.count = 0;
    while (parsed.count < group && p < lines.end) {
      parsed.starts[parsed.count++] = p;
      const LineBlocks cut = cut_lines(p, lines.end, parsing.block_lines, parsing.block_lines);
      p = cut.starts.empty() ? lines.end : cut.stop;
    }
    parsed.starts[parsed.count] = p;
    // Task 0 takes the group before in: its failure comes before anything of this group.
    parsing.executor.run(1 + parsed.count, [&](size_t i) {
      if (i == 0) {
        taken_in = take_group(sets[waiting]);
      } else {
        ObjBlock& block = parsed.blocks[i - 1];
        block.read = read_block(parsed.starts[i - 1], parsed.starts[i], block);
      }
    });
    waiting = 1 - waiting;
  }
  if (taken_in) taken_in = take_group(sets[waiting]);
  if (!taken_in) {
    batch.flush();
    read_lines(lines, state, sink);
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
  ObjMaterials materials;
  load_obj_materials(bytes, directory, materials);
  ObjState state{materials, {}, false, kWhite, nullptr, nullptr, {}};
  LineCursor lines{bytes.data(), bytes.data() + bytes.size(), '#'};
  if (parsing.parallel()) {
    // The images are decoded beside the first blocks (an OBJ gives its vertices first).
    BackgroundTask decoding(parsing.executor, [&materials] { load_obj_images(materials); });
    state.decoding = &decoding;
    DeferredColors* colors = names_image(materials) ? sink.defer_colors() : nullptr;
    if (colors == nullptr) {
      read_in_blocks(lines, state, parsing, sink);
      if (state.decoding != nullptr) decoding.wait();
      return;
    }
    // The faces do not wait for the images: their colors are made once they are decoded, also
    // when a line is faulty.
    DeferredTexturing later(sink, *colors, parsing.executor);
    // Room for a triangle every 48 bytes: a textured triangle takes more of a file (its face's
    // corners i/t, its share of the v and vt lines), so the room is seldom made twice.
    later.expect(bytes.size() / 48);
    state.deferring = &later;
    try {
      read_in_blocks(lines, state, parsing, later);
    } catch (const MeshFileError&) {
      decoding.wait();
      later.finish();
      throw;
    }
    decoding.wait();
    later.finish();
    return;
  }
  load_obj_images(materials);
  read_lines(lines, state, sink);
}
