#pragma once

#include <cstdio>

/// One whole run of the converter with these arguments (argv[0] is the program's name): parses
/// the command line, reads the input, writes the scene file. Every message goes to `console`.
/// Returns the exit status: 0 for a completed conversion, 1 for every failure.
int run_converter(int argc, const char* const* argv, std::FILE* console);
