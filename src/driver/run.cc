#include "driver/run.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <new>
#include <thread>

#include "driver/command_line.h"
#include "driver/fatal_error.h"
#include "driver/triangle_reader.h"
#include "mesh/converter.h"

namespace {

/// The processors this process may run on (its affinity), at most GLAMBER_THREADS.
unsigned usable_threads() {
  unsigned available = std::thread::hardware_concurrency();
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) available = static_cast<unsigned>(CPU_COUNT(&set));
  return std::max(1u, std::min<unsigned>(GLAMBER_THREADS, available));
}

}  // namespace

int run_converter(int argc, const char* const* argv, std::FILE* console) {
  try {
    Options options = parse_command_line(argc, argv, console);
    if (options.request != Request::kConvert) {
      std::fflush(console);
      return 0;
    }
    int fd = open(options.input_name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail_run("Error opening input file " + options.input_name + "\n");
    Converter conv;
    conv.console = console;
    conv.threads = usable_threads();
    try {
      begin_conversion(conv, options.preview_mode, options.box_bounds, options.smooth_angle);
      conv.picture_mode = options.picture_mode;
    } catch (...) {
      close(fd);
      throw;
    }
    read_triangles(conv, fd, options.input_name);
    finish_conversion(conv, options.output_name);
  } catch (const RunFailure& failure) {
    std::fwrite(failure.text.data(), 1, failure.text.size(), console);
    std::fflush(console);
    return failure.status;
  } catch (const std::bad_alloc&) {
    std::fputs("\nInsufficient memory.\n", console);
    std::fflush(console);
    return 1;
  }
  std::fflush(console);
  return 0;
}
