#include "driver/run.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <new>
#include <thread>

#include "driver/command_line.h"
#include "driver/fatal_error.h"
#include "driver/triangle_reader.h"
#include "mesh/converter.h"

int run_converter(int argc, const char* const* argv, std::FILE* console) {
  try {
    Options options = parse_command_line(argc, argv, console);
    int fd = open(options.input_name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail_run("Error opening input file " + options.input_name + "\n");
    Converter conv;
    conv.console = console;
    conv.threads = std::max(1u, std::min<unsigned>(GLAMBER_THREADS, std::thread::hardware_concurrency()));
    try {
      begin_conversion(conv, options.preview_mode, options.box_bounds, options.smooth_angle);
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
