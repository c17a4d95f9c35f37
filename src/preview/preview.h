#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#include "mesh/settings.h"
#include "mesh/vector.h"
#include "preview/camera.h"
#include "preview/graphics.h"
#include "preview/solid_framebuffer.h"

/// Palette index of a triangle's color (red, green, blue in x, y, z): 4 if red > 0.3, plus 2 if
/// green > 0.3, plus 1 if blue > 0.3, plus 8 if blue + green + red > 1.5; 8 (dark gray) when that
/// gives 0. The comparisons are strict and 0.3 is the double nearest to it, so a component stored
/// as the float nearest to 0.3 (which lies above it) counts, and (0.5, 0.5, 0.5) is not bright.
int triangle_color_index(const Vector& color);

/// What one view of the preview shows: the triangles, their groups' boxes, or both; `filled`
/// makes a picture show its triangles filled and shaded in their own colors instead of as
/// outlines (a screen shows outlines whatever it says). The levels of the command line map to
/// them: 1 the triangles, 2 both, 3 the boxes, 4 the triangles filled, 0 (or any other) none.
struct PreviewParts {
  bool triangles = false;
  bool boxes = false;
  bool filled = false;

  bool any() const { return triangles || boxes; }
};
PreviewParts preview_parts(int level);
/// The parts that a preview mode of the settings shows.
PreviewParts preview_parts(PreviewMode mode);

/// The preview of one run: the camera and up to two views drawn alike, the screen
/// (a window, or off screen for tests) and a picture (off screen, for a picture file), each
/// showing its own parts. begin() opens them; the screen is closed by end() or, on a path that
/// skips end() (a fatal error), by the destructor. Every draw call between them projects with the
/// camera once and draws the same lines in every open view that shows that part; nothing is
/// erased, so later lines cover earlier ones. A filled picture takes the same projected corners
/// and keeps the nearest triangle at each pixel instead, the first drawn on a tie; as the draw
/// calls come in the order of the file, it is the same at every thread count. Before a successful
/// begin() and after end() the draw calls do nothing. All calls come from one thread, the one that
/// called begin(): the window's events are handled there while lines are drawn.
class Preview {
 public:
  /// A screen on `target` that shows whatever is drawn, and no picture. `target` kOffscreen
  /// draws into the framebuffer alone, for tests.
  explicit Preview(GraphicsTarget target = GraphicsTarget::kWindow)
      : Preview(PreviewParts{true, true}, PreviewParts{}, target) {}
  /// A screen on `target` showing `screen` and a picture showing `picture`; a view that shows
  /// nothing is never opened.
  Preview(PreviewParts screen, PreviewParts picture,
          GraphicsTarget target = GraphicsTarget::kWindow)
      : screen_(target),
        picture_(GraphicsTarget::kPicture),
        screen_parts_(screen),
        picture_parts_(picture) {}
  Preview(const Preview&) = delete;
  Preview& operator=(const Preview&) = delete;
  ~Preview() = default;

  /// Places the camera from the root group's box, then starts the views. When the screen cannot
  /// start (no window support in this build, no display), prints
  /// "Error initializing graphics display.\n" and "Preview disabled.\n" on `console` and returns
  /// false: the caller goes on without a screen, and the picture, if any, is still drawn. Prints
  /// nothing on success or when no screen is asked for.
  bool begin(const Vector& root_min, const Vector& root_max, std::FILE* console);

  /// True while the screen is open: after a successful begin() that asked for one, until end().
  bool on_screen() const { return screen_.is_open(); }
  /// True when some open view shows triangles, or boxes.
  bool shows_triangles() const { return shows(&PreviewParts::triangles); }
  bool shows_boxes() const { return shows(&PreviewParts::boxes); }

  /// The triangle's three edges, corner 0 to 1, 1 to 2, 2 to 0 (corners in stored order), in the
  /// color of triangle_color_index; in a filled picture, the triangle filled (rasterize_triangle,
  /// from the same projected corners) in `color` shaded by face_brightness. Nothing at all when
  /// any corner is on or behind the eye's plane.
  void draw_triangle(const Vector corners[3], const Vector& color);

  /// The twelve edges of the box center ± half_size in `color` (a group's level: 1 for the root),
  /// corner k lying on the + side of x, y, z when k has the bit 4, 2, 1; the edges in the order
  /// 0-1, 1-3, 3-2, 2-0, 0-4, 4-6, 6-2, 3-7, 7-5, 5-1, 6-7, 4-5. Nothing at all when any corner
  /// is on or behind the eye's plane.
  void draw_box(const Vector& center, const Vector& half_size, int16_t color);

  /// When the screen is open: prints "Conversion complete.\nPress any key." on `console` (no line
  /// end, flushed) once the window shows the whole picture, waits for one key pressed after it
  /// (see Graphics::wait_key) and closes the screen. The picture stays.
  void end(std::FILE* console);

  /// The picture's pixels as drawn so far; null when begin() started no picture of outlines.
  const Framebuffer* picture() const {
    return picture_.result() == kGraphicsOk ? &picture_.framebuffer() : nullptr;
  }
  /// The filled picture's pixels as drawn so far; null when begin() started no filled picture.
  const SolidFramebuffer* solid_picture() const { return solid_.get(); }

  const PreviewCamera& camera() const { return camera_; }
  const Graphics& graphics() const { return screen_; }

 private:
  bool shows(bool PreviewParts::*part) const;
  /// Puts the open views that show `part` into `views` and returns how many there are.
  int views_showing(bool PreviewParts::*part, Graphics* views[2]);
  ProjectedPoint project(const Vector& point) const {
    return project_point(camera_, screen_.max_x(), screen_.max_y(), point);
  }

  PreviewCamera camera_;
  Graphics screen_;
  Graphics picture_;
  /// The filled picture, which takes the place of `picture_` when its parts are filled.
  std::unique_ptr<SolidFramebuffer> solid_;
  PreviewParts screen_parts_;
  PreviewParts picture_parts_;
};
