#pragma once

#include <cstdio>
#include <string>

#include "formats/reader_choice.h"
#include "mesh/settings.h"

/// What the command line asks for: a conversion, or only the help or the version text.
enum class Request { kConvert, kHelp, kVersion };

/// The settings of one run, as the command line gives them.
struct Options {
  Request request = Request::kConvert;
  std::string input_name;
  std::string output_name;
  /// How the input is read, by its extension (input_format_of).
  InputFormat input_format = InputFormat::kList;
  /// From -d, -i, -b and -s: what the conversion's settings are made of (make_settings).
  ConversionOptions conversion;
  /// From -tN: the most threads the run may use; 0 when not given (every processor it may run on).
  unsigned threads = 0;
};

/// Prints the banner, then reads the arguments (argv[0] is the program's name) from left to
/// right. Ends the run with the usage text, or the message of the first wrong argument, and
/// status 1 when the arguments are not usable. "--help" (or "-?") and "--version" end the reading
/// where they stand: the help (the banner, then the usage with every option) or the version line
/// alone ("glamber <version>\n", without the banner) is printed, and the returned options carry
/// that request and nothing else.
Options parse_command_line(int argc, const char* const* argv, std::FILE* console);

/// Gives `name` the extension `extension` when its last path component (after the last '/' or
/// '\') has no '.', or, when `force` is set, replaces the extension after that component's last
/// '.' (model.v2.txt gives model.v2.dat).
void add_default_extension(std::string& name, const char* extension, bool force);
