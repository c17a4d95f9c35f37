#include "texture/footprint.h"

#include <algorithm>
#include <utility>

namespace {

// The side of a centre (px, py) from an edge (ax, ay) -> (bx, by) is positive on its left in a
// frame whose y runs down (for a triangle turning that way, its inside). It is computed from the
// edge's ends in one fixed order, (bx - ax) * (py - ay) - (by - ay) * (px - ax) with a the
// smaller end (by x, then y), negated when the edge runs the other way, so that the reverse edge
// gives exactly the negated value.

/// Whether the edge running (dx, dy) owns the centres that lie on it.
bool owns_its_points(double dx, double dy) { return dy > 0.0 || (dy == 0.0 && dx < 0.0); }

}  // namespace

TexelFootprint::TexelFootprint(const TexelTriangle& triangle) {
  for (int k = 0; k < 3; ++k) {
    x_[k] = triangle.x[k];
    y_[k] = triangle.y[k];
  }
  area2_ = (x_[1] - x_[0]) * (y_[2] - y_[0]) - (y_[1] - y_[0]) * (x_[2] - x_[0]);
  if (area2_ < 0.0) {
    // Turned the other way: the same triangle with its last two corners exchanged.
    std::swap(x_[1], x_[2]);
    std::swap(y_[1], y_[2]);
    area2_ = -area2_;
  }
  for (int k = 0; k < 3; ++k) {
    const int n = k == 2 ? 0 : k + 1;
    double ax = x_[k], ay = y_[k], bx = x_[n], by = y_[n];
    const bool forward = ax < bx || (ax == bx && ay < by);
    if (!forward) {
      std::swap(ax, bx);
      std::swap(ay, by);
    }
    edges_[k] =
        Edge{ax, ay, bx - ax, by - ay, forward, owns_its_points(x_[n] - x_[k], y_[n] - y_[k])};
  }
  if (!(area2_ > 0.0)) {
    area2_ = 0.0;
    return;
  }
  const double top = std::min({y_[0], y_[1], y_[2]});
  const double bottom = std::max({y_[0], y_[1], y_[2]});
  first_row_ = std::ceil(top - 0.5);
  last_row_ = std::floor(bottom - 0.5);
}

bool TexelFootprint::covers_in_row(const double row_terms[3], double px) const {
  for (int k = 0; k < 3; ++k) {
    const Edge& e = edges_[k];
    const double side = row_terms[k] - e.dy * (px - e.ax);
    if (e.forward ? side < 0.0 : side > 0.0) return false;
    if (side == 0.0 && !e.owns) return false;
  }
  return true;
}

bool TexelFootprint::covers(double i, double j) const {
  const double py = j + 0.5;
  const double row_terms[3] = {edges_[0].dx * (py - edges_[0].ay),
                               edges_[1].dx * (py - edges_[1].ay),
                               edges_[2].dx * (py - edges_[2].ay)};
  return covers_in_row(row_terms, i + 0.5);
}

void TexelFootprint::row_run(double j, double& first, double& count) const {
  count = 0.0;
  const double py = j + 0.5;
  // Where the row's line meets the edges: an estimate of the run, made exact below by the
  // test of each centre at its ends.
  double left = 0.0;
  double right = -1.0;
  bool met = false;
  for (int k = 0; k < 3; ++k) {
    const int n = k == 2 ? 0 : k + 1;
    const double y0 = y_[k];
    const double y1 = y_[n];
    if ((py < y0 && py < y1) || (py > y0 && py > y1)) continue;
    const double x = y0 == y1 ? x_[k] : x_[k] + (x_[n] - x_[k]) * ((py - y0) / (y1 - y0));
    const double x_other = y0 == y1 ? x_[n] : x;
    const double low = std::min(x, x_other);
    const double high = std::max(x, x_other);
    left = met ? std::min(left, low) : low;
    right = met ? std::max(right, high) : high;
    met = true;
  }
  if (!met) return;
  double a = std::floor(left - 0.5);
  double b = std::ceil(right - 0.5);
  const double row_terms[3] = {edges_[0].dx * (py - edges_[0].ay),
                               edges_[1].dx * (py - edges_[1].ay),
                               edges_[2].dx * (py - edges_[2].ay)};
  const auto covered = [&](double i) { return covers_in_row(row_terms, i + 0.5); };
  // Moves the ends to the first and last covered centres: inward past those not covered,
  // outward while the next one is covered.
  while (a <= b && !covered(a)) ++a;
  if (a > b) return;
  while (covered(a - 1.0)) --a;
  while (!covered(b)) --b;
  while (covered(b + 1.0)) ++b;
  first = a;
  count = b - a + 1.0;
}
