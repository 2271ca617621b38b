// Headless frames for window tests: a toolkit context with its font atlas
// built and no renderer (the toolkit runs without a back end once the display
// size and the atlas are set), a fixed clock, scripted input for the next
// frame (pointer move/press/release, wheel, keys with modifiers, text), and
// readers of what a frame drew: the rectangle of an item noted by name and
// the texts of the draw lists.
#pragma once

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/context.hpp"
#include "ui/frame_report.hpp"
#include "ui/fonts.hpp"
#include "ui/input.hpp"
#include "util/blocking_check.hpp"
#include "util/text.hpp"

namespace vessarin::app::testing {

// True when one of a frame's drawn texts (HeadlessUi::texts) holds `needle`;
// texts drawn close together on one line read as one run.
inline bool has_text(const std::vector<std::string>& texts, std::string_view needle) {
  return std::any_of(texts.begin(), texts.end(), [&](const std::string& t) { return t.find(needle) != std::string::npos; });
}

// The window's fonts (embedded DejaVu and Phosphor), built once per test
// program and shared by the headless frames that ask for them.
inline ImFontAtlas* vessarin_fonts() {
  static ui::StartFonts fonts = ui::build_start_fonts();
  return fonts.atlas.get();
}

class HeadlessUi {
 public:
  static constexpr float kFrameSeconds = 1.0f / 60.0f;

  // `atlas`: a built atlas to share (vessarin_fonts() for the window's own
  // fonts); null: the toolkit's built-in font.
  explicit HeadlessUi(float width = 800, float height = 600, ImFontAtlas* atlas = nullptr) {
    previous_ = ImGui::GetCurrentContext();
    imgui_ = ImGui::CreateContext(atlas);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(width, height);
    io.DeltaTime = kFrameSeconds;
    unsigned char* px = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
    ui::install_key_map();
    io.UserData = this;
    io.GetClipboardTextFn = [](void* user) -> const char* {
      return static_cast<HeadlessUi*>(user)->clipboard_.c_str();
    };
    io.SetClipboardTextFn = [](void* user, const char* text) {
      static_cast<HeadlessUi*>(user)->clipboard_ = text ? text : "";
    };
    io.ClipboardUserData = this;
  }
  ~HeadlessUi() {
    ImGui::DestroyContext(imgui_);
    ImGui::SetCurrentContext(previous_);
  }
  HeadlessUi(const HeadlessUi&) = delete;
  HeadlessUi& operator=(const HeadlessUi&) = delete;

  ui::Context& ctx() { return ctx_; }
  double time() const { return time_; }
  const std::string& clipboard() const { return clipboard_; }
  // Moves the clock on, as if the window had idled for `seconds`.
  void advance(double seconds) { time_ += seconds; }
  void set_clipboard(std::string text) { clipboard_ = std::move(text); }

  // ---- scripted input, seen by the next frame ----
  void move(float x, float y) { ImGui::GetIO().MousePos = ImVec2(x, y); }
  void press(int button = 0) { ImGui::GetIO().MouseDown[button] = true; }
  void release(int button = 0) { ImGui::GetIO().MouseDown[button] = false; }
  // A press the window system counts as the second of a double click (as the
  // window hands it over), whatever the frame times since the first.
  void double_press(int button = 0) {
    press(button);
    double_pressed_[static_cast<std::size_t>(button)] = true;
  }
  void wheel(float dy, float dx = 0) {
    ImGui::GetIO().MouseWheel += dy;
    ImGui::GetIO().MouseWheelH += dx;
  }
  // Held for one frame with `mods`, released before the frame after.
  void key(ui::Key key, ui::Mods mods = {}) { keys_.push_back({key, mods}); }
  // A press the window system made as an auto-repeat of a held key.
  void key_repeat(ui::Key key, ui::Mods mods = {}) {
    keys_.push_back({key, mods});
    repeated_.push_back(ui::native_key_code(key));
  }
  // Typed text; bytes that are not UTF-8 arrive as U+FFFD.
  void text(std::string_view utf8) { ImGui::GetIO().AddInputCharactersUTF8(std::string(utf8).c_str()); }
  void drop(std::string path) { dropped_.push_back(std::move(path)); }
  // Input-method events for the next frame.
  void preedit(std::string text, int cursor) { ime_.push_back({ui::ImeEvent::Kind::Preedit, std::move(text), cursor}); }
  void commit(std::string text) { ime_.push_back({ui::ImeEvent::Kind::Commit, std::move(text), 0}); }
  void ime_disable() { ime_.push_back({ui::ImeEvent::Kind::Disable, {}, 0}); }
  // A window picture delivered with the next frame (as the toolkit delivers
  // the answer to a screenshot command).
  void deliver_screenshot(ui::RgbaImage picture) { screenshot_ = std::move(picture); }

  // One frame: the toolkit's frame begins, the frame facts reach the context,
  // `draw` runs, the frame is rendered (into draw lists only).
  void frame(const std::function<void(ui::Context&)>& draw = {}) {
    ImGuiIO& io = ImGui::GetIO();
    io.DeltaTime = kFrameSeconds;
    ui::Mods mods;
    for (const auto& k : keys_) {
      io.KeysDown[ui::native_key_code(k.key)] = true;
      mods = k.mods;
    }
    io.KeyCtrl = mods.ctrl;
    io.KeyShift = mods.shift;
    io.KeyAlt = mods.alt;
    io.KeySuper = mods.super;
    // The frame's work and drawing run as the window's would: under the
    // blocking check.
    std::optional<vessarin::FrameThreadScope> frame_scope(std::in_place);
    ctx_.run_frame_start_work();
    (void)ctx_.take_due_repaints(ui::Context::Clock::now());
    ImGui::NewFrame();
    ui::FrameFacts facts;
    facts.time = time_;
    facts.viewport.inner_rect = ui::Rect{0, 0, io.DisplaySize.x, io.DisplaySize.y};
    facts.viewport.native_pixels_per_point = 1.0f;
    facts.viewport.focused = true;
    facts.viewport.minimized = false;
    facts.viewport.maximized = false;
    facts.input = ui::read_frame_input(std::exchange(dropped_, {}));
    facts.input.ime = std::exchange(ime_, {});
    ui::split_repeats(facts.input, std::exchange(repeated_, {}));
    for (std::size_t b = 0; b < double_pressed_.size(); ++b) {
      if (double_pressed_[b]) facts.input.pointer.double_clicked[b] = true;
    }
    double_pressed_ = {};
    facts.screenshot = std::exchange(screenshot_, std::nullopt);
    ctx_.begin_frame(std::move(facts));
    items_.clear();
    if (draw) draw(ctx_);
    frame_scope.reset();
    ImGui::Render();
    time_ += kFrameSeconds;
    // Keys are released and the wheel is spent after the frame.
    for (const auto& k : keys_) io.KeysDown[ui::native_key_code(k.key)] = false;
    keys_.clear();
    io.KeyCtrl = io.KeyShift = io.KeyAlt = io.KeySuper = false;
  }

  // A full click at (x, y): move, press, release, one frame each.
  void click(float x, float y, const std::function<void(ui::Context&)>& draw) {
    move(x, y);
    frame(draw);
    press();
    frame(draw);
    release();
    frame(draw);
  }

  // ---- what a frame drew ----
  // Records the last item's rectangle under `name` (call right after the item).
  void note(const std::string& name) {
    items_[name] = ui::Rect{ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y, ImGui::GetItemRectMax().x,
                            ImGui::GetItemRectMax().y};
  }
  std::optional<ui::Rect> item_rect(const std::string& name) const {
    auto it = items_.find(name);
    if (it == items_.end()) return std::nullopt;
    return it->second;
  }

  // The texts of the last frame's draw lists, one entry per run of glyphs on
  // one line, in draw order (ui::drawn_texts: the frame report's reading).
  std::vector<std::string> texts() const { return glyph_runs(false); }
  // The centres of the last frame's words equal to `word` (the glyphs
  // between blanks of a run), in draw order, in window points.
  std::vector<ImVec2> word_centres(std::string_view word) const {
    std::vector<ImVec2> out;
    for (const ui::DrawnText& t : ui::drawn_texts(ImGui::GetDrawData(), *ImGui::GetIO().Fonts, false)) {
      std::size_t k = 0;
      for (std::size_t at = 0; at < t.text.size();) {
        const std::size_t end = std::min(t.text.find(' ', at), t.text.size());
        if (end == at) {
          ++at;
          continue;
        }
        if (std::string_view(t.text).substr(at, end - at) == word && 2 * k + 1 < t.words.size()) {
          out.emplace_back((t.words[2 * k] + t.words[2 * k + 1]) / 2, (t.rect.y0 + t.rect.y1) / 2);
        }
        ++k;
        at = end;
      }
    }
    return out;
  }
  // A full click on the first (or the last) `word` the last frame drew;
  // false when it drew none.
  bool click_word(std::string_view word, const std::function<void(ui::Context&)>& draw, bool last = false) {
    const std::vector<ImVec2> at = word_centres(word);
    if (at.empty()) return false;
    const ImVec2 p = last ? at.back() : at.front();
    click(p.x, p.y, draw);
    return true;
  }
  // Only the runs of slanted glyphs (italic text).
  std::vector<std::string> slanted_texts() const { return glyph_runs(true); }

 private:
  std::vector<std::string> glyph_runs(bool only_slanted) const {
    std::vector<std::string> out;
    for (auto& t : ui::drawn_texts(ImGui::GetDrawData(), *ImGui::GetIO().Fonts, only_slanted)) {
      out.push_back(std::move(t.text));
    }
    return out;
  }

  ImGuiContext* previous_ = nullptr;
  ImGuiContext* imgui_ = nullptr;
  ui::Context ctx_;
  double time_ = 0;
  std::string clipboard_;
  std::vector<ui::KeyPress> keys_;
  std::vector<std::string> dropped_;
  std::vector<ui::ImeEvent> ime_;
  std::vector<int> repeated_;
  std::array<bool, 3> double_pressed_{};
  std::optional<ui::RgbaImage> screenshot_;
  std::map<std::string, ui::Rect> items_;
};

}  // namespace vessarin::app::testing
