#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "preview/framebuffer.h"
#include "preview/window.h"

/// Where the graphics layer shows its framebuffer.
enum class GraphicsTarget {
  kWindow,     ///< a desktop window that follows the drawing; keys end the wait
  kOffscreen,  ///< the framebuffer alone, for tests: always opens, keeps every line call
  kPicture,    ///< the framebuffer alone, for a picture file: always opens, keeps no line calls
};

/// Result codes of Graphics::open.
inline constexpr int kGraphicsOk = 0;
inline constexpr int kGraphicsNoWindow = -1;  ///< no window support in this build, or no display

/// One call of Graphics::line as made, before clipping.
struct LineCall {
  int16_t x1, y1, x2, y2;
  int16_t color;
};

/// The 16-color screen that the preview draws on: a kScreenWidth x kScreenHeight framebuffer of
/// palette indices, black when opened, and with the window target a desktop window showing it.
/// The window follows the drawing at most about 60 times a second, so drawing costs about the
/// same with a window as without; it is brought fully up to date when the wait for a key starts.
class Graphics {
 public:
  explicit Graphics(GraphicsTarget target) : target_(target) {}
  ~Graphics() { close(); }
  Graphics(const Graphics&) = delete;
  Graphics& operator=(const Graphics&) = delete;

  /// Starts the screen: all black, the whole screen as drawing area with clipping, color 15. Its
  /// outcome is then in result(). Does nothing when the screen is already open.
  void open();
  /// kGraphicsOk after a successful open(), else a nonzero code: the screen is not open.
  int result() const { return result_; }
  bool is_open() const { return open_; }

  /// The largest pixel coordinates: one less than the screen's width and height.
  int16_t max_x() const { return kScreenWidth - 1; }
  int16_t max_y() const { return kScreenHeight - 1; }

  /// The lines that follow are drawn in palette color `color`; the colors past 15 (and below 0)
  /// show as white, the brightest.
  void set_color(int16_t color) { color_ = color; }
  /// A solid line one pixel wide in the current color, from (x1, y1) to (x2, y2) with both ends,
  /// over whatever lies under it, clipped to the screen (see rasterize_line). Nothing when closed.
  void line(int16_t x1, int16_t y1, int16_t x2, int16_t y2);

  /// Shows the finished picture and sets aside the keys pressed so far, then prints `prompt` to
  /// `console` (flushed) and waits for one key: a key in the window, a key on the terminal when
  /// standard input is one (taken without echo and without Enter), or the window being closed.
  /// So the prompt appears only once the window shows the whole picture, and every key pressed
  /// after it counts. Off screen, prints the prompt and returns at once.
  void wait_key(std::FILE* console, const char* prompt);

  /// Closes the window, if any; the framebuffer keeps its pixels for inspection.
  void close();

  const Framebuffer& framebuffer() const { return framebuffer_; }
  /// Every line call since open() (kOffscreen only; empty for a window, which need not keep them).
  const std::vector<LineCall>& line_calls() const { return line_calls_; }

 private:
  GraphicsTarget target_;
  int result_ = kGraphicsNoWindow;
  bool open_ = false;
  int16_t color_ = 15;
  Framebuffer framebuffer_;
  PreviewWindowHandle window_;
  std::chrono::steady_clock::time_point last_present_;
  std::vector<LineCall> line_calls_;
};
