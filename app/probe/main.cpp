// vessarin-ui-probe: the window layer's test program (built, not installed).
//
//   vessarin-ui-probe --scene NAME [--fixture F.json] [--size WxH] [--theme SLUG]
//                     [--frames N] [--clock S|live] [--png OUT] [--hold]
//
// Opens the real window stack and draws the named scene for N frames (default
// 1) at a fixed toolkit clock (default 0 s; "--clock live": the seconds since
// the frame loop started, for scenes that animate), writing the scene's lines as JSON
// on stdout. With --png the framebuffer of frame N is written as PNG through
// the window's Screenshot command. Without --hold the window then closes; with
// it the window stays up (idle) until it is closed. While it runs, lines on
// stdin ask for window commands: minimize, restore, maximize, close,
// screenshot, "size W H"; "preedit TEXT CURSOR" and "commit TEXT" reach the
// window as an input method's composition and commit.
#include <SDL2/SDL_events.h>
#include <imgui.h>
#include <poll.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>

#include "scene.hpp"
#include "theme/theme_visuals.hpp"
#include "themes/theme_registry.hpp"
#include "ui/image.hpp"
#include "ui/toolkit.hpp"
#include "util/blocking_check.hpp"
#include "util/fs.hpp"

namespace vessarin::probe {
namespace {

// The regions scene begins its layout 28 points down with a constant of its own; change both
// together or its panels slide under the strip or leave a gap.
constexpr float kStripHeight = 28;

// Filled once by parse and then only read. ProbeApp keeps a reference to it, so it must live as
// long as the window.
struct Options {
  std::string scene;
  std::string fixture_path;
  float width = 800, height = 600;
  std::string theme;
  std::uint64_t frames = 1;
  // 0.0 is a real fixed time, not "unset"; only the empty optional selects the live clock.
  std::optional<double> clock = 0.0;  // none: the live clock
  std::string png;
  bool hold = false;
};

// Goes to stderr so that stdout carries nothing but JSON lines. Exit code 2 marks a bad call, as
// opposed to 1 for a window that failed.
int usage(const std::string& why) {
  std::cerr << "vessarin-ui-probe: " << why
            << "\nusage: vessarin-ui-probe --scene NAME [--fixture F.json] [--size WxH] [--theme SLUG] [--frames N] "
               "[--clock S|live] [--png OUT] [--hold]\n";
  return 2;
}

// On failure returns nothing and leaves the reason in error, which run hands to usage. An option
// given twice keeps its last value.
std::optional<Options> parse(int argc, char** argv, std::string& error) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Moves i onto the value, so the loop's own ++i then steps to the next option. Call it once
    // per option.
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string(argv[++i]);
    };
    if (a == "--hold") {
      o.hold = true;
      continue;
    }
    // Every option except --hold takes a value, and it is fetched before the name is looked at. An
    // unknown option at the very end is therefore reported as needing a value.
    auto v = value();
    if (!v) {
      error = a + " needs a value";
      return std::nullopt;
    }
    // The number parsers throw on text that is no number or is out of range; those and the checks
    // thrown by hand below all end as one "bad value" message.
    try {
      if (a == "--scene") {
        o.scene = *v;
      } else if (a == "--fixture") {
        o.fixture_path = *v;
      } else if (a == "--size") {
        // "800x600" is split at the first x into 800 and 600. "800" alone is refused.
        const auto x = v->find('x');
        if (x == std::string::npos) throw std::invalid_argument("size");
        o.width = std::stof(v->substr(0, x));
        o.height = std::stof(v->substr(x + 1));
        // std::stof accepts "nan" and "inf", and a NaN would slip through the < 1 comparisons,
        // hence the separate finite test.
        if (!std::isfinite(o.width) || !std::isfinite(o.height) || o.width < 1 || o.height < 1) {
          throw std::invalid_argument("size");
        }
      } else if (a == "--theme") {
        o.theme = *v;
      } else if (a == "--frames") {
        o.frames = std::stoull(*v);
        // Frames are counted from 1, so a target of 0 would never be matched and the probe would
        // not close by itself.
        if (o.frames == 0) throw std::invalid_argument("frames");
      } else if (a == "--clock") {
        if (*v == "live") {
          o.clock.reset();
        } else {
          o.clock = std::stod(*v);
          if (!std::isfinite(*o.clock)) throw std::invalid_argument("clock");
        }
      } else if (a == "--png") {
        o.png = *v;
      } else {
        error = "unknown option " + a;
        return std::nullopt;
      }
    } catch (const std::exception&) {
      error = "bad value for " + a + ": " + *v;
      return std::nullopt;
    }
  }
  if (o.scene.empty()) {
    error = "--scene is required";
    return std::nullopt;
  }
  return o;
}

// Shared by the window's thread and the command reader's thread; the lock keeps their lines from
// mixing.
class StdoutLines : public Output {
 public:
  void line(const nlohmann::json& object) override {
    // Text from stdin or a fixture may hold broken UTF-8. The replace handler writes a substitute
    // character where the default would throw. The newline is added here so that a line goes out
    // in one write.
    const std::string text = object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    std::lock_guard lock(mu_);
    std::fwrite(text.data(), 1, text.size(), stdout);
    // A test reading through a pipe must see each line at once, not when the buffer fills.
    std::fflush(stdout);
  }

 private:
  std::mutex mu_;
};

// Reads window commands from stdin until stopped or stdin ends.
class CommandReader {
 public:
  CommandReader(ui::Context ctx, Output& out) : ctx_(std::move(ctx)), out_(out), thread_([this] { run(); }) {}
  // The thread looks at stop_ at least every 100 ms while it waits for input, so the join is
  // short. It must finish before ctx_ and out_ go away.
  ~CommandReader() {
    stop_ = true;
    thread_.join();
  }

 private:
  void run() {
    // Keeps an incomplete line between reads. A command runs only once its newline has come.
    std::string buffer;
    while (!stop_) {
      pollfd p{STDIN_FILENO, POLLIN, 0};
      const int r = ::poll(&p, 1, 100);
      // Covers both a timeout and an interrupted or failed poll; either way the loop goes back to
      // test stop_.
      if (r <= 0) continue;
      char chunk[256];
      const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
      if (n <= 0) return;  // stdin closed: nothing more to read
      buffer.append(chunk, static_cast<std::size_t>(n));
      // One read may bring several lines, or half of one. "close\nsi" runs close and keeps "si"
      // for the next read.
      for (auto nl = buffer.find('\n'); nl != std::string::npos; nl = buffer.find('\n')) {
        handle(buffer.substr(0, nl));
        buffer.erase(0, nl + 1);
      }
    }
  }

  // Runs on the reader's thread, so it never touches ImGui and acts only through the context, the
  // output and SDL's event queue.
  void handle(const std::string& line) {
    std::istringstream in(line);
    std::string word;
    in >> word;
    if (word == "preedit" || word == "commit") {
      push_ime(word, in);
      return;
    }
    std::optional<ui::ViewportCommand> c;
    if (word == "minimize") c = ui::ViewportCommand::minimize();
    if (word == "restore") c = ui::ViewportCommand::restore();
    if (word == "maximize") c = ui::ViewportCommand::maximize();
    if (word == "close") c = ui::ViewportCommand::close_window();
    if (word == "screenshot") c = ui::ViewportCommand::screenshot();
    if (word == "size") {
      std::string w, h;
      in >> w >> h;
      // A missing or unreadable number makes std::stof throw. c then stays empty and the line is
      // answered as an unknown command.
      try {
        c = ui::ViewportCommand::inner_size(std::stof(w), std::stof(h));
      } catch (const std::exception&) {
      }
    }
    if (!c) {
      out_.line({{"type", "error"}, {"message", "unknown command: " + line}});
      return;
    }
    // Says that the command was understood and is being passed on, not that the window has carried
    // it out.
    out_.line({{"type", "command"}, {"command", word}});
    ctx_.send_viewport_command(*c);
  }

  // Into the window's own event queue, as the input method's events come
  // (SDL's queue takes events from any thread).
  void push_ime(const std::string& word, std::istringstream& in) {
    // Extraction stops at white space, so the text is a single word. In "preedit ni 2" the text is
    // "ni" and the cursor 2; without a number the cursor stays 0.
    std::string text;
    int cursor = 0;
    in >> text;
    if (word == "preedit") in >> cursor;
    SDL_Event e{};
    char* dest = nullptr;
    std::size_t room = 0;
    if (word == "preedit") {
      e.type = SDL_TEXTEDITING;
      e.edit.start = cursor;
      e.edit.length = 0;
      dest = e.edit.text;
      room = sizeof e.edit.text;
    } else {
      e.type = SDL_TEXTINPUT;
      dest = e.text.text;
      room = sizeof e.text.text;
    }
    // The limit counts bytes, not characters, and one is kept for the terminating zero. With
    // SDL2's 32-byte field, 31 bytes pass and 32 are refused.
    if (text.size() >= room) {
      out_.line({{"type", "error"}, {"message", word + ": text longer than " + std::to_string(room - 1) + " bytes"}});
      return;
    }
    std::memcpy(dest, text.data(), text.size());
    // SDL returns 1 when the event was queued, 0 when a filter dropped it and a negative number on
    // error.
    if (SDL_PushEvent(&e) != 1) {
      out_.line({{"type", "error"}, {"message", word + ": the event queue refused it"}});
      return;
    }
    out_.line({{"type", "command"}, {"command", word}});
    // An idle window draws no frames by itself, so it is asked for one in which the event can
    // show.
    ctx_.request_repaint("input method");
  }

  ui::Context ctx_;
  Output& out_;
  std::atomic<bool> stop_{false};
  // Must stay the last member. Members are initialised in this order, and the thread starts using
  // ctx_, out_ and stop_ as soon as it is created.
  std::thread thread_;
};

// Runs the probe as a small sequence over frames: draw until frame N, then ask for the picture or
// close, and on a later frame write the picture and close unless held.
class ProbeApp : public ui::Application {
 public:
  ProbeApp(const Options& options, std::unique_ptr<Scene> scene, ui::Context ctx, Output& out)
      : options_(options), scene_(std::move(scene)), out_(out), commands_(ctx, out) {}

  void ui(ui::Context& ctx) override {
    // Counted before anything is drawn, so the first frame is number 1.
    ++drawn_;
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->Pos);
    ImGui::SetNextWindowSize(vp->Size);
    // Zero padding lets the strip reach the window's edges. It is popped right after Begin, which
    // has taken it by then, so that child windows in the scene keep the normal padding.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::Begin("probe", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoBringToFrontOnFocus);
    ImGui::PopStyleVar();
    strip(ctx, vp->Size.x);
    grip(ctx, vp->Size);
    // Set after strip and grip because both move the cursor. The scene starts at (12, 40).
    ImGui::SetCursorPos(ImVec2(12, kStripHeight + 12));
    // The group makes new lines start at x = 12 again. Without it they would fall back to the
    // window's left edge, as the padding is zero.
    ImGui::BeginGroup();
    scene_->frame(ctx, out_);
    ImGui::EndGroup();
    ImGui::End();

    // The picture arrives in a frame after the one that asked for it. Without --png a screenshot
    // ordered on stdin is not written to a file.
    if (const ui::RgbaImage* shot = ctx.screenshot(); shot && !options_.png.empty() && !shot_written_) {
      // Set before writing, so a failed write is reported once through "ok" and not tried again.
      shot_written_ = true;
      // The picture is what the probe was run for.
      AllowBlocking output(BlockingReason::ProgramOutput);
      Status s = ui::write_image_file(options_.png, *shot);
      out_.line({{"type", "screenshot"},
                 {"path", options_.png},
                 {"width", shot->width},
                 {"height", shot->height},
                 {"ok", s.ok()}});
      if (!options_.hold) ctx.send_viewport_command(ui::ViewportCommand::close_window());
      return;
    }
    // With --frames 3, frames 1 and 2 each ask for the next one and frame 3 acts. The test for
    // equality makes that happen once, however many frames a held window draws later.
    if (drawn_ < options_.frames) {
      ctx.request_repaint("probe frames");
    } else if (drawn_ == options_.frames) {
      if (!options_.png.empty()) {
        ctx.send_viewport_command(ui::ViewportCommand::screenshot());
      } else if (!options_.hold) {
        ctx.send_viewport_command(ui::ViewportCommand::close_window());
      }
    }
  }

  ui::Rgba clear_color() const override { return scene_->clear_color(); }
  void on_exit(ui::GlContext* gl) override { scene_->on_exit(gl, out_); }

 private:
  // The probe's own title strip: a drag on it hands the move to the window manager.
  void strip(ui::Context& ctx, float width) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 o = ImGui::GetWindowPos();
    dl->AddRectFilled(o, ImVec2(o.x + width, o.y + kStripHeight), IM_COL32(40, 60, 90, 255));
    ImGui::SetCursorPos(ImVec2(0, 0));
    // A minimised window has no size; the button needs one.
    ImGui::InvisibleButton("probe_strip", ImVec2(std::max(width, 1.0f), kStripHeight));
    if (ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left, 3.0f)) {
      // The command goes out once per drag, after 3 pixels of movement, so a plain click does
      // nothing. The flag is cleared when the strip is no longer held.
      if (!moving_) {
        moving_ = true;
        out_.line({{"type", "command"}, {"command", "begin_move"}});
        ctx.send_viewport_command(ui::ViewportCommand::begin_move());
      }
    } else if (!ImGui::IsItemActive()) {
      moving_ = false;
    }
  }

  // A resize grip in the bottom-right corner, inside the edge the system's
  // hit test keeps: a drag on it hands the resize to the window manager.
  void grip(ui::Context& ctx, ImVec2 size) {
    // Leaves the grip out when the window is under 28 points wide or 56 high, which includes a
    // minimised window with no size.
    if (size.x < 2 * kGrip || size.y < kStripHeight + 2 * kGrip) return;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 o = ImGui::GetWindowPos();
    // Six points in from the corner: in an 800 by 600 window at the origin the grip covers (780,
    // 580) to (794, 594).
    const ImVec2 a(o.x + size.x - kGrip - 6, o.y + size.y - kGrip - 6);
    dl->AddRectFilled(a, ImVec2(a.x + kGrip, a.y + kGrip), IM_COL32(90, 90, 100, 255));
    const ImVec2 cursor = ImGui::GetCursorPos();
    ImGui::SetCursorScreenPos(a);
    ImGui::InvisibleButton("probe_grip", ImVec2(kGrip, kGrip));
    if (ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left, 3.0f)) {
      if (!resizing_) {
        resizing_ = true;
        out_.line({{"type", "command"}, {"command", "begin_resize"}, {"edge", "bottom_right"}});
        ctx.send_viewport_command(ui::ViewportCommand::begin_resize(ui::WindowEdge::BottomRight));
      }
    } else if (!ImGui::IsItemActive()) {
      resizing_ = false;
    }
    ImGui::SetCursorPos(cursor);
  }

  static constexpr float kGrip = 14;

  const Options& options_;
  std::unique_ptr<Scene> scene_;
  Output& out_;
  // Declared after scene_ so that it is destroyed first, which ends the reader's thread before the
  // scene goes.
  CommandReader commands_;
  std::uint64_t drawn_ = 0;
  bool shot_written_ = false;
  bool moving_ = false;
  bool resizing_ = false;
};

int run(int argc, char** argv) {
  std::string error;
  auto options = parse(argc, argv, error);
  if (!options) return usage(error);
  // Theme, scene and fixture are all checked before a window is opened, so a mistake in the call
  // ends with a message and code 2.
  std::optional<themes::ThemeSpec> theme;
  if (!options->theme.empty()) {
    // The built-in themes by slug; the probe reads no themes folder.
    for (themes::ThemeSpec& t : themes::builtin_themes()) {
      if (t.slug == options->theme) theme = std::move(t);
    }
    if (!theme) return usage("unknown theme " + options->theme + " (themes: hacker, atelier, win95, vim, cyberpunk)");
  }
  SceneRegistry registry;
  add_toolkit_scenes(registry);
  add_dockable_scenes(registry);
  add_performance_scenes(registry);
  add_feedback_scenes(registry);
  add_kit_scenes(registry);
  add_transcript_scenes(registry);
  add_host_piece_scenes(registry);
  add_shared_row_scenes(registry);
  add_theme_scenes(registry);
  add_app_font_scenes(registry);
  add_markdown_scenes(registry);
  add_model_picker_scenes(registry);
  add_tool_card_scenes(registry);
  add_conversation_row_scenes(registry);
  add_notice_card_scenes(registry);
  add_agent_side_scenes(registry);
  add_ask_bubble_scenes(registry);
  add_timeline_row_scenes(registry);
  add_view_scenes(registry);
  add_focus_view_scenes(registry);
  add_timeline_pane_scenes(registry);
  add_codec_scenes(registry);
  add_editor_scenes(registry);
  add_extension_host_scenes(registry);
  add_extension_manager_scenes(registry);
  add_extension_dock_scenes(registry);
  add_extension_view_scenes(registry);
  add_commit_graph_scenes(registry);
  add_review_mark_scenes(registry);
  add_cloud_account_scenes(registry);
  add_brain_view_scenes(registry);
  add_terminal_scenes(registry);
  add_console_scenes(registry);
  // Called only later, when the window creates its application, so the registry has to stay alive
  // until run_native returns.
  const SceneFactory* factory = registry.find(options->scene);
  if (!factory) {
    std::string known;
    for (const auto& n : registry.names()) known += (known.empty() ? "" : ", ") + n;
    return usage("unknown scene " + options->scene + " (scenes: " + known + ")");
  }
  // Without a fixture the scenes get an empty object, from which every value(key, default) yields
  // its default. On anything but an object value() throws, hence the check below.
  nlohmann::json fixture = nlohmann::json::object();
  if (!options->fixture_path.empty()) {
    auto bytes = fs::read_file(options->fixture_path);
    if (!bytes.ok()) return usage("cannot read the fixture " + options->fixture_path + ": " + bytes.error().message);
    // The last argument turns exceptions off; broken JSON gives a discarded value instead.
    fixture = nlohmann::json::parse(*bytes, nullptr, false);
    if (fixture.is_discarded() || !fixture.is_object()) return usage("the fixture is not a JSON object");
  }

  // Declared before run_native is called, so it outlives the application, the scene and the
  // reader's thread, which all write to it.
  StdoutLines out;
  ui::WindowOptions wo;
  wo.title = "vessarin-ui-probe " + options->scene;
  wo.inner_width = options->width;
  wo.inner_height = options->height;
  wo.decorations = false;
  wo.fixed_clock = options->clock;
  Status s = ui::run_native("vessarin-ui-probe", wo, [&](const ui::CreationContext& cc) -> std::unique_ptr<ui::Application> {
    // Applied before the scene is built, so a scene that reads the style in its constructor
    // already finds the theme.
    if (theme) theme::apply_theme(*theme, cc.ctx);
    auto scene = (*factory)(SceneArgs{fixture, cc.ctx});
    return std::make_unique<ProbeApp>(*options, std::move(scene), cc.ctx, out);
  });
  if (!s.ok()) {
    std::cerr << "vessarin-ui-probe: " << s.error().message << "\n";
    return 1;
  }
  return 0;
}

}  // namespace
}  // namespace vessarin::probe

int main(int argc, char** argv) { return vessarin::probe::run(argc, argv); }
