// The real program on a private Xvfb under openbox, maximised to the whole
// 1920x1080 screen, for window tests of the agent panel's chat: starting and
// ending the program on a project, clicks at screen points, the chat pane's
// text read with tesseract, the rail's status dot and the title bar's
// project switcher rows. Every process started here is ended by its id.
#pragma once

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>
#include <string>

#include "support/files.hpp"
#include "support/window_test_support.hpp"
#include "support/x11_harness.hpp"
#include "util/fs.hpp"

namespace vessarin::app::testing {

// Screen points of the maximised window (the title strip is 36 points high).
namespace panel_screen {
// The chat pane: right of the centre column, left of the 48-point rail.
inline constexpr int kPaneX0 = 1325;
inline constexpr int kPaneX1 = Xvfb::kWidth - 50;
inline constexpr int kPaneY0 = 36;
inline constexpr int kPaneY1 = 520;
// The first tile under the rail's "+" and its status dot (top right corner).
inline constexpr int kFirstTileDotX = Xvfb::kWidth - 12;
inline constexpr int kFirstTileDotY = 36 + 8 + 28 + 6 + 7;
// The project pill in the title bar and the rows of its popup (the card of
// the open project, then "SWITCH TO" when other projects are offered).
inline constexpr int kPillX = Xvfb::kWidth / 2 - 27;
inline constexpr int kPillY = 17;
inline constexpr int kCloseProjectRowY = 130;         // nothing under "SWITCH TO"
inline constexpr int kPastConversationsRowY = 202;    // nothing under "SWITCH TO"
inline constexpr int kSwitchOffset = 55;              // one project under "SWITCH TO"
}  // namespace panel_screen

// Collapses every run of whitespace to one space, so lines tesseract breaks
// differently still compare.
inline std::string squeeze_spaces(const std::string& s) {
  std::string out;
  for (const char c : s) {
    if (std::isspace(static_cast<unsigned char>(c))) {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

class PanelScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_PEER("Xvfb");
    REQUIRE_PEER("openbox");
    REQUIRE_PEER("xdotool");
    REQUIRE_PEER("xprop");
    REQUIRE_PEER("import");
    REQUIRE_PEER("convert");
    REQUIRE_PEER("tesseract");
    x_ = Xvfb::start();
    ASSERT_NE(x_, nullptr) << "Xvfb did not start";
    wm_ = WindowManager::start(x_->display(), home_.path());
    ASSERT_NE(wm_, nullptr) << "openbox did not start";
    stdfs::create_directories(config_dir());
    // These tests read the Timeline; the Focus view, the default, has its own.
    write_settings();
  }
  // settings.json with the Timeline chosen and `members` (JSON object
  // members, e.g. R"("theme": "win95")") beside it.
  void write_settings(const std::string& members = {}) const {
    const std::string text = R"({"chat_focus_mode": false)" + (members.empty() ? "" : ", " + members) + "}";
    ASSERT_TRUE(fs::write_file_atomic(config_dir() / "settings.json", text).ok());
  }
  void TearDown() override { stop(); }

  stdfs::path config_dir() const { return home_.path() / ".config" / "vessarin"; }
  std::string name() const { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }

  // Starts the program on `project` and waits until its window fills the screen.
  void start(const stdfs::path& project) {
    app_ = start_vessarin_on(*x_, project, isolated_env(home_.path()));
    ASSERT_NE(app_, nullptr);
    const XDo xdo(x_->display());
    const auto window = xdo.window_of_pid(app_->pid());
    ASSERT_TRUE(window) << "no window";
    bool full = false;
    for (int i = 0; i < 100 && !full; ++i) {
      const auto g = xdo.geometry(*window);
      full = g && g->width == Xvfb::kWidth && g->height == Xvfb::kHeight;
      if (!full) std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(full) << "the window was not maximised";
  }
  // Ends the program the way a session ends it (SIGTERM) and waits for it.
  void stop() {
    if (!app_) return;
    ::kill(app_->pid(), SIGTERM);
    EXPECT_TRUE(app_->wait(20s));
    app_.reset();
  }

  // Moves the pointer between two points of the empty editor area, so every
  // grab follows a fresh frame: an idle window draws only on events, and on a
  // loaded machine the frame after the maximise can come late.
  void nudge() {
    nudge_flip_ = !nudge_flip_;
    move(nudge_flip_ ? 300 : 303, nudge_flip_ ? 300 : 302);
  }
  bool nudge_flip_ = false;

  void move(int x, int y) const {
    (void)run_on_display(x_->display(), {"xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y)});
    std::this_thread::sleep_for(150ms);
  }
  // A click at a screen point; the pointer then moves a little, which gives
  // the frame after the click (popups size themselves in their first frame).
  void click(int x, int y) const {
    move(x, y);
    (void)run_on_display(x_->display(), {"xdotool", "click", "1"});
    std::this_thread::sleep_for(400ms);
    move(x + 3, y + 2);
  }

  // `notches` turns of the wheel over a screen point: up (button 4) or down
  // (button 5); the pointer stays there.
  void wheel(int x, int y, bool up, int notches) const {
    move(x, y);
    (void)run_on_display(x_->display(), {"xdotool", "click", "--repeat", std::to_string(notches), "--delay", "30",
                                         up ? "4" : "5"});
    std::this_thread::sleep_for(300ms);
  }

  // What tesseract prints for a block of `shot`, enlarged twice and in
  // grey, with the page mode and output format given in `mode`.
  std::optional<std::string> ocr_block(const ui::RgbaImage& shot, int x0, int y0, int x1, int y1,
                                       const std::vector<std::string>& mode) const {
    const stdfs::path whole = artifacts_dir() / (name() + "-ocr-source.png");
    const stdfs::path crop = artifacts_dir() / (name() + "-ocr-crop.png");
    if (!ui::write_image_file(whole, shot).ok()) return std::nullopt;
    platform::ProcessSpec convert;
    convert.argv = {"convert", whole.string(), "-crop",
                    std::to_string(x1 - x0) + "x" + std::to_string(y1 - y0) + "+" + std::to_string(x0) + "+" +
                        std::to_string(y0),
                    "+repage", "-resize", "200%", "-colorspace", "Gray", crop.string()};
    convert.timeout = 20s;
    auto c = platform::run_process(convert);
    if (!c.ok() || !c->success()) return std::nullopt;
    platform::ProcessSpec ocr;
    ocr.argv = {"tesseract", crop.string(), "stdout"};
    ocr.argv.insert(ocr.argv.end(), mode.begin(), mode.end());
    // One thread: tesseract otherwise starts a thread per core, and the
    // window tests running side by side then wait on each other for minutes.
    ocr.env.set["OMP_THREAD_LIMIT"] = "1";
    ocr.timeout = 60s;
    auto r = platform::run_process(ocr);
    if (!r.ok() || !r->success()) return std::nullopt;
    return std::move(r->stdout_text);
  }
  // The text tesseract reads in a block of `shot`, enlarged twice.
  std::optional<std::string> read_block(const ui::RgbaImage& shot, int x0, int y0, int x1, int y1) const {
    auto text = ocr_block(shot, x0, y0, x1, y1, {"--psm", "6"});
    if (!text) return std::nullopt;
    return squeeze_spaces(*text);
  }
  // The screen point of the first word `word` tesseract finds in a block of
  // a fresh grab, followed by `next` (any word, or none, when `next` is
  // empty); the block is read enlarged twice.
  std::optional<std::pair<int, int>> word_in_block(int x0, int y0, int x1, int y1, const std::string& word,
                                                   const std::string& next = {}) {
    nudge();
    auto shot = x_->grab();
    if (!shot) return std::nullopt;
    auto tsv = ocr_block(*shot, x0, y0, x1, y1, {"--psm", "11", "tsv"});
    if (!tsv) return std::nullopt;
    std::istringstream lines(*tsv);
    std::string line;
    std::vector<std::vector<std::string>> words;
    while (std::getline(lines, line)) {
      std::vector<std::string> cols;
      std::istringstream cells(line);
      std::string cell;
      while (std::getline(cells, cell, '\t')) cols.push_back(cell);
      if (cols.size() >= 12 && cols[0] == "5" && !cols[11].empty()) words.push_back(std::move(cols));
    }
    for (std::size_t i = 0; i < words.size(); ++i) {
      const auto& cols = words[i];
      if (cols[11] != word) continue;
      if (!next.empty() && (i + 1 == words.size() || words[i + 1][11] != next)) continue;
      const int left = std::atoi(cols[6].c_str()), top = std::atoi(cols[7].c_str());
      const int w = std::atoi(cols[8].c_str()), h = std::atoi(cols[9].c_str());
      return std::make_pair(x0 + (left + w / 2) / 2, y0 + (top + h / 2) / 2);
    }
    return std::nullopt;
  }
  // Clicks the word once tesseract finds it in the block (the bound only
  // ends a broken run).
  bool click_word_in_block(int x0, int y0, int x1, int y1, const std::string& word, const std::string& next = {}) {
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < until) {
      if (auto at = word_in_block(x0, y0, x1, y1, word, next)) {
        click(at->first, at->second);
        return true;
      }
      std::this_thread::sleep_for(300ms);
    }
    return false;
  }
  std::optional<std::string> pane_text(const ui::RgbaImage& shot) const {
    using namespace panel_screen;
    return read_block(shot, kPaneX0, kPaneY0, kPaneX1, kPaneY1);
  }

  // Reads the chat pane until it holds every one of `wanted` (the bound only
  // ends a broken run); the last text read, and the screen kept as `label`.
  bool wait_for_pane(const std::vector<std::string>& wanted, const std::string& label, std::string* last = nullptr) {
    std::string text;
    bool seen = false;
    const auto until = std::chrono::steady_clock::now() + 45s;
    while (!seen && std::chrono::steady_clock::now() < until) {
      nudge();
      auto shot = x_->grab();
      if (shot) {
        if (auto read = pane_text(*shot)) {
          text = *read;
          seen = std::all_of(wanted.begin(), wanted.end(),
                             [&](const std::string& w) { return text.find(w) != std::string::npos; });
        }
      }
      if (!seen) std::this_thread::sleep_for(300ms);
    }
    (void)x_->grab(artifacts_dir() / (name() + "-" + label + ".png"));
    if (last) *last = text;
    return seen;
  }

  // Whether the rail's first tile shows its status dot in `colour` (a few of
  // the dot's pixels, as the disc's edge is blended).
  bool first_tile_dot_is(const ui::RgbaImage& shot, Rgb colour) const {
    using namespace panel_screen;
    return share_of_colour(shot, kFirstTileDotX - 1, kFirstTileDotY - 1, kFirstTileDotX + 2, kFirstTileDotY + 2,
                           colour, 6) >= 0.5;
  }
  // Grabs until the first tile's dot shows `colour`; that screen, or nullopt.
  std::optional<ui::RgbaImage> wait_for_dot(Rgb colour, const std::string& label) {
    const auto until = std::chrono::steady_clock::now() + 45s;
    while (std::chrono::steady_clock::now() < until) {
      nudge();
      auto shot = x_->grab();
      if (shot && first_tile_dot_is(*shot, colour)) return shot;
      std::this_thread::sleep_for(200ms);
    }
    (void)x_->grab(artifacts_dir() / (name() + "-" + label + ".png"));
    return std::nullopt;
  }

  TempDir home_{"panel-screen-home"};
  std::unique_ptr<Xvfb> x_;
  std::unique_ptr<WindowManager> wm_;
  std::unique_ptr<platform::ChildProcess> app_;
};

}  // namespace vessarin::app::testing
