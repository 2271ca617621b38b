#include "ui/secondary_window_sdl.hpp"

#include <GL/gl.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "ui/x11_window.hpp"

namespace vessarin::ui {

struct SdlSecondaryWindows::Entry {
  std::string id;
  SDL_Window* window = nullptr;
  ImGuiContext* context = nullptr;
  bool shown = false;  // this frame
  bool close_requested = false;
  bool wants_keyboard = false;  // its text field is in use (last frame)
  bool defocus = false;         // a press elsewhere ended that use
  std::deque<SDL_Event> queued;  // for its next frame
  SDL_Cursor* hand = nullptr;
  // Where the window's own last pointer event put the pointer, in the
  // window's points.
  std::optional<ImVec2> event_pointer;
  // Whether the pointer is over the window as of the events its frames have
  // taken so far (none yet: what SDL says now).
  std::optional<bool> pointer_inside;
};

namespace {

int to_pixels(float points) { return std::max(1, static_cast<int>(std::lround(points))); }

bool is_keyboard_event(Uint32 type) {
  return type == SDL_KEYDOWN || type == SDL_KEYUP || type == SDL_TEXTINPUT || type == SDL_TEXTEDITING;
}

std::optional<Uint32> event_window_id(const SDL_Event& e) {
  switch (e.type) {
    case SDL_WINDOWEVENT:
      return e.window.windowID;
    case SDL_MOUSEMOTION:
      return e.motion.windowID;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      return e.button.windowID;
    case SDL_MOUSEWHEEL:
      return e.wheel.windowID;
    default:
      return std::nullopt;
  }
}

}  // namespace

SdlSecondaryWindows::SdlSecondaryWindows(SDL_Window* main_window, SDL_GLContext gl, ImFontAtlas* atlas)
    : main_window_(main_window), gl_(gl), atlas_(atlas) {}

SdlSecondaryWindows::~SdlSecondaryWindows() {
  for (auto& [id, entry] : windows_) close(*entry);
}

bool SdlSecondaryWindows::supported() {
  const char* driver = SDL_GetCurrentVideoDriver();
  return driver != nullptr && std::strcmp(driver, "x11") == 0;
}

SdlSecondaryWindows::Entry* SdlSecondaryWindows::find(const std::string& id) {
  auto it = windows_.find(id);
  return it == windows_.end() ? nullptr : it->second.get();
}

const SdlSecondaryWindows::Entry* SdlSecondaryWindows::find(const std::string& id) const {
  auto it = windows_.find(id);
  return it == windows_.end() ? nullptr : it->second.get();
}

SdlSecondaryWindows::Entry* SdlSecondaryWindows::find_by_sdl_id(Uint32 window_id) {
  for (auto& [id, entry] : windows_) {
    if (entry->window && SDL_GetWindowID(entry->window) == window_id) return entry.get();
  }
  return nullptr;
}

void SdlSecondaryWindows::close(Entry& entry) {
  if (entry.context) {
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(entry.context);
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext(entry.context);
    ImGui::SetCurrentContext(previous == entry.context ? nullptr : previous);
    entry.context = nullptr;
  }
  if (entry.hand) SDL_FreeCursor(entry.hand);
  entry.hand = nullptr;
  if (entry.window) SDL_DestroyWindow(entry.window);
  entry.window = nullptr;
}

bool SdlSecondaryWindows::show(const SecondaryWindowSpec& spec, const std::function<void()>& draw) {
  if (!supported()) return false;
  Entry* entry = find(spec.id);
  ImGuiContext* main_context = ImGui::GetCurrentContext();
  if (!main_context) return false;
  if (!entry) {
    auto fresh = std::make_unique<Entry>();
    fresh->id = spec.id;
    // Same GL attributes as the main window (SDL keeps the last ones set),
    // so the main GL context can draw into it.
    // A window that lets clicks through is left unmanaged (override-redirect,
    // as a tooltip): a window manager's frame around it would take the clicks
    // its own empty input region lets pass.
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_BORDERLESS | SDL_WINDOW_HIDDEN | SDL_WINDOW_ALWAYS_ON_TOP |
                   SDL_WINDOW_SKIP_TASKBAR;
    if (spec.click_through) flags |= SDL_WINDOW_TOOLTIP;
    fresh->window = SDL_CreateWindow(spec.title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                     to_pixels(spec.width), to_pixels(spec.height), flags);
    if (!fresh->window) return false;
    if (!x11_prepare_secondary(fresh->window, spec.click_through)) {
      SDL_DestroyWindow(fresh->window);
      return false;
    }
    SDL_SetWindowMinimumSize(fresh->window, to_pixels(spec.min_width), to_pixels(spec.min_height));
    fresh->context = ImGui::CreateContext(atlas_);
    ImGui::SetCurrentContext(fresh->context);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    // The main window sets the pointer's shape; this one only while hovered.
    io.ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;
    ImGui_ImplSDL2_InitForOpenGL(fresh->window, gl_);
    ImGui::SetCurrentContext(main_context);
    fresh->hand = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_HAND);
    SDL_ShowWindow(fresh->window);
    SDL_GL_MakeCurrent(main_window_, gl_);
    entry = fresh.get();
    windows_.emplace(spec.id, std::move(fresh));
  }
  entry->shown = true;

  const ImGuiStyle style = ImGui::GetStyle();
  ImFont* default_font = ImGui::GetIO().FontDefault;
  ImGui::SetCurrentContext(entry->context);
  ImGui::GetStyle() = style;
  ImGuiIO& io = ImGui::GetIO();
  io.FontDefault = default_font;
  // The events since its last frame; a release of a key pressed in the same
  // batch waits for the next frame, so the press is seen. A frame takes one
  // press or release of the mouse, and a pointer leaving after one waits for
  // the next frame: SDL says the pointer left a window it has just moved
  // the moment its button is let go (its idea of the window's place is
  // stale), and a release read outside the button it began on is no click.
  std::vector<SDL_Scancode> pressed;
  bool button_taken = false;
  while (!entry->queued.empty()) {
    const SDL_Event& e = entry->queued.front();
    if (e.type == SDL_KEYUP &&
        std::find(pressed.begin(), pressed.end(), e.key.keysym.scancode) != pressed.end()) {
      break;
    }
    const bool button = e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP;
    const bool leave = e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_LEAVE;
    if (button_taken && (button || leave)) break;
    if (e.type == SDL_KEYDOWN) pressed.push_back(e.key.keysym.scancode);
    if (e.type == SDL_MOUSEMOTION) {
      entry->event_pointer = ImVec2(static_cast<float>(e.motion.x), static_cast<float>(e.motion.y));
      entry->pointer_inside = true;
    } else if (button) {
      entry->event_pointer = ImVec2(static_cast<float>(e.button.x), static_cast<float>(e.button.y));
      entry->pointer_inside = true;
      button_taken = true;
    } else if (leave) {
      entry->event_pointer.reset();
      entry->pointer_inside = false;
    } else if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_ENTER) {
      entry->pointer_inside = true;
    }
    ImGui_ImplSDL2_ProcessEvent(&e);
    entry->queued.pop_front();
  }
  ImGui_ImplSDL2_NewFrame();
  if (!entry->pointer_inside.value_or(SDL_GetMouseFocus() == entry->window)) {
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
  } else if (entry->event_pointer) {
    // The backend takes the global pointer less the window's place as the
    // toolkit last heard it; a window this program just moved or resized
    // (the overlay expanding or collapsing) is somewhere else by then, and a
    // click landed beside what it aimed at. The window's own events carry
    // the pointer in the window's coordinates.
    io.MousePos = *entry->event_pointer;
  }
  ImGui::NewFrame();
  if (entry->defocus) {
    ImGui::ClearActiveID();
    entry->defocus = false;
  }
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(io.DisplaySize);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::Begin("##secondary_content", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoBringToFrontOnFocus);
  ImGui::PopStyleVar(3);
  draw();
  ImGui::End();
  const bool hand = ImGui::GetMouseCursor() == ImGuiMouseCursor_Hand;
  ImGui::Render();
  entry->wants_keyboard = io.WantTextInput;
  ImDrawData* data = ImGui::GetDrawData();
  ImGui::SetCurrentContext(main_context);
  // The nested frame unlocked the shared atlas; the main frame goes on.
  atlas_->Locked = true;
  if (hand && SDL_GetMouseFocus() == entry->window && entry->hand) SDL_SetCursor(entry->hand);

  // Drawn with the main window's renderer into this window, then back.
  if (SDL_GL_MakeCurrent(entry->window, gl_) == 0) {
    int fb_w = 0, fb_h = 0;
    SDL_GL_GetDrawableSize(entry->window, &fb_w, &fb_h);
    glViewport(0, 0, fb_w, fb_h);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    if (data) ImGui_ImplOpenGL3_RenderDrawData(data);
    // The main window waits for the display; this one must not.
    SDL_GL_SetSwapInterval(0);
    SDL_GL_SwapWindow(entry->window);
  }
  SDL_GL_MakeCurrent(main_window_, gl_);
  SDL_GL_SetSwapInterval(1);
  return true;
}

void SdlSecondaryWindows::move_to(const std::string& id, ScreenXY at) {
  Entry* entry = find(id);
  if (!entry || !entry->window) return;
  int x = 0, y = 0;
  SDL_GetWindowPosition(entry->window, &x, &y);
  if (x != at.x || y != at.y) SDL_SetWindowPosition(entry->window, at.x, at.y);
  x11_raise_without_focus(entry->window);
}

void SdlSecondaryWindows::resize(const std::string& id, float width, float height, float min_width,
                                 float min_height) {
  Entry* entry = find(id);
  if (!entry || !entry->window) return;
  SDL_SetWindowMinimumSize(entry->window, to_pixels(min_width), to_pixels(min_height));
  SDL_SetWindowSize(entry->window, to_pixels(width), to_pixels(height));
}

bool SdlSecondaryWindows::take_close_request(const std::string& id) {
  Entry* entry = find(id);
  if (!entry) return false;
  return std::exchange(entry->close_requested, false);
}

void SdlSecondaryWindows::begin_move(const std::string& id) {
  Entry* entry = find(id);
  if (entry && entry->window) (void)x11_begin_move_resize(entry->window, 8);
}

std::optional<Rect> SdlSecondaryWindows::screen_rect(const std::string& id) const {
  const Entry* entry = find(id);
  if (!entry || !entry->window) return std::nullopt;
  int x = 0, y = 0, w = 0, h = 0;
  SDL_GetWindowPosition(entry->window, &x, &y);
  SDL_GetWindowSize(entry->window, &w, &h);
  return Rect{static_cast<float>(x), static_cast<float>(y), static_cast<float>(x + w), static_cast<float>(y + h)};
}

std::optional<Rect> SdlSecondaryWindows::main_monitor() const {
  const int display = SDL_GetWindowDisplayIndex(main_window_);
  if (display < 0) return std::nullopt;
  SDL_Rect r{};
  if (SDL_GetDisplayBounds(display, &r) != 0 || r.w <= 0 || r.h <= 0) return std::nullopt;
  return Rect{static_cast<float>(r.x), static_cast<float>(r.y), static_cast<float>(r.x + r.w),
              static_cast<float>(r.y + r.h)};
}

ScreenXY SdlSecondaryWindows::pointer() const {
  if (const auto at = x11_pointer_position(main_window_)) return ScreenXY{at->first, at->second};
  ScreenXY p;
  SDL_GetGlobalMouseState(&p.x, &p.y);
  return p;
}

bool SdlSecondaryWindows::route(const SDL_Event& e) {
  if (windows_.empty()) return false;
  if (const std::optional<Uint32> id = event_window_id(e)) {
    Entry* entry = find_by_sdl_id(*id);
    if (!entry) {
      // A press in the main window ends any text field's use here.
      if (e.type == SDL_MOUSEBUTTONDOWN) {
        for (auto& [name, other] : windows_) {
          if (other->wants_keyboard) other->defocus = true;
          other->wants_keyboard = false;
        }
      }
      return false;
    }
    if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE) {
      entry->close_requested = true;
      return true;
    }
    entry->queued.push_back(e);
    return true;
  }
  if (is_keyboard_event(e.type)) {
    // The keyboard stays with the main window; its keys go to the field in use.
    for (auto& [name, entry] : windows_) {
      if (entry->wants_keyboard) {
        entry->queued.push_back(e);
        return true;
      }
    }
  }
  return false;
}

bool SdlSecondaryWindows::pointer_over() const {
  SDL_Window* focus = SDL_GetMouseFocus();
  if (!focus) return false;
  return std::any_of(windows_.begin(), windows_.end(),
                     [&](const auto& kv) { return kv.second->window == focus; });
}

void SdlSecondaryWindows::end_frame() {
  for (auto it = windows_.begin(); it != windows_.end();) {
    if (!it->second->shown) {
      close(*it->second);
      it = windows_.erase(it);
    } else {
      it->second->shown = false;
      ++it;
    }
  }
}

}  // namespace vessarin::ui
