// The Console dock in a real window under a private Xvfb, drawn by
// vessarin-ui-probe's "console" scene over real bash and a real job table:
// a click on "New terminal" adds a tab, and the grid's context menu starts
// the outside terminal (a fake x-terminal-emulator first on PATH) in the
// workspace; a running job's card shows on the Tasks tab with the badge.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>

#include "support/probe_fixture.hpp"
#include "support/probe_process.hpp"
#include "support/window_test_support.hpp"
#include "support/x11_harness.hpp"
#include "support/wait.hpp"
#include "util/env.hpp"
#include "util/fs.hpp"

namespace vessarin::app::testing {
namespace {

using namespace std::chrono_literals;

std::optional<ui::Rect> text_rect(const ReportedFrame& f, const std::string& needle) {
  for (const ReportedText& t : f.texts) {
    if (t.text.find(needle) != std::string::npos) return t.rect;
  }
  return std::nullopt;
}

class ConsoleGui : public ProbeFixture {
 protected:
  static bool console_has(const std::vector<ProbeProcess::Line>& lines, const std::function<bool(const nlohmann::json&)>& pred) {
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
      if (it->json.value("type", "") == "console") return pred(it->json);
    }
    return false;
  }
};

TEST_F(ConsoleGui, NewTerminalAddsATabAndTheMenuOpensTheSystemTerminalInTheWorkspace) {
  REQUIRE_PEER("bash");
  const stdfs::path ws = home_.path() / "ws";
  const stdfs::path bin = home_.path() / "bin";
  stdfs::create_directories(ws);
  stdfs::create_directories(bin);
  const stdfs::path record = home_.path() / "cwd.txt";
  {
    std::ofstream out(bin / "x-terminal-emulator");
    out << "#!/bin/sh\npwd > '" << record.string() << "'\n";
  }
  stdfs::permissions(bin / "x-terminal-emulator", stdfs::perms::owner_all);
  const std::string path = bin.string() + ":" + env::text("PATH").value_or("/usr/bin:/bin");
  const nlohmann::json fixture{{"workspace", ws.string()}, {"jobs", {"sleep 120"}}};
  auto p = probe({"--scene", "console", "--fixture", fixture_file(fixture, "console").string(), "--size", "1100x800",
                  "--clock", "live", "--hold"},
                 {{"PATH", path}, {"TERMINAL", ""}});
  ASSERT_TRUE(p && p->wait_for_type("screen", 30s)) << (p ? p->stderr_text() : "");
  const std::string win = window_of(*p);
  ASSERT_FALSE(win.empty());
  ASSERT_TRUE(xdo_->focus(win));

  // The running job: its count on the badge and its card on the Tasks tab.
  auto frame = p->frames().wait_for(shows("TASKS"), 30s);
  ASSERT_TRUE(frame);
  // The strip's icon button follows the first tab: its title is painted 6
  // points into a tab 84 points wide ("Terminal"), then 2 points of spacing.
  // The panel grows into its kept size over its first frames: the strip is
  // read once two frames in a row drew it at one place.
  std::optional<ui::Rect> strip_before;
  const auto strip = p->frames().wait_for([&](const ReportedFrame& f) {
    const std::optional<ui::Rect> now = text_rect(f, "Terminal");
    const bool settled = now && strip_before && *now == *strip_before;
    strip_before = now;
    return settled;
  }, 30s);
  ASSERT_TRUE(strip) << p->frames().last()->all_text();
  const ui::Rect tab = *text_rect(*strip, "Terminal");
  const int plus_x = static_cast<int>(tab.x0 - 6 + 84 + 2 + 9);
  ASSERT_TRUE(xdo_->click(win, plus_x, static_cast<int>((tab.y0 + tab.y1) / 2)));
  ASSERT_TRUE(p->wait_for([](const auto& lines) {
    return console_has(lines, [](const nlohmann::json& c) { return c.at("tabs").size() == 2; });
  }, 30s)) << "no second tab";

  // A right-click on the grid, then the menu's "Open in system terminal".
  ASSERT_TRUE(p->wait_for_type("screen", 30s, 2));
  const auto panel = p->of_type("console").back().json.at("panel");
  const int gx = static_cast<int>((panel[0].get<float>() + panel[2].get<float>()) / 2);
  const int gy = static_cast<int>(panel[3].get<float>() - 40);
  ASSERT_TRUE(xdo_->click(win, gx, gy, 3));
  const auto menu = p->frames().wait_for(shows("Open in system terminal"), 30s);
  ASSERT_TRUE(menu) << "no context menu";
  // A popup settles its size and place over its first frames.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(p->frames().wait_for_next(10s));
  const auto settled = text_rect(*p->frames().last(), "Open in system terminal");
  ASSERT_TRUE(settled);
  const ui::Rect m = *settled;
  ASSERT_TRUE(xdo_->click(win, static_cast<int>((m.x0 + m.x1) / 2), static_cast<int>((m.y0 + m.y1) / 2)));
  ASSERT_TRUE(vessarin::testing::wait_until([&] {
    std::ifstream in(record);
    std::string line;
    return std::getline(in, line) && stdfs::equivalent(line, ws);
  }, 30s)) << "recorded: " << fs::read_file(record).value_or("(none)");

  // The Tasks caption shows the card of the running job.
  const ReportedFrame now = *p->frames().last();
  const auto tasks = now.word_in(ui::Rect{0, 0, now.width, now.height}, "TASKS");
  ASSERT_TRUE(tasks) << now.all_text();
  ASSERT_TRUE(xdo_->click(win, tasks->first, tasks->second));
  EXPECT_TRUE(p->frames().wait_for(shows("running · "), 30s));
  EXPECT_TRUE(p->frames().wait_for(shows("$ sleep 120"), 30s));
}

// Processes whose command line is `argv` exactly (NUL-separated in /proc).
std::vector<int> processes_running(const std::string& argv) {
  std::vector<int> out;
  std::error_code ec;
  for (const auto& entry : stdfs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    // Read with the system's calls: a process that ends meanwhile is a failed read, not an exception.
    std::string cmdline;
    const int fd = ::open((entry.path() / "cmdline").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) cmdline.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    while (!cmdline.empty() && cmdline.back() == '\0') cmdline.pop_back();
    if (cmdline == argv) out.push_back(std::stoi(name));
  }
  return out;
}

// The Console opens on the terminal: its bash draws a prompt (the shell
// started on the blocking pool); on Tasks a running job's Kill takes the card
// away at once and ends the job's process while frames go on.
TEST_F(ConsoleGui, TheShellDrawsItsPromptAndAJobsKillEndsItWhileFramesGoOn) {
  REQUIRE_PEER("bash");
  const stdfs::path ws = home_.path() / "ws";
  stdfs::create_directories(ws);
  // A duration of its own, so the test finds its sleep among the machine's.
  const std::string duration = "600." + std::to_string(::getpid() % 100000);
  const std::string sleep_argv = std::string("sleep") + '\0' + duration;
  const nlohmann::json fixture{{"workspace", ws.string()}, {"jobs", {"sleep " + duration}}};
  auto p = probe({"--scene", "console", "--fixture", fixture_file(fixture, "console-kill").string(), "--size",
                  "1100x800", "--clock", "live", "--hold"});
  ASSERT_TRUE(p);
  ASSERT_TRUE(p->wait_for([](const auto& lines) {
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
      if (it->json.value("type", "") != "screen") continue;
      for (const auto& line : it->json.at("lines")) {
        std::string text = line.template get<std::string>();
        while (!text.empty() && text.back() == ' ') text.pop_back();
        if (!text.empty() && (text.back() == '$' || text.back() == '#')) return true;
      }
      return false;
    }
    return false;
  }, 30s)) << "no prompt; stderr: " << p->stderr_text();
  ASSERT_TRUE(vessarin::testing::wait_until([&] { return processes_running(sleep_argv).size() == 1; }, 30s));
  const std::string win = window_of(*p);
  ASSERT_FALSE(win.empty());
  ASSERT_TRUE(xdo_->focus(win));

  const auto tasks_frame = p->frames().wait_for(shows("TASKS"), 30s);
  ASSERT_TRUE(tasks_frame);
  const auto tasks = tasks_frame->word_in(ui::Rect{0, 0, tasks_frame->width, tasks_frame->height}, "TASKS");
  ASSERT_TRUE(tasks);
  ASSERT_TRUE(xdo_->click(win, tasks->first, tasks->second));
  const auto card = p->frames().wait_for(shows("$ sleep " + duration), 30s);
  ASSERT_TRUE(card) << p->frames().last()->all_text();
  const std::optional<ui::Rect> header = text_rect(*card, "job 1");
  ASSERT_TRUE(header) << card->all_text();
  const auto panel = p->of_type("console").back().json.at("panel");
  const int right = static_cast<int>(panel[2].get<float>());
  const int row = static_cast<int>((header->y0 + header->y1) / 2);
  // The Kill icon is the card's last action, 12 points in from the list's
  // right edge (the other three copy or point at the chat and leave the
  // card): clicked from the edge inwards until the card goes.
  auto card_gone = [&](std::chrono::milliseconds limit) {
    return p->wait_for([](const auto& lines) {
      return console_has(lines, [](const nlohmann::json& c) { return c.at("jobs").empty(); });
    }, limit);
  };
  bool gone = false;
  for (int x = right - 14; x > right - 60 && !gone; x -= 4) {
    ASSERT_TRUE(xdo_->click(win, x, row));
    gone = card_gone(2s);
  }
  ASSERT_TRUE(gone) << "the card stayed: " << p->frames().last()->all_text();
  EXPECT_TRUE(vessarin::testing::wait_until([&] { return processes_running(sleep_argv).empty(); }, 30s));
  // Frames go on after the kill: the window, idle once the card is gone
  // (nothing is bound to draw it again by itself), answers the pointer with
  // a frame each time it moves.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(xdo_->pointer_to(win, 60 + 3 * i, 50 + i)) << "no frame after the kill";
}

// A shell that cannot be started: its error is drawn in the tab.
TEST_F(ConsoleGui, AShellThatCannotStartShowsItsErrorInTheTab) {
  const stdfs::path ws = home_.path() / "ws";
  stdfs::create_directories(ws);
  const nlohmann::json fixture{{"workspace", ws.string()}};
  auto p = probe({"--scene", "console", "--fixture", fixture_file(fixture, "console-no-shell").string(), "--size",
                  "1100x800", "--clock", "live", "--hold"},
                 {{"VESSARIN_TERMINAL_SHELL", "/nonexistent/vessarin-shell"}});
  ASSERT_TRUE(p);
  EXPECT_TRUE(p->frames().wait_for(shows("Failed to spawn shell: No such file or directory"), 30s))
      << (p->frames().last() ? p->frames().last()->all_text() : p->stderr_text());
}

}  // namespace
}  // namespace vessarin::app::testing
