// Our window toolkit: one native window (SDL2) with an OpenGL 3 context in
// which Dear ImGui draws. The application object gets a logic pass and a UI
// pass per frame, a clear colour, and an exit call with the GL context. The
// loop idles: it draws only when input arrives or a repaint is requested.
//
// What this part of the window holds (app/ARCHITECTURE.md points here):
// The toolkit over Dear ImGui, no window state: the native window and its frame pacing (`frame_pacing.hpp`: when
// the next frame is due), the context (`context.hpp`), regions and panels (`regions.hpp`), layers (`layers.hpp`:
// modals, popups, tooltips, anchored areas), framed boxes and rows (`layout.hpp`), span layout and caret queries
// (`text_layout.hpp`: `cursor_rect`, `column_at`), painter, `Visuals`, fonts (DejaVu, the Phosphor icons, the
// "ui-symbols" and "matrix" families), textures and images, modal chrome, animated switches (`animation.hpp`), the
// frame report (`frame_report.hpp`) and the window's temporary memory (`memory.hpp`).
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ui/context.hpp"
#include "ui/image.hpp"
#include "util/result.hpp"

namespace vessarin::ui {

// The window's OpenGL context, current on the UI thread while it is handed out.
struct GlContext {
  void* native = nullptr;  // SDL_GLContext
};

// Colour channels 0..1.
using Rgba = std::array<float, 4>;

class Application {
 public:
  virtual ~Application() = default;
  // Once per frame, before ui().
  virtual void logic(Context& ctx) {}
  // Once per frame: draws with ImGui.
  virtual void ui(Context& ctx) = 0;
  // Once when the window closes; `gl` is null when the GL context is gone.
  virtual void on_exit(GlContext* gl) {}
  // The colour the window is cleared with before drawing.
  virtual Rgba clear_color() const { return {0, 0, 0, 1}; }
};

// What a factory may use of the freshly opened window.
struct CreationContext {
  Context ctx;
};

using AppFactory = std::function<std::unique_ptr<Application>(const CreationContext&)>;

struct WindowOptions {
  std::string title;
  RgbaImage icon;                 // empty: the system's default icon
  float inner_width = 1200;       // logical points
  float inner_height = 800;
  float min_inner_width = 0;
  float min_inner_height = 0;
  bool decorations = true;        // the system's frame and title bar
  bool persist_window = false;    // remember position and size between runs
  // Opens with only the splash screen's fonts (build_splash_fonts): the
  // application installs its own atlas before it draws anything else.
  bool splash_fonts = false;
  // The toolkit clock every frame reads (Context::time()); empty: seconds
  // since the frame loop started.
  std::optional<double> fixed_clock;
};

// Opens the window and runs the frame loop until the window closes. The
// toolkit keeps its own stored state (UI memory; the window geometry when
// asked to) in the per-user data folder named after `app_name`. Errors: no
// display, the window or its GL context cannot be created.
Status run_native(const std::string& app_name, const WindowOptions& options, const AppFactory& factory);

}  // namespace vessarin::ui
