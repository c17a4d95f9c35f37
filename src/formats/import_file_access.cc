#include "formats/import_file_access.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#ifdef GLAMBER_HAVE_IMPORT_LIBRARY
#include <assimp/cfileio.h>
#endif

#include "base/folder_files.h"

namespace {

/// Whether `path` begins with a URI scheme: a letter, then letters, digits, '+', '-' or '.',
/// then ':' before any '/'.
bool has_scheme(std::string_view path) {
  if (path.empty() || !((path[0] >= 'a' && path[0] <= 'z') || (path[0] >= 'A' && path[0] <= 'Z'))) {
    return false;
  }
  for (char c : path.substr(1)) {
    if (c == ':') return true;
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  }
  return false;
}

/// `path`'s descriptor opened below `folder` by the kernel's own check that no step (a "..",
/// an absolute symbolic link, a link out) leaves the folder; -1 with errno ENOSYS where the
/// kernel cannot check that.
int open_beneath(int folder, const std::string& relative, int flags) {
  open_how how{};
  how.flags = static_cast<uint64_t>(flags);
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  long fd;
  do {
    fd = syscall(SYS_openat2, folder, relative.c_str(), &how, sizeof how);
  } while (fd < 0 && (errno == EINTR || errno == EAGAIN));
  return static_cast<int>(fd);
}

/// Whether the file open as `fd` lies at or below the folder open as `folder`, by the paths
/// that the kernel gives both.
bool lies_below(int folder, int fd) {
  char folder_path[PATH_MAX];
  char file_path[PATH_MAX];
  const std::string folder_link = "/proc/self/fd/" + std::to_string(folder);
  const std::string file_link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t folder_size = readlink(folder_link.c_str(), folder_path, sizeof folder_path - 1);
  const ssize_t file_size = readlink(file_link.c_str(), file_path, sizeof file_path - 1);
  if (folder_size <= 0 || file_size <= folder_size) return false;
  const std::string_view root(folder_path, static_cast<size_t>(folder_size));
  const std::string_view file(file_path, static_cast<size_t>(file_size));
  if (file.substr(0, root.size()) != root) return false;
  return root == "/" || file[root.size()] == '/';
}

/// `fd` in blocking mode when it is a regular file; else -1, `fd` closed (errno EINVAL for a
/// file of another kind).
int regular_or_closed(int fd) {
  if (fd < 0) return -1;
  struct stat st {};
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0) {
    return fd;
  }
  close(fd);
  errno = EINVAL;
  return -1;
}

}  // namespace

std::string reference_below_folder(std::string_view name, std::string_view folder_prefix) {
  if (name.substr(0, folder_prefix.size()) != folder_prefix) return std::string();
  std::string_view relative = name.substr(folder_prefix.size());
  if (relative.empty() || relative[0] == '/' || has_scheme(relative) || has_parent_step(relative)) {
    return std::string();
  }
  return std::string(relative);
}

int open_regular_below(int folder, const std::string& relative, bool beneath) {
  // Non-blocking, so that opening a FIFO without a writer returns at once; the check below
  // refuses it, and the mode is cleared for the regular file that remains.
  const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  if (!beneath) return regular_or_closed(openat(folder, relative.c_str(), flags));
  int fd = open_beneath(folder, relative, flags);
  if (fd < 0 && errno == ENOSYS) {
    fd = openat(folder, relative.c_str(), flags);
    if (fd >= 0 && !lies_below(folder, fd)) {
      close(fd);
      errno = EXDEV;
      return -1;
    }
  }
  return regular_or_closed(fd);
}

int ImportFileAccess::open(const char* name, const char* mode) {
  const std::string_view asked(name != nullptr ? name : "");
  const std::string_view how(mode != nullptr ? mode : "");
  if (how.find_first_of("wa+") != std::string_view::npos) {
    refused_(asked);
    return -1;
  }
  // The mesh itself is opened by the name the user gave, wherever a link of that name leads.
  if (asked == mesh_path_) return open_regular_below(AT_FDCWD, mesh_path_, false);
  const std::string relative = reference_below_folder(asked, prefix_);
  const int fd = relative.empty() || folder_ < 0 ? -1 : open_regular_below(folder_, relative);
  // A file that does not exist or cannot be read is a missing file to the library, as it would
  // be to any reader; only what the rules turn away is named: an existing file named out of the
  // folder (the library tries several spellings of a name, most of them of no file), a path
  // that leaves the folder by a link (EXDEV or ELOOP from the kernel's check) and a file that is
  // not a regular one (EINVAL).
  // "dir//etc/passwd" is how the library names "/etc/passwd" given in a mesh of "dir/".
  const std::string_view rest =
      asked.substr(0, prefix_.size()) == prefix_ ? asked.substr(prefix_.size()) : asked;
  struct stat st {};
  const bool named_out = relative.empty() && (stat(std::string(asked).c_str(), &st) == 0 ||
                                              stat(std::string(rest).c_str(), &st) == 0);
  if (fd < 0 && (named_out || errno == EXDEV || errno == ELOOP || errno == EINVAL)) {
    refused_(asked);
  }
  return fd;
}

#ifdef GLAMBER_HAVE_IMPORT_LIBRARY

namespace {

/// The library's file as a buffered stream of its descriptor (its own file system reads through
/// stdio too, and some of its readers read a few bytes at a time).
std::FILE* stream_of(aiFile* file) { return reinterpret_cast<std::FILE*>(file->UserData); }

size_t read_file(aiFile* file, char* buffer, size_t size, size_t count) {
  return std::fread(buffer, size, count, stream_of(file));
}

size_t write_file(aiFile*, const char*, size_t, size_t) { return 0; }

size_t tell_file(aiFile* file) {
  const long at = std::ftell(stream_of(file));
  return at < 0 ? 0 : static_cast<size_t>(at);
}

size_t file_size(aiFile* file) {
  struct stat st {};
  if (fstat(fileno(stream_of(file)), &st) != 0) return 0;
  return static_cast<size_t>(st.st_size);
}

aiReturn seek_file(aiFile* file, size_t offset, aiOrigin origin) {
  const int whence = origin == aiOrigin_SET   ? SEEK_SET
                     : origin == aiOrigin_CUR ? SEEK_CUR
                                              : SEEK_END;
  if (offset > static_cast<size_t>(LONG_MAX)) return aiReturn_FAILURE;
  return std::fseek(stream_of(file), static_cast<long>(offset), whence) == 0 ? aiReturn_SUCCESS
                                                                             : aiReturn_FAILURE;
}

void flush_file(aiFile*) {}

aiFile* open_file(aiFileIO* io, const char* name, const char* mode) {
  auto* access = reinterpret_cast<ImportFileAccess*>(io->UserData);
  const int fd = access->open(name, mode);
  if (fd < 0) return nullptr;
  std::FILE* stream = fdopen(fd, "rb");
  if (stream == nullptr) {
    close(fd);
    return nullptr;
  }
  return new aiFile{read_file,
                    write_file,
                    tell_file,
                    file_size,
                    seek_file,
                    flush_file,
                    reinterpret_cast<aiUserData>(stream)};
}

void close_file(aiFileIO*, aiFile* file) {
  if (file == nullptr) return;
  std::fclose(stream_of(file));
  delete file;
}

void* new_file_io(ImportFileAccess* access) {
  return new aiFileIO{open_file, close_file, reinterpret_cast<aiUserData>(access)};
}

void delete_file_io(void* io) { delete static_cast<aiFileIO*>(io); }

}  // namespace

#else

namespace {

void* new_file_io(ImportFileAccess*) { return nullptr; }

void delete_file_io(void*) {}

}  // namespace

#endif

ImportFileAccess::ImportFileAccess(const std::string& mesh_path,
                                   std::function<void(std::string_view)> refused)
    : mesh_path_(mesh_path), refused_(std::move(refused)) {
  const size_t slash = mesh_path.find_last_of('/');
  prefix_ = slash == std::string::npos ? std::string() : mesh_path.substr(0, slash + 1);
  const std::string folder = prefix_.empty() ? std::string(".") : prefix_;
  folder_ = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  io_ = new_file_io(this);
}

ImportFileAccess::~ImportFileAccess() {
  delete_file_io(io_);
  if (folder_ >= 0) close(folder_);
}
