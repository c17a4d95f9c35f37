#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct Converter;
class Executor;

/// Reads the open input file `fd` line by line and hands every triangle to `add_triangle`: a line
/// of 12 numbers is a colored triangle, 9 numbers a white one; anything else ends the run with
/// "Error in input file, line #N". Prints "Reading input file", a dot per 100 accepted lines, and
/// the closing line end. Closes `fd`. A read error ends the run with "Error reading input file".
/// With `executor` and `pieces` above 1, the input is read in batches of `pieces` pieces of
/// kParsingPieceBytes, each batch parsed in pieces on the executor's threads while the one before
/// it is taken in and the one after it is read; the triangles are still taken in one after the
/// other in file order, so the tables, the console and the failure are those of one thread.
void read_triangles(Converter& conv, int fd, const std::string& name,
                    Executor* executor = nullptr, size_t pieces = 1);

/// The size of the open input `fd` in bytes, or -1 when it is not a regular file (a pipe).
int64_t input_size(int fd);

/// Parses one line (without its line end) as up to 12 numbers and returns how many were
/// converted, or -1 when a converted number is too large for a float.
int parse_triangle_line(const char* begin, const char* end, float values[12]);
