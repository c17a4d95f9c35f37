#include "preview/window.h"

#if GLAMBER_HAVE_SDL2

#include <SDL.h>
#include <dlfcn.h>
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

/// The SDL2 functions that the window uses, taken from the shared library by each window that is
/// asked for. The converter does not link SDL2, so a run without a preview never loads it (and
/// its many dependencies), and a machine without the library only loses the preview.
#define GLAMBER_SDL_FUNCTIONS(X) \
  X(DestroyWindow) \
  X(SetHint) \
  X(Init) \
  X(InitSubSystem) \
  X(GetCurrentVideoDriver) \
  X(QuitSubSystem) \
  X(GetNumVideoDrivers) \
  X(GetVideoDriver) \
  X(Quit) \
  X(FreeSurface) \
  X(CreateWindow) \
  X(CreateRGBSurfaceWithFormat) \
  X(SetPaletteColors) \
  X(ShowWindow) \
  X(RaiseWindow) \
  X(GetWindowSurface) \
  X(LockSurface) \
  X(UnlockSurface) \
  X(UpperBlit) \
  X(UpdateWindowSurface) \
  X(PollEvent) \
  X(WaitEventTimeout) \
  X(PumpEvents) \
  X(FlushEvents)

struct SdlFunctions {
#define GLAMBER_SDL_FIELD(name) decltype(&SDL_##name) name = nullptr;
  GLAMBER_SDL_FUNCTIONS(GLAMBER_SDL_FIELD)
#undef GLAMBER_SDL_FIELD
};

/// The shared library and its functions, loaded by the window that uses them. The library is
/// opened never to be unloaded (RTLD_NODELETE): closing the handle leaves it in place, as SDL and
/// the display libraries it brings in may keep handlers that outlive SDL_Quit.
struct SdlLibrary {
  void* handle = nullptr;
  SdlFunctions functions;

  SdlLibrary() = default;
  SdlLibrary(const SdlLibrary&) = delete;
  SdlLibrary& operator=(const SdlLibrary&) = delete;
  ~SdlLibrary() {
    if (handle != nullptr) dlclose(handle);
  }

  /// Opens SDL2 and takes its functions; false when the library or one of them is missing.
  bool load() {
    handle = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (handle == nullptr) return false;
    bool complete = true;
#define GLAMBER_SDL_LOAD(name) \
  functions.name = reinterpret_cast<decltype(&SDL_##name)>(dlsym(handle, "SDL_" #name)); \
  complete = complete && functions.name != nullptr;
    GLAMBER_SDL_FUNCTIONS(GLAMBER_SDL_LOAD)
#undef GLAMBER_SDL_LOAD
    return complete;
  }
};

}  // namespace

struct PreviewWindow {
  /// SDL2, loaded for this window.
  SdlLibrary library;
  SDL_Window* window = nullptr;
  // A copy of the framebuffer's indices with the palette attached: the blit to the window
  // surface converts them to the display's pixel format.
  SDL_Surface* indexed = nullptr;
  bool close_requested = false;

  const SdlFunctions& sdl() const { return library.functions; }
};

namespace {

/// Takes the window off the screen at once when it is closed, also in the middle of the drawing;
/// the drawing then goes on in the framebuffer alone.
void close_on_request(PreviewWindow& window) {
  window.close_requested = true;
  if (window.window != nullptr) window.sdl().DestroyWindow(window.window);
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
  return driver == nullptr || strcasecmp(driver, "offscreen") == 0 ||
         strcasecmp(driver, "dummy") == 0 || strcasecmp(driver, "evdev") == 0;
}

/// Starts SDL's video on a driver that shows windows; false when there is none to be had.
bool start_video(const SdlFunctions& sdl) {
  // SDL would otherwise turn Ctrl-C into a quit event, and a conversion in progress could then not
  // be interrupted.
  sdl.SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (sdl.Init(0) != 0) return false;
  const char* requested = std::getenv("SDL_VIDEODRIVER");
  if (requested != nullptr && *requested != '\0') {
    // The user's choice stands, as SDL takes it.
    if (sdl.InitSubSystem(SDL_INIT_VIDEO) == 0) {
      if (!shows_nothing(sdl.GetCurrentVideoDriver())) return true;
      sdl.QuitSubSystem(SDL_INIT_VIDEO);
    }
  } else {
    // SDL's own order, leaving out the drivers that show nothing (SDL2 may fall back on one
    // of them when no display is reachable) and those whose display is not named, which would
    // only complain.
    for (int i = 0; i < sdl.GetNumVideoDrivers(); ++i) {
      const char* driver = sdl.GetVideoDriver(i);
      if (shows_nothing(driver)) continue;
      if (strcasecmp(driver, "x11") == 0 && std::getenv("DISPLAY") == nullptr) continue;
      if (strcasecmp(driver, "wayland") == 0 && std::getenv("WAYLAND_DISPLAY") == nullptr) {
        continue;
      }
      sdl.SetHint(SDL_HINT_VIDEODRIVER, driver);
      if (sdl.InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
    }
  }
  sdl.Quit();
  return false;
}

}  // namespace

void PreviewWindowCloser::operator()(PreviewWindow* window) const {
  const SdlFunctions& sdl = window->sdl();
  if (window->indexed != nullptr) sdl.FreeSurface(window->indexed);
  if (window->window != nullptr) sdl.DestroyWindow(window->window);
  sdl.Quit();
  delete window;
}

PreviewWindowHandle open_window() {
  auto opening = std::make_unique<PreviewWindow>();
  if (!opening->library.load() || !start_video(opening->sdl())) return nullptr;
  PreviewWindowHandle window(opening.release());
  const SdlFunctions& sdl = window->sdl();
  window->window = sdl.CreateWindow("glamber preview", SDL_WINDOWPOS_CENTERED,
                                    SDL_WINDOWPOS_CENTERED, kScreenWidth, kScreenHeight, 0);
  if (window->window == nullptr) return nullptr;
  window->indexed =
      sdl.CreateRGBSurfaceWithFormat(0, kScreenWidth, kScreenHeight, 8, SDL_PIXELFORMAT_INDEX8);
  if (window->indexed == nullptr) return nullptr;
  SDL_Color colors[16];
  for (int i = 0; i < 16; ++i) {
    colors[i] = SDL_Color{kPalette[i].red, kPalette[i].green, kPalette[i].blue, 255};
  }
  if (sdl.SetPaletteColors(window->indexed->format->palette, colors, 0, 16) != 0) return nullptr;
  sdl.ShowWindow(window->window);
  sdl.RaiseWindow(window->window);
  return window;
}

void present_window(PreviewWindow& window, const Framebuffer& framebuffer) {
  if (window.window == nullptr) return;
  SDL_Surface* target = window.sdl().GetWindowSurface(window.window);
  if (target == nullptr) return;
  window.sdl().LockSurface(window.indexed);
  auto* rows = static_cast<uint8_t*>(window.indexed->pixels);
  for (int y = 0; y < kScreenHeight; ++y) {
    std::memcpy(rows + y * window.indexed->pitch, &framebuffer.pixels[y * kScreenWidth],
                kScreenWidth);
  }
  window.sdl().UnlockSurface(window.indexed);
  window.sdl().UpperBlit(window.indexed, nullptr, target, nullptr);
  window.sdl().UpdateWindowSurface(window.window);
}

void pump_window(PreviewWindow& window, const Framebuffer& framebuffer) {
  SDL_Event event;
  while (window.sdl().PollEvent(&event)) handle_event(window, framebuffer, event);
}

bool window_key_or_close(PreviewWindow& window, const Framebuffer& framebuffer, int timeout_ms) {
  if (window.close_requested) return true;
  SDL_Event event;
  if (!window.sdl().WaitEventTimeout(&event, timeout_ms)) return false;
  do {
    if (handle_event(window, framebuffer, event)) return true;
  } while (window.sdl().PollEvent(&event));
  return false;
}

void drop_window_keys(PreviewWindow& window) {
  window.sdl().PumpEvents();
  window.sdl().FlushEvents(SDL_KEYDOWN, SDL_KEYUP);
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
