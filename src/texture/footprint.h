#pragma once

#include <cmath>
#include <cstdint>

/// A triangle in texel space: x = u * width, y = (1 - v) * height, so that the texel (i, j) of
/// row j from the top has its centre at (i + 0.5, j + 0.5).
struct TexelTriangle {
  double x[3];
  double y[3];
};

/// The centres of texels that a triangle covers, row by row. A centre counts when it lies
/// strictly inside, or on an edge that owns it: an edge, followed in the triangle's turning
/// order, owns its points when it runs towards larger y, or along a row towards smaller x (a
/// top-left rule). Each edge's side is computed the same way from either triangle that shares
/// it, with its ends taken in one order, so a centre on a shared edge counts for exactly one of
/// two triangles that lie on opposite sides of it. A triangle without area covers no centre.
class TexelFootprint {
 public:
  explicit TexelFootprint(const TexelTriangle& triangle);

  /// Whether the triangle has area.
  bool has_area() const { return area2_ > 0.0; }
  /// Twice the area, in texels.
  double area2() const { return area2_; }
  /// The rows whose centres' line meets the triangle: [first_row, last_row].
  double first_row() const { return first_row_; }
  double last_row() const { return last_row_; }

  /// Whether the centre of texel (i, j) counts.
  bool covers(double i, double j) const;

  /// The covered centres of row `j`: [first, first + count). The row's covered centres are
  /// always one run: the triangle is convex.
  void row_run(double j, double& first, double& count) const;

 private:
  /// Edge k, from corner k to the next, as edge_side takes it: from its first end in one fixed
  /// order (a, with the difference d to the other end), whether that is the turning order, and
  /// whether it owns the centres on it. Made once, so that the test of a centre is a few
  /// products.
  struct Edge {
    double ax;
    double ay;
    double dx;
    double dy;
    bool forward;
    bool owns;
  };

  /// Whether the centre at x = px counts, given each edge's dx * (py - ay) for its row.
  bool covers_in_row(const double row_terms[3], double px) const;

  double x_[3];
  double y_[3];
  Edge edges_[3];
  double area2_ = 0.0;
  double first_row_ = 0.0;
  double last_row_ = -1.0;
};

/// Visits the covered centres of `footprint` as runs, visit(j, first, count), rows from the
/// top, runs of one texel or more.
template <class Visit>
void visit_footprint(const TexelFootprint& footprint, Visit&& visit) {
  for (double j = footprint.first_row(); j <= footprint.last_row(); ++j) {
    double first;
    double count;
    footprint.row_run(j, first, count);
    if (count > 0.0) visit(j, first, count);
  }
}
