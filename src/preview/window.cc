#include "preview/window.h"

#if GLAMBER_HAVE_SDL2

#include <SDL.h>

struct PreviewWindow {
  SDL_Window* window = nullptr;
  // A copy of the framebuffer's indices with the palette attached: the blit to the window
  // surface converts them to the display's pixel format.
  SDL_Surface* indexed = nullptr;
  bool close_requested = false;
};

namespace {

/// Takes the window off the screen at once when it is closed, also in the middle of the drawing;
/// the drawing then goes on in the framebuffer alone.
void close_on_request(PreviewWindow& window) {
  window.close_requested = true;
  if (window.window != nullptr) SDL_DestroyWindow(window.window);
  window.window = nullptr;
}

/// Handles one event; true when it is a key press or a request to close.
bool handle_event(PreviewWindow& window, const Framebuffer& framebuffer, const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT:
      close_on_request(window);
      return true;
    case SDL_KEYDOWN:
      return event.key.repeat == 0;
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
        close_on_request(window);
        return true;
      }
      if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
          event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
        present_window(window, framebuffer);
      }
      return false;
    default:
      return false;
  }
}

/// True for the video drivers that show nothing to anybody; with one of them a preview would wait
/// for a key in a window that nobody can see.
bool shows_nothing(const char* driver) {
  return driver == nullptr || SDL_strcasecmp(driver, "offscreen") == 0 ||
         SDL_strcasecmp(driver, "dummy") == 0 || SDL_strcasecmp(driver, "evdev") == 0;
}

/// Starts SDL's video on a driver that shows windows; false when there is none to be had.
bool start_video() {
  // SDL would otherwise turn Ctrl-C into a quit event, and a conversion in progress could then not
  // be interrupted.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_Init(0) != 0) return false;
  const char* requested = SDL_getenv("SDL_VIDEODRIVER");
  if (requested != nullptr && *requested != '\0') {
    // The user's choice stands, as SDL takes it.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
      if (!shows_nothing(SDL_GetCurrentVideoDriver())) return true;
      SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
  } else {
    // SDL's own order, leaving out the drivers that show nothing (SDL2 may fall back on one
    // of them when no display is reachable) and those whose display is not named, which would
    // only complain.
    for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
      const char* driver = SDL_GetVideoDriver(i);
      if (shows_nothing(driver)) continue;
      if (SDL_strcasecmp(driver, "x11") == 0 && SDL_getenv("DISPLAY") == nullptr) continue;
      if (SDL_strcasecmp(driver, "wayland") == 0 && SDL_getenv("WAYLAND_DISPLAY") == nullptr) {
        continue;
      }
      SDL_SetHint(SDL_HINT_VIDEODRIVER, driver);
      if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
    }
  }
  SDL_Quit();
  return false;
}

}  // namespace

void PreviewWindowCloser::operator()(PreviewWindow* window) const {
  if (window->indexed != nullptr) SDL_FreeSurface(window->indexed);
  if (window->window != nullptr) SDL_DestroyWindow(window->window);
  delete window;
  SDL_Quit();
}

PreviewWindowHandle open_window() {
  if (!start_video()) return nullptr;
  PreviewWindowHandle window(new PreviewWindow);
  window->window = SDL_CreateWindow("glamber preview", SDL_WINDOWPOS_CENTERED,
                                    SDL_WINDOWPOS_CENTERED, kScreenWidth, kScreenHeight, 0);
  if (window->window == nullptr) return nullptr;
  window->indexed = SDL_CreateRGBSurfaceWithFormat(0, kScreenWidth, kScreenHeight, 8,
                                                   SDL_PIXELFORMAT_INDEX8);
  if (window->indexed == nullptr) return nullptr;
  SDL_Color colors[16];
  for (int i = 0; i < 16; ++i) {
    colors[i] = SDL_Color{kPalette[i].red, kPalette[i].green, kPalette[i].blue, 255};
  }
  if (SDL_SetPaletteColors(window->indexed->format->palette, colors, 0, 16) != 0) return nullptr;
  SDL_ShowWindow(window->window);
  SDL_RaiseWindow(window->window);
  return window;
}

void present_window(PreviewWindow& window, const Framebuffer& framebuffer) {
  if (window.window == nullptr) return;
  SDL_Surface* target = SDL_GetWindowSurface(window.window);
  if (target == nullptr) return;
  SDL_LockSurface(window.indexed);
  auto* rows = static_cast<uint8_t*>(window.indexed->pixels);
  for (int y = 0; y < kScreenHeight; ++y) {
    SDL_memcpy(rows + y * window.indexed->pitch, &framebuffer.pixels[y * kScreenWidth],
               kScreenWidth);
  }
  SDL_UnlockSurface(window.indexed);
  SDL_BlitSurface(window.indexed, nullptr, target, nullptr);
  SDL_UpdateWindowSurface(window.window);
}

void pump_window(PreviewWindow& window, const Framebuffer& framebuffer) {
  SDL_Event event;
  while (SDL_PollEvent(&event)) handle_event(window, framebuffer, event);
}

bool window_key_or_close(PreviewWindow& window, const Framebuffer& framebuffer, int timeout_ms) {
  if (window.close_requested) return true;
  SDL_Event event;
  if (!SDL_WaitEventTimeout(&event, timeout_ms)) return false;
  do {
    if (handle_event(window, framebuffer, event)) return true;
  } while (SDL_PollEvent(&event));
  return false;
}

void drop_window_keys(PreviewWindow&) {
  SDL_PumpEvents();
  SDL_FlushEvents(SDL_KEYDOWN, SDL_KEYUP);
}

#else  // no SDL2 in this build: no window can be opened.

struct PreviewWindow {};

void PreviewWindowCloser::operator()(PreviewWindow* window) const { delete window; }
PreviewWindowHandle open_window() { return nullptr; }
void present_window(PreviewWindow&, const Framebuffer&) {}
void pump_window(PreviewWindow&, const Framebuffer&) {}
bool window_key_or_close(PreviewWindow&, const Framebuffer&, int) { return true; }
void drop_window_keys(PreviewWindow&) {}

#endif
