/*
 * Resolves the names a model file gives to paths inside that model's folder, and reads regular
 * files whole. model_folder resolves the folder once, and find_in_folder compares each resolved
 * name with that result, so the ModelFolder has to be built first. read_regular_file takes a bare
 * path and tests for a regular file again, on the descriptor it opened.
 */
#include "base/folder_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

namespace {

/// The resolved form of `path`, or empty when it names nothing.
std::string resolved_path(const std::string& path) {
  // Given a null buffer, realpath allocates its result with malloc, hence free as the deleter.
  std::unique_ptr<char, decltype(&std::free)> full(realpath(path.c_str(), nullptr), &std::free);
  return full != nullptr ? std::string(full.get()) : std::string();
}

}  // namespace

ModelFolder model_folder(const std::string& directory, const char* outside) {
  return {directory, resolved_path(directory.empty() ? std::string(".") : directory), outside};
}

// Compares whole steps between slashes, so "a/../b" is caught while "a..b" passes.
bool has_parent_step(std::string_view name) {
  for (size_t start = 0; start <= name.size();) {
    size_t slash = name.find('/', start);
    if (slash == std::string_view::npos) slash = name.size();
    if (name.substr(start, slash - start) == "..") return true;
    start = slash + 1;
  }
  return false;
}

FolderFile find_in_folder(const ModelFolder& folder, std::string_view name) {
  FolderFile file;
  file.status = FolderFile::kRefused;
  if (!name.empty() && name[0] == '/') {
    file.reason = "it is an absolute path";
    return file;
  }
  if (has_parent_step(name)) {
    file.reason = "it steps out of the folder with \"..\"";
    return file;
  }
  const std::string path =
      (folder.directory.empty() ? std::string(".") : folder.directory) + "/" + std::string(name);
  file.path = resolved_path(path);
  if (file.path.empty()) {
    file.status = FolderFile::kMissing;
    file.reason = "no such file";
    return file;
  }
  const std::string& base = folder.resolved;
  // The added slash keeps siblings out: for the base "/m/a", "/m/ab/x" does not start with
  // "/m/a/". The root is exempt because "//" would start no resolved path.
  if (base.empty() || (base != "/" && file.path.compare(0, base.size() + 1, base + "/") != 0)) {
    file.reason = folder.outside;
    return file;
  }
  struct stat st {};
  if (stat(file.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    file.reason = "it is not a regular file";
    return file;
  }
  file.status = FolderFile::kFound;
  return file;
}

bool read_regular_file(const std::string& path, std::string& contents, size_t limit) {
  // O_NONBLOCK keeps open from waiting on a pipe that has no writer, before fstat can turn it
  // down.
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool ok =
      fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) <= limit;
  if (ok) {
    contents.clear();
    contents.reserve(static_cast<size_t>(st.st_size));
    char block[1 << 16];
    for (;;) {
      ssize_t got = ::read(fd, block, sizeof block);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        ok = got == 0;
        break;
      }
      // The file can grow after fstat, so the limit is checked again before each block is
      // appended.
      if (contents.size() + static_cast<size_t>(got) > limit) {
        ok = false;
        break;
      }
      contents.append(block, static_cast<size_t>(got));
    }
  }
  close(fd);
  return ok;
}
