#include "writer/output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/failure.h"

namespace {

// What a signal handler must remove: fixed buffers, since the handler may not allocate.
char pending_path[4096];
volatile sig_atomic_t armed = 0;
volatile sig_atomic_t pending_fd = -1;
dev_t pending_device;
ino_t pending_inode;

/// The signals that end a run by default and can be caught, with their dispositions before.
constexpr int kSignals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGPIPE,   SIGTERM, SIGXFSZ,
                            SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF};
constexpr int kSignalCount = sizeof kSignals / sizeof kSignals[0];
struct sigaction previous[kSignalCount];

/// Empties the file begun in place (through its descriptor, whatever its name now holds) and
/// removes the pending file when its name still holds the file this run made.
void remove_pending() {
  if (pending_fd >= 0) ftruncate(pending_fd, 0);
  struct stat st;
  if (pending_path[0] != '\0' && lstat(pending_path, &st) == 0 && st.st_dev == pending_device &&
      st.st_ino == pending_inode) {
    unlink(pending_path);
  }
}

void remove_on_signal(int signal_number) {
  if (armed) remove_pending();
  armed = 0;
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal_number, &fallback, nullptr);
  // Delivered once this handler returns, since the signal is blocked until then.
  raise(signal_number);
}

/// Arms the handlers for `path` (the file of `fd`), emptying `fd` first when `empty_fd` is set.
void arm(const std::string& path, int fd, bool empty_fd) {
  armed = 0;
  struct stat st {};
  if (path.size() < sizeof pending_path && fstat(fd, &st) == 0) {
    std::memcpy(pending_path, path.c_str(), path.size() + 1);
    pending_device = st.st_dev;
    pending_inode = st.st_ino;
  } else {
    pending_path[0] = '\0';
  }
  pending_fd = empty_fd ? fd : -1;
  armed = 1;
}

void disarm() {
  armed = 0;
  pending_fd = -1;
  pending_path[0] = '\0';
}

/// Catches the signals that end a run where they still would: those ignored when the run started
/// (nohup, a background job, a parent that ignores SIGPIPE) stay so, and those that the program
/// around the conversion handles itself (a test harness timing its runs with SIGALRM) stay its
/// own. Each handler blocks the others while it cleans up.
void install_handlers() {
  struct sigaction action {};
  action.sa_handler = remove_on_signal;
  sigfillset(&action.sa_mask);
  for (int i = 0; i < kSignalCount; ++i) {
    sigaction(kSignals[i], nullptr, &previous[i]);
    const bool by_default =
        (previous[i].sa_flags & SA_SIGINFO) == 0 && previous[i].sa_handler == SIG_DFL;
    if (by_default) sigaction(kSignals[i], &action, nullptr);
  }
}

void restore_handlers() {
  for (int i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &previous[i], nullptr);
}

std::string directory_of(const std::string& name) {
  size_t slash = name.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return name.substr(0, slash);
}

/// The file that `name` finally names: symbolic links followed one after the other (a relative
/// target read from its link's folder), up to a name that is not a link or does not exist yet.
std::string resolve_links(const std::string& name) {
  std::string path = name;
  for (int hop = 0; hop < 40; ++hop) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    char target[4096];
    ssize_t length = readlink(path.c_str(), target, sizeof target);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof target) break;
    std::string next(target, static_cast<size_t>(length));
    path = next[0] == '/' ? next : directory_of(path) + "/" + next;
  }
  return path;
}

/// Lack of room rather than a name that cannot be written.
bool is_exhaustion(int error) {
  return error == ENOSPC || error == EDQUOT || error == EMFILE || error == ENFILE ||
         error == ENOMEM;
}

[[noreturn]] void output_failure(const char* message, const std::string& name, int error) {
  throw RunFailure{message, 1, "glamber: " + name + ": " + std::strerror(error)};
}

/// The mode a new file gets from open(..., 0666): the umask applied.
mode_t new_file_mode() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace

OutputFile::OutputFile(const std::string& name, const OutputMessages& messages)
    : messages_(messages), shown_name_(name) {
  // Through a symbolic link, the file it leads to is the one replaced, so the link stays.
  name_ = resolve_links(name);
  int earlier = open(name_.c_str(), O_WRONLY | O_CLOEXEC);
  if (earlier < 0 && errno != ENOENT) {
    int error = errno;
    if (is_exhaustion(error)) output_failure(messages_.writing, shown_name_, error);
    output_failure(messages_.opening, shown_name_, error);
  }
  struct stat target {};
  if (earlier >= 0 && fstat(earlier, &target) != 0) {
    int error = errno;
    close(earlier);
    output_failure(messages_.opening, shown_name_, error);
  }
  regular_ = earlier < 0 || S_ISREG(target.st_mode);
  if (!regular_) {
    // A device or a pipe takes the text as it comes; there is nothing to replace or remove.
    in_place_ = true;
    fd_ = earlier;
    return;
  }
  std::string temp = directory_of(name_) + "/.glamber-XXXXXX";
  int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    write_in_place_instead(earlier, errno);
    return;
  }
  temp_name_ = temp;
  fd_ = fd;
  if (earlier >= 0) close(earlier);
  // The finished file keeps the mode of the one it replaces, or a new file's.
  fchmod(fd_, earlier >= 0 ? target.st_mode & 07777 : new_file_mode());
  reserving_ = true;
  install_handlers();
  handlers_installed_ = true;
  struct stat made {};
  fstat(fd_, &made);
  made_device_ = made.st_dev;
  made_inode_ = made.st_ino;
  arm(temp_name_, fd_, false);
}

void OutputFile::write_in_place_instead(int earlier, int error) {
  bool refused = error == EACCES || error == EPERM || error == EROFS;
  if (!refused || earlier < 0) {
    if (earlier >= 0) close(earlier);
    if (is_exhaustion(error)) output_failure(messages_.writing, shown_name_, error);
    output_failure(messages_.opening, shown_name_, error);
  }
  // The folder takes no new file, but the earlier one may be written: in place, by this run
  // alone, since two runs writing one file in place would mix their texts.
  if (flock(earlier, LOCK_EX | LOCK_NB) != 0) {
    close(earlier);
    throw RunFailure{messages_.opening, 1,
                     "glamber: " + shown_name_ + ": being written by another run"};
  }
  in_place_ = true;
  fd_ = earlier;
  reserving_ = true;
  install_handlers();
  handlers_installed_ = true;
}

OutputFile::~OutputFile() {
  if (!committed_) discard();
}

void OutputFile::start_in_place() {
  started_ = true;
  if (!regular_) return;
  struct stat made {};
  fstat(fd_, &made);
  made_device_ = made.st_dev;
  made_inode_ = made.st_ino;
  // Armed before the emptying, so that an interruption cannot leave the earlier text half cut.
  arm(name_, fd_, true);
  if (ftruncate(fd_, 0) != 0) output_failure(messages_.writing, shown_name_, errno);
}

void OutputFile::discard() noexcept {
  disarm();
  const bool begun_in_place = in_place_ && started_ && regular_;
  const std::string& made = in_place_ ? name_ : temp_name_;
  struct stat st {};
  const bool still_ours = (begun_in_place || !temp_name_.empty()) &&
                          lstat(made.c_str(), &st) == 0 && st.st_dev == made_device_ &&
                          st.st_ino == made_inode_;
  // A file begun in place is emptied first, so that no torn scene is left where its folder
  // forbids the removal.
  if (begun_in_place) {
    if (fd_ >= 0) {
      static_cast<void>(ftruncate(fd_, 0));
    } else if (still_ours) {
      static_cast<void>(truncate(made.c_str(), 0));
    }
  }
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (still_ours) unlink(made.c_str());
  if (handlers_installed_) restore_handlers();
  handlers_installed_ = false;
}

void OutputFile::set_aside(uint64_t size) {
  if (in_place_ && !started_) start_in_place();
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
  if (in_place_ && !started_) start_in_place();
  written_ += size;
  while (size > 0) {
    ssize_t written = ::write(fd_, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      output_failure(messages_.writing, shown_name_, errno);
    }
    data += written;
    size -= static_cast<size_t>(written);
  }
}

void OutputFile::commit(std::FILE* console) {
  if (in_place_ && !started_) start_in_place();
  // Blocks set aside beyond the end are given back; the text is complete either way.
  if (reserved_ > written_) static_cast<void>(ftruncate(fd_, static_cast<off_t>(written_)));
  int fd = fd_;
  fd_ = -1;
  pending_fd = -1;
  if (close(fd) != 0) output_failure(messages_.writing, shown_name_, errno);
  if (console != nullptr) {
    // The console's text is part of the run: a run whose messages were lost has not succeeded.
    int error = std::fflush(console) != 0 ? errno : std::ferror(console) ? EIO : 0;
    if (error != 0) {
      throw RunFailure{"", 1, std::string("glamber: standard output: ") + std::strerror(error)};
    }
  }
  if (!in_place_ && rename(temp_name_.c_str(), name_.c_str()) != 0) {
    output_failure(messages_.writing, shown_name_, errno);
  }
  committed_ = true;
  disarm();
  if (handlers_installed_) restore_handlers();
  handlers_installed_ = false;
}

void refuse_input_file(const std::string& name, int input_fd, const char* message,
                       const char* what) {
  struct stat input {};
  struct stat output {};
  if (stat(name.c_str(), &output) == 0 && fstat(input_fd, &input) == 0 &&
      input.st_dev == output.st_dev && input.st_ino == output.st_ino) {
    throw RunFailure{
        message, 1,
        "glamber: " + name + ": is the input file, which the " + what + " would replace"};
  }
}

void check_output_name(const std::string& name, int input_fd) {
  refuse_input_file(name, input_fd, message::kOutputOpenFailed, "scene");
  struct stat output {};
  const bool exists = stat(name.c_str(), &output) == 0;
  // A pipe or a device is opened once only, when the scene is written: a pipe's reader would
  // take the close of a trial opening for the end of the text.
  if (exists && !S_ISREG(output.st_mode) && !S_ISDIR(output.st_mode)) return;
  OutputFile probe(name);
}
