#include "formats/ply_reader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "base/folder_files.h"
#include "base/number_scan.h"
#include "formats/deferred_texturing.h"
#include "formats/fan_triangles.h"
#include "formats/text_blocks.h"
#include "formats/text_scan.h"
#include "formats/textured_batch.h"
#include "parallel/executor.h"
#include "texture/texture_files.h"

namespace {

enum class Encoding { kAscii, kLittle, kBig };

enum class Type { kInt8, kUint8, kInt16, kUint16, kInt32, kUint32, kFloat32, kFloat64 };

int type_size(Type type) {
  switch (type) {
    case Type::kInt8:
    case Type::kUint8:
      return 1;
    case Type::kInt16:
    case Type::kUint16:
      return 2;
    case Type::kInt32:
    case Type::kUint32:
    case Type::kFloat32:
      return 4;
    case Type::kFloat64:
      return 8;
  }
  return 1;
}

bool is_integer(Type type) { return type != Type::kFloat32 && type != Type::kFloat64; }

/// What a property is used for; everything else is skipped.
enum class Role { kSkip, kX, kY, kZ, kRed, kGreen, kBlue, kCorners, kU, kV, kTexcoords };

struct Property {
  std::string name;
  Type type = Type::kFloat32;
  bool is_list = false;
  Type count_type = Type::kUint8;
  Role role = Role::kSkip;
};

struct Element {
  std::string name;
  uint64_t count = 0;
  std::vector<Property> properties;
};

struct Header {
  Encoding encoding = Encoding::kAscii;
  std::vector<Element> elements;
  size_t body = 0;           ///< offset of the first byte after the header
  std::string texture_file;  ///< the image that a TextureFile line names, if any
};

/// The name that a header line "TextureFile NAME" or "comment TextureFile NAME" gives (the rest
/// of the line, which may hold blanks), or empty.
std::string_view texture_file_of(std::string_view line,
                                 const std::vector<std::string_view>& words) {
  const size_t at = words.size() >= 2 && words[0] == "comment" ? 1 : 0;
  if (words.size() < at + 2 || words[at] != "TextureFile") return {};
  const size_t start = static_cast<size_t>(words[at + 1].data() - line.data());
  size_t stop = line.size();
  while (stop > start && is_blank(line[stop - 1])) --stop;
  return line.substr(start, stop - start);
}

bool parse_type(std::string_view word, Type& type) {
  static const struct {
    const char* name;
    Type type;
  } kNames[] = {
      {"char", Type::kInt8},       {"int8", Type::kInt8},       {"uchar", Type::kUint8},
      {"uint8", Type::kUint8},     {"short", Type::kInt16},     {"int16", Type::kInt16},
      {"ushort", Type::kUint16},   {"uint16", Type::kUint16},   {"int", Type::kInt32},
      {"int32", Type::kInt32},     {"uint", Type::kUint32},     {"uint32", Type::kUint32},
      {"float", Type::kFloat32},   {"float32", Type::kFloat32}, {"double", Type::kFloat64},
      {"float64", Type::kFloat64},
  };
  for (const auto& entry : kNames) {
    if (word == entry.name) {
      type = entry.type;
      return true;
    }
  }
  return false;
}

/// The blank-separated words of one header line.
std::vector<std::string_view> words_of(std::string_view line) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && is_blank(line[i])) ++i;
    size_t start = i;
    while (i < line.size() && !is_blank(line[i])) ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

bool parse_count(std::string_view word, uint64_t& count) {
  if (word.empty() || word.size() > 19) return false;
  count = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return false;
    count = count * 10 + static_cast<uint64_t>(c - '0');
  }
  return true;
}

/// The property that a header line of `words` declares; `where` starts its fault's message.
Property parse_property(const std::vector<std::string_view>& words, const std::string& where) {
  Property property;
  bool ok;
  if (words.size() >= 2 && words[1] == "list") {
    property.is_list = true;
    ok = words.size() == 5 && parse_type(words[2], property.count_type) &&
         parse_type(words[3], property.type) && is_integer(property.count_type);
    if (ok) property.name = words[4];
  } else {
    ok = words.size() == 3 && parse_type(words[1], property.type);
    if (ok) property.name = words[2];
  }
  if (!ok) mesh_file_error(where + "property not understood");
  return property;
}

Header parse_header(std::string_view bytes) {
  if (bytes.substr(0, 3) != "ply" || bytes.size() < 4 || (bytes[3] != '\n' && bytes[3] != '\r')) {
    mesh_file_error("not a PLY file: it does not start with \"ply\"");
  }
  Header header;
  bool has_format = false;
  const char* data = bytes.data();
  const char* end = data + bytes.size();
  size_t pos = static_cast<size_t>(after_line_end(line_end(data, end), end) - data);
  for (int line_number = 2;; ++line_number) {
    if (pos >= bytes.size()) mesh_file_error("PLY header has no end_header line");
    const char* stop = line_end(data + pos, end);
    if (stop == end) mesh_file_error("PLY header has no end_header line");
    std::string_view line = bytes.substr(pos, static_cast<size_t>(stop - data) - pos);
    pos = static_cast<size_t>(after_line_end(stop, end) - data);
    std::vector<std::string_view> words = words_of(line);
    const std::string where = "PLY header line " + std::to_string(line_number) + ": ";
    const std::string_view texture = texture_file_of(line, words);
    if (!texture.empty() && header.texture_file.empty()) header.texture_file = texture;
    if (words.empty() || words[0] == "comment" || words[0] == "obj_info") continue;
    if (words[0] == "end_header") break;
    if (words[0] == "format") {
      if (words.size() < 2) mesh_file_error(where + "format without a name");
      if (words[1] == "ascii") {
        header.encoding = Encoding::kAscii;
      } else if (words[1] == "binary_little_endian") {
        header.encoding = Encoding::kLittle;
      } else if (words[1] == "binary_big_endian") {
        header.encoding = Encoding::kBig;
      } else {
        mesh_file_error(where + "unknown format " + std::string(words[1]));
      }
      has_format = true;
    } else if (words[0] == "element") {
      Element element;
      if (words.size() != 3 || !parse_count(words[2], element.count)) {
        mesh_file_error(where + "an element needs a name and a count");
      }
      element.name = words[1];
      header.elements.push_back(std::move(element));
    } else if (words[0] == "property") {
      if (header.elements.empty()) mesh_file_error(where + "property before any element");
      header.elements.back().properties.push_back(parse_property(words, where));
    }
    // Any other line is passed over like a comment: some writers put a bare note there.
  }
  if (!has_format) mesh_file_error("PLY header has no format line");
  header.body = pos;
  return header;
}

/// Reads the values of a PLY body in either encoding. Every read checks the bytes that are left;
/// running out is an error naming the record being read.
class BodyReader {
 public:
  BodyReader(std::string_view bytes, size_t start, Encoding encoding)
      : begin_(bytes.data()),
        p_(bytes.data() + start),
        end_(bytes.data() + bytes.size()),
        encoding_(encoding) {}

  size_t left() const { return static_cast<size_t>(end_ - p_); }

  /// Where the next value is read.
  const char* position() const { return p_; }
  /// Goes on reading at `p`, which lies within the bytes being read.
  void move_to(const char* p) { p_ = p; }
  /// Whether only blanks are left (an ascii line read to its end).
  bool only_blanks_left() const {
    for (const char* c = p_; c < end_; ++c) {
      if (!is_blank(*c)) return false;
    }
    return true;
  }

  /// Names the record being read in the messages: `kind` and its number from 0.
  void begin_record(const char* kind, uint64_t number) {
    kind_ = kind;
    number_ = number;
  }

  /// Throws a MeshFileError about the record being read.
  [[noreturn]] void fail(const std::string& what) const {
    mesh_file_error(std::string(kind_) + " " + std::to_string(number_) + what);
  }
  bool ascii() const { return encoding_ == Encoding::kAscii; }

  /// Throws a MeshFileError about the ascii value that starts at the next non-space character:
  /// its line, the value as written, then `what`.
  [[noreturn]] void fail_value(const char* what) const {
    const char* value = p_;
    while (value < end_ && is_space(*value)) ++value;
    const char* stop = value;
    while (stop < end_ && !is_space(*stop)) ++stop;
    fail(" (line " + std::to_string(1 + count_line_ends(begin_, value)) + "): \"" +
         as_written(value, stop) + "\" " + what);
  }

  /// How a message names `value`, the integer read last: as written when it was too large to
  /// hold.
  std::string integer_named(int64_t value) const {
    return ascii() && value == last_integer_.value ? integer_as_written(last_integer_)
                                                   : std::to_string(value);
  }

  /// The value of one property as a float (a number written as text is rounded once).
  float real(Type type) {
    if (ascii()) {
      ScanResult number = scan_float(p_, end_);
      if (number.status == ScanStatus::kNone) fail(": expected a number");
      if (!ends_number(number.next, end_)) fail_value("is not a number");
      if (number.status == ScanStatus::kOverflow) {
        fail(": number too large for a float");
      }
      p_ = number.next;
      return number.value;
    }
    const unsigned char* b = take(type_size(type));
    switch (type) {
      case Type::kInt8:
        return static_cast<float>(static_cast<int8_t>(b[0]));
      case Type::kUint8:
        return static_cast<float>(b[0]);
      case Type::kInt16:
        return static_cast<float>(static_cast<int16_t>(word(b, 2)));
      case Type::kUint16:
        return static_cast<float>(static_cast<uint16_t>(word(b, 2)));
      case Type::kInt32:
        return static_cast<float>(static_cast<int32_t>(word(b, 4)));
      case Type::kUint32:
        return static_cast<float>(static_cast<uint32_t>(word(b, 4)));
      case Type::kFloat32: {
        uint32_t bits = static_cast<uint32_t>(word(b, 4));
        float value;
        std::memcpy(&value, &bits, 4);
        return value;
      }
      case Type::kFloat64: {
        uint64_t bits = word(b, 8);
        double value;
        std::memcpy(&value, &bits, 8);
        return static_cast<float>(value);
      }
    }
    return 0.0f;
  }

  /// The value of a texture coordinate: as real gives it, but never failing on the value itself,
  /// so that a file whose coordinates are malformed still gives its mesh (without a usable
  /// color from them). A value that is not a number is 0.
  float lenient_real(Type type) {
    if (!ascii()) return real(type);
    const char* start = p_;
    skip(type);
    while (start < p_ && is_space(*start)) ++start;
    ScanResult number = scan_float(start, p_);
    return number.status == ScanStatus::kOk && number.next == p_ ? number.value : 0.0f;
  }

  /// The value of an integer property (a list count or an index).
  int64_t integer(Type type) {
    if (ascii()) {
      IntegerScan number = scan_integer(p_, end_, true);
      if (!number.ok) fail(": expected an integer");
      if (!ends_number(number.next, end_)) fail_value("is not an integer");
      last_integer_ = number;
      p_ = number.next;
      return number.value;
    }
    const unsigned char* b = take(type_size(type));
    switch (type) {
      case Type::kInt8:
        return static_cast<int8_t>(b[0]);
      case Type::kUint8:
        return b[0];
      case Type::kInt16:
        return static_cast<int16_t>(word(b, 2));
      case Type::kUint16:
        return static_cast<uint16_t>(word(b, 2));
      case Type::kInt32:
        return static_cast<int32_t>(word(b, 4));
      case Type::kUint32:
        return static_cast<uint32_t>(word(b, 4));
      default:
        fail(": a count or index must have an integer type");
    }
  }

  /// Passes over one value.
  void skip(Type type) {
    if (!ascii()) {
      take(type_size(type));
      return;
    }
    while (p_ < end_ && is_space(*p_)) ++p_;
    if (p_ == end_) fail(": the file ends here");
    while (p_ < end_ && !is_space(*p_)) ++p_;
  }

  /// Passes over `count` values, all of one type.
  void skip_many(Type type, uint64_t count) {
    if (!ascii()) {
      if (count > left() / static_cast<size_t>(type_size(type))) {
        fail(": the file ends here");
      }
      p_ += count * static_cast<size_t>(type_size(type));
      return;
    }
    for (uint64_t i = 0; i < count; ++i) skip(type);
  }

  /// Whether `count` records of at least `bytes` each can still be in the file (the last
  /// separator of an ascii file may be missing).
  bool can_hold(uint64_t count, uint64_t bytes) const {
    return bytes == 0 || count <= (left() + 1) / bytes;
  }

 private:
  const unsigned char* take(int size) {
    if (left() < static_cast<size_t>(size)) fail(": the file ends here");
    const unsigned char* b = reinterpret_cast<const unsigned char*>(p_);
    p_ += size;
    return b;
  }

  uint64_t word(const unsigned char* b, int size) const {
    uint64_t value = 0;
    if (encoding_ == Encoding::kBig) {
      for (int i = 0; i < size; ++i) value = value << 8 | b[i];
    } else {
      for (int i = size - 1; i >= 0; --i) value = value << 8 | b[i];
    }
    return value;
  }

  const char* begin_;  ///< the first byte of the file, where line 1 starts
  const char* p_;
  const char* end_;
  Encoding encoding_;
  IntegerScan last_integer_{};
  const char* kind_ = "record";
  uint64_t number_ = 0;
};

/// Fewest bytes one record of `element` takes: in binary the sizes of its values (a list's count
/// alone), in ascii two characters a value (a digit and a separator).
uint64_t least_record_size(const Element& element, bool ascii) {
  uint64_t size = 0;
  for (const Property& property : element.properties) {
    size += ascii ? 2
                  : static_cast<uint64_t>(
                        type_size(property.is_list ? property.count_type : property.type));
  }
  return size;
}

/// Color components of a vertex or face: uchar and ushort are scaled to [0, 1].
float color_of(float value, Type type) {
  if (type == Type::kUint8) return static_cast<float>(static_cast<long double>(value) / 255.0L);
  if (type == Type::kUint16) return static_cast<float>(static_cast<long double>(value) / 65535.0L);
  return value;
}

void assign_roles(Element& element, bool vertex) {
  for (Property& property : element.properties) {
    const std::string& n = property.name;
    if (vertex && !property.is_list) {
      if (n == "x") property.role = Role::kX;
      if (n == "y") property.role = Role::kY;
      if (n == "z") property.role = Role::kZ;
      if (n == "u" || n == "s" || n == "texture_u" || n == "texture_s") property.role = Role::kU;
      if (n == "v" || n == "t" || n == "texture_v" || n == "texture_t") property.role = Role::kV;
    }
    if (!vertex && property.is_list && n == "texcoord") property.role = Role::kTexcoords;
    if (!vertex && property.is_list && (n == "vertex_indices" || n == "vertex_index")) {
      property.role = Role::kCorners;
    }
    if (!property.is_list) {
      if (n == "red" || n == "diffuse_red") property.role = Role::kRed;
      if (n == "green" || n == "diffuse_green") property.role = Role::kGreen;
      if (n == "blue" || n == "diffuse_blue") property.role = Role::kBlue;
    }
  }
}

bool has_role(const Element& element, Role role) {
  for (const Property& property : element.properties) {
    if (property.role == role) return true;
  }
  return false;
}

bool has_all_colors(const Element& element) {
  return has_role(element, Role::kRed) && has_role(element, Role::kGreen) &&
         has_role(element, Role::kBlue);
}

/// A value read from a binary file must be a number a list line could give.
void check_finite(const BodyReader& body, float value) {
  if (!std::isfinite(value))
    body.fail(": a value is infinite, not a number or too large for a float");
}

/// Reads vertex record `v` of `element` into `vertices` (with its color when `colored`, its
/// texture coordinates when vertices.uvs has room for them).
void read_vertex(BodyReader& body, const Element& element, uint64_t v, bool colored,
                 IndexedVertices& vertices) {
  body.begin_record("vertex", v);
  for (const Property& property : element.properties) {
    if (property.is_list) {
      int64_t count = body.integer(property.count_type);
      if (count < 0) body.fail(": negative list length");
      body.skip_many(property.type, static_cast<uint64_t>(count));
      continue;
    }
    if (property.role == Role::kSkip ||
        ((property.role == Role::kU || property.role == Role::kV) && vertices.uvs.empty())) {
      body.skip(property.type);
      continue;
    }
    if (property.role == Role::kU || property.role == Role::kV) {
      vertices.uvs[2 * v + static_cast<int>(property.role) - static_cast<int>(Role::kU)] =
          body.lenient_real(property.type);
      continue;
    }
    float value = body.real(property.type);
    if (!body.ascii()) check_finite(body, value);
    switch (property.role) {
      case Role::kX:
      case Role::kY:
      case Role::kZ:
        vertices.positions[3 * v + static_cast<int>(property.role) - static_cast<int>(Role::kX)] =
            value;
        break;
      case Role::kRed:
      case Role::kGreen:
      case Role::kBlue:
        if (colored) {
          vertices.colors[3 * v + static_cast<int>(property.role) - static_cast<int>(Role::kRed)] =
              color_of(value, property.type);
        }
        break;
      default:
        break;
    }
  }
}

/// Reads `lines` ascii records of `block` one to a line, each line as a BodyReader of its own,
/// with read_record(line reader, number of the line in the block). False when a record fails or
/// does not end where its line ends.
template <typename ReadRecord>
bool read_lines(std::string_view block, uint64_t lines, ReadRecord&& read_record) {
  const char* p = block.data();
  const char* end = p + block.size();
  try {
    for (uint64_t k = 0; k < lines; ++k) {
      const char* stop = line_end(p, end);
      BodyReader line(std::string_view(p, static_cast<size_t>(stop - p)), 0, Encoding::kAscii);
      read_record(line, k);
      if (!line.only_blanks_left()) return false;
      p = after_line_end(stop, end);
    }
  } catch (const MeshFileError&) {
    return false;
  }
  return true;
}

/// The lines of block `block` of `count` lines cut `block_lines` to a block.
uint64_t lines_in(size_t block, uint64_t count, size_t block_lines) {
  const uint64_t first = static_cast<uint64_t>(block) * block_lines;
  return std::min<uint64_t>(block_lines, count - first);
}

void read_vertices(BodyReader& body, const Element& element, IndexedVertices& vertices,
                   const TextParsing& parsing) {
  if (element.count > UINT32_MAX ||
      !body.can_hold(element.count, least_record_size(element, body.ascii()))) {
    mesh_file_error("PLY header claims " + std::to_string(element.count) +
                    " vertices, more than the file holds");
  }
  const bool colored = has_all_colors(element);
  vertices.positions.resize(3 * element.count);
  if (colored) vertices.colors.resize(3 * element.count);
  if (has_role(element, Role::kU) && has_role(element, Role::kV)) {
    vertices.uvs.resize(2 * element.count);
  }
  uint64_t v = 0;
  if (body.ascii() && parsing.parallel()) {
    // One record a line, blocks of lines parsed side by side. The first block that is not so
    // (or that holds a fault) is read again below from its start, as the whole file would be.
    const LineBlocks blocks = cut_lines(body.position(), body.position() + body.left(),
                                        element.count, parsing.block_lines);
    if (!blocks.starts.empty()) {
      std::vector<char> read(blocks.starts.size(), 0);
      parsing.executor.run(blocks.starts.size(), [&](size_t b) {
        const uint64_t first = static_cast<uint64_t>(b) * parsing.block_lines;
        const std::string_view text(blocks.starts[b],
                                    static_cast<size_t>(blocks.end_of(b) - blocks.starts[b]));
        read[b] = read_lines(text, lines_in(b, element.count, parsing.block_lines),
                             [&](BodyReader& line, uint64_t k) {
                               read_vertex(line, element, first + k, colored, vertices);
                             });
      });
      size_t good = 0;
      while (good < read.size() && read[good]) ++good;
      if (good == read.size()) {
        body.move_to(blocks.stop);
        return;
      }
      body.move_to(blocks.starts[good]);
      v = static_cast<uint64_t>(good) * parsing.block_lines;
    }
  }
  for (; v < element.count; ++v) read_vertex(body, element, v, colored, vertices);
}

/// What the face records are read by: their element, the count of vertices that they may name,
/// whether they give their colors and whether their texture coordinates are read.
struct FaceLayout {
  const Element& element;
  uint64_t vertex_count;
  bool colored;
  bool textured;  ///< whether the texcoord lists are read (the file's image can be used)
};

/// Where read_face puts a face: its corners and its texcoord values are added onto `corners`
/// and `uvs`, its color (when the faces are colored) goes into `color`.
struct FaceOutput {
  std::vector<uint32_t>& corners;
  std::vector<float>& uvs;
  float* color;
};

/// Reads face record `f`: its corners (checked against the vertex count), its texcoord list and
/// its color into `out`.
void read_face(BodyReader& body, const FaceLayout& layout, uint64_t f, const FaceOutput& out) {
  std::vector<uint32_t>& corners = out.corners;
  const uint64_t vertex_count = layout.vertex_count;
  body.begin_record("face", f);
  for (const Property& property : layout.element.properties) {
    if (property.is_list) {
      int64_t count = body.integer(property.count_type);
      if (count < 0) body.fail(": negative list length");
      if (property.role == Role::kTexcoords && layout.textured) {
        if (!body.can_hold(static_cast<uint64_t>(count),
                           body.ascii() ? 2 : type_size(property.type))) {
          body.fail(": the file ends here");
        }
        for (int64_t k = 0; k < count; ++k) out.uvs.push_back(body.lenient_real(property.type));
        continue;
      }
      if (property.role != Role::kCorners) {
        body.skip_many(property.type, static_cast<uint64_t>(count));
        continue;
      }
      if (!is_integer(property.type)) {
        body.fail(": vertex indices must have an integer type");
      }
      if (!body.can_hold(static_cast<uint64_t>(count),
                         body.ascii() ? 2 : type_size(property.type))) {
        body.fail(": the file ends here");
      }
      for (int64_t k = 0; k < count; ++k) {
        int64_t index = body.integer(property.type);
        if (index < 0 || static_cast<uint64_t>(index) >= vertex_count) {
          body.fail(" names vertex " + body.integer_named(index) + " of " +
                    std::to_string(vertex_count));
        }
        corners.push_back(static_cast<uint32_t>(index));
      }
    } else if (layout.colored && property.role >= Role::kRed && property.role <= Role::kBlue) {
      float value = body.real(property.type);
      if (!body.ascii()) check_finite(body, value);
      out.color[static_cast<int>(property.role) - static_cast<int>(Role::kRed)] =
          color_of(value, property.type);
    } else {
      body.skip(property.type);
    }
  }
}

/// The faces of one block of lines, read ahead of their turn: the corners of every face one
/// after the other, each face's corner count, its color when the faces have one, and its
/// texcoord values one face after the other with each face's count of them.
struct FaceBlock {
  std::vector<uint32_t> corners;
  std::vector<uint32_t> sizes;
  std::vector<float> colors;
  std::vector<float> uvs;
  std::vector<uint32_t> uv_sizes;
  /// For a file whose faces are not textured: the faces' triangles made ready, and their fans.
  std::vector<IndexedTriangle> triangles;
  std::vector<IndexedFan> fans;
};

/// What the faces are fanned over: the vertices and the file's image (none when it has none, or
/// when it cannot be used).
struct PlyMesh {
  IndexedVertices vertices;
  TextureView texture;
  /// Whether the header names an image (the texcoord lists are then read, whatever the image).
  bool names_image = false;
  /// While the image is decoded beside the reading: the decoding, and where it puts the image;
  /// image_ready waits for it.
  BackgroundTask* decoding = nullptr;
  const Image* const* decoded = nullptr;
  /// While the faces are handed over without waiting for the image: where their colors go.
  DeferredTexturing* deferring = nullptr;
};

/// Makes mesh.texture's image the decoded one, waiting for the decoding the first time; nothing
/// while the faces do not wait for it.
void image_ready(PlyMesh& mesh) {
  if (mesh.decoding == nullptr || mesh.deferring != nullptr) return;
  mesh.decoding->wait();
  mesh.decoding = nullptr;
  mesh.texture.image = *mesh.decoded;
}

const float kWhite[3] = {1.0f, 1.0f, 1.0f};

/// read_ply_in_folder with the image of a TextureFile line looked for in `directory`, or not at
/// all when it is null.
void read_ply_in(std::string_view bytes, const std::string* directory, const TextParsing& parsing,
                 TriangleSink& sink);

/// Hands over the fan of a face with `corners`, texcoord values `uvs` and `color` (null when the
/// faces have none). With an image, the face is textured by its own texcoord list when it holds
/// two values a corner, else by its vertices' texture coordinates when they have them; the
/// texture's color then stands alone, in place of any vertex or face color. `uv_corners` is
/// scratch.
void take_face(const PlyMesh& mesh, std::span<const uint32_t> corners, std::span<const float> uvs,
               const float* color, std::vector<uint32_t>& uv_corners, TriangleSink& sink) {
  if (mesh.texture.image == nullptr && mesh.deferring == nullptr) {
    emit_fan(mesh.vertices, corners, color, kWhite, sink);
    return;
  }
  FanTexture texture{mesh.texture, kWhite, nullptr, {}};
  if (!corners.empty() && uvs.size() == 2 * corners.size()) {
    uv_corners.resize(corners.size());
    for (size_t k = 0; k < corners.size(); ++k) uv_corners[k] = static_cast<uint32_t>(k);
    texture.uvs = uvs.data();
    texture.uv_corners = uv_corners;
  } else if (!mesh.vertices.uvs.empty()) {
    texture.uvs = mesh.vertices.uvs.data();
    texture.uv_corners = corners;
  } else {
    emit_fan(mesh.vertices, corners, color, kWhite, sink);
    return;
  }
  if (mesh.deferring == nullptr) {
    emit_textured_fan(mesh.vertices, corners, texture, sink);
    return;
  }
  mesh.deferring->take_textured_fan(
      &mesh.texture, [&](TriangleSink& to) { emit_fan(mesh.vertices, corners, color, kWhite, to); },
      [&](TriangleSink& to) { emit_textured_fan(mesh.vertices, corners, texture, to); });
}

/// Makes the triangles of the faces of `block` (of a file whose faces are not textured): the fans
/// of their corners in their colors (`colored`) or white.
void make_block_triangles(const IndexedVertices& vertices, bool colored, FaceBlock& block) {
  block.fans.clear();
  const uint32_t* c = block.corners.data();
  for (size_t k = 0; k < block.sizes.size(); ++k) {
    block.fans.push_back({{c, block.sizes[k]}, colored ? &block.colors[3 * k] : nullptr, kWhite});
    c += block.sizes[k];
  }
  make_fan_triangles(vertices, block.fans, block.triangles);
}

/// Hands the triangles of `block`, made ready, to `sink`.
void take_block_triangles(const IndexedVertices& vertices, const FaceBlock& block,
                          TriangleSink& sink) {
  if (block.triangles.empty()) return;
  uint64_t taken = 0;
  sink.take_triangles(vertices, block.triangles, taken);
}

/// Reads the faces of block `b` of `blocks` into `block`; false when one of them is not one
/// record on its line or holds a fault.
bool read_face_block(const LineBlocks& blocks, size_t b, const FaceLayout& layout,
                     const TextParsing& parsing, FaceBlock& block) {
  const uint64_t first = static_cast<uint64_t>(b) * parsing.block_lines;
  block.corners.clear();
  block.sizes.clear();
  block.colors.clear();
  block.uvs.clear();
  block.uv_sizes.clear();
  const std::string_view text(blocks.starts[b],
                              static_cast<size_t>(blocks.end_of(b) - blocks.starts[b]));
  return read_lines(
      text, lines_in(b, layout.element.count, parsing.block_lines),
      [&](BodyReader& line, uint64_t k) {
        const size_t before = block.corners.size();
        const size_t uvs_before = block.uvs.size();
        float color[3] = {1.0f, 1.0f, 1.0f};
        read_face(line, layout, first + k, {block.corners, block.uvs, color});
        block.sizes.push_back(static_cast<uint32_t>(block.corners.size() - before));
        block.uv_sizes.push_back(static_cast<uint32_t>(block.uvs.size() - uvs_before));
        if (layout.colored) block.colors.insert(block.colors.end(), color, color + 3);
      });
}

/// Reads the faces of an ascii body a few blocks of lines at a time, parsed side by side, then
/// handed over in order (with an image, the colors of each block's textured triangles are made
/// side by side too). Returns the number of the first face left to read one by one: from the
/// first block that is not one record a line (or that holds a fault) on, or every face when the
/// body is not cut into blocks; the body is then at that face.
uint64_t read_face_blocks(BodyReader& body, const FaceLayout& layout, PlyMesh& mesh,
                          const TextParsing& parsing, TriangleSink& sink) {
  TexturedBatch batch(sink, parsing.executor);
  const bool batched = mesh.names_image && mesh.deferring == nullptr;
  TriangleSink& taker = batched ? static_cast<TriangleSink&>(batch) : sink;
  std::vector<uint32_t> uv_corners;
  const LineBlocks blocks = cut_lines(body.position(), body.position() + body.left(),
                                      layout.element.count, parsing.block_lines);
  const size_t next = read_blocks_in_order<FaceBlock>(
      blocks, parsing,
      [&](size_t b, FaceBlock& block) {
        if (!read_face_block(blocks, b, layout, parsing, block)) return false;
        // Untextured faces are made ready here, on the parsing threads.
        if (!mesh.names_image) make_block_triangles(mesh.vertices, layout.colored, block);
        return true;
      },
      [&](const FaceBlock& block) {
        image_ready(mesh);
        if (!mesh.names_image) {
          take_block_triangles(mesh.vertices, block, sink);
          return;
        }
        const uint32_t* c = block.corners.data();
        const float* t = block.uvs.data();
        for (size_t k = 0; k < block.sizes.size(); ++k) {
          take_face(mesh, {c, block.sizes[k]}, {t, block.uv_sizes[k]},
                    layout.colored ? &block.colors[3 * k] : nullptr, uv_corners, taker);
          c += block.sizes[k];
          t += block.uv_sizes[k];
        }
        batch.flush();
      });
  if (blocks.starts.empty()) return 0;
  if (next == blocks.starts.size()) return layout.element.count;
  body.move_to(blocks.starts[next]);
  return static_cast<uint64_t>(next) * parsing.block_lines;
}

/// Reads the faces [first, last) of a binary body into `block` (cleared first), the first of
/// them at `start`, each `record_bytes` long. False when one of them holds a fault or has
/// another length: the body is then read one face at a time from this block's start.
bool read_sized_faces(const BodyReader& body, const FaceLayout& layout, const char* start,
                      size_t record_bytes, uint64_t first, uint64_t last, FaceBlock& block) {
  block.corners.clear();
  block.sizes.clear();
  block.colors.clear();
  BodyReader reader = body;
  reader.move_to(start);
  try {
    for (uint64_t f = first; f < last; ++f) {
      const char* next = reader.position() + record_bytes;
      const size_t before = block.corners.size();
      float color[3] = {1.0f, 1.0f, 1.0f};
      block.uvs.clear();
      read_face(reader, layout, f, {block.corners, block.uvs, color});
      if (reader.position() != next) return false;
      block.sizes.push_back(static_cast<uint32_t>(block.corners.size() - before));
      if (layout.colored) block.colors.insert(block.colors.end(), color, color + 3);
    }
  } catch (const MeshFileError&) {
    return false;
  }
  return true;
}

/// Reads the faces of a binary body (of a file whose faces are not textured) in blocks parsed
/// side by side, as long as every record has the length of the first, which holds the moment
/// every face has as many corners: face k then starts k records after the first, whatever the
/// faces before it. Hands the blocks over in order as fans up to the first block that is not so
/// (or that holds a fault) and returns the number of the first face left to read one by one;
/// the body is then at that face.
uint64_t read_binary_face_blocks(BodyReader& body, const FaceLayout& layout,
                                 const IndexedVertices& vertices, const TextParsing& parsing,
                                 TriangleSink& sink) {
  const uint64_t count = layout.element.count;
  if (count == 0) return 0;
  const char* start = body.position();
  size_t record_bytes = 0;
  {
    BodyReader reader = body;
    FaceBlock first_face;
    float color[3];
    try {
      read_face(reader, layout, 0, {first_face.corners, first_face.uvs, color});
    } catch (const MeshFileError&) {
      return 0;
    }
    record_bytes = static_cast<size_t>(reader.position() - start);
  }
  if (record_bytes == 0) return 0;
  const uint64_t fit = std::min<uint64_t>(count, body.left() / record_bytes);
  const size_t block_faces = std::max<size_t>(1, parsing.block_lines);
  LineBlocks blocks;
  for (uint64_t f = 0; f < fit; f += block_faces) blocks.starts.push_back(start + f * record_bytes);
  blocks.stop = start + fit * record_bytes;
  const size_t next = read_blocks_in_order<FaceBlock>(
      blocks, parsing,
      [&](size_t b, FaceBlock& block) {
        const uint64_t first = static_cast<uint64_t>(b) * block_faces;
        if (!read_sized_faces(body, layout, blocks.starts[b], record_bytes, first,
                              std::min<uint64_t>(fit, first + block_faces), block)) {
          return false;
        }
        make_block_triangles(vertices, layout.colored, block);
        return true;
      },
      [&](const FaceBlock& block) { take_block_triangles(vertices, block, sink); });
  const uint64_t done = std::min<uint64_t>(static_cast<uint64_t>(next) * block_faces, fit);
  body.move_to(start + done * record_bytes);
  return done;
}

/// Reads the faces from face `first` on one by one (a binary body, or the rest of an ascii one)
/// of a file whose faces are not textured, and hands them over as fans `block_faces` (at least
/// 1) at a time; the faces before a faulty one are handed over before the fault is raised.
void read_fans(BodyReader& body, const FaceLayout& layout, uint64_t first,
               const IndexedVertices& vertices, size_t block_faces, TriangleSink& sink) {
  // Reused from block to block: the faces in hand; the texcoord values that read_face gives go
  // unused.
  FaceBlock block;
  std::vector<float> uvs;
  const auto hand_over = [&] {
    make_block_triangles(vertices, layout.colored, block);
    take_block_triangles(vertices, block, sink);
    block.corners.clear();
    block.sizes.clear();
    block.colors.clear();
  };
  try {
    for (uint64_t f = first; f < layout.element.count; ++f) {
      float color[3] = {1.0f, 1.0f, 1.0f};
      const size_t before = block.corners.size();
      uvs.clear();
      read_face(body, layout, f, {block.corners, uvs, color});
      block.sizes.push_back(static_cast<uint32_t>(block.corners.size() - before));
      if (layout.colored) block.colors.insert(block.colors.end(), color, color + 3);
      if (block.sizes.size() >= block_faces) hand_over();
    }
  } catch (...) {
    // The corners that a faulty face left behind are past the last face's size.
    hand_over();
    throw;
  }
  hand_over();
}

/// Reads the faces of `layout` and hands them over.
void read_faces_of(BodyReader& body, const FaceLayout& layout, PlyMesh& mesh,
                   const TextParsing& parsing, TriangleSink& sink) {
  const Element& element = layout.element;
  const bool colored = layout.colored;
  // At least a triangle a face, and no more faces than the file can hold.
  const uint64_t least = least_record_size(element, body.ascii());
  sink.expect_triangles(std::min<uint64_t>(element.count, least > 0 ? body.left() / least : 0));
  uint64_t f = 0;
  if (body.ascii() && parsing.parallel()) f = read_face_blocks(body, layout, mesh, parsing, sink);
  if (f == element.count && f > 0) return;
  image_ready(mesh);
  if (mesh.texture.image == nullptr && mesh.deferring == nullptr) {
    if (!body.ascii() && parsing.parallel()) {
      f = read_binary_face_blocks(body, layout, mesh.vertices, parsing, sink);
    }
    read_fans(body, layout, f, mesh.vertices, parsing.block_lines, sink);
    return;
  }
  // Read one by one (a binary body, or the rest of an ascii one), the textured faces still get
  // their colors made side by side, a block's worth of faces at a time.
  const bool batched = parsing.parallel() && mesh.texture.image != nullptr;
  TexturedBatch batch(sink, parsing.executor);
  TriangleSink& taker = batched ? static_cast<TriangleSink&>(batch) : sink;
  // Reused from face to face: the corners, texcoord values and texture corners of the face in
  // hand.
  std::vector<uint32_t> corners;
  std::vector<float> uvs;
  std::vector<uint32_t> uv_corners;
  try {
    for (; f < element.count; ++f) {
      float color[3] = {1.0f, 1.0f, 1.0f};
      corners.clear();
      uvs.clear();
      read_face(body, layout, f, {corners, uvs, color});
      take_face(mesh, corners, uvs, colored ? color : nullptr, uv_corners, taker);
      if (batched && (f + 1) % parsing.block_lines == 0) batch.flush();
    }
  } catch (...) {
    // The faces before a faulty one reach the sink, as they do when taken one by one.
    if (batched) batch.flush();
    throw;
  }
  if (batched) batch.flush();
}

/// Reads the faces of `element` and hands them over. While the image is decoded beside the
/// reading and `sink` can take triangles in before their colors, the faces do not wait for the
/// image: their colors are made once it is decoded, also when a face is faulty.
void read_faces(BodyReader& body, const Element& element, PlyMesh& mesh, const TextParsing& parsing,
                TriangleSink& sink) {
  const uint64_t vertex_count = mesh.vertices.positions.size() / 3;
  const FaceLayout layout{element, vertex_count, has_all_colors(element), mesh.names_image};
  DeferredColors* colors = mesh.decoding != nullptr ? sink.defer_colors() : nullptr;
  if (colors == nullptr) {
    read_faces_of(body, layout, mesh, parsing, sink);
    return;
  }
  DeferredTexturing later(sink, *colors, parsing.executor);
  // A triangle a face, as many faces as the header claims, but at most one for every 8 bytes of
  // the body (a face of three corners takes 8 characters in ascii, 13 bytes as binary ints), so
  // that a header claiming more than the file holds makes no room for them.
  later.expect(static_cast<size_t>(std::min<uint64_t>(element.count, body.left() / 8)));
  const auto finish = [&] {
    mesh.deferring = nullptr;
    image_ready(mesh);
    later.finish();
  };
  mesh.deferring = &later;
  try {
    read_faces_of(body, layout, mesh, parsing, later);
  } catch (const MeshFileError&) {
    finish();
    throw;
  }
  finish();
}

}  // namespace

void read_ply(std::string_view bytes, TriangleSink& sink) {
  Executor one_thread(1);
  read_ply_with(bytes, TextParsing{one_thread}, sink);
}

void read_ply_file(const MeshFile& file, TriangleSink& sink) {
  read_ply_in_folder(file.bytes, file.directory, file.parsing, sink);
}

void read_ply_with(std::string_view bytes, const TextParsing& parsing, TriangleSink& sink) {
  read_ply_in(bytes, nullptr, parsing, sink);
}

void read_ply_in_folder(std::string_view bytes, const std::string& directory,
                        const TextParsing& parsing, TriangleSink& sink) {
  read_ply_in(bytes, &directory, parsing, sink);
}

namespace {

/// Passes over the records of `element`, which gives no triangles.
void skip_element(BodyReader& body, const Element& element) {
  // (An element without properties has empty records, however many it claims.)
  if (element.properties.empty()) return;
  if (!body.can_hold(element.count, least_record_size(element, body.ascii()))) {
    mesh_file_error("PLY header claims " + std::to_string(element.count) + " " + element.name +
                    " records, more than the file holds");
  }
  for (uint64_t i = 0; i < element.count; ++i) {
    body.begin_record(element.name.c_str(), i);
    for (const Property& property : element.properties) {
      if (property.is_list) {
        int64_t count = body.integer(property.count_type);
        if (count < 0) body.fail(": negative list length");
        body.skip_many(property.type, static_cast<uint64_t>(count));
      } else {
        body.skip(property.type);
      }
    }
  }
}

void read_ply_in(std::string_view bytes, const std::string* directory, const TextParsing& parsing,
                 TriangleSink& sink) {
  Header header = parse_header(bytes);
  Element* vertex_element = nullptr;
  Element* face_element = nullptr;
  for (Element& element : header.elements) {
    if (element.name == "vertex" && vertex_element == nullptr) {
      assign_roles(element, true);
      vertex_element = &element;
    } else if (element.name == "face" && face_element == nullptr) {
      if (vertex_element == nullptr) {
        const bool later = std::any_of(header.elements.begin(), header.elements.end(),
                                       [](const Element& e) { return e.name == "vertex"; });
        mesh_file_error(later ? "PLY face element comes before the vertex element"
                              : "PLY header has a face element without a vertex element");
      }
      assign_roles(element, false);
      face_element = &element;
    }
  }
  if (vertex_element == nullptr) mesh_file_error("PLY header has no vertex element");
  for (Role role : {Role::kX, Role::kY, Role::kZ}) {
    if (!has_role(*vertex_element, role)) {
      const char* names[] = {"x", "y", "z"};
      mesh_file_error(std::string("PLY vertex element has no ") +
                      names[static_cast<int>(role) - static_cast<int>(Role::kX)] + " property");
    }
  }
  if (face_element != nullptr && !has_role(*face_element, Role::kCorners)) {
    mesh_file_error("PLY face element has no vertex_indices list");
  }
  BodyReader body(bytes, header.body, header.encoding);
  PlyMesh mesh;
  TextureFiles textures;
  const Image* image = nullptr;
  // With several threads the image is decoded beside the reading of the vertices and the
  // parsing of the first faces.
  std::optional<BackgroundTask> decoding;
  if (directory != nullptr && !header.texture_file.empty()) {
    mesh.names_image = true;
    textures.folder = model_folder(*directory, "it lies outside the folder of the PLY file");
    const auto decode = [&] { image = texture_named(textures, header.texture_file); };
    if (parsing.parallel()) {
      decoding.emplace(parsing.executor, decode);
      mesh.decoding = &*decoding;
      mesh.decoded = &image;
    } else {
      decode();
      mesh.texture.image = image;
    }
  }
  for (Element& element : header.elements) {
    if (&element == vertex_element) {
      read_vertices(body, element, mesh.vertices, parsing);
    } else if (&element == face_element) {
      read_faces(body, element, mesh, parsing, sink);
      // What follows the faces gives no triangles.
      return;
    } else {
      skip_element(body, element);
    }
  }
}

}  // namespace
