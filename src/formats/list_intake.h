#pragma once

#include <cstdio>
#include <vector>

#include "formats/list_lines.h"
#include "mesh/triangle_intake.h"

struct Mesh;

/// Hands parsed lines to the intake in file order, counting them for the dots and line numbers.
class LineIntake {
 public:
  LineIntake(Mesh& mesh, std::FILE* console) : mesh_(mesh), console_(console) {}

  /// Takes in `lines` in order.
  void take(std::vector<ParsedLine>& lines);

  /// Takes in one line, or ends the run with its number when it holds no triangle.
  void take_line(ParsedLine& line);

  /// Counts `lines` lines, each holding 9 or 12 numbers, as taken in by another way (their
  /// triangles in the tables already or soon), with their dots.
  void count_taken(size_t lines);

  /// Takes in a line streamed across blocks.
  void take_line(const LineNumbers& numbers);

 private:
  Mesh& mesh_;
  std::FILE* console_;
  unsigned long long accepted_ = 0;
};
