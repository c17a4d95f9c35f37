#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "base/folder_files.h"
#include "texture/image.h"

/// Most bytes an image file may have to be read.
constexpr size_t kMostImageFileBytes = size_t{1} << 30;

/// The images that one model file names, each decoded once: found under the folder rule
/// (find_in_folder), keyed by resolved path, with the names already reported as not used.
struct TextureFiles {
  ModelFolder folder;
  std::map<std::string, std::unique_ptr<Image>> images;  ///< null: it could not be used
  std::map<std::string, std::string> faults;             ///< by resolved path
  std::set<std::string, std::less<>> reported;
  /// Where the lines that name an image not used go (each without its newline); standard error
  /// when empty.
  std::function<void(const std::string&)> report;
};

/// The line (without its newline) that says the image named `name` is not used, and why.
std::string unused_texture_line(std::string_view name, const std::string& reason);

/// The image that `files`' model names `name`, decoded on first use; null when it cannot be used
/// (missing, refused, unreadable, not an image, too large), after a line on standard error that
/// names it and says why, once per name: `glamber: texture "NAME" is not used: REASON` (to
/// `files.report` when it is set). The image lives as long as `files`.
const Image* texture_named(TextureFiles& files, std::string_view name);
