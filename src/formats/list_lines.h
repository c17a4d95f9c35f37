#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "formats/text_scan.h"
#include "mesh/triangle_intake.h"

// The lines of a triangle list turned into numbers: one line at a time, a line streamed across
// blocks, and every line of a stretch of whole lines.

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

/// One input line turned into numbers: `count` is what `parse_triangle_line` returned, and
/// `degenerate` whether its triangle is degenerate (intake then drops it). `known` is what the
/// shared intake found of its corners and color in the tables (list_shared_intake.h).
struct ParsedLine {
  float values[12];
  int count;
  bool degenerate;
  KnownIndices known;
};

/// Whether the line holds a triangle that intake keeps.
inline bool holds_proper_triangle(const ParsedLine& line) {
  return (line.count == 9 || line.count == 12) && !line.degenerate;
}

/// Sets `degenerate` from the line's count and corners.
void mark_degenerate(ParsedLine& parsed);

/// The first line end in [p, end), a '\n' or a '\r', or `end` when there is none; `any_cr` clear
/// says that the text holds no '\r'.
inline const char* find_line_end(const char* p, const char* end, bool any_cr) {
  const char* newline = static_cast<const char*>(std::memchr(p, '\n', end - p));
  const char* stop = newline != nullptr ? newline : end;
  if (any_cr) {
    const char* cr = static_cast<const char*>(std::memchr(p, '\r', stop - p));
    if (cr != nullptr) stop = cr;
  }
  return stop;
}

/// Parses every line of [begin, end), which ends with a line end unless it is the file's last
/// line, into `lines` (cleared first).
void parse_lines(const char* begin, const char* end, bool any_cr, std::vector<ParsedLine>& lines);
