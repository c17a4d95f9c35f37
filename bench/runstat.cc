// Runs one command and reports its wall time and peak resident memory, for bench/run.sh.
// /usr/bin/time gives wall time in hundredths of a second only, too coarse for runs that take
// a few hundredths; this measures with the monotonic clock and takes the peak from wait4(2).
//
// Usage: runstat [-o FILE] [-t SECONDS] [-c CPUS] -- command [arguments...]
//   -o FILE     write "peak_kib wall_seconds" to FILE (default: stderr)
//   -t SECONDS  kill the command after this many seconds and fail
//   -c CPUS     run the command on the first CPUS processors this process may use
// Exits with the command's status (128 + signal if it was killed, 124 on timeout, 127 if it
// could not be started).

#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

static volatile sig_atomic_t timed_out = 0;

static void on_alarm(int) { timed_out = 1; }

/// Restricts the calling process to the first `count` processors of its current affinity set.
static bool limit_cpus(int count) {
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return false;
  cpu_set_t chosen;
  CPU_ZERO(&chosen);
  int taken = 0;
  for (int cpu = 0; cpu < CPU_SETSIZE && taken < count; ++cpu) {
    if (CPU_ISSET(cpu, &allowed)) {
      CPU_SET(cpu, &chosen);
      ++taken;
    }
  }
  if (taken < count) return false;
  return sched_setaffinity(0, sizeof chosen, &chosen) == 0;
}

static double seconds_now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

int main(int argc, char** argv) {
  const char* report = nullptr;
  unsigned timeout = 0;
  int cpus = 0;
  int i = 1;
  for (; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) {
      ++i;
      break;
    }
    if (i + 1 >= argc) break;
    if (std::strcmp(argv[i], "-o") == 0) {
      report = argv[++i];
    } else if (std::strcmp(argv[i], "-t") == 0) {
      timeout = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
    } else if (std::strcmp(argv[i], "-c") == 0) {
      cpus = std::atoi(argv[++i]);
    } else {
      break;
    }
  }
  if (i >= argc || std::strcmp(argv[i - 1], "--") != 0) {
    std::fprintf(stderr, "usage: runstat [-o FILE] [-t SECONDS] [-c CPUS] -- command [args...]\n");
    return 2;
  }
  if (cpus > 0 && !limit_cpus(cpus)) {
    std::fprintf(stderr, "runstat: cannot restrict to %d processors\n", cpus);
    return 2;
  }

  // No SA_RESTART: the alarm must interrupt wait4 so that the command can be killed.
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = on_alarm;
  sigaction(SIGALRM, &action, nullptr);

  double start = seconds_now();
  pid_t child = fork();
  if (child < 0) {
    std::perror("runstat: fork");
    return 127;
  }
  if (child == 0) {
    execvp(argv[i], argv + i);
    std::fprintf(stderr, "runstat: cannot run %s: %s\n", argv[i], std::strerror(errno));
    _exit(127);
  }
  if (timeout > 0) alarm(timeout);
  int status = 0;
  rusage usage;
  bool killed = false;
  while (wait4(child, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      std::perror("runstat: wait4");
      return 127;
    }
    if (timed_out && !killed) {
      kill(child, SIGKILL);
      killed = true;
    }
  }
  double wall = seconds_now() - start;

  FILE* out = report ? std::fopen(report, "w") : stderr;
  if (!out) {
    std::perror(report);
    return 127;
  }
  // ru_maxrss is in kibibytes on Linux.
  std::fprintf(out, "%ld %.6f\n", usage.ru_maxrss, wall);
  if (report) std::fclose(out);

  if (killed) {
    std::fprintf(stderr, "runstat: %s ran longer than %u s and was killed\n", argv[i], timeout);
    return 124;
  }
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}
