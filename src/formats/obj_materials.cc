#include "formats/obj_materials.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>

#include "base/number_scan.h"
#include "formats/text_scan.h"

namespace {

constexpr const char* kOutsideTheFolder = "it lies outside the folder of the OBJ file";

std::string_view trimmed(const char* begin, const char* stop) {
  while (begin < stop && is_blank(*begin)) ++begin;
  while (stop > begin && is_blank(stop[-1])) --stop;
  return {begin, static_cast<size_t>(stop - begin)};
}

/// Reads up to three numbers of an option (as far as they are numbers) from `p` on; the first two
/// into `values`. Returns where reading stopped.
const char* option_numbers(const char* p, const char* stop, float values[2]) {
  for (int count = 0; count < 3; ++count) {
    while (p < stop && is_blank(*p)) ++p;
    ScanResult number = scan_float(p, stop);
    if (number.status != ScanStatus::kOk || !ends_number(number.next, stop)) break;
    if (count < 2) values[count] = number.value;
    p = number.next;
  }
  return p;
}

/// How many words follow each option of a texture statement that is passed over.
int skipped_words(std::string_view option) {
  static const struct {
    const char* name;
    int words;
  } kOptions[] = {{"-blendu", 1},  {"-blendv", 1}, {"-bm", 1},     {"-boost", 1}, {"-cc", 1},
                  {"-imfchan", 1}, {"-mm", 2},     {"-texres", 1}, {"-type", 1}};
  for (const auto& entry : kOptions) {
    if (option == entry.name) return entry.words;
  }
  return -1;
}

/// Adds the materials of one MTL text; a name given twice keeps its first definition, a
/// material's first map_Kd is its texture.
void parse_materials(std::string_view text, ObjMaterials::ByName& materials) {
  LineCursor lines{text.data(), text.data() + text.size(), '#'};
  const char* begin;
  const char* stop;
  ObjMaterial* current = nullptr;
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
    } else if (keyword == "map_Kd" && current != nullptr && current->texture_name.empty()) {
      parse_texture_statement(trimmed(p, stop), current->texture_name, current->texture.mapping);
    }
  }
}

/// The material libraries of one OBJ file: its folder as named and resolved, the libraries read
/// so far (by resolved path: each is read once however often it is named) and the names refused
/// so far (each is reported once).
struct Libraries {
  ModelFolder folder;
  std::set<std::string> read;
  std::set<std::string> refused;
  ObjMaterials::ByName materials;
};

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
  const FolderFile file = find_in_folder(libraries.folder, name);
  if (file.status == FolderFile::kMissing) return false;
  if (file.status == FolderFile::kRefused) {
    refuse_library(libraries, name, file.reason);
    return true;
  }
  if (!libraries.read.insert(file.path).second) return true;
  std::string contents;
  if (read_regular_file(file.path, contents)) parse_materials(contents, libraries.materials);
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

}  // namespace

void load_obj_materials(std::string_view bytes, const std::string& directory,
                        ObjMaterials& materials) {
  Libraries libraries;
  libraries.folder = model_folder(directory, kOutsideTheFolder);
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
  materials.by_name = std::move(libraries.materials);
  materials.textures.folder = libraries.folder;
}

void load_obj_images(ObjMaterials& materials) {
  for (auto& [name, material] : materials.by_name) {
    if (!material.texture_name.empty()) {
      material.texture.image = texture_named(materials.textures, material.texture_name);
    }
  }
}

void parse_texture_statement(std::string_view arguments, std::string& name,
                             TextureMapping& mapping) {
  const char* p = arguments.data();
  const char* stop = p + arguments.size();
  for (;;) {
    while (p < stop && is_blank(*p)) ++p;
    const char* word;
    const char* next = scan_word(p, stop, word);
    const std::string_view option(word, static_cast<size_t>(next - word));
    if (option == "-o" || option == "-s") {
      float* values = option == "-o" ? mapping.offset : mapping.scale;
      p = option_numbers(next, stop, values);
    } else if (option == "-t") {
      float ignored[2];
      p = option_numbers(next, stop, ignored);
    } else if (option == "-clamp") {
      p = scan_word(next, stop, word);
      const std::string_view value(word, static_cast<size_t>(p - word));
      const Wrap wrap = value == "on" ? Wrap::kClamp : Wrap::kRepeat;
      mapping.wrap[0] = mapping.wrap[1] = wrap;
    } else if (int words = skipped_words(option); words > 0) {
      p = next;
      for (int k = 0; k < words; ++k) p = scan_word(p, stop, word);
    } else {
      break;
    }
  }
  name.assign(trimmed(p, stop));
}
