#pragma once

#include <memory>

#include "preview/framebuffer.h"

/// A desktop window that shows a framebuffer at its own size (kScreenWidth x kScreenHeight), in
/// the palette's colors. Built on SDL2; in a build without SDL2 no window can be opened.
struct PreviewWindow;

struct PreviewWindowCloser {
  void operator()(PreviewWindow* window) const;
};
using PreviewWindowHandle = std::unique_ptr<PreviewWindow, PreviewWindowCloser>;

/// Opens the window, all black. Null when it cannot be opened: SDL2 is not in this build, or no
/// display is reachable (then it fails at once rather than wait for one).
PreviewWindowHandle open_window();

/// Shows the framebuffer's current pixels in the window.
void present_window(PreviewWindow& window, const Framebuffer& framebuffer);

/// Handles the window's pending events without waiting, so the desktop finds it responsive while
/// lines are drawn. Keys pressed meanwhile are dropped; a request to close the window is kept.
void pump_window(PreviewWindow& window, const Framebuffer& framebuffer);

/// Waits up to `timeout_ms` for a key in the window or a request to close it; true when either
/// came (a close request made earlier counts too). Redraws the window when the desktop asks.
bool window_key_or_close(PreviewWindow& window, const Framebuffer& framebuffer, int timeout_ms);

/// Drops the window's pending key events, so that only keys pressed from now on count.
void drop_window_keys(PreviewWindow& window);
