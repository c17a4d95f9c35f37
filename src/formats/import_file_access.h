#pragma once

#include <functional>
#include <string>
#include <string_view>

/// The part of `name` below the folder of the mesh, when `name` is one the import library may
/// open: `name` starts with `folder_prefix` (the mesh's name up to and including its last '/',
/// empty for a mesh in the working folder, as the library forms the names of the files a mesh
/// refers to) and the rest is a relative path without a ".." component and without a URI scheme
/// ("http:", "file:"). Else empty.
std::string reference_below_folder(std::string_view name, std::string_view folder_prefix);

/// Opens `relative` below the folder `folder` (a descriptor of the folder, or AT_FDCWD) for
/// reading when it is a regular file and, with `beneath`, its path with every symbolic link
/// resolved stays inside the folder; else -1 (errno ENOENT for a file that does not exist). A
/// FIFO or device is never opened in a way that could wait, and is refused.
int open_regular_below(int folder, const std::string& relative, bool beneath = true);

/// The file system that the import library is given: it opens only regular files at or below
/// the folder of the mesh, refuses every write, and tells `refused` the name of each file it
/// refuses (the library then takes that file for a missing one).
class ImportFileAccess {
 public:
  ImportFileAccess(const std::string& mesh_path, std::function<void(std::string_view)> refused);
  ~ImportFileAccess();
  ImportFileAccess(const ImportFileAccess&) = delete;
  ImportFileAccess& operator=(const ImportFileAccess&) = delete;

  /// The library's aiFileIO for this file system (valid while this lives), or null in a build
  /// without the library.
  void* file_io() const { return io_; }

  /// Opens `name` in `mode` (the library's fopen modes) when the rules above allow it (the mesh
  /// itself, by the name it was given, always): the descriptor, or -1 after telling `refused`
  /// unless the file simply does not exist.
  int open(const char* name, const char* mode);

 private:
  std::string mesh_path_;
  std::string prefix_;
  int folder_ = -1;
  std::function<void(std::string_view)> refused_;
  void* io_ = nullptr;
};
