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

  /// Takes in `lines` in order; those looked up, through `seen`.
  void take(std::vector<ParsedLine>& lines, const MeshLookup& seen = {});

  /// Takes in one line, or ends the run with its number when it holds no triangle.
  void take_line(ParsedLine& line, const MeshLookup& seen = {});

  /// Takes in a line streamed across blocks.
  void take_line(const LineNumbers& numbers);

 private:
  Mesh& mesh_;
  std::FILE* console_;
  unsigned long long accepted_ = 0;
};
