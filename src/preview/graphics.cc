#include "preview/graphics.h"

#include <unistd.h>

#include <algorithm>
#include <optional>

#include "preview/terminal_key.h"

namespace {

/// How often the window follows the drawing: about the display's refresh rate.
constexpr std::chrono::milliseconds kPresentInterval(16);

}  // namespace

void Graphics::open() {
  if (open_) return;
  if (target_ == GraphicsTarget::kWindow) {
    window_ = open_window();
    if (!window_) {
      result_ = kGraphicsNoWindow;
      return;
    }
  }
  std::fill(framebuffer_.pixels.begin(), framebuffer_.pixels.end(), uint8_t{0});
  line_calls_.clear();
  color_ = 15;
  open_ = true;
  result_ = kGraphicsOk;
  if (window_) {
    present_window(*window_, framebuffer_);
    last_present_ = std::chrono::steady_clock::now();
  }
}

void Graphics::line(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
  if (!open_) return;
  const uint8_t index = color_ >= 0 && color_ <= 15 ? static_cast<uint8_t>(color_) : uint8_t{15};
  rasterize_line(framebuffer_, x1, y1, x2, y2, index);
  if (target_ == GraphicsTarget::kOffscreen) {
    line_calls_.push_back(LineCall{x1, y1, x2, y2, color_});
    return;
  }
  if (!window_) return;
  // A clock read per line is cheap next to the line itself; presenting per line is not.
  const auto now = std::chrono::steady_clock::now();
  if (now - last_present_ >= kPresentInterval) {
    pump_window(*window_, framebuffer_);
    present_window(*window_, framebuffer_);
    last_present_ = now;
  }
}

void Graphics::wait_key(std::FILE* console, const char* prompt) {
  const bool waits = open_ && window_;
  std::optional<TerminalKeyMode> terminal;
  if (waits) {
    present_window(*window_, framebuffer_);
    drop_window_keys(*window_);
    terminal.emplace(STDIN_FILENO);
  }
  std::fputs(prompt, console);
  std::fflush(console);
  if (!waits) return;
  for (;;) {
    // With a terminal to watch as well, the window is asked in short turns.
    if (window_key_or_close(*window_, framebuffer_, terminal->active() ? 10 : 100)) return;
    if (terminal->take_key(0)) return;
  }
}

void Graphics::close() {
  window_.reset();
  open_ = false;
}
