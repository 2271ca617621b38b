// The frame loop over SDL2 + OpenGL 3 + Dear ImGui (the SDL2 and OpenGL 3
// back ends come with Debian's libimgui-dev).
#include <SDL2/SDL.h>
#include <GL/gl.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <array>
#include <cctype>
#include <cstdlib>
#include <deque>
#include <future>
#include <thread>

#include "platform/paths.hpp"
#include "platform/x11/clipboard_watch.hpp"
#include "ui/fonts.hpp"
#include "ui/frame_events.hpp"
#include "ui/frame_pacing.hpp"
#include "ui/frame_report.hpp"
#include "ui/visuals.hpp"
#include "ui/input.hpp"
#include "ui/secondary_window_sdl.hpp"
#include "ui/texture.hpp"
#include "ui/toolkit.hpp"
#include "ui/x11_window.hpp"
#include "perf/startup_trace.hpp"
#include "util/blocking_check.hpp"
#include "util/env.hpp"
#include "util/fs.hpp"
#include "util/text.hpp"

namespace vessarin::ui {

namespace {

using SteadyClock = std::chrono::steady_clock;


std::filesystem::path storage_dir(const std::string& app_name) {
  std::string folder;
  for (char c : app_name) {
    if (!text::is_ascii_white_space(c)) folder.push_back(c);
  }
  return platform::user_data_dir().parent_path() / text::to_lower_ascii(folder);
}

struct Geometry {
  int x = 0, y = 0, w = 0, h = 0;
  bool maximized = false;
};

std::optional<Geometry> load_geometry(const std::filesystem::path& file) {
  auto bytes = fs::read_file(file);
  if (!bytes.ok()) return std::nullopt;
  auto j = nlohmann::json::parse(*bytes, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  Geometry g;
  try {
    g.x = j.at("x").get<int>();
    g.y = j.at("y").get<int>();
    g.w = j.at("width").get<int>();
    g.h = j.at("height").get<int>();
    g.maximized = j.value("maximized", false);
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
  if (g.w < 100 || g.h < 100 || g.w > 32768 || g.h > 32768) return std::nullopt;
  return g;
}

void save_geometry(const std::filesystem::path& file, SDL_Window* window) {
  Geometry g;
  const Uint32 flags = SDL_GetWindowFlags(window);
  g.maximized = (flags & SDL_WINDOW_MAXIMIZED) != 0;
  SDL_GetWindowPosition(window, &g.x, &g.y);
  SDL_GetWindowSize(window, &g.w, &g.h);
  nlohmann::json j{{"x", g.x}, {"y", g.y}, {"width", g.w}, {"height", g.h}, {"maximized", g.maximized}};
  (void)fs::write_file_atomic(file, j.dump(2) + "\n");
}

// Lets a frameless window be moved by its own title bar. Its edges are
// resized by the application, which places its own zones there and asks for
// an OS resize (ViewportCommand::begin_resize) when a drag starts on one.
SDL_HitTestResult hit_test(SDL_Window* /*window*/, const SDL_Point* p, void* data) {
  const auto* ctx = static_cast<const Context*>(data);
  if (ctx->window_drag_area().contains(static_cast<float>(p->x), static_cast<float>(p->y))) {
    // Widgets inside the strip keep their clicks.
    if (!ImGui::GetCurrentContext() || !ImGui::GetIO().WantCaptureMouse || !ImGui::IsAnyItemHovered()) {
      return SDL_HITTEST_DRAGGABLE;
    }
  }
  return SDL_HITTEST_NORMAL;
}

RgbaImage read_back_frame(int w, int h) {
  RgbaImage img;
  if (w <= 0 || h <= 0) return img;
  img.width = w;
  img.height = h;
  img.pixels.resize(static_cast<std::size_t>(w) * h * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadBuffer(GL_BACK);
  glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, img.pixels.data());
  // GL rows run bottom to top.
  const std::size_t row = static_cast<std::size_t>(w) * 4;
  std::vector<std::uint8_t> tmp(row);
  for (int y = 0; y < h / 2; ++y) {
    auto* a = img.pixels.data() + y * row;
    auto* b = img.pixels.data() + (h - 1 - y) * row;
    std::copy(a, a + row, tmp.data());
    std::copy(b, b + row, a);
    std::copy(tmp.data(), tmp.data() + row, b);
  }
  for (std::size_t i = 3; i < img.pixels.size(); i += 4) img.pixels[i] = 255;  // the window is opaque
  return img;
}

struct GlVersionTry {
  int major, minor;
  bool core;
  const char* glsl;
};

class NativeWindow {
 public:
  NativeWindow(std::string app_name, const WindowOptions& options) : app_name_(std::move(app_name)), options_(options) {}
  ~NativeWindow() { shutdown(); }

  Status open();
  void run(const AppFactory& factory);

 private:
  void shutdown();
  bool pump_events(std::optional<SteadyClock::time_point> wait_until, bool& quit);
  void apply_commands(bool& quit, bool& capture_next);
  ViewportInfo viewport_info() const;

  std::vector<std::string> dropped_;  // files dropped since the last frame
  // Input-method events since the last frame, and whether a composition is
  // under way (the text input that ends it is its commit, not typing).
  std::vector<ImeEvent> ime_;
  bool composing_ = false;
  // Keys whose press waits as the ordinary press made of an auto-repeat, and
  // those pressed so in the frame being gathered: the frame reports them as
  // repeats, so a shortcut fires once however long its key is held.
  std::vector<int> repeat_pending_;
  std::vector<int> repeated_;
  std::deque<SDL_Event> held_;        // events held back for the next frame
  // At most one transition of each key, modifier and button per frame
  // (several batches of events can arrive before it).
  FrameEventGate gate_;
  // The pointer buttons (left, right, middle) as the events handed over left
  // them, and whether one went down since the last frame began.
  std::array<bool, 3> buttons_held_{};
  std::array<bool, 3> buttons_pressed_since_frame_{};
  static int button_slot(Uint8 button) {
    return button == SDL_BUTTON_LEFT ? 0 : button == SDL_BUTTON_RIGHT ? 1 : button == SDL_BUTTON_MIDDLE ? 2 : -1;
  }
  // Buttons (left, right, middle) whose press handed over since the last
  // frame began was the second of a double click by SDL's count.
  std::array<bool, 3> double_clicked_since_frame_{};
  // The toolkit scrolls its own step per wheel line; the operator's speed
  // (points per line, the toolkit's step at Context::kToolkitWheelSpeed)
  // adds the difference as a further wheel movement of the same event.
  void scale_wheel(const SDL_Event& e) {
    const float factor = ctx_.wheel_line_scroll_speed() / Context::kToolkitWheelSpeed;
    if (factor == 1.0f) return;
    // The toolkit's backend counts one line per event in the event's direction.
    ImGuiIO& io = ImGui::GetIO();
    if (e.wheel.y > 0) io.MouseWheel += factor - 1.0f;
    if (e.wheel.y < 0) io.MouseWheel -= factor - 1.0f;
  }
  // The modifiers as the last key event handed to the toolkit carried them
  // (its own, from the moment it happened: SDL's present state is already
  // past the events held back).
  Uint16 key_mods_ = 0;
  // Gives back the key releases SDL's X11 back end drops for a quick tap.
  DroppedReleases dropped_releases_;
  // Input events and typed characters handed to the toolkit so far, for the
  // frame report.
  std::uint64_t input_events_ = 0;
  std::uint64_t typed_ = 0;
  // Where the last pointer event handed over put the pointer (the toolkit's
  // own position comes from the global pointer state, which SDL refreshes
  // only on some events).
  float event_pointer_x_ = -1, event_pointer_y_ = -1;
  bool event_pointer_seen_ = false;
  static bool is_input(Uint32 type) {
    switch (type) {
      case SDL_MOUSEMOTION: case SDL_MOUSEBUTTONDOWN: case SDL_MOUSEBUTTONUP: case SDL_MOUSEWHEEL:
      case SDL_KEYDOWN: case SDL_KEYUP: case SDL_TEXTINPUT: case SDL_TEXTEDITING: case SDL_DROPFILE:
        return true;
      default:
        return false;
    }
  }
  bool holding_ = false;              // held events wait for a frame to be drawn

  std::string app_name_;
  WindowOptions options_;
  std::filesystem::path storage_;
  std::string ini_path_;
  SDL_Window* window_ = nullptr;
  SDL_GLContext gl_ = nullptr;
  bool sdl_started_ = false;
  bool imgui_started_ = false;
  Uint32 wake_event_ = 0;
  Context ctx_;
  std::unique_ptr<GlTextures> textures_;
  // The clipboard's text, read off this thread as soon as another program
  // takes the clipboard, so a paste does not wait on that program in the
  // frame (SDL's own read waits for it, and gives nothing after a second).
  std::unique_ptr<platform::x11::ClipboardTextWatch> clipboard_;
  std::string clipboard_given_;  // what the toolkit was last handed
  const char* (*sdl_get_clipboard_)(void*) = nullptr;
  void (*sdl_set_clipboard_)(void*, const char*) = nullptr;
  void watch_clipboard();
  std::unique_ptr<SdlSecondaryWindows> secondary_;  // after the textures: goes first
  std::unique_ptr<ImFontAtlas> atlas_;
  std::unique_ptr<Application> app_;
};

Status NativeWindow::open() {
  if (!env::non_empty("DISPLAY") && !env::non_empty("WAYLAND_DISPLAY")) {
    return Error(ErrorKind::NotFound,
                 "no display to open the window on: DISPLAY is not set (run Vessarin in a desktop "
                 "session, or under xvfb-run)");
  }
  // The font atlas is built on a helper thread while SDL and the GL driver
  // load; nothing else touches ImGui until it is taken below.
  auto fonts_job = std::async(std::launch::async | std::launch::deferred, [splash = options_.splash_fonts] {
    perf::StartupStep step("start fonts");
    return splash ? build_splash_fonts() : build_start_fonts();
  });
  perf::StartupSteps steps;
  steps.next("window system");

  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  SDL_SetHint("SDL_APP_NAME", options_.title.c_str());
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    return Error(ErrorKind::Other, std::string("cannot start the window system: ") + SDL_GetError());
  }
  sdl_started_ = true;
  wake_event_ = SDL_RegisterEvents(1);
  SDL_EventState(SDL_DROPFILE, SDL_ENABLE);
  // The window system's own messages, to find the key releases SDL drops.
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);

  storage_ = storage_dir(app_name_);
  std::optional<Geometry> geometry;
  if (options_.persist_window) geometry = load_geometry(storage_ / "window.json");

  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (!options_.decorations) flags |= SDL_WINDOW_BORDERLESS;
  const int w = geometry ? geometry->w : static_cast<int>(options_.inner_width);
  const int h = geometry ? geometry->h : static_cast<int>(options_.inner_height);
  const int x = geometry ? geometry->x : static_cast<int>(SDL_WINDOWPOS_CENTERED);
  const int y = geometry ? geometry->y : static_cast<int>(SDL_WINDOWPOS_CENTERED);

  steps.next("window and GL context");
  static constexpr GlVersionTry kTries[] = {
      {3, 3, true, "#version 330 core"},
      {3, 0, false, "#version 130"},
  };
  const char* glsl = nullptr;
  std::string last_error;
  for (const auto& t : kTries) {
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, t.major);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, t.minor);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, t.core ? SDL_GL_CONTEXT_PROFILE_CORE : 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    window_ = SDL_CreateWindow(options_.title.c_str(), x, y, w, h, flags);
    if (!window_) {
      last_error = SDL_GetError();
      continue;
    }
    gl_ = SDL_GL_CreateContext(window_);
    if (gl_) {
      glsl = t.glsl;
      break;
    }
    last_error = SDL_GetError();
    SDL_DestroyWindow(window_);
    window_ = nullptr;
  }
  if (!window_ || !gl_) return Error(ErrorKind::Other, "cannot create the window: " + last_error);

  if (options_.min_inner_width > 0 && options_.min_inner_height > 0) {
    SDL_SetWindowMinimumSize(window_, static_cast<int>(options_.min_inner_width),
                             static_cast<int>(options_.min_inner_height));
  }
  if (!options_.icon.empty()) {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<std::uint8_t*>(options_.icon.pixels.data()), options_.icon.width, options_.icon.height, 32,
        options_.icon.width * 4, SDL_PIXELFORMAT_RGBA32);
    if (s) {
      SDL_SetWindowIcon(window_, s);
      SDL_FreeSurface(s);
    }
  }
  if (!options_.decorations) SDL_SetWindowHitTest(window_, hit_test, &ctx_);
  if (geometry && geometry->maximized) SDL_MaximizeWindow(window_);

  SDL_GL_MakeCurrent(window_, gl_);
  SDL_GL_SetSwapInterval(1);

  steps.next("start fonts (waited for)");
  StartFonts fonts = fonts_job.get();
  steps.next("toolkit and renderer");
  IMGUI_CHECKVERSION();
  atlas_ = std::move(fonts.atlas);
  ImGui::CreateContext(atlas_.get());
  install_start_fonts(fonts);
  imgui_started_ = true;
  // The toolkit's own widgets draw in our look from the first frame.
  apply_visuals(ctx_.visuals(), ImGui::GetStyle(), fonts.sizes.empty() ? 15.0f : fonts.sizes.front().first);
  ImGuiIO& io = ImGui::GetIO();
  std::error_code ec;
  std::filesystem::create_directories(storage_, ec);
  ini_path_ = (storage_ / "imgui.ini").string();
  io.IniFilename = ini_path_.c_str();
  io.IniSavingRate = 30.0f;
  ImGui_ImplSDL2_InitForOpenGL(window_, gl_);
  watch_clipboard();
  ImGui_ImplOpenGL3_Init(glsl);
  textures_ = std::make_unique<GlTextures>();
  ctx_.set_textures(textures_.get());
  if (SdlSecondaryWindows::supported()) {
    secondary_ = std::make_unique<SdlSecondaryWindows>(window_, gl_, atlas_.get());
    ctx_.set_secondary_windows(secondary_.get());
  }

  const Uint32 wake_type = wake_event_;
  ctx_.set_waker([wake_type] {
    SDL_Event e{};
    e.type = wake_type;
    SDL_PushEvent(&e);
  });
  return {};
}

// The toolkit's clipboard calls go to the watch; without one (no X11 or no
// XFixes) to SDL's, as before.
void NativeWindow::watch_clipboard() {
  ImGuiIO& io = ImGui::GetIO();
  sdl_get_clipboard_ = io.GetClipboardTextFn;
  sdl_set_clipboard_ = io.SetClipboardTextFn;
  clipboard_ = platform::x11::ClipboardTextWatch::start();
  io.ClipboardUserData = this;
  io.GetClipboardTextFn = [](void* user) -> const char* {
    auto* self = static_cast<NativeWindow*>(user);
    // A new owner's read has this long; one that takes longer pastes nothing.
    constexpr std::int64_t kPasteWaitMs = 2500;
    std::optional<std::string> text = self->clipboard_->text(kPasteWaitMs);
    if (!text) return self->sdl_get_clipboard_ ? self->sdl_get_clipboard_(nullptr) : "";
    self->clipboard_given_ = std::move(*text);
    return self->clipboard_given_.c_str();
  };
  io.SetClipboardTextFn = [](void* user, const char* text) {
    auto* self = static_cast<NativeWindow*>(user);
    self->clipboard_->own_text(text ? text : "");
    if (self->sdl_set_clipboard_) self->sdl_set_clipboard_(nullptr, text);
  };
}

// Events are handed to the toolkit as they come, but the toolkit reads key,
// modifier and button state once per frame: the gate (ui/frame_events.hpp)
// lets one transition of each into a frame, and no modifier change after
// its first press, and holds the rest, in order, for the frames after it.
// Modifiers follow the key events' own as handed over, and buttons their own
// events, not the devices' state (which SDL has already moved past the held
// events). A release SDL dropped for a quick tap is given back before the
// press that follows it.
bool NativeWindow::pump_events(std::optional<SteadyClock::time_point> wait_until, bool& quit) {
  bool input = false;
  auto take = [&](SDL_Event& e) -> bool {
    // The overlay windows' own events (and keys for their text field) are theirs.
    if (secondary_ && secondary_->route(e)) {
      if (is_input(e.type)) ++input_events_;
      if (e.type == SDL_TEXTINPUT) {
        for (const char* c = e.text.text; *c; ++c) typed_ += (static_cast<unsigned char>(*c) & 0xC0) != 0x80;
      }
      input = true;
      return true;
    }
    switch (gate_.admit(e)) {
      case FrameEventGate::Admission::Take:
        break;
      case FrameEventGate::Admission::Hold:
        return false;
      case FrameEventGate::Admission::ReleaseThenHold: {
        repeat_pending_.push_back(static_cast<int>(e.key.keysym.scancode));
        SDL_Event release = e;
        release.type = SDL_KEYUP;
        release.key.state = SDL_RELEASED;
        ImGui_ImplSDL2_ProcessEvent(&release);
        return false;
      }
    }
    if (e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP) {
      const int slot = button_slot(e.button.button);
      const bool down = e.type == SDL_MOUSEBUTTONDOWN;
      if (slot >= 0) {
        buttons_held_[static_cast<std::size_t>(slot)] = down;
        if (down) buttons_pressed_since_frame_[static_cast<std::size_t>(slot)] = true;
      }
      // SDL counts clicks from the times it read the events, not from frame
      // times: a slow frame between the two presses does not undo the double.
      if (down && slot >= 0 && ends_double_click(e.button.clicks)) {
        double_clicked_since_frame_[static_cast<std::size_t>(slot)] = true;
      }
    }
    if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) {
      const int code = static_cast<int>(e.key.keysym.scancode);
      const auto pending = std::find(repeat_pending_.begin(), repeat_pending_.end(), code);
      if (pending != repeat_pending_.end()) {
        repeat_pending_.erase(pending);
        if (e.type == SDL_KEYDOWN) repeated_.push_back(code);
      }
    }
    if (is_input(e.type)) ++input_events_;
    if (e.type == SDL_MOUSEMOTION) {
      event_pointer_x_ = static_cast<float>(e.motion.x);
      event_pointer_y_ = static_cast<float>(e.motion.y);
      event_pointer_seen_ = true;
    } else if (e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP) {
      event_pointer_x_ = static_cast<float>(e.button.x);
      event_pointer_y_ = static_cast<float>(e.button.y);
      event_pointer_seen_ = true;
    }
    if (e.type == SDL_TEXTINPUT) {
      for (const char* c = e.text.text; *c; ++c) typed_ += (static_cast<unsigned char>(*c) & 0xC0) != 0x80;
    }
    if (e.type == SDL_TEXTEDITING) {
      ime_.push_back({ImeEvent::Kind::Preedit, e.edit.text, e.edit.start});
      composing_ = e.edit.text[0] != '\0';
      input = true;
      return true;
    }
    if (e.type == SDL_TEXTINPUT && composing_) {
      ime_.push_back({ImeEvent::Kind::Commit, e.text.text, 0});
      composing_ = false;
      input = true;
      return true;
    }
    if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_FOCUS_LOST && composing_) {
      ime_.push_back({ImeEvent::Kind::Disable, {}, 0});
      composing_ = false;
    }
    if (e.type == SDL_DROPFILE) {
      if (e.drop.file) {
        dropped_.emplace_back(e.drop.file);
        SDL_free(e.drop.file);
      }
      input = true;
    } else if (e.type != wake_event_) {
      ImGui_ImplSDL2_ProcessEvent(&e);
      if (e.type == SDL_MOUSEWHEEL) scale_wheel(e);
      if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) key_mods_ = toolkit_mods(e.key.keysym.mod);
      // Keys released while another window has the focus are never seen here.
      if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
        key_mods_ = 0;
        dropped_releases_.reset();
      }
      if (e.type == SDL_QUIT) quit = true;
      if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE &&
          e.window.windowID == SDL_GetWindowID(window_)) {
        quit = true;
      }
      input = true;
    }
    return true;
  };

  while (!held_.empty()) {
    if (!take(held_.front())) {
      holding_ = true;
      return true;
    }
    held_.pop_front();
  }
  SDL_Event e;
  bool have = false;
  if (input) {
    have = SDL_PollEvent(&e) == 1;  // held events already make this frame
  } else if (wait_until) {
    auto now = SteadyClock::now();
    int ms = 0;
    if (*wait_until > now) {
      ms = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(*wait_until - now).count());
    }
    have = ms > 0 ? SDL_WaitEventTimeout(&e, ms) == 1 : SDL_PollEvent(&e) == 1;
  } else {
    have = SDL_WaitEvent(&e) == 1;
  }
  while (have) {
    if (e.type == SDL_SYSWMEVENT) {
      // Read at once: the message lives only until the next poll. It makes
      // no frame of its own.
      dropped_releases_.system_message(x11_key_message(e));
    } else {
      if (dropped_releases_.release_before(e)) {
        SDL_Event release = e;
        release.type = SDL_KEYUP;
        release.key.state = SDL_RELEASED;
        if (!take(release)) {
          held_.push_back(release);
          held_.push_back(e);
          holding_ = true;
          return true;
        }
      }
      if (!take(e)) {
        held_.push_back(e);
        holding_ = true;
        return true;
      }
    }
    have = SDL_PollEvent(&e) == 1;
  }
  return input;
}

void NativeWindow::apply_commands(bool& quit, bool& capture_next) {
  for (const auto& c : ctx_.take_viewport_commands()) {
    switch (c.kind) {
      case ViewportCommand::Kind::Maximize:
        SDL_MaximizeWindow(window_);
        break;
      case ViewportCommand::Kind::InnerSize:
        // Not finite or below one point (NaN fails both tests): ignored.
        if (c.width >= 1 && c.height >= 1 && c.width <= 32768 && c.height <= 32768) {
          SDL_RestoreWindow(window_);
          SDL_SetWindowSize(window_, static_cast<int>(c.width), static_cast<int>(c.height));
        }
        break;
      case ViewportCommand::Kind::Close:
        quit = true;
        break;
      case ViewportCommand::Kind::Screenshot:
        capture_next = true;
        ctx_.request_repaint("screenshot");
        break;
      case ViewportCommand::Kind::Minimize:
        SDL_MinimizeWindow(window_);
        break;
      case ViewportCommand::Kind::Restore:
        SDL_RestoreWindow(window_);
        break;
      case ViewportCommand::Kind::BeginMove:
        (void)x11_begin_move_resize(window_, 8);
        break;
      case ViewportCommand::Kind::BeginResize: {
        // The window manager's directions, clockwise from the top-left corner.
        static constexpr int kDirection[] = {1, 5, 7, 3, 0, 2, 6, 4};  // in WindowEdge order
        (void)x11_begin_move_resize(window_, kDirection[static_cast<int>(c.edge)]);
        break;
      }
      case ViewportCommand::Kind::TextInputRect: {
        SDL_Rect r{static_cast<int>(std::lround(c.x)), static_cast<int>(std::lround(c.y)),
                   std::max(1, static_cast<int>(std::lround(c.width))),
                   std::max(1, static_cast<int>(std::lround(c.height)))};
        SDL_SetTextInputRect(&r);
        break;
      }
    }
  }
}

ViewportInfo NativeWindow::viewport_info() const {
  ViewportInfo v;
  const Uint32 flags = SDL_GetWindowFlags(window_);
  int x = 0, y = 0, w = 0, h = 0, fb_w = 0, fb_h = 0;
  SDL_GetWindowPosition(window_, &x, &y);
  SDL_GetWindowSize(window_, &w, &h);
  SDL_GL_GetDrawableSize(window_, &fb_w, &fb_h);
  v.inner_rect = Rect{static_cast<float>(x), static_cast<float>(y), static_cast<float>(x + w), static_cast<float>(y + h)};
  if (w > 0 && fb_w > 0) v.native_pixels_per_point = static_cast<float>(fb_w) / static_cast<float>(w);
  v.focused = (flags & SDL_WINDOW_INPUT_FOCUS) != 0;
  v.minimized = (flags & SDL_WINDOW_MINIMIZED) != 0;
  v.maximized = (flags & SDL_WINDOW_MAXIMIZED) != 0;
  v.occluded = (flags & SDL_WINDOW_HIDDEN) != 0;
  return v;
}

void NativeWindow::run(const AppFactory& factory) {
  app_ = factory(CreationContext{ctx_});
  const auto start = SteadyClock::now();
  FramePacer pacer(start);
  bool quit = false;
  bool need_frame = true;  // the first frame is drawn at once
  bool capture_next = false;
  std::optional<RgbaImage> delivered;
  const auto report = FrameReportWriter::from_environment();

  while (!quit) {
    // The next frame is due now (input, first frame) or when a repaint was
    // asked for (ui/frame_pacing.hpp). Events held back make the next frame
    // due at once, whatever repaint (a tooltip's delay, say) is pending.
    const bool prompt = need_frame || holding_ || !held_.empty();
    const auto due = pacer.due(prompt, ctx_.repaint_deadline(), SteadyClock::now());
    if (holding_) {
      // Events wait for the frame that reads the batch before them.
      if (due) std::this_thread::sleep_until(*due);
      need_frame = true;
    } else if (pump_events(due, quit)) {
      need_frame = true;
    }
    if (quit) break;
    if (!pacer.may_draw(need_frame, ctx_.repaint_deadline(), SteadyClock::now())) continue;

    need_frame = false;
    holding_ = false;
    gate_.next_frame();
    const auto frame_start = SteadyClock::now();
    pacer.started(frame_start);
    // Requests due now are met by this frame; later ones stay pending.
    (void)ctx_.take_due_repaints(frame_start);

    // From here to the end of the App's drawing the frame must not block:
    // the blocking check watches this span.
    std::optional<FrameThreadScope> frame_scope(std::in_place);
    // Work other threads queued for the UI thread runs before the toolkit's
    // frame (the font atlas cannot change inside one).
    ctx_.run_frame_start_work();
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    {
      ImGuiIO& io = ImGui::GetIO();
      // A pointer over an overlay window is not over the main window.
      if (secondary_ && secondary_->pointer_over()) io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
      io.KeyShift = (key_mods_ & KMOD_SHIFT) != 0;
      io.KeyCtrl = (key_mods_ & KMOD_CTRL) != 0;
      io.KeyAlt = (key_mods_ & KMOD_ALT) != 0;
      io.KeySuper = (key_mods_ & KMOD_GUI) != 0;
      // A press handed over always shows as held in its frame; otherwise a
      // button is down when its events say so and the device agrees (a
      // release the window never saw does not leave it stuck).
      const Uint32 polled = SDL_GetMouseState(nullptr, nullptr);
      constexpr Uint32 kMasks[3] = {SDL_BUTTON_LMASK, SDL_BUTTON_RMASK, SDL_BUTTON_MMASK};
      for (std::size_t b = 0; b < 3; ++b) {
        io.MouseDown[b] = buttons_pressed_since_frame_[b] || (buttons_held_[b] && (polled & kMasks[b]) != 0);
      }
      buttons_pressed_since_frame_ = {};
      // While a button is held the window has the pointer captured, and the
      // backend reads the pointer from the system's global state, which some
      // X servers stop updating during the capture (a drag then never moves).
      // The window's own motion events stay right, outside the window too.
      const bool held = std::any_of(buttons_held_.begin(), buttons_held_.end(), [](bool b) { return b; });
      if (held && event_pointer_seen_ && (polled & (SDL_BUTTON_LMASK | SDL_BUTTON_RMASK | SDL_BUTTON_MMASK)) != 0) {
        io.MousePos = ImVec2(event_pointer_x_, event_pointer_y_);
      }
    }
    ImGui::NewFrame();
    FrameFacts facts;
    facts.time = options_.fixed_clock ? *options_.fixed_clock
                                      : std::chrono::duration<double>(frame_start - start).count();
    facts.screenshot = std::move(delivered);
    delivered.reset();
    facts.viewport = viewport_info();
    facts.input = read_frame_input(std::exchange(dropped_, {}));
    facts.input.ime = std::exchange(ime_, {});
    split_repeats(facts.input, std::exchange(repeated_, {}));
    facts.input.pointer.double_clicked = std::exchange(double_clicked_since_frame_, {});
    ctx_.begin_frame(std::move(facts));
    app_->logic(ctx_);
    app_->ui(ctx_);
    frame_scope.reset();
    if (secondary_) secondary_->end_frame();
    ImGui::Render();

    int fb_w = 0, fb_h = 0;
    SDL_GL_GetDrawableSize(window_, &fb_w, &fb_h);
    glViewport(0, 0, fb_w, fb_h);
    const Rgba c = app_->clear_color();
    glClearColor(c[0], c[1], c[2], c[3]);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    if (capture_next) {
      capture_next = false;
      delivered = read_back_frame(fb_w, fb_h);
      ctx_.request_repaint("screenshot delivery");
    }
    SDL_GL_SwapWindow(window_);
    // After the swap, so a reader that grabs the screen on seeing the line
    // finds this frame's picture.
    if (report) {
      const ImGuiIO& io = ImGui::GetIO();
      const ViewportInfo& vp = ctx_.viewport();
      const Rect place = vp.inner_rect.value_or(Rect{});
      FrameInputFacts facts{input_events_, typed_, event_pointer_x_, event_pointer_y_,
                            vp.focused.value_or(false), io.DisplaySize.x, io.DisplaySize.y, place.x0,
                            place.y0, vp.maximized.value_or(false)};
      if (textures_) facts.textures = drawn_texture_names(ImGui::GetDrawData(), *textures_);
      report->write(ImGui::GetDrawData(), *io.Fonts, facts);
    }
    apply_commands(quit, capture_next);
    pacer.ended(SteadyClock::now());
  }

  // Requests from threads that outlive the window are dropped from here on.
  ctx_.close();
  GlContext gl{gl_};
  SDL_GL_MakeCurrent(window_, gl_);
  app_->on_exit(&gl);
  if (options_.persist_window) save_geometry(storage_ / "window.json", window_);
}

void NativeWindow::shutdown() {
  ctx_.set_waker({});
  app_.reset();
  if (imgui_started_) {
    // The App's own textures went with it; the rest go while GL is current.
    ctx_.set_secondary_windows(nullptr);
    secondary_.reset();
    ctx_.set_textures(nullptr);
    textures_.reset();
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();  // writes the UI memory
    imgui_started_ = false;
    install_start_fonts({});
  }
  atlas_.reset();
  if (gl_) SDL_GL_DeleteContext(gl_);
  gl_ = nullptr;
  if (window_) SDL_DestroyWindow(window_);
  window_ = nullptr;
  if (sdl_started_) SDL_Quit();
  sdl_started_ = false;
}

}  // namespace

Status run_native(const std::string& app_name, const WindowOptions& options, const AppFactory& factory) {
  NativeWindow window(app_name, options);
  if (Status s = window.open(); !s.ok()) return s;
  window.run(factory);
  return {};
}

}  // namespace vessarin::ui
