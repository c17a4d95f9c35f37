#include "formats/obj_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <vector>

#include "base/number_scan.h"
#include "formats/text_scan.h"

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

/// Loads the libraries named on an mtllib line: the whole rest of the line as one file name when
/// such a file exists (names may hold blanks), else each blank-separated word.
void load_libraries(std::string_view names, const std::string& directory, Materials& materials) {
  const std::string prefix = directory.empty() ? std::string() : directory + "/";
  std::string contents;
  if (read_regular_file(prefix + std::string(names), contents)) {
    parse_materials(contents, materials);
    return;
  }
  const char* p = names.data();
  const char* end = p + names.size();
  while (p < end) {
    const char* word;
    p = scan_word(p, end, word);
    if (p > word && read_regular_file(prefix + std::string(word, p), contents)) {
      parse_materials(contents, materials);
    }
  }
}

/// Loads every library that an mtllib line names, wherever it stands: a usemtl may come before
/// the mtllib of its material.
Materials load_all_libraries(std::string_view bytes, const std::string& directory) {
  Materials materials;
  const char* data = bytes.data();
  const char* end = data + bytes.size();
  const char* p = data;
  while (const char* hit = static_cast<const char*>(memmem(p, end - p, "mtllib", 6))) {
    p = hit + 6;
    const char* line = hit;
    while (line > data && is_blank(line[-1])) --line;
    if ((line != data && line[-1] != '\n') || p == end || !is_blank(*p)) continue;
    const char* stop = static_cast<const char*>(std::memchr(p, '\n', end - p));
    if (stop == nullptr) stop = end;
    const char* comment = static_cast<const char*>(std::memchr(p, '#', stop - p));
    load_libraries(trimmed(p, comment != nullptr ? comment : stop), directory, materials);
  }
  return materials;
}

}  // namespace

void read_obj(std::string_view bytes, const std::string& directory, TriangleSink& sink) {
  const Materials materials = load_all_libraries(bytes, directory);
  LineCursor lines{bytes.data(), bytes.data() + bytes.size(), '#'};
  IndexedVertices vertices;
  bool any_color = false;
  const float white[3] = {1.0f, 1.0f, 1.0f};
  const float* material = white;
  // Reused from line to line: the corners of the face in hand, and a line joined from several.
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
      int count = 0;
      while (count < 7) {
        ScanResult number = scan_float(p, stop);
        if (number.status == ScanStatus::kNone) break;
        if (number.status == ScanStatus::kOverflow) fail("number too large for a float");
        values[count++] = number.value;
        p = number.next;
      }
      if (count < 3) fail("a vertex needs three numbers");
      vertices.positions.insert(vertices.positions.end(), values, values + 3);
      const bool colored = count >= 6;
      if (colored && !any_color) {
        // The vertices before the first colored one have no color.
        any_color = true;
        vertices.colors.assign(vertices.positions.size() - 3, kNoColor);
      }
      if (any_color) {
        if (colored) {
          vertices.colors.insert(vertices.colors.end(), values + 3, values + 6);
        } else {
          vertices.colors.insert(vertices.colors.end(), 3, kNoColor);
        }
      }
    } else if (length == 1 && word[0] == 'f') {
      const int64_t count = static_cast<int64_t>(vertices.positions.size() / 3);
      corners.clear();
      for (;;) {
        IntegerScan index = scan_integer(p, stop, false);
        if (!index.ok) {
          while (p < stop && is_blank(*p)) ++p;
          if (p < stop) fail("a face corner must start with a vertex index");
          break;
        }
        int64_t number = index.value > 0 ? index.value - 1 : count + index.value;
        if (index.value == 0 || number < 0 || number >= count) {
          fail("face names vertex " + std::to_string(index.value) + " of " +
               std::to_string(count));
        }
        corners.push_back(static_cast<uint32_t>(number));
        // The texture and normal indices of the corner ("/t", "//n", "/t/n") carry nothing here.
        p = index.next;
        while (p < stop && !is_blank(*p)) ++p;
      }
      emit_fan(vertices, corners.data(), corners.size(), nullptr, material, sink);
    } else if (length == 6 && std::memcmp(word, "usemtl", 6) == 0) {
      auto it = materials.find(trimmed(p, stop));
      material = it != materials.end() && it->second.has_color ? it->second.color : white;
    }
    // Everything else (mtllib, read beforehand; o, g, s, vt, vn, l, p and the rest) gives no
    // triangles.
  }
}
