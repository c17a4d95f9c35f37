#pragma once

#include <string>

struct Converter;

/// Reads the open input file `fd` line by line and hands every triangle to `add_triangle`: a line
/// of 12 numbers is a colored triangle, 9 numbers a white one; anything else ends the run with
/// "Error in input file, line #N". Prints "Reading input file", a dot per 100 accepted lines, and
/// the closing line end. Closes `fd`. A read error ends the run with "Error reading input file".
/// With two threads (`conv.threads`), a file of at least kLeastSharedInput bytes is read and
/// parsed on this thread and a helper together; a smaller one on this thread alone.
void read_triangles(Converter& conv, int fd, const std::string& name);

/// The same, with the helper started exactly when `two_threads` is true, whatever the file's size.
void read_triangles(Converter& conv, int fd, const std::string& name, bool two_threads);

/// Bytes from which a regular input file is read on two threads. A smaller file is read in blocks
/// under 128 KiB, which hold too little work for the overlap to outweigh the two hand-overs that
/// each block costs: such files (measured: 1.7 MB, 20,000 triangles) read as fast on one thread.
inline constexpr long long kLeastSharedInput = 3 << 20;

/// Parses one line (without its line end) as up to 12 numbers and returns how many were
/// converted, or -1 when a converted number is too large for a float.
int parse_triangle_line(const char* begin, const char* end, float values[12]);
