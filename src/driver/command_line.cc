#include "driver/command_line.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "base/failure.h"
#include "base/number_scan.h"
#include "formats/reader_choice.h"
#include "mesh/color_budget.h"

namespace {

void print_banner(std::FILE* console) {
  std::fputs("\n                  Glamber File Converter v1.2\n", console);
  std::fputs("                  by the glamber developers\n", console);
  std::fputs("\n", console);
}

/// The usage text; with `every_option` (the help), also the picture and help options and the
/// lines on the input formats.
void print_usage(std::FILE* console, bool every_option) {
  std::fputs(
      "Usage: glamber inputfile[.txt] outputfile[.dat] [[-/]options]\n\n"
      "Options: -snnn      - Smooth triangles with angles < nnn\n"
      "         -b         - Use box as bounding shape instead of ellipsoid.\n"
      "         -d1 or -d  - Preview object on screen.\n"
      "         -d2        - Preview object with bounding shapes.\n"
      "         -d3        - Preview bounding shapes only.\n",
      console);
  if (every_option) {
    std::fputs(
        "         -i1 or -i  - Write the preview's picture beside the output file (.png).\n"
        "         -i2        - Picture of the object with bounding shapes.\n"
        "         -i3        - Picture of the bounding shapes only.\n"
        "         -i4        - Picture of the object filled and shaded in its colors.\n"
        "         -cN        - Use at most N colors (-c119 keeps every texture declared).\n"
        "         -tN        - Use at most N threads (default: every processor).\n"
        "         --help     - Show this text (also -?).\n"
        "         --version  - Show the version.\n",
        console);
    // The formats with readers of their own, from the readers' table, then the import library's.
    std::fputs("\nInput: ", console);
    std::fputs(reader_usage().c_str(), console);
    std::fputs(
        ", or any other\n"
        "       format the import library reads (.gltf, .glb, .3ds, .dae, ...).\n"
        "       Colors: the face's, else the mean of the corners', else the material's, else "
        "white.\n",
        console);
  }
  std::fputs("\nex. glamber sphere.txt sphere.dat -s60.0\n\n", console);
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

/// The level of a -d or -i option from its third character: the object (1, also for nothing or a
/// space), with its bounding shapes (2), the bounding shapes only (3), or none (0); for -i also
/// the object filled and shaded (4), which the window cannot show.
PreviewMode preview_level(const char* arg) {
  switch (arg[2]) {
    case '\0':
    case ' ':
    case '1':
      return PreviewMode::kObject;
    case '0':
      return PreviewMode::kNone;
    case '2':
      return PreviewMode::kObjectAndBounds;
    case '3':
      return PreviewMode::kBoundsOnly;
    case '4':
      if (arg[1] == 'i') return PreviewMode::kSolid;
      break;
    default:
      break;
  }
  const char letter[2] = {arg[1], '\0'};
  invalid_option(letter, arg[2]);
}

/// The count of a -t or -c option: decimal digits only, from 1 to `most`; anything else names no
/// count and is an invalid option, shown whole.
uint32_t count_option(const char* arg, uint64_t most) {
  const char* digits = arg + 2;
  uint64_t count = 0;
  const char* p = digits;
  for (; *p >= '0' && *p <= '9' && count <= most; ++p) count = 10 * count + (*p - '0');
  if (p == digits || *p != '\0' || count == 0 || count > most) {
    fail_run(message::invalid_count_option(arg + 1));
  }
  return static_cast<uint32_t>(count);
}

void apply_option(Options& options, const char* arg) {
  switch (arg[1]) {
    case 'b':
      options.conversion.box_bounds = true;
      return;
    case 'd':
      options.conversion.preview = preview_level(arg);
      return;
    case 'i':
      options.conversion.picture = preview_level(arg);
      return;
    case '?':
      options.request = Request::kHelp;
      return;
    case '-':
      if (std::strcmp(arg, "--help") == 0) {
        options.request = Request::kHelp;
        return;
      }
      if (std::strcmp(arg, "--version") == 0) {
        options.request = Request::kVersion;
        return;
      }
      invalid_option("", arg[1]);
    case 's': {
      const char* text = arg + 2;
      ScanResult number = scan_float(text, text + std::strlen(text));
      // An angle too large for a float means every neighbour is within it.
      if (number.status != ScanStatus::kNone) options.conversion.smooth_angle = number.value;
      return;
    }
    case 'c':
      options.conversion.color_budget = count_option(arg, kMostColorBudget);
      return;
    case 't':
      options.threads = count_option(arg, UINT32_MAX);
      return;
    default:
      invalid_option("", arg[1]);
  }
}

/// Reads every argument into `options`, up to the end or to a help or version request.
void read_arguments(Options& options, int argc, const char* const* argv) {
  int names = 0;
  for (int i = 1; i < argc && options.request == Request::kConvert; ++i) {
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
}

}  // namespace

void add_default_extension(std::string& name, const char* extension, bool force) {
  size_t component = name.find_last_of("/\\");
  component = component == std::string::npos ? 0 : component + 1;
  size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot < component) dot = std::string::npos;
  if (dot == std::string::npos) {
    name += '.';
    name += extension;
  } else if (force) {
    name.resize(dot + 1);
    name += extension;
  }
}

Options parse_command_line(int argc, const char* const* argv, std::FILE* console) {
  // The banner comes first whatever the arguments hold, except before the version line: the
  // arguments are read before anything is printed, and nothing but a failure is printed while
  // they are read.
  Options options;
  try {
    read_arguments(options, argc, argv);
  } catch (...) {
    print_banner(console);
    throw;
  }
  if (options.request != Request::kConvert) {
    // Nothing but the request: no file is read or written.
    Options request;
    request.request = options.request;
    if (request.request == Request::kHelp) {
      print_banner(console);
      print_usage(console, true);
    } else {
      std::fputs("glamber " GLAMBER_VERSION "\n", console);
    }
    return request;
  }
  print_banner(console);
  if (argc < 2) {
    print_usage(console, false);
    fail_run("");
  }
  options.input_format = input_format_of(options.input_name);
  if (options.output_name.empty()) {
    options.output_name = options.input_name;
    add_default_extension(options.output_name, "dat", true);
  }
  return options;
}
