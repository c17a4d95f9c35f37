#pragma once

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>

#include "parallel/thread_plan.h"

struct Mesh;
class Executor;

/// How the reading shares its parsing among the threads of an executor.
struct ParsingShare {
  /// None: every line is parsed on the calling thread.
  Executor* executor = nullptr;
  /// Pieces that each block is cut into; 0: `parsing_pieces` of the executor's threads and the
  /// input's size. 1: no sharing.
  size_t pieces = 0;
  /// Bytes of input per piece: a block holds `pieces` of them.
  size_t piece_bytes = kParsingPieceBytes;
  /// Whether the pieces look their corners and colors up beside the intake; unset:
  /// `look_up_beside_intake` of the executor's threads and the input's size.
  std::optional<bool> look_up = std::nullopt;
};

/// Reads the open input file `fd` line by line and hands every triangle to `add_triangle`: a line
/// of 12 numbers is a colored triangle, 9 numbers a white one; anything else ends the run with
/// "Error in input file, line #N". Prints "Reading input file", a dot per 100 accepted lines, and
/// the closing line end on `console`. Closes `fd`. A read error ends the run with "Error reading
/// input file". Fills only the mesh.
/// With `share`, each block of whole lines is cut at line ends into pieces parsed at once on the
/// executor's threads while the block before it is taken in, and its corners and colors looked
/// up in the tables on those threads; the triangles are still taken in one after the other in
/// file order, so the tables, the console and the failure are those of one thread.
void read_triangles(Mesh& mesh, std::FILE* console, int fd, const std::string& name,
                    const ParsingShare& share = {});

/// The numbers of one input line, read so far.
struct LineNumbers {
  float values[12];
  int count = 0;
  /// A number read is too large for a float.
  bool overflow = false;
  /// A number read runs into the next without white space between them.
  bool malformed = false;
  /// Nothing that follows can change the result: the line's end, a NUL, the twelfth number,
  /// or a character that stops the numbers, has been reached.
  bool done = false;

  /// The count of numbers, or -1 for a line that is malformed whatever its count.
  int result() const { return overflow || malformed ? -1 : count; }
};

/// Reads numbers, at most 12, from [p, end) into `line`, going on from where an earlier call on
/// the line's preceding text stopped. A number must be followed by white space, a NUL or the
/// line's end, except the twelfth, and the ninth when no tenth number follows it; reading stops
/// at the first character that starts no number. With `kWholeLine`, [p, end) is the rest of the
/// line (without its line end); otherwise more of the line follows, and reading stops, `done`
/// clear, where what follows could change the result: the returned position is where the next
/// call must start (the text from there on must be kept), and everything before it is used up.
template <bool kWholeLine>
const char* scan_line_numbers(LineNumbers& line, const char* p, const char* end);

/// Parses one line (without its line end) as up to 12 numbers and returns how many were
/// converted, or -1 when a converted number is too large for a float or one runs into the next.
int parse_triangle_line(const char* begin, const char* end, float values[12]);
