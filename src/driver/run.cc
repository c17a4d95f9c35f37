#include "driver/run.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <thread>

#include "base/failure.h"
#include "driver/command_line.h"
#include "driver/conversion.h"
#include "formats/list_reader.h"
#include "formats/mesh_intake.h"
#include "formats/reader_choice.h"
#include "parallel/executor.h"
#include "writer/output_file.h"
#include "writer/picture_file.h"

namespace {

/// The number of processors this process may run on (its affinity mask, of any size), or what
/// the library reports when the mask cannot be read; at least 1.
unsigned processors_to_run_on() {
  for (int cpus = 1024; cpus <= (1 << 20); cpus *= 2) {
    cpu_set_t* set = CPU_ALLOC(cpus);
    if (set == nullptr) break;
    const size_t size = CPU_ALLOC_SIZE(cpus);
    const int status = sched_getaffinity(0, size, set);
    const int count = status == 0 ? CPU_COUNT_S(size, set) : 0;
    CPU_FREE(set);
    if (status == 0) return std::max(1, count);
    if (errno != EINVAL) break;  // EINVAL: the mask is larger than `cpus`
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

/// The threads of a run: every processor it may run on, at most `most` (0: no bound), and at
/// most the build's own bound when it has one.
unsigned usable_threads(unsigned most) {
  unsigned threads = processors_to_run_on();
  if (most != 0) threads = std::min(threads, most);
#if GLAMBER_THREADS > 0
  threads = std::min<unsigned>(threads, GLAMBER_THREADS);
#endif
  return threads;
}

/// Ends the run as a conversion ends when its console cannot be written (a full device, a pipe
/// without a reader): status 1 and a line on standard error with the system's reason.
void check_console_written(std::FILE* console) {
  const int error = std::fflush(console) != 0 ? errno : std::ferror(console) ? EIO : 0;
  if (error != 0) {
    throw RunFailure{"", 1, std::string("glamber: standard output: ") + std::strerror(error)};
  }
}

}  // namespace

int run_converter(int argc, const char* const* argv, std::FILE* console) {
  try {
    Options options = parse_command_line(argc, argv, console);
    if (options.request != Request::kConvert) {
      check_console_written(console);
      return 0;
    }
    int fd = open(options.input_name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail_run(message::input_open_failed(options.input_name));
    try {
      check_output_name(options.output_name, fd);
      if (options.conversion.picture != PreviewMode::kNone)
        check_picture_name(options.output_name, fd);
    } catch (...) {
      close(fd);
      throw;
    }
    Conversion conv;
    conv.console = console;
    Executor executor(usable_threads(options.threads));
    try {
      begin_conversion(conv, make_settings(options.conversion));
    } catch (...) {
      close(fd);
      throw;
    }
    if (options.input_format == InputFormat::kList) {
      read_triangles(InputFile{fd, options.input_name}, executor, conv.mesh, console);
    } else {
      MeshIntake sink(conv.mesh, executor);
      try {
        read_mesh_file(options.input_format, InputFile{fd, options.input_name}, executor, sink,
                       console);
        sink.finish(executor);
      } catch (const MeshFileError& error) {
        fail_run(message::mesh_file_malformed(options.input_name, error.what));
      }
    }
    finish_conversion(conv, options.output_name, executor);
  } catch (const RunFailure& failure) {
    std::fwrite(failure.text.data(), 1, failure.text.size(), console);
    std::fflush(console);
    if (!failure.reason.empty()) std::fprintf(stderr, "%s\n", failure.reason.c_str());
    return failure.status;
  } catch (const std::bad_alloc&) {
    std::fputs(message::kNoMemory, console);
    std::fflush(console);
    return 1;
  }
  std::fflush(console);
  return 0;
}
