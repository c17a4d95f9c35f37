#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "driver/run.h"
#include "formats/import_child.h"

int main(int argc, char** argv) {
  // glamber started by itself to run the import library apart (formats/import_cage.h).
  if (is_import_child(argc, argv)) return run_import_child(argc, argv);
  // A standard descriptor that was closed is opened on /dev/null before anything else, so that
  // no file this run opens takes its number and receives the console's text.
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) < 0 && errno == EBADF && open("/dev/null", O_RDWR) != fd) return 1;
  }
  // A console that is a closed pipe fails its writes with EPIPE, which the run reports, rather
  // than ending the run where it stands.
  signal(SIGPIPE, SIG_IGN);
  // One heap for every thread, so that what one thread frees (the reader's blocks, the small
  // scratch of the tasks) serves the next blocks of either thread. With a heap per thread, freed
  // arrays would stay in the heaps of the threads that made them, and the peak of a run would
  // depend on which thread happened to free first.
  mallopt(M_ARENA_MAX, 1);
  // Every block of 128 KiB or more (the per-triangle arrays, the ordering's room, the sorts'
  // keys, the smoothing's working tables) is mapped on its own and handed back whole when freed.
  // Left to itself, the allocator raises this bound to the largest block freed so far and then
  // keeps such arrays in the heap, where a freed array's pages stay resident beside the next
  // stage's arrays and add to the peak.
  mallopt(M_MMAP_THRESHOLD, 128 << 10);
  // Written to a file or a pipe, the progress lines of a large run come to some hundreds of
  // kilobytes; handed over 64 KiB at a time rather than the usual 4, they cost a sixteenth of
  // the system calls. A terminal keeps its usual line by line.
  static char console_buffer[64 << 10];
  if (isatty(STDOUT_FILENO) == 0) setvbuf(stdout, console_buffer, _IOFBF, sizeof console_buffer);
  int status = run_converter(argc, argv, stdout);
  if (std::fflush(stdout) != 0) return status == 0 ? 1 : status;
  return status;
}
