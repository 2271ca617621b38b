// The Console in the real program on a private Xvfb: Ctrl+` opens it on the
// Terminal tab with the keyboard in the grid; a line typed with xdotool runs
// in real bash in the project folder and its answer is drawn; Ctrl+` again
// closes it. Opened from the composer holding a draft or from an editor tab
// with its caret in the text, what is typed next reaches the shell alone.
// The palette opened over the focused terminal takes the typing alone.
// Bash's Ctrl+R, less with the mouse, vi and a paste after a full reset take
// their keys, wheel and paste as in any terminal. BackSpace held on a server
// that repeats keys rubs out a typed word. The header's own buttons lock the
// Console against a click away, float it (the dockables gear still above
// it) and collapse it. An agent's dev server, started with Bash in the
// background by the scripted model, is watched on Tasks and killed from its
// card. Every step waits for drawn frames.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/chat_stream.hpp"
#include "support/panel_screen.hpp"
#include "support/script_server.hpp"
#include "support/wait.hpp"
#include "util/fs.hpp"
#include "util/text.hpp"

namespace vessarin::app::testing {
namespace {

class ConsoleGuiRoad : public PanelScreenTest {
 protected:
  stdfs::path project() const { return home_.path() / "shop"; }

  // The composer's field in screen points of the maximised window.
  static constexpr int kFieldX = 1500;
  static constexpr int kFieldY = 960;
  static constexpr const char* kNotes = "first line of the notes\n";

  // The program on a project with notes.txt, bash as its terminal's shell.
  void start_on_shop() {
    REQUIRE_PEER("git");
    REQUIRE_PEER("bash");
    stdfs::create_directories(project());
    ASSERT_TRUE(fs::write_file_atomic(project() / "README.md", "# shop\n").ok());
    ASSERT_TRUE(fs::write_file_atomic(project() / "notes.txt", kNotes).ok());
    ASSERT_NO_FATAL_FAILURE(init_staged_repository(project()));
    platform::EnvChanges env = isolated_env(home_.path());
    env.set["VESSARIN_TERMINAL_SHELL"] = "bash";
    ASSERT_NO_FATAL_FAILURE(start(project(), env));
    ASSERT_NO_FATAL_FAILURE(wait_ready());
    ASSERT_NO_FATAL_FAILURE(focus_window());
  }

  // Ctrl+`: the Console opens with the keyboard in the grid and the
  // shell's prompt drawn.
  void open_terminal() {
    ASSERT_NO_FATAL_FAILURE(chord("ctrl", "grave"));
    ASSERT_TRUE(wait_for_text("TERMINAL")) << "the console did not open";
    ASSERT_TRUE(wait_for_text("shop")) << "no prompt in the project folder";
  }
  // A line typed and Enter.
  void run(const std::string& line) {
    ASSERT_NO_FATAL_FAILURE(type(line));
    ASSERT_TRUE(input().burst({"key", "Return"}));
  }
  void key(const std::string& name) { ASSERT_TRUE(input().burst({"key", name})); }
  bool drawn(const std::string& text) const {
    const auto last = watch_.last();
    return last && squeeze_spaces(last->all_text()).find(text) != std::string::npos;
  }
  bool wait_gone(const std::string& text) {
    return watch_
        .wait_for([&](const ReportedFrame& f) { return squeeze_spaces(f.all_text()).find(text) == std::string::npos; })
        .has_value();
  }

  // Ctrl+` from wherever the keyboard is, then a line typed and Enter: the
  // shell runs it.
  void run_a_line_after_ctrl_grave() {
    ASSERT_NO_FATAL_FAILURE(open_terminal());
    ASSERT_NO_FATAL_FAILURE(type("echo $((6*7))z"));
    ASSERT_TRUE(input().burst({"key", "Return"}));
    ASSERT_TRUE(wait_for_text("42z")) << "the typed line did not run";
  }
};

TEST_F(ConsoleGuiRoad, CtrlGraveOpensTheTerminalWhereTypedLinesRun) {
  REQUIRE_PEER("git");
  REQUIRE_PEER("bash");
  stdfs::create_directories(project());
  ASSERT_TRUE(fs::write_file_atomic(project() / "README.md", "# shop\n").ok());
  ASSERT_NO_FATAL_FAILURE(init_staged_repository(project()));
  platform::EnvChanges env = isolated_env(home_.path());
  env.set["VESSARIN_TERMINAL_SHELL"] = "bash";
  ASSERT_NO_FATAL_FAILURE(start(project(), env));
  ASSERT_NO_FATAL_FAILURE(wait_ready());
  ASSERT_NO_FATAL_FAILURE(focus_window());

  ASSERT_NO_FATAL_FAILURE(chord("ctrl", "grave"));
  ASSERT_TRUE(wait_for_text("TERMINAL")) << "the console did not open";
  ASSERT_TRUE(wait_for_text("shop")) << "no prompt in the project folder";
  // The answer is spelt only by the shell: 6 * 7 and a letter.
  ASSERT_NO_FATAL_FAILURE(type("echo $((6*7))z"));
  ASSERT_TRUE(input().burst({"key", "Return"}));
  ASSERT_TRUE(wait_for_text("42z")) << "the typed line did not run";

  ASSERT_NO_FATAL_FAILURE(chord("ctrl", "grave"));
  ASSERT_TRUE(watch_.wait_for([](const ReportedFrame& f) { return f.all_text().find("42z") == std::string::npos; }))
      << "the console did not close";
}

std::string glyph(char32_t c) {
  std::string out;
  text::append_utf8(out, c);
  return out;
}

// The centre of the leftmost icon `icon` drawn as a word of its own in
// `block` (the seam's gear lies left of the panel's own small gear buttons).
std::optional<std::pair<int, int>> icon_in(const ReportedFrame& f, const ui::Rect& block, const std::string& icon) {
  std::optional<std::pair<int, int>> found;
  for (const auto* t : f.in_block(block)) {
    std::vector<std::string> names;
    std::istringstream in(t->text);
    for (std::string w; in >> w;) names.push_back(w);
    if (names.size() != t->words.size()) continue;
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] != icon) continue;
      const int x = static_cast<int>((t->words[i].first + t->words[i].second) / 2);
      if (!found || x < found->first) found = std::make_pair(x, static_cast<int>((t->rect.y0 + t->rect.y1) / 2));
    }
  }
  return found;
}

class ConsoleHeaderRoad : public ConsoleGuiRoad {
 protected:
  static ui::Rect block(int x0, int y0, int x1, int y1) {
    return ui::Rect{static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1), static_cast<float>(y1)};
  }
  std::optional<std::pair<int, int>> wait_icon(const ui::Rect& in, char32_t icon) {
    std::optional<std::pair<int, int>> at;
    (void)watch_.wait_for([&](const ReportedFrame& f) { return (at = icon_in(f, in, glyph(icon))).has_value(); });
    return at;
  }
  // Clicks the icon once two frames in a row draw it at one place.
  bool click_icon(const ui::Rect& in, char32_t icon) {
    std::optional<std::pair<int, int>> at = wait_icon(in, icon);
    if (!at) return false;
    for (int i = 0; i < 300; ++i) {
      nudge();
      const auto two = watch_.recent(2);
      if (two.size() < 2) continue;
      const auto a = icon_in(two[0], in, glyph(icon)), b = icon_in(two[1], in, glyph(icon));
      if (a && b && *a == *b) {
        at = b;
        break;
      }
    }
    click(at->first, at->second);
    return true;
  }
};

// The Console's own header buttons in the real window: locked, a click in
// the editor leaves it open; detached, it floats open and the dockables
// gear above it still opens "Dockables"; collapse closes it.
TEST_F(ConsoleHeaderRoad, TheHeaderLocksFloatsAndCollapsesTheConsole) {
  // A wide Console: floating from its button's corner, its popper reaches
  // over the agent panel's seam and the gear on it.
  stdfs::create_directories(config_dir());
  ASSERT_TRUE(fs::write_file_atomic(config_dir() / "settings.json", R"({"terminal_dock_width": 900})").ok());
  ASSERT_NO_FATAL_FAILURE(start_on_shop());
  ASSERT_NO_FATAL_FAILURE(open_terminal());
  const ui::Rect screen = block(0, 0, Xvfb::kWidth, Xvfb::kHeight);
  ASSERT_TRUE(click_icon(screen, 0xE30A)) << "no lock button: " << watch_.last()->all_text();
  const auto lock = wait_icon(screen, 0xE308);
  ASSERT_TRUE(lock) << "the Console did not lock";
  const ui::Rect header = block(0, lock->second - 12, Xvfb::kWidth, lock->second + 12);
  // A click in the editor's area, away from the Console, then frames after it.
  click(200, Xvfb::kHeight / 2);
  for (int i = 0; i < 3; ++i) nudge();
  ASSERT_TRUE(wait_for_text("TERMINAL"));
  EXPECT_TRUE(icon_in(*watch_.last(), header, glyph(0xE308))) << "the locked Console closed";
  // Detach: it floats, open, with the attach button in its header.
  ASSERT_TRUE(click_icon(header, 0xE5DE)) << "no detach button";
  ASSERT_TRUE(wait_icon(screen, 0xEAB6)) << "the Console did not float";
  ASSERT_TRUE(wait_for_text("TERMINAL"));
  // The gear on the seam lies above the floating Console.
  const ui::Rect seam = block(panel_screen::kPaneX0 - 60, 0, Xvfb::kWidth, Xvfb::kHeight);
  ASSERT_TRUE(click_icon(seam, 0xE272)) << "no dockables gear";
  ASSERT_TRUE(wait_for_text("Show or hide tools on the agent seam")) << "the gear did not open Dockables";
  ASSERT_TRUE(click_icon(seam, 0xE272));
  ASSERT_TRUE(wait_gone("Show or hide tools on the agent seam"));
  // Collapse, at the header row's right end (the popper in its place now).
  const auto row = wait_icon(screen, 0xEAB6);
  ASSERT_TRUE(row);
  ASSERT_TRUE(click_icon(block(row->first, row->second - 12, row->first + 120, row->second + 12), 0xE136))
      << "no collapse button: " << watch_.last()->all_text();
  ASSERT_TRUE(wait_gone("TERMINAL")) << "collapse did not close the Console";
}

TEST_F(ConsoleGuiRoad, WhatIsTypedAfterCtrlGraveFromTheComposerReachesOnlyTheShell) {
  ASSERT_NO_FATAL_FAILURE(start_on_shop());
  ASSERT_TRUE(wait_for_text("Ask, plan")) << "no composer";
  click(kFieldX, kFieldY);
  ASSERT_NO_FATAL_FAILURE(type("abc"));
  ASSERT_TRUE(wait_for_text("abc")) << "the composer did not take the draft";
  ASSERT_NO_FATAL_FAILURE(run_a_line_after_ctrl_grave());
  const auto last = watch_.last();
  ASSERT_TRUE(last);
  const std::string all = squeeze_spaces(last->all_text());
  EXPECT_NE(all.find("abc"), std::string::npos) << "the composer lost its draft: " << all;
  EXPECT_EQ(all.find("abce"), std::string::npos) << "the composer took the typing: " << all;
}

TEST_F(ConsoleGuiRoad, WhatIsTypedAfterCtrlGraveFromTheEditorReachesOnlyTheShell) {
  ASSERT_NO_FATAL_FAILURE(start_on_shop());
  ASSERT_NO_FATAL_FAILURE(chord("ctrl", "p"));
  ASSERT_TRUE(wait_for_text("file results", 20s)) << "the file palette did not open";
  ASSERT_NO_FATAL_FAILURE(type("notes"));
  ASSERT_TRUE(input().burst({"key", "Return"}));
  ASSERT_TRUE(wait_for_text("first line of the notes", 20s)) << "the editor did not show notes.txt";
  const auto first = word_in_block(0, 0, panel_screen::kPaneX0 - 20, Xvfb::kHeight, "first", "line");
  ASSERT_TRUE(first) << "no \"first line\" drawn";
  click(first->first, first->second);
  ASSERT_TRUE(input().burst({"key", "Home"}));
  ASSERT_NO_FATAL_FAILURE(run_a_line_after_ctrl_grave());
  const auto last = watch_.last();
  ASSERT_TRUE(last);
  const std::string all = squeeze_spaces(last->all_text());
  EXPECT_EQ(all.find("zfirst"), std::string::npos) << "the editor took the typing: " << all;
  EXPECT_EQ(all.find("Unsaved"), std::string::npos) << "the tab was edited: " << all;
  EXPECT_NE(all.find("first line of the notes"), std::string::npos) << all;
  const auto on_disk = fs::read_file(project() / "notes.txt");
  ASSERT_TRUE(on_disk.ok());
  EXPECT_EQ(*on_disk, kNotes);
}

// The palette opened over a focused terminal takes what is typed; after
// Escape a click in the grid gives the keyboard back to the shell.
TEST_F(ConsoleGuiRoad, ThePaletteOverAFocusedTerminalTakesTheTyping) {
  ASSERT_NO_FATAL_FAILURE(start_on_shop());
  ASSERT_NO_FATAL_FAILURE(open_terminal());
  ASSERT_NO_FATAL_FAILURE(key("ctrl+shift+p"));
  ASSERT_TRUE(wait_for_text("Type a command\u2026", 20s)) << "the palette did not open";
  ASSERT_NO_FATAL_FAILURE(type("zzq"));
  ASSERT_TRUE(wait_for_text("zzq")) << "the palette's field did not take the typing";
  ASSERT_NO_FATAL_FAILURE(key("Escape"));
  ASSERT_TRUE(wait_gone("Type a command\u2026")) << "Escape did not close the palette";
  std::optional<ui::Rect> prompt;
  for (const char* end : {"shop#", "shop$"}) {
    const auto last = watch_.last();
    for (const ReportedText& t : last ? last->texts : std::vector<ReportedText>{}) {
      if (t.text.find(end) != std::string::npos) prompt = t.rect;
    }
  }
  ASSERT_TRUE(prompt) << "no prompt drawn";
  click(static_cast<int>(prompt->x0) + 20, static_cast<int>(prompt->y1) + 30);
  ASSERT_NO_FATAL_FAILURE(run("echo ok$((1+1))"));
  ASSERT_TRUE(wait_for_text("ok2")) << "the line typed after the click did not run alone";
  EXPECT_FALSE(drawn("zzq")) << "the palette's typing reached the shell";
}

// Held keys, on an X server that repeats them: BackSpace held in bash rubs
// out a whole typed word.
class ConsoleGuiHeldKeys : public ConsoleGuiRoad {
 protected:
  ConsoleGuiHeldKeys() { key_repeat_ = vessarin::testing::XvfbServer::KeyRepeat::On; }
};

TEST_F(ConsoleGuiHeldKeys, BackSpaceHeldRubsOutTheTypedWord) {
  ASSERT_NO_FATAL_FAILURE(start_on_shop());
  ASSERT_NO_FATAL_FAILURE(chord("ctrl", "grave"));
  ASSERT_TRUE(wait_for_text("TERMINAL")) << "the console did not open";
  ASSERT_TRUE(wait_for_text("shop")) << "no prompt in the project folder";
  ASSERT_NO_FATAL_FAILURE(type("abcdefgh"));
  // The word right after the prompt, which ends in "#" or "$".
  ASSERT_TRUE(watch_.wait_for([](const ReportedFrame& f) {
    const std::string all = squeeze_spaces(f.all_text());
    return all.find("shop# abcdefgh") != std::string::npos || all.find("shop$ abcdefgh") != std::string::npos;
  })) << "the typed word was not drawn after the prompt";
  ASSERT_TRUE(input().burst({"keydown", "BackSpace"}));
  const auto rubbed_out = watch_.wait_for(
      [](const ReportedFrame& f) {
        const std::string all = squeeze_spaces(f.all_text());
        return all.find("shop") != std::string::npos && all.find("shop# a") == std::string::npos &&
               all.find("shop$ a") == std::string::npos;
      },
      30s);
  ASSERT_TRUE(input().burst({"keyup", "BackSpace"}));
  const auto last = watch_.last();
  EXPECT_TRUE(rubbed_out) << "held BackSpace left: " << (last ? squeeze_spaces(last->all_text()) : "(no frame)");
  // Every repeat the server sent while the key was down is one press of its
  // own frame, so slow frames leave many still waiting after the release
  // (and the window's close behind them). A word typed now reaches the shell
  // after all of them, alone on the emptied line.
  ASSERT_NO_FATAL_FAILURE(type("zq"));
  const auto after = watch_.wait_for([](const ReportedFrame& f) {
    const std::string all = squeeze_spaces(f.all_text());
    return all.find("shop# zq") != std::string::npos || all.find("shop$ zq") != std::string::npos;
  });
  const auto now = watch_.last();
  EXPECT_TRUE(after) << "the word typed after the release: " << (now ? squeeze_spaces(now->all_text()) : "(no frame)");
}

// Real programs driven by keys, the wheel and a paste.
TEST_F(ConsoleGuiRoad, CtrlRInBashFindsAnEarlierCommand) {
  ASSERT_NO_FATAL_FAILURE(start_on_shop());
  ASSERT_NO_FATAL_FAILURE(open_terminal());
  ASSERT_NO_FATAL_FAILURE(run("echo marker-$((3*5))"));
  ASSERT_TRUE(wait_for_text("marker-15")) << "the first line did not run";
  ASSERT_NO_FATAL_FAILURE(run("clear"));
  ASSERT_TRUE(wait_gone("marker")) << "the screen was not cleared";
  ASSERT_TRUE(input().burst({"key", "ctrl+r"}));
  ASSERT_TRUE(wait_for_text("reverse-i-search")) << "Ctrl+R did not reach bash";
  ASSERT_NO_FATAL_FAILURE(type("marker-"));
  ASSERT_TRUE(wait_for_text("echo marker-$((3*5))")) << "the search did not find the earlier command";
  ASSERT_NO_FATAL_FAILURE(key("Return"));
  ASSERT_TRUE(wait_for_text("marker-15")) << "the found command did not run";
}

TEST_F(ConsoleGuiRoad, LessWithTheMouseScrollsWithTheWheelAndQuitsWithQ) {
  REQUIRE_PEER("less");
  ASSERT_NO_FATAL_FAILURE(start_on_shop());
  std::string rows;
  for (int i = 1; i <= 500; ++i) {
    char line[16];
    std::snprintf(line, sizeof line, "row-%03d\n", i);
    rows += line;
  }
  ASSERT_TRUE(fs::write_file_atomic(project() / "rows.txt", rows).ok());
  ASSERT_NO_FATAL_FAILURE(open_terminal());
  ASSERT_NO_FATAL_FAILURE(run("less --mouse rows.txt"));
  ASSERT_TRUE(wait_for_text("row-001")) << "less did not show the file";
  const std::optional<ui::Rect> first = run_starting("row-001");
  ASSERT_TRUE(first);
  wheel(static_cast<int>(first->x0) + 20, static_cast<int>((first->y0 + first->y1) / 2) + 40, false, 5);
  ASSERT_TRUE(wait_gone("row-001")) << "the wheel did not scroll less";
  EXPECT_TRUE(drawn("row-0")) << "less shows no rows after the wheel";
  ASSERT_NO_FATAL_FAILURE(key("q"));
  EXPECT_TRUE(wait_gone("row-0")) << "q did not quit less";
}

TEST_F(ConsoleGuiRoad, ViInsertsALineAndWqSavesIt) {
  REQUIRE_PEER("vi");
  ASSERT_NO_FATAL_FAILURE(start_on_shop());
  ASSERT_TRUE(fs::write_file_atomic(project() / "poem.txt", "first\n").ok());
  ASSERT_NO_FATAL_FAILURE(open_terminal());
  ASSERT_NO_FATAL_FAILURE(run("vi poem.txt"));
  ASSERT_TRUE(wait_for_text("\"poem.txt\"")) << "vi did not open the file";
  ASSERT_NO_FATAL_FAILURE(type("osecond"));
  ASSERT_TRUE(wait_for_text("second")) << "vi did not insert the line";
  ASSERT_NO_FATAL_FAILURE(key("Escape"));
  ASSERT_NO_FATAL_FAILURE(run(":wq"));
  EXPECT_TRUE(eventually([&] {
    const auto text = fs::read_file(project() / "poem.txt");
    return text.ok() && *text == "first\nsecond\n";
  })) << "vi did not save the line";
}

TEST_F(ConsoleGuiRoad, AfterAFullResetAPasteIsNotBracketedAndTheWheelIsNotReported) {
  REQUIRE_PEER("xclip");
  ASSERT_NO_FATAL_FAILURE(start_on_shop());
  ASSERT_NO_FATAL_FAILURE(open_terminal());
  // bash turns bracketed paste off before it runs a line: the program asks
  // for it and for mouse reports, then resets the terminal, in the line that
  // runs cat, which shows ESC as "^[".
  ASSERT_NO_FATAL_FAILURE(run("printf '\\e[?2004h\\e[?1000h\\e[?1006h\\ec'; cat -v"));
  const stdfs::path words = home_.path() / "words.txt";
  ASSERT_TRUE(fs::write_file_atomic(words, "pasted-otter").ok());
  ASSERT_TRUE(run_on_display(x_->display(), {"/bin/sh", "-c",
                                             "setsid xclip -selection clipboard -i \"$0\" </dev/null >/dev/null 2>&1 &",
                                             words.string()}));
  ASSERT_TRUE(eventually([&] {
    return run_on_display(x_->display(), {"xclip", "-o", "-selection", "clipboard"}).value_or("") == "pasted-otter";
  })) << "xclip does not own the clipboard";
  ASSERT_TRUE(input().burst({"key", "ctrl+v"}));
  ASSERT_TRUE(wait_for_text("pasted-otter")) << "the paste was not echoed";
  // The wheel over the grid reports nothing to cat: mouse reporting ended too.
  const std::optional<ui::Rect> echo = run_starting("pasted-otter");
  ASSERT_TRUE(echo);
  wheel(static_cast<int>(echo->x0) + 20, static_cast<int>(echo->y1) + 40, true, 2);
  ASSERT_NO_FATAL_FAILURE(key("Return"));
  // The line's echo, then cat's copy of it with ESC shown as "^[".
  const auto copied = watch_.wait_for([](const ReportedFrame& f) {
    const std::string all = squeeze_spaces(f.all_text());
    const std::size_t at = all.find("pasted-otter");
    return at != std::string::npos && all.find("pasted-otter", at + 1) != std::string::npos;
  });
  ASSERT_TRUE(copied) << "the paste did not reach cat: " << (watch_.last() ? squeeze_spaces(watch_.last()->all_text()) : "");
  EXPECT_EQ(squeeze_spaces(copied->all_text()).find("^[[200~"), std::string::npos)
      << "the paste was bracketed after the reset";
  EXPECT_EQ(squeeze_spaces(copied->all_text()).find("^[[<"), std::string::npos)
      << "the wheel was reported after the reset";
  EXPECT_EQ(squeeze_spaces(copied->all_text()).find("^[[M"), std::string::npos)
      << "the wheel was reported after the reset";
  ASSERT_TRUE(input().burst({"key", "ctrl+c"}));
}

namespace vt = ::vessarin::testing;

int free_loopback_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  (void)::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  (void)::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

bool port_answers(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  const bool answered = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return answered;
}

// The agent, played by the script server, starts a dev server with Bash in
// the background and a readiness address: the Console opens on Tasks, the
// card says the server is ready and where, and its Kill ends the server
// (the port refuses) and takes the card away.
TEST_F(ConsoleHeaderRoad, AnAgentsDevServerIsWatchedAndKilledFromTasks) {
  REQUIRE_PEER("git");
  REQUIRE_PEER("python3");
  const int port = free_loopback_port();
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
  vt::ScriptServer server;
  vt::ScriptedResponse answer;
  answer.path = "/v1/chat/completions";
  // The first request starts the server; every later one (the tool's
  // result, a nudge) is answered in words.
  auto asked = std::make_shared<std::atomic<int>>(0);
  answer.handler = [port, url, asked](const vt::RecordedRequest&) {
    if (asked->fetch_add(1) > 0) return vt::sse_response(vt::cc_reply("The server is up."));
    return vt::sse_response(vt::cc_tool_call_reply(
        "call_serve", "Bash",
        {{"command", "python3 -m http.server " + std::to_string(port) + " --bind 127.0.0.1"},
         {"run_in_background", true},
         {"readiness_url", url},
         {"readiness_timeout_seconds", 30}}));
  };
  server.add(answer);
  stdfs::create_directories(project());
  ASSERT_TRUE(fs::write_file_atomic(project() / "README.md", "# shop\n").ok());
  ASSERT_NO_FATAL_FAILURE(init_staged_repository(project()));
  write_settings();
  ASSERT_NO_FATAL_FAILURE(add_scripted_account(server.base_url() + "/v1", "SERVE_KEY", "sk-serve-40c2"));
  ASSERT_NO_FATAL_FAILURE(start(project(), scripted_env("SERVE_KEY")));
  ASSERT_NO_FATAL_FAILURE(wait_ready());
  ASSERT_NO_FATAL_FAILURE(focus_window());
  click(kFieldX, kFieldY);
  ASSERT_NO_FATAL_FAILURE(type("Start the dev server"));
  ASSERT_NO_FATAL_FAILURE(chord("ctrl", "Return"));
  // The Console, left of the agent panel, opens on Tasks with the card.
  const ui::Rect console = block(0, 0, panel_screen::kPaneX0 - 40, Xvfb::kHeight);
  const auto in_console = [&](const std::vector<std::string>& wanted) {
    return watch_
        .wait_for([&](const ReportedFrame& f) {
          const std::string text = f.text_in(console);
          return std::all_of(wanted.begin(), wanted.end(),
                             [&](const std::string& w) { return text.find(w) != std::string::npos; });
        })
        .has_value();
  };
  ASSERT_TRUE(in_console({"TASKS", "ready \u00b7 ", "HTTP ready: " + url})) << watch_.last()->text_in(console);
  EXPECT_TRUE(port_answers(port));
  const auto job = watch_.last()->word_in(console, "job", "1");
  ASSERT_TRUE(job) << watch_.last()->text_in(console);
  // The composer holds the keyboard since the prompt: a first click in the
  // Console takes it from there, then the card's Kill on the row of "job 1".
  ASSERT_TRUE(click_word_in_block(0, 0, panel_screen::kPaneX0 - 40, Xvfb::kHeight, "1", "task"));
  ASSERT_TRUE(click_icon(block(job->first, job->second - 10, panel_screen::kPaneX0 - 40, job->second + 10), 0xE46E))
      << "no Kill on the card";
  EXPECT_TRUE(watch_.wait_for([&](const ReportedFrame& f) { return f.text_in(console).find("HTTP ready") == std::string::npos; }))
      << "the card stayed: " << watch_.last()->text_in(console);
  EXPECT_TRUE(eventually([&] { return !port_answers(port); }, 20s)) << "the server still answers";
}

}  // namespace
}  // namespace vessarin::app::testing
