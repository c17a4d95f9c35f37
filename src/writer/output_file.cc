#include "writer/output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/fatal_error.h"

namespace {

// What a signal handler must remove: fixed buffers, since the handler may not allocate.
char pending_temp[4096];
char pending_output[4096];
volatile sig_atomic_t armed = 0;
struct sigaction previous_int;
struct sigaction previous_term;

void remove_on_signal(int signal_number) {
  if (armed) {
    if (pending_temp[0] != '\0') unlink(pending_temp);
    if (pending_output[0] != '\0') unlink(pending_output);
  }
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal_number, &fallback, nullptr);
  raise(signal_number);
}

void copy_path(char* target, const std::string& path) {
  if (path.size() < sizeof pending_temp) {
    std::memcpy(target, path.c_str(), path.size() + 1);
  } else {
    target[0] = '\0';
  }
}

void arm(const std::string& temp, const std::string& output) {
  armed = 0;
  copy_path(pending_temp, temp);
  copy_path(pending_output, output);
  armed = 1;
}

void disarm() {
  armed = 0;
  pending_temp[0] = '\0';
  pending_output[0] = '\0';
}

/// Catches SIGINT and SIGTERM, except where the run was started with them ignored (nohup, a
/// background job), which stays so.
void install_handlers() {
  struct sigaction action {};
  action.sa_handler = remove_on_signal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, nullptr, &previous_int);
  sigaction(SIGTERM, nullptr, &previous_term);
  if (previous_int.sa_handler != SIG_IGN) sigaction(SIGINT, &action, nullptr);
  if (previous_term.sa_handler != SIG_IGN) sigaction(SIGTERM, &action, nullptr);
}

void restore_handlers() {
  sigaction(SIGINT, &previous_int, nullptr);
  sigaction(SIGTERM, &previous_term, nullptr);
}

std::string directory_of(const std::string& name) {
  size_t slash = name.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return name.substr(0, slash);
}

std::string base_of(const std::string& name) {
  size_t slash = name.find_last_of('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

/// Creates a new file beside the output that nobody else can have opened; -1 when impossible.
int create_temporary(const std::string& name, std::string& temp_name) {
  std::string stem = directory_of(name) + "/." + base_of(name) + ".";
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[48];
    std::snprintf(suffix, sizeof suffix, "%ld.%d.tmp", static_cast<long>(getpid()), attempt);
    temp_name = stem + suffix;
    int fd = open(temp_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    if (errno != EEXIST) break;
  }
  temp_name.clear();
  return -1;
}

}  // namespace

OutputFile::OutputFile(const std::string& name, const OutputMessages& messages)
    : messages_(messages), name_(name) {
  // No allocation may fail between creating the file and handing it to `prepare`'s guard.
  int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd >= 0) {
    created_ = true;
  } else if (errno == EEXIST) {
    fd = open(name.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
      // A link that leads nowhere yet: the file it names is made, as "w" would make it.
      fd = open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
      created_ = fd >= 0;
    }
  }
  if (fd < 0) fatal_error(messages_.opening);
  fd_ = fd;
  // From here on a failure (no memory for a name, an output that cannot be emptied) removes
  // what this run made, as the destructor would.
  try {
    prepare();
  } catch (...) {
    discard();
    throw;
  }
}

void OutputFile::prepare() {
  // Through a symbolic link, the file it leads to is the one replaced, so the link stays.
  struct stat link {};
  if (lstat(name_.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    if (char* resolved = realpath(name_.c_str(), nullptr)) {
      std::string target_name = resolved;
      std::free(resolved);
      name_ = std::move(target_name);
    }
  }
  struct stat target {};
  regular_ = fstat(fd_, &target) == 0 && S_ISREG(target.st_mode);
  reserving_ = regular_;
  // A file with further hard links is replaced under this name only; its other names keep the
  // earlier contents, which an interrupted write could otherwise tear.
  int temp = regular_ ? create_temporary(name_, temp_name_) : -1;
  install_handlers();
  handlers_installed_ = true;
  if (temp >= 0) {
    // The finished file keeps the mode of the one it replaces (or 0666 less the umask when new,
    // which is what the file just created has).
    fchmod(temp, target.st_mode & 07777);
    close(fd_);
    fd_ = temp;
    arm(temp_name_, created_ ? name_ : std::string());
  } else {
    in_place_ = true;
    if (regular_ && ftruncate(fd_, 0) != 0) fatal_error(messages_.opening);
    arm(std::string(), regular_ ? name_ : std::string());
  }
}

OutputFile::~OutputFile() {
  if (!committed_) discard();
}

void OutputFile::discard() noexcept {
  disarm();
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (!temp_name_.empty()) unlink(temp_name_.c_str());
  if (created_ || (in_place_ && regular_)) {
    // A file begun in place is removed; where its directory forbids that, it is at least
    // emptied, so that no torn scene is left to look complete.
    if (unlink(name_.c_str()) != 0 && in_place_) truncate(name_.c_str(), 0);
  }
  if (handlers_installed_) restore_handlers();
  handlers_installed_ = false;
}

void OutputFile::set_aside(uint64_t size) {
  // Only a help: where it fails (a full disk, a file system without it) the writes go on without,
  // and report what they meet themselves.
  if (!reserving_ || size <= reserved_) return;
  if (fallocate(fd_, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(reserved_),
                static_cast<off_t>(size - reserved_)) != 0) {
    reserving_ = false;
  } else {
    reserved_ = size;
  }
}

void OutputFile::write(const char* data, size_t size) {
  written_ += size;
  while (size > 0) {
    ssize_t written = ::write(fd_, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      fatal_error(messages_.writing);
    }
    data += written;
    size -= static_cast<size_t>(written);
  }
}

void OutputFile::commit() {
  int fd = fd_;
  fd_ = -1;
  // Blocks set aside beyond the end are given back; the text is complete either way.
  if (reserved_ > written_) static_cast<void>(ftruncate(fd, static_cast<off_t>(written_)));
  if (close(fd) != 0) fatal_error(messages_.writing);
  // From here on a signal must not remove the output: the complete file is about to take its place.
  pending_output[0] = '\0';
  // The empty file this run made to hold the name is removed first rather than replaced: a file
  // system may write the new file's text out before it lets a file it replaces go, and nothing
  // needs that for an empty file of this run's own.
  if (!in_place_ && created_) unlink(name_.c_str());
  if (!in_place_ && rename(temp_name_.c_str(), name_.c_str()) != 0) {
    fatal_error(messages_.writing);
  }
  committed_ = true;
  disarm();
  restore_handlers();
  handlers_installed_ = false;
}
