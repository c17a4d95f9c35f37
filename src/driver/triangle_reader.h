#pragma once

#include <string>

struct Converter;

/// Reads the open input file `fd` line by line and hands every triangle to `add_triangle`: a line
/// of 12 numbers is a colored triangle, 9 numbers a white one; anything else ends the run with
/// "Error in input file, line #N". Prints "Reading input file", a dot per 100 accepted lines, and
/// the closing line end. Closes `fd`. A read error ends the run with "Error reading input file".
void read_triangles(Converter& conv, int fd, const std::string& name);

/// Parses one line (without its line end) as up to 12 numbers and returns how many were
/// converted, or -1 when a converted number is too large for a float.
int parse_triangle_line(const char* begin, const char* end, float values[12]);
