// The real program on a private Xvfb under openbox, maximised to the whole
// 1920x1080 screen, for window tests of the agent panel's chat: starting and
// ending the program on a project, clicks at screen points, the chat pane's
// text read from the program's frame report (support/frame_watch.hpp), the
// rail's status dot and the title bar's project switcher rows. Every step
// waits for the frame that handled its input, or for a drawn text, never for
// a fixed time; tesseract stays for the few checks that the picture itself
// shows a text. Every process started here is ended by its id.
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

#include "platform/process.hpp"
#include "support/files.hpp"
#include "support/frame_input.hpp"
#include "support/frame_watch.hpp"
#include "support/window_test_support.hpp"
#include "support/x11_harness.hpp"
#include "util/fs.hpp"

namespace vessarin::app::testing {

// Screen points of the maximised window (the title strip is 36 points high).
namespace panel_screen {
// The chat pane: right of the centre column, left of the 48-point rail,
// under the codec's strip (24 points at the top of the column: these tests
// keep the codec folded unless they say otherwise).
inline constexpr int kPaneX0 = 1325;
inline constexpr int kPaneX1 = Xvfb::kWidth - 50;
inline constexpr int kPaneY0 = 36;
inline constexpr int kPaneY1 = 520 + 24;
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
    x_ = Xvfb::start(key_repeat_);
    ASSERT_NE(x_, nullptr) << "Xvfb did not start";
    wm_ = WindowManager::start(x_->display(), home_.path());
    ASSERT_NE(wm_, nullptr) << "openbox did not start";
    stdfs::create_directories(config_dir());
    // These tests read the Timeline; the Focus view, the default, has its own.
    write_settings();
  }
  // settings.json with the Timeline chosen, the codec folded into its strip
  // (unless `members` say how it is) and `members` (JSON object members,
  // e.g. R"("theme": "win95")") beside them.
  void write_settings(const std::string& members = {}) const {
    std::string text = R"({"chat_focus_mode": false)";
    if (members.find("\"codec_collapsed\"") == std::string::npos) text += R"(, "codec_collapsed": true)";
    text += (members.empty() ? "" : ", " + members) + "}";
    ASSERT_TRUE(fs::write_file_atomic(config_dir() / "settings.json", text).ok());
  }
  // settings.json as a new user's: no view chosen, so the Focus view (the
  // default) shows; the codec folded into its strip.
  void write_new_user_settings() const {
    ASSERT_TRUE(fs::write_file_atomic(config_dir() / "settings.json", R"({"codec_collapsed": true})").ok());
  }
  void TearDown() override { stop(); }

  // Makes `root` a git repository with its files staged (the window's
  // project tests open one: the file index lists tracked files).
  static void init_staged_repository(const stdfs::path& root) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"git", "init", "-q"}, std::vector<std::string>{"git", "add", "-A"}}) {
      platform::ProcessSpec spec;
      spec.argv = args;
      spec.cwd = root;
      spec.timeout = std::chrono::seconds(60);
      const auto ran = platform::run_process(spec);
      ASSERT_TRUE(ran.ok() && ran->success()) << args[1];
    }
  }

  // The program's environment for runs against a scripted model: the
  // isolated home, no session bus, and not `key_var` (the key reaches only
  // the account command).
  platform::EnvChanges scripted_env(const std::string& key_var) const {
    platform::EnvChanges e = isolated_env(home_.path());
    e.remove.push_back("DBUS_SESSION_BUS_ADDRESS");
    e.remove.push_back(key_var);
    return e;
  }
  // The documented way to add an account for the model at `base_url`:
  // `vessarin-agent account add`, the key taken from the variable `key_var`.
  void add_scripted_account(const std::string& base_url, const std::string& key_var, const std::string& key) {
    platform::ProcessSpec add;
    add.argv = {(vessarin_binary().parent_path() / "vessarin-agent").string(), "account", "add", "--provider",
                "custom", "--base-url", base_url, "--model", "scripted", "--api-key-env", key_var, "--select"};
    add.env = scripted_env(key_var);
    add.env.set[key_var] = key;
    add.timeout = 60s;
    auto added = platform::run_process(add);
    ASSERT_TRUE(added.ok() && added->success()) << (added.ok() ? added->stdout_text + added->stderr_text : "");
  }

  stdfs::path config_dir() const { return home_.path() / ".config" / "vessarin"; }
  // What jq's `filter` reads in the program's settings.json (compact, with
  // jq's line feed); empty when jq fails.
  std::string settings_jq(const std::string& filter) const {
    platform::ProcessSpec spec;
    spec.argv = {"jq", "-c", filter, (config_dir() / "settings.json").string()};
    auto r = platform::run_process(spec);
    return r && r->success() ? r->stdout_text : "";
  }
  std::string name() const { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }

  // Starts the program on `project` (with `env`, by default isolated_env of
  // the test's home) with its frame report on, and waits until its window
  // fills the screen and a frame was drawn at that size.
  void start(const stdfs::path& project, std::optional<platform::EnvChanges> env = std::nullopt) {
    app_ = start_vessarin_on(*x_, project, env ? std::move(*env) : isolated_env(home_.path()), &watch_);
    ASSERT_NE(app_, nullptr);
    const XDo xdo(x_->display());
    const auto window = xdo.window_of_pid(app_->pid());
    ASSERT_TRUE(window) << "no window";
    // The window manager maximises it: a frame drawn at the screen's size.
    const auto full = watch_.wait_for([](const ReportedFrame& f) {
      return static_cast<int>(f.width) == Xvfb::kWidth && static_cast<int>(f.height) == Xvfb::kHeight;
    });
    ASSERT_TRUE(full) << "the window was not maximised";
    const auto g = xdo.geometry(*window);
    ASSERT_TRUE(g && g->width == Xvfb::kWidth && g->height == Xvfb::kHeight) << "the window was not maximised";
  }
  // Starts the program with no project: in a folder that is gone by the time
  // it looks (so the welcome card shows), with `env` and its frame report
  // on; waits until its window fills the screen.
  void start_without_project(platform::EnvChanges env) {
    app_ = start_vessarin_without_project(*x_, home_.path(), std::move(env), &watch_);
    ASSERT_NE(app_, nullptr);
    ASSERT_TRUE(watch_.wait_for([](const ReportedFrame& f) {
      return static_cast<int>(f.width) == Xvfb::kWidth && static_cast<int>(f.height) == Xvfb::kHeight;
    })) << "the window was not maximised";
  }
  // Waits until the program has opened its project: the composer's field
  // shows its hint.
  void wait_ready() {
    ASSERT_TRUE(wait_for_text("Ask, plan, or @mention files")) << "the composer did not show";
  }
  // Ends the program the way a session ends it (SIGTERM) and waits for it.
  void stop() {
    if (!app_) return;
    ::kill(app_->pid(), SIGTERM);
    EXPECT_TRUE(app_->wait(20s));
    app_.reset();
  }

  // Moves the pointer between two points of the empty editor area: a fresh
  // frame for a grab (an idle window draws only on events).
  void nudge() {
    nudge_flip_ = !nudge_flip_;
    move(nudge_flip_ ? 300 : 303, nudge_flip_ ? 300 : 302);
  }
  bool nudge_flip_ = false;

  // Input whose every step returns after the frame that handled it (the
  // maximised window's points are the screen's).
  FrameInput input() { return FrameInput(x_->display(), watch_); }
  void move(int x, int y) { (void)input().move(x, y); }
  // A click at a screen point; the pointer then moves a little, which gives
  // the frame after the click (popups size themselves in their first frame).
  void click(int x, int y) {
    (void)input().click(x, y);
    (void)input().move(x + 3, y + 2);
  }

  // The first drawn run beginning with `text` in the last frame.
  std::optional<ui::Rect> run_starting(const std::string& text) const {
    const auto last = watch_.last();
    if (!last) return std::nullopt;
    for (const ReportedText& t : last->texts) {
      if (t.text.rfind(text, 0) == 0) return t.rect;
    }
    return std::nullopt;
  }
  void click_run(const std::string& text) {
    const std::optional<ui::Rect> at = run_starting(text);
    ASSERT_TRUE(at) << "no \"" << text << "\" drawn";
    click(static_cast<int>(at->x0 + 6), static_cast<int>((at->y0 + at->y1) / 2));
  }

  // Gives the window the keyboard focus: SDL takes a new focus only when it
  // next reads an event after a short delay, so the pointer moves until a
  // frame reports the focus.
  void focus_window() {
    const XDo xdo(x_->display());
    const auto window = xdo.window_of_pid(app_->pid());
    ASSERT_TRUE(window);
    ASSERT_TRUE(xdo.run({"windowfocus", "--sync", *window}));
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (!(watch_.last() && watch_.last()->focused) && std::chrono::steady_clock::now() < until) nudge();
    ASSERT_TRUE(watch_.last() && watch_.last()->focused) << "the window did not take the focus";
  }
  // Types `text` into the focused field; returns after the frame that
  // handled its last character.
  void type(const std::string& text) { ASSERT_TRUE(input().type(text)); }
  void chord(const std::string& modifier, const std::string& key) { ASSERT_TRUE(input().chord(modifier, key)); }

  // Waits for a frame that draws `text` anywhere; that frame.
  std::optional<ReportedFrame> wait_for_text(const std::string& text, std::chrono::seconds limit = 60s) {
    return watch_.wait_for(
        [&](const ReportedFrame& f) { return squeeze_spaces(f.all_text()).find(text) != std::string::npos; },
        limit);
  }
  // What a block of the screen showed in the last frame, runs joined in
  // reading order with runs of spaces squeezed.
  std::string block_text(int x0, int y0, int x1, int y1) const {
    const auto last = watch_.last();
    if (!last) return {};
    return squeeze_spaces(last->text_in(ui::Rect{static_cast<float>(x0), static_cast<float>(y0),
                                                 static_cast<float>(x1), static_cast<float>(y1)}));
  }
  // Waits until a block shows every one of `wanted` (after squeezing spaces,
  // and with `spaceless` with every space taken out of both sides); the
  // block's last text in `last`, the screen kept as `label` when it never does.
  bool wait_for_block(int x0, int y0, int x1, int y1, const std::vector<std::string>& wanted, const std::string& label,
                      std::string* last = nullptr, std::chrono::seconds limit = 60s, bool spaceless = false) {
    const ui::Rect block{static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1), static_cast<float>(y1)};
    const auto squeeze = [spaceless](std::string s) {
      s = squeeze_spaces(s);
      if (spaceless) std::erase(s, ' ');
      return s;
    };
    const auto seen = watch_.wait_for(
        [&](const ReportedFrame& f) {
          const std::string text = squeeze(f.text_in(block));
          return std::all_of(wanted.begin(), wanted.end(),
                             [&](const std::string& w) { return text.find(squeeze(w)) != std::string::npos; });
        },
        limit);
    if (last) *last = seen ? squeeze_spaces(seen->text_in(block)) : block_text(x0, y0, x1, y1);
    if (!seen) (void)x_->grab(artifacts_dir() / (name() + "-" + label + ".png"));
    return seen.has_value();
  }
  // With the program started on a project whose model answers "Done.": the
  // composer gets `prompt`, Ctrl+Return sends it, and the answer and the
  // run's "completed" footer show in the agent pane.
  void send_from_composer_until_done(const std::string& prompt) {
    ASSERT_NO_FATAL_FAILURE(wait_ready());
    ASSERT_NO_FATAL_FAILURE(focus_window());
    click(1500, 960);
    ASSERT_NO_FATAL_FAILURE(type(prompt));
    ASSERT_NO_FATAL_FAILURE(chord("ctrl", "Return"));
    std::string text;
    using namespace panel_screen;
    ASSERT_TRUE(wait_for_block(kPaneX0, kPaneY0, kPaneX1, Xvfb::kHeight - 10, {"Done.", "completed"}, "done", &text))
        << text;
  }
  // Waits until a block no longer shows `gone`.
  bool wait_until_gone_from_block(int x0, int y0, int x1, int y1, const std::string& gone, const std::string& label,
                                  std::string* last = nullptr) {
    const ui::Rect block{static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1), static_cast<float>(y1)};
    const auto seen = watch_.wait_for([&](const ReportedFrame& f) {
      return squeeze_spaces(f.text_in(block)).find(gone) == std::string::npos;
    });
    if (last) *last = seen ? squeeze_spaces(seen->text_in(block)) : block_text(x0, y0, x1, y1);
    if (!seen) (void)x_->grab(artifacts_dir() / (name() + "-" + label + ".png"));
    return seen.has_value();
  }

  // `notches` turns of the wheel over a screen point: up (button 4) or down
  // (button 5); returns once the chat pane has stopped moving.
  void wheel(int x, int y, bool up, int notches) {
    (void)input().wheel(x, y, up, notches);
    settle();
  }
  // Waits until the pane down to the composer draws its runs on the same
  // rows in two frames in a row (a scroll glides over several frames),
  // nudging the pointer for each next frame; the bound only ends a broken run.
  void settle() {
    using namespace panel_screen;
    const ui::Rect column{kPaneX0, kPaneY0, kPaneX1, Xvfb::kHeight - 10};
    for (int i = 0; i < 300; ++i) {
      nudge();
      const auto two = watch_.recent(2);
      if (two.size() == 2 && two[0].rows_same_in(two[1], column)) return;
    }
    ADD_FAILURE() << "the pane did not come to rest";
  }

  // The text tesseract reads in a block of `shot` (enlarged twice, in grey,
  // read as a block of lines), runs of spaces squeezed: the one check that
  // the picture itself shows what the frame report names.
  std::optional<std::string> read_block(const ui::RgbaImage& shot, int x0, int y0, int x1, int y1) const {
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
    ocr.argv = {"tesseract", crop.string(), "stdout", "--psm", "6"};
    // One thread: tesseract otherwise starts a thread per core, and the
    // window tests running side by side then wait on each other for minutes.
    ocr.env.set["OMP_THREAD_LIMIT"] = "1";
    ocr.timeout = 120s;  // a guard against a hang: a loaded machine reads slowly
    auto r = platform::run_process(ocr);
    if (!r.ok() || !r->success()) return std::nullopt;
    return squeeze_spaces(r->stdout_text);
  }
  // What tesseract reads around the run of text containing `drawn` (8 points
  // wider, 6 taller), tried over up to ten frames until the read holds
  // `wanted`: a window can still size itself to its text in its first
  // frames, so the run's place is taken from the frame just drawn before each
  // grab. The last read; a frame without the run fails the test.
  std::string read_drawn_text(const std::string& drawn, const std::vector<std::string>& wanted,
                              const std::string& label, bool& found) {
    std::string read, where;
    found = false;
    for (int i = 0; i < 10 && !found; ++i) {
      nudge();
      const auto frame = watch_.last();
      if (!frame) {
        ADD_FAILURE() << "no frame";
        return read;
      }
      const ReportedText* run = nullptr;
      for (const ReportedText& t : frame->texts) {
        if (t.text.find(drawn) != std::string::npos) run = &t;
      }
      if (!run) {
        ADD_FAILURE() << "no \"" << drawn << "\" in " << frame->all_text();
        return read;
      }
      auto shot = x_->grab(artifacts_dir() / (name() + "-" + label + ".png"));
      if (!shot) continue;
      read = read_block(*shot, static_cast<int>(run->rect.x0) - 8, static_cast<int>(run->rect.y0) - 6,
                        static_cast<int>(run->rect.x1) + 8, static_cast<int>(run->rect.y1) + 6)
                 .value_or("");
      found = std::all_of(wanted.begin(), wanted.end(),
                          [&](const std::string& w) { return read.find(w) != std::string::npos; });
      if (!found) {
        // Where the read looked, and every run of the frame: a failure then
        // tells a misplaced run from a picture that lacks it.
        where = "read \"" + read + "\" at (" + std::to_string(run->rect.x0) + ", " + std::to_string(run->rect.y0) +
                ")-(" + std::to_string(run->rect.x1) + ", " + std::to_string(run->rect.y1) + ") of frame " +
                std::to_string(frame->frame) + " (input " + std::to_string(frame->input) + "); its runs:";
        for (const ReportedText& t : frame->texts) {
          where += "\n  (" + std::to_string(static_cast<int>(t.rect.x0)) + ", " +
                   std::to_string(static_cast<int>(t.rect.y0)) + ") " + t.text;
        }
      }
    }
    if (!found) return where;
    return read;
  }
  // The screen point (centre) of the first word `word` a block showed in the
  // last frame, followed on its line by `next` (any word, or none, when
  // `next` is empty).
  std::optional<std::pair<int, int>> word_in_block(int x0, int y0, int x1, int y1, const std::string& word,
                                                   const std::string& next = {}) const {
    const auto last = watch_.last();
    if (!last) return std::nullopt;
    return last->word_in(ui::Rect{static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1),
                                  static_cast<float>(y1)},
                         word, next);
  }
  // Clicks the word once a frame shows it in the block (the bound only ends
  // a broken run).
  bool click_word_in_block(int x0, int y0, int x1, int y1, const std::string& word, const std::string& next = {}) {
    const ui::Rect block{static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1), static_cast<float>(y1)};
    std::optional<std::pair<int, int>> at;
    (void)watch_.wait_for([&](const ReportedFrame& f) { return (at = f.word_in(block, word, next)).has_value(); });
    if (!at) return false;
    // The word's place once it stays put over two frames (the pane may still
    // glide), each next frame brought by a nudge.
    for (int i = 0; i < 300; ++i) {
      nudge();
      const auto two = watch_.recent(2);
      if (two.size() < 2) continue;
      const auto a = two[0].word_in(block, word, next), b = two[1].word_in(block, word, next);
      if (a && b && *a == *b) {
        at = b;
        break;
      }
    }
    click(at->first, at->second);
    return true;
  }
  // What the chat pane showed in the last frame.
  std::string pane_text() const {
    using namespace panel_screen;
    return block_text(kPaneX0, kPaneY0, kPaneX1, kPaneY1);
  }

  // Waits until the chat pane shows every one of `wanted` (the bound only
  // ends a broken run); the last text it showed, the screen kept as `label`
  // when it never does.
  bool wait_for_pane(const std::vector<std::string>& wanted, const std::string& label, std::string* last = nullptr) {
    using namespace panel_screen;
    return wait_for_block(kPaneX0, kPaneY0, kPaneX1, kPaneY1, wanted, label, last);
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
      nudge();  // returns once a fresh frame is on the screen
      auto shot = x_->grab();
      if (shot && first_tile_dot_is(*shot, colour)) return shot;
    }
    (void)x_->grab(artifacts_dir() / (name() + "-" + label + ".png"));
    return std::nullopt;
  }

  TempDir home_{"panel-screen-home"};
  // Whether the X server repeats held keys (a subclass of a held-key test
  // sets it in its constructor); off, xdotool's taps cannot double.
  vessarin::testing::XvfbServer::KeyRepeat key_repeat_ = vessarin::testing::XvfbServer::KeyRepeat::Off;
  std::unique_ptr<Xvfb> x_;
  std::unique_ptr<WindowManager> wm_;
  FrameWatch watch_;  // outlives the program, whose output it reads
  std::unique_ptr<platform::ChildProcess> app_;
};

}  // namespace vessarin::app::testing
