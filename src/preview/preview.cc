/*
 * Turns triangles and boxes in space into pixels for an optional screen and an optional picture,
 * which is either outlines or filled. begin() must come first, since it places the camera that
 * every projection reads and opens the views. Each draw call then finds the open views that want
 * its part, projects the corners once and hands the same points to each of them. end() waits for a
 * key and closes the screen, leaving the picture's pixels readable.
 */
#include "preview/preview.h"

#include "preview/flat_shading.h"
#include "preview/triangle_raster.h"

// For example, (0.9, 0.5, 0.2) gives 4 + 2 = 6, and its sum of about 1.6 adds 8: index 14, yellow.
// Index 0 is left only when no component exceeds 0.3; it would be black on the black background,
// so 8 replaces it.
int triangle_color_index(const Vector& color) {
  int index = 0;
  if (static_cast<double>(color.x) > 0.3) index += 4;
  if (static_cast<double>(color.y) > 0.3) index += 2;
  if (static_cast<double>(color.z) > 0.3) index += 1;
  if (static_cast<long double>(color.z) + color.y + color.x > 1.5L) index += 8;
  return index == 0 ? 8 : index;
}

PreviewParts preview_parts(int level) {
  return PreviewParts{level == 1 || level == 2 || level == 4, level == 2 || level == 3, level == 4};
}

PreviewParts preview_parts(PreviewMode mode) {
  switch (mode) {
    case PreviewMode::kObject:
      return PreviewParts{true, false};
    case PreviewMode::kObjectAndBounds:
      return PreviewParts{true, true};
    case PreviewMode::kBoundsOnly:
      return PreviewParts{false, true};
    case PreviewMode::kSolid:
      return PreviewParts{true, false, true};
    case PreviewMode::kNone:
      break;
  }
  return PreviewParts{};
}

// The picture starts before the screen, so a failed screen leaves it ready. A filled picture
// leaves `picture_` closed, which keeps views_showing from returning it.
bool Preview::begin(const Vector& root_min, const Vector& root_max, std::FILE* console) {
  camera_ = place_camera(root_min, root_max);
  if (picture_parts_.filled) {
    solid_ = std::make_unique<SolidFramebuffer>();
  } else if (picture_parts_.any()) {
    picture_.open();
  }
  if (!screen_parts_.any()) return true;
  screen_.open();
  if (screen_.result() == kGraphicsOk) return true;
  std::fputs("Error initializing graphics display.\n", console);
  std::fputs("Preview disabled.\n", console);
  return false;
}

int Preview::views_showing(bool PreviewParts::*part, Graphics* views[2]) {
  int n = 0;
  if (screen_.is_open() && screen_parts_.*part) views[n++] = &screen_;
  if (picture_.is_open() && picture_parts_.*part) views[n++] = &picture_;
  return n;
}

bool Preview::shows(bool PreviewParts::*part) const {
  return (screen_.is_open() && screen_parts_.*part) ||
         ((picture_.is_open() || solid_) && picture_parts_.*part);
}

namespace {

// The color is state kept by the Graphics object, so it is set before each line.
void draw_line(Graphics& graphics, int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t color) {
  graphics.set_color(color);
  graphics.line(x1, y1, x2, y2);
}

}  // namespace

void Preview::draw_triangle(const Vector corners[3], const Vector& color) {
  Graphics* views[2];
  const int view_count = views_showing(&PreviewParts::triangles, views);
  const bool fills = solid_ && picture_parts_.triangles;
  if (view_count == 0 && !fills) return;
  ProjectedPoint p[3];
  for (int k = 0; k < 3; ++k) p[k] = project(corners[k]);
  // No clipping at the eye's plane: a triangle reaching it is left out whole.
  for (const ProjectedPoint& corner : p) {
    // Written as a negated comparison so that a NaN depth is rejected too.
    if (!(corner.depth > 0.0f)) return;
  }
  const int16_t index = static_cast<int16_t>(triangle_color_index(color));
  for (int v = 0; v < view_count; ++v) {
    draw_line(*views[v], p[0].x, p[0].y, p[1].x, p[1].y, index);
    draw_line(*views[v], p[1].x, p[1].y, p[2].x, p[2].y, index);
    draw_line(*views[v], p[2].x, p[2].y, p[0].x, p[0].y, index);
  }
  if (fills) {
    // Under perspective, 1 / depth varies linearly across the screen, while depth itself does not.
    // The check above rules out division by zero.
    const ScreenTriangle on_screen{{p[0].x, p[1].x, p[2].x},
                                   {p[0].y, p[1].y, p[2].y},
                                   {1.0 / p[0].depth, 1.0 / p[1].depth, 1.0 / p[2].depth}};
    rasterize_triangle(*solid_, on_screen,
                       shaded_color(color, face_brightness(corners, camera_.eye)));
  }
}

void Preview::draw_box(const Vector& center, const Vector& half_size, int16_t color) {
  Graphics* views[2];
  const int view_count = views_showing(&PreviewParts::boxes, views);
  if (view_count == 0) return;
  ProjectedPoint p[8];
  int k = 0;
  for (int sx = -1; sx <= 1; sx += 2) {
    for (int sy = -1; sy <= 1; sy += 2) {
      for (int sz = -1; sz <= 1; sz += 2) {
        // Computed in long double and rounded to float once, at the end.
        const Vector corner{
            static_cast<float>(center.x + static_cast<long double>(half_size.x) * sx),
            static_cast<float>(center.y + static_cast<long double>(half_size.y) * sy),
            static_cast<float>(center.z + static_cast<long double>(half_size.z) * sz)};
        p[k] = project(corner);
        // Returning here leaves no partial box, as lines are drawn only after all eight corners
        // pass.
        if (!(p[k].depth > 0.0f)) return;
        ++k;
      }
    }
  }
  // The two corners of an edge differ in one bit, the axis it runs along: 3-7 differ by 4, so that
  // edge follows x.
  static constexpr int kEdges[12][2] = {{0, 1}, {1, 3}, {3, 2}, {2, 0}, {0, 4}, {4, 6},
                                        {6, 2}, {3, 7}, {7, 5}, {5, 1}, {6, 7}, {4, 5}};
  for (int v = 0; v < view_count; ++v) {
    for (const auto& edge : kEdges) {
      draw_line(*views[v], p[edge[0]].x, p[edge[0]].y, p[edge[1]].x, p[edge[1]].y, color);
    }
  }
}

// A second call does nothing, since the first one closed the screen.
void Preview::end(std::FILE* console) {
  if (!screen_.is_open()) return;
  screen_.wait_key(console, "Conversion complete.\nPress any key.");
  screen_.close();
}
