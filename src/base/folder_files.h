#pragma once

#include <cstddef>
#include <string>
#include <string_view>

/// The folder of a model file, where the files that it names (material libraries, images) are
/// looked for: `directory` as the model's path gives it (empty for the current one) and its
/// resolved form, empty when it cannot be resolved.
struct ModelFolder {
  std::string directory;
  std::string resolved;
  /// Why a name that resolves outside the folder is refused, naming the model's kind ("it lies
  /// outside the folder of the OBJ file").
  const char* outside = "it lies outside the folder of the model file";
};

/// The folder `directory` of a model file; `outside` as in ModelFolder.
ModelFolder model_folder(const std::string& directory, const char* outside);

/// Where a name that a model file gives leads: to a regular file inside the model's folder (its
/// resolved path in `path`), to nothing, or to something refused (`reason` says why, in words
/// for the user).
struct FolderFile {
  enum Status { kFound, kMissing, kRefused };
  Status status = kMissing;
  std::string path;
  const char* reason = "";
};

/// Looks for `name` under the one rule for the files a model names: a relative name without a
/// ".." step that resolves to a regular file inside the model's folder. An absolute name, one
/// with "..", one that resolves outside the folder or to anything but a regular file is refused;
/// one that names nothing is missing.
FolderFile find_in_folder(const ModelFolder& folder, std::string_view name);

/// Whether `name` has a ".." step.
bool has_parent_step(std::string_view name);

/// The whole regular file `path` into `contents`, at most `limit` bytes; false when it cannot be
/// opened or read, is larger, or is not a regular file (a device or a pipe is no file here).
bool read_regular_file(const std::string& path, std::string& contents,
                       size_t limit = static_cast<size_t>(-1));
