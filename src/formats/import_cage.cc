#include "formats/import_cage.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "formats/import_child.h"
#include "formats/import_limits.h"
#include "formats/import_stream.h"

extern char** environ;

namespace {

/// The child process, killed and reaped when it is left without having been waited for.
struct ChildProcess {
  pid_t pid = -1;
  int status = 0;

  /// Waits for the child to end and keeps its status.
  void reap() {
    while (pid > 0 && waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    pid = -1;
  }
  /// Whether the child ends by itself before `deadline`; killed when it does not.
  bool ends_by(std::chrono::steady_clock::time_point deadline) {
    for (;;) {
      const pid_t ended = waitpid(pid, &status, WNOHANG);
      if (ended == pid || (ended < 0 && errno != EINTR)) {
        pid = -1;
        return true;
      }
      if (std::chrono::steady_clock::now() >= deadline) break;
      usleep(1000);
    }
    kill(pid, SIGKILL);
    return false;
  }
  void kill_and_reap() {
    if (pid > 0) kill(pid, SIGKILL);
    reap();
  }
  ~ChildProcess() { kill_and_reap(); }
};

/// The environment of this process with the stream's variable set to descriptor 3.
std::vector<std::string> child_environment() {
  std::vector<std::string> variables;
  const std::string prefix = std::string(kImportStreamVariable) + "=";
  for (char** variable = environ; *variable != nullptr; ++variable) {
    if (std::strncmp(*variable, prefix.c_str(), prefix.size()) != 0) variables.push_back(*variable);
  }
  variables.push_back(prefix + "3");
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer would turn the library's crash into its report and an exit with status 1: the
  // child is to end by the signal, as it does in the ordinary build.
  std::string options = "ASAN_OPTIONS=";
  for (std::string& variable : variables) {
    if (variable.rfind(options, 0) == 0) {
      options = variable + ":";
      variable.clear();
    }
  }
  variables.push_back(options + "handle_segv=0:handle_abort=0:handle_sigbus=0:detect_leaks=0");
  std::erase(variables, std::string());
#endif
  return variables;
}

/// Starts glamber anew as the import child of `path`, its stream on `stream` (in the child:
/// descriptor 3), its standard input, output and errors on /dev/null, every signal at its
/// default and none blocked. posix_spawn rather than fork: the run's worker threads exist.
pid_t start_child(const std::string& path, int stream) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, stream, 3);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t signals;
  sigfillset(&signals);
  posix_spawnattr_setsigdefault(&attributes, &signals);
  sigemptyset(&signals);
  posix_spawnattr_setsigmask(&attributes, &signals);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  const std::string parent = std::to_string(getpid());
  std::vector<char*> arguments = {
      const_cast<char*>("glamber"), const_cast<char*>(kImportChildArgument),
      const_cast<char*>(path.c_str()), const_cast<char*>(parent.c_str()), nullptr};
  std::vector<std::string> variables = child_environment();
  std::vector<char*> environment;
  for (std::string& variable : variables) environment.push_back(variable.data());
  environment.push_back(nullptr);
  pid_t pid = -1;
  const int error = posix_spawn(&pid, "/proc/self/exe", &actions, &attributes, arguments.data(),
                                environment.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) {
    mesh_file_error(std::string("the import library cannot be started: ") + std::strerror(error));
  }
  return pid;
}

/// Prints the refused names and the notices that have arrived since the last call.
void print_refused(const ImportStreamReader& reader, size_t& printed, size_t& noticed) {
  for (; noticed < reader.notices.size(); ++noticed) {
    std::fprintf(stderr, "%s\n", reader.notices[noticed].c_str());
  }
  for (; printed < reader.refused.size(); ++printed) {
    std::fprintf(stderr,
                 "Refused to let the import library open %s: only regular files inside "
                 "the input file's folder are read\n",
                 reader.refused[printed].c_str());
  }
}

/// Reads the stream on `fd` until it ends, turns out broken or `deadline` has passed (false).
bool read_stream(int fd, std::chrono::steady_clock::time_point deadline, ImportStreamReader& reader,
                 TriangleSink& sink) {
  using Clock = std::chrono::steady_clock;
  // A quarter of the pipe at a time; the records are read where they lie.
  std::vector<char> block(256 << 10);
  size_t printed = 0;
  size_t noticed = 0;
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd ready{fd, POLLIN, 0};
    const int polled =
        poll(&ready, 1, static_cast<int>(std::min<long long>(left.count(), 1 << 30)));
    if (polled < 0 && errno == EINTR) continue;
    if (polled == 0) continue;  // the deadline is checked above
    const ssize_t got = polled < 0 ? -1 : ::read(fd, block.data(), block.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      finish_import_stream(reader);
      return true;
    }
    read_import_stream(reader, {block.data(), static_cast<size_t>(got)}, sink);
    print_refused(reader, printed, noticed);
    if (!reader.fault.empty()) return true;
  }
}

/// What went wrong with the child, from its end and its stream; empty when it read the file.
/// `killed`: the child was killed here for its broken stream.
std::string child_failure(const ChildProcess& child, bool timed_out, bool killed,
                          const ImportStreamReader& reader, const ImportLimits& limits) {
  const std::string took = "took more than " + std::to_string(limits.seconds) + " s";
  if (timed_out) return took;
  if (killed) return "broke off its hand-over: " + reader.fault;
  if (WIFSIGNALED(child.status)) {
    const int signal_number = WTERMSIG(child.status);
    // SIGKILL: the hard limit, a second after SIGXCPU.
    if (signal_number == SIGXCPU || signal_number == SIGKILL) return took;
    return "crashed with signal " + std::to_string(signal_number);
  }
  if (!reader.fault.empty()) return "broke off its hand-over: " + reader.fault;
  if (!WIFEXITED(child.status) || WEXITSTATUS(child.status) != 0) {
    return "broke off its hand-over: it ended with status " +
           std::to_string(WIFEXITED(child.status) ? WEXITSTATUS(child.status) : -1);
  }
  if (reader.outcome == ImportOutcome::kOutOfMemory) {
    return "used more than " + std::to_string(limits.memory_bytes >> 20) + " MB";
  }
  return std::string();
}

}  // namespace

/// SIGCHLD at its default while this lives: a run started with SIGCHLD ignored would have its
/// children reaped by the kernel, and their ends lost.
struct ChildSignalDefault {
  struct sigaction previous {};
  ChildSignalDefault() {
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigaction(SIGCHLD, &fallback, &previous);
  }
  ~ChildSignalDefault() { sigaction(SIGCHLD, &previous, nullptr); }
};

void read_in_import_child(const std::string& path, TriangleSink& sink) {
  const ChildSignalDefault child_signal;
  struct stat st {};
  const uint64_t bytes = stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
  const ImportLimits limits = import_limits(bytes);
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) {
    mesh_file_error(std::string("the import library cannot be started: ") + std::strerror(errno));
  }
  // Room for some 20,000 triangles in the pipe: the child and this process then take turns
  // less often (as far as the system's limit for pipes allows; the default works too).
  fcntl(ends[1], F_SETPIPE_SZ, 1 << 20);
  // The write end above descriptor 3, so that moving it there in the child clears its
  // close-on-exec flag.
  const int write_end = fcntl(ends[1], F_DUPFD_CLOEXEC, 10);
  close(ends[1]);
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } read_end{ends[0]};
  ChildProcess child;
  try {
    child.pid = start_child(path, write_end);
  } catch (...) {
    close(write_end);
    throw;
  }
  close(write_end);
  ImportStreamReader reader;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limits.seconds);
  const bool in_time = read_stream(read_end.fd, deadline, reader, sink);
  // The deadline or a garbled stream: the child has nothing more to say. One whose stream
  // merely stopped is ending (or has closed its stream and goes on): it has until the deadline
  // to end by itself, so that its own end (a signal) is what is reported.
  bool killed = false;
  if (!in_time) {
    kill(child.pid, SIGKILL);
  } else if (!reader.fault.empty()) {
    killed = !child.ends_by(reader.stopped ? deadline : std::chrono::steady_clock::now());
  }
  child.reap();
  const std::string failure = child_failure(child, !in_time, killed, reader, limits);
  if (!failure.empty()) mesh_file_error("the import library failed (" + failure + ")");
  if (reader.outcome == ImportOutcome::kFailed) mesh_file_error(reader.message);
}
