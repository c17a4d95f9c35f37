#include "driver/command_line.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "base/failure.h"
#include "driver/number_scan.h"

namespace {

void print_usage(std::FILE* console) {
  std::fputs(
      "Usage: glamber inputfile[.txt] outputfile[.dat] [[-/]options]\n\n"
      "Options: -snnn      - Smooth triangles with angles < nnn\n"
      "         -b         - Use box as bounding shape instead of ellipsoid.\n"
      "         -d1 or -d  - Preview object on screen.\n"
      "         -d2        - Preview object with bounding shapes.\n"
      "         -d3        - Preview bounding shapes only.\n"
      "         -tN        - Use at most N threads (default: every processor).\n"
      "\nex. glamber sphere.txt sphere.dat -s60.0\n\n",
      console);
}

[[noreturn]] void invalid_option(const char* prefix, char c) {
  fail_run(message::invalid_option(prefix, c));
}

/// Options start with '-' or '/'; an argument that starts with '/' and holds a further '/' is an
/// absolute path instead.
bool is_option(const char* arg) {
  if (arg[0] == '-') return true;
  return arg[0] == '/' && std::strchr(arg + 1, '/') == nullptr;
}

void apply_option(Options& options, const char* arg) {
  switch (arg[1]) {
    case 'b':
      options.box_bounds = true;
      return;
    case 'd':
      switch (arg[2]) {
        case '\0':
        case ' ':
        case '1':
          options.preview_mode = 1;
          return;
        case '0':
          options.preview_mode = 0;
          return;
        case '2':
          options.preview_mode = 2;
          return;
        case '3':
          options.preview_mode = 3;
          return;
        default:
          invalid_option("d", arg[2]);
      }
    case 's': {
      const char* text = arg + 2;
      ScanResult number = scan_float(text, text + std::strlen(text));
      // An angle too large for a float means every neighbour is within it.
      if (number.status != ScanStatus::kNone) options.smooth_angle = number.value;
      return;
    }
    case 't': {
      // Decimal digits only, from 1 to the largest 32-bit count; anything else names no count.
      const char* digits = arg + 2;
      uint64_t count = 0;
      const char* p = digits;
      for (; *p >= '0' && *p <= '9' && count <= UINT32_MAX; ++p) count = 10 * count + (*p - '0');
      if (p == digits || *p != '\0' || count == 0 || count > UINT32_MAX) {
        fail_run(message::invalid_thread_count(arg + 1));
      }
      options.threads = static_cast<unsigned>(count);
      return;
    }
    default:
      invalid_option("", arg[1]);
  }
}

}  // namespace

void add_default_extension(std::string& name, const char* extension, bool force) {
  size_t component = name.find_last_of("/\\");
  component = component == std::string::npos ? 0 : component + 1;
  size_t dot = name.find('.', component);
  if (dot == std::string::npos) {
    name += '.';
    name += extension;
  } else if (force) {
    name.resize(dot + 1);
    name += extension;
  }
}

Options parse_command_line(int argc, const char* const* argv, std::FILE* console) {
  std::fputs("\n                  Glamber File Converter v1.2\n", console);
  std::fputs("                  by the glamber developers\n", console);
  std::fputs("\n", console);
  if (argc < 2) {
    print_usage(console);
    fail_run("");
  }
  Options options;
  int names = 0;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (is_option(arg)) {
      apply_option(options, arg);
    } else if (names == 0) {
      options.input_name = arg;
      add_default_extension(options.input_name, "txt", false);
      ++names;
    } else if (names == 1) {
      options.output_name = arg;
      add_default_extension(options.output_name, "dat", false);
      ++names;
    } else {
      fail_run(message::kTooManyFileNames);
    }
  }
  if (options.output_name.empty()) {
    options.output_name = options.input_name;
    add_default_extension(options.output_name, "dat", true);
  }
  return options;
}
