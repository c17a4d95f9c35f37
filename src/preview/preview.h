#pragma once

#include <cstdint>
#include <cstdio>

#include "mesh/vector.h"
#include "preview/camera.h"
#include "preview/graphics.h"

/// Palette index of a triangle's color (red, green, blue in x, y, z): 4 if red > 0.3, plus 2 if
/// green > 0.3, plus 1 if blue > 0.3, plus 8 if blue + green + red > 1.5; 8 (dark gray) when that
/// gives 0. The comparisons are strict and 0.3 is the double nearest to it, so a component stored
/// as the float nearest to 0.3 (which lies above it) counts, and (0.5, 0.5, 0.5) is not bright.
int triangle_color_index(const Vector& color);

/// The wire-frame preview of one run: the camera and the graphics layer, opened by begin() and
/// closed by end() or, on a path that skips end() (a fatal error), by the destructor. Every draw
/// call between them projects with the camera and draws at once; nothing is erased, so later
/// lines cover earlier ones. Before a successful begin() and after end() the draw calls do nothing.
/// All calls come from one thread, the one that called begin(): the window's events are handled
/// there while lines are drawn.
class Preview {
 public:
  /// `target` kOffscreen draws into the framebuffer alone, for tests.
  explicit Preview(GraphicsTarget target = GraphicsTarget::kWindow) : graphics_(target) {}
  Preview(const Preview&) = delete;
  Preview& operator=(const Preview&) = delete;
  ~Preview() = default;

  /// Places the camera from the root group's box, then starts the graphics layer. When it cannot
  /// start (no window support in this build, no display), prints
  /// "Error initializing graphics display.\n" and "Preview disabled.\n" on `console` and returns
  /// false: the caller goes on without a preview. Prints nothing on success.
  bool begin(const Vector& root_min, const Vector& root_max, std::FILE* console);

  /// The triangle's three edges, corner 0 to 1, 1 to 2, 2 to 0 (corners in stored order), in the
  /// color of triangle_color_index; nothing at all when any corner is on or behind the eye's plane.
  void draw_triangle(const Vector corners[3], const Vector& color);

  /// The twelve edges of the box center ± half_size in `color` (a group's level: 1 for the root),
  /// corner k lying on the + side of x, y, z when k has the bit 4, 2, 1; the edges in the order
  /// 0-1, 1-3, 3-2, 2-0, 0-4, 4-6, 6-2, 3-7, 7-5, 5-1, 6-7, 4-5. Nothing at all when any corner
  /// is on or behind the eye's plane.
  void draw_box(const Vector& center, const Vector& half_size, int16_t color);

  /// Prints "Conversion complete.\nPress any key." on `console` (no line end, flushed), waits for
  /// one key (see Graphics::wait_key) and closes the graphics layer. Does nothing when begin() did
  /// not succeed.
  void end(std::FILE* console);

  const PreviewCamera& camera() const { return camera_; }
  const Graphics& graphics() const { return graphics_; }

 private:
  void draw_line(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t color);
  ProjectedPoint project(const Vector& point) const {
    return project_point(camera_, graphics_.max_x(), graphics_.max_y(), point);
  }

  PreviewCamera camera_;
  Graphics graphics_;
};
