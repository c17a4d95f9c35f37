#include "preview/triangle_raster.h"

#include <algorithm>
#include <utility>

namespace {

/// Integer quotients rounded down and up for a positive divisor.
int64_t floor_div(int64_t a, int64_t b) { return a / b - (a % b != 0 && a < 0); }
int64_t ceil_div(int64_t a, int64_t b) { return a / b + (a % b != 0 && a > 0); }

/// The edge from corner a to corner b as e(x, y) = step_x x + step_y y + offset, which is the
/// area of (a, b, (x, y)) doubled: positive on the triangle's side once the corners run so that
/// the triangle's own area is positive. `least` is the smallest value that covers: 0 on a top or
/// left edge, which keeps the centres lying on it, else 1. All values fit 64 bits: the corners'
/// coordinates are 16-bit.
struct Edge {
  int64_t step_x;
  int64_t step_y;
  int64_t offset;
  int64_t least;

  int64_t at(int64_t x, int64_t y) const { return step_x * x + step_y * y + offset; }
};

Edge make_edge(int64_t ax, int64_t ay, int64_t bx, int64_t by) {
  const int64_t dx = bx - ax;
  const int64_t dy = by - ay;
  // With y growing downwards and the area positive, the interior lies to the right of an edge
  // running up (a left edge) and below one running towards +x (a top edge).
  const bool top_left = dy < 0 || (dy == 0 && dx > 0);
  return Edge{-dy, dx, dy * ax - dx * ay, top_left ? 0 : 1};
}

/// Narrows [first, last] to the x of row y where `edge` covers; false when none does.
bool clip_row(const Edge& edge, int64_t y, int64_t& first, int64_t& last) {
  const int64_t rest = edge.step_y * y + edge.offset;
  // Covered where step_x x + rest >= least.
  if (edge.step_x > 0) {
    first = std::max(first, ceil_div(edge.least - rest, edge.step_x));
  } else if (edge.step_x < 0) {
    last = std::min(last, floor_div(rest - edge.least, -edge.step_x));
  } else if (rest < edge.least) {
    return false;
  }
  return first <= last;
}

}  // namespace

void rasterize_triangle(SolidFramebuffer& framebuffer, const ScreenTriangle& triangle, Rgb8 color) {
  int64_t x[3] = {triangle.x[0], triangle.x[1], triangle.x[2]};
  int64_t y[3] = {triangle.y[0], triangle.y[1], triangle.y[2]};
  double inverse_depth[3] = {triangle.inverse_depth[0], triangle.inverse_depth[1],
                             triangle.inverse_depth[2]};
  const int64_t top = std::max<int64_t>(0, std::min({y[0], y[1], y[2]}));
  const int64_t bottom = std::min<int64_t>(kScreenHeight - 1, std::max({y[0], y[1], y[2]}));
  const int64_t left = std::max<int64_t>(0, std::min({x[0], x[1], x[2]}));
  const int64_t right = std::min<int64_t>(kScreenWidth - 1, std::max({x[0], x[1], x[2]}));
  if (top > bottom || left > right) return;

  int64_t area = (x[1] - x[0]) * (y[2] - y[0]) - (y[1] - y[0]) * (x[2] - x[0]);
  if (area == 0) return;
  if (area < 0) {
    std::swap(x[1], x[2]);
    std::swap(y[1], y[2]);
    std::swap(inverse_depth[1], inverse_depth[2]);
    area = -area;
  }
  // Edge k faces corner k, so its value over the area is corner k's barycentric coordinate.
  const Edge edges[3] = {make_edge(x[1], y[1], x[2], y[2]), make_edge(x[2], y[2], x[0], y[0]),
                         make_edge(x[0], y[0], x[1], y[1])};
  double weight[3];
  for (int k = 0; k < 3; ++k) weight[k] = inverse_depth[k] / static_cast<double>(area);

  for (int64_t row = top; row <= bottom; ++row) {
    int64_t first = left;
    int64_t last = right;
    if (!clip_row(edges[0], row, first, last) || !clip_row(edges[1], row, first, last) ||
        !clip_row(edges[2], row, first, last)) {
      continue;
    }
    // The edge values are exact integers, stepped along the row.
    int64_t e[3] = {edges[0].at(first, row), edges[1].at(first, row), edges[2].at(first, row)};
    const int64_t start = row * kScreenWidth;
    for (int64_t column = first; column <= last; ++column) {
      const float depth = static_cast<float>(static_cast<double>(e[0]) * weight[0] +
                                             static_cast<double>(e[1]) * weight[1] +
                                             static_cast<double>(e[2]) * weight[2]);
      float& stored = framebuffer.inverse_depth[start + column];
      if (depth > stored) {
        stored = depth;
        framebuffer.colors[start + column] = color;
      }
      for (int k = 0; k < 3; ++k) e[k] += edges[k].step_x;
    }
  }
}
