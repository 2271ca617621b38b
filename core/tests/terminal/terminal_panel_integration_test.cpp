// Real bash on real pseudo-terminals, driven through the panel as the window
// drives it (drain once a "frame"), the grid read back from the emulator.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include <dirent.h>

#include <fstream>
#include <memory>
#include <regex>

#include "support/peers.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"
#include "terminal/panel.hpp"

namespace vessarin::terminal {
namespace {

using testing::ScopedEnv;
using testing::TempDir;
using testing::wait_until;

// The session id of a process, from /proc/<pid>/stat; -1 when it is gone.
int tpi_session_of(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return -1;
  const auto paren = line.rfind(')');
  if (paren == std::string::npos) return -1;
  std::istringstream rest(line.substr(paren + 2));
  std::string state;
  int ppid = 0, pgrp = 0, session = 0;
  rest >> state >> ppid >> pgrp >> session;
  if (state == "Z") return -1;
  return session;
}

// Live processes of session `sid`, with their command names.
std::vector<std::string> tpi_session_members(int sid) {
  std::vector<std::string> out;
  DIR* dir = ::opendir("/proc");
  if (!dir) return out;
  while (dirent* e = ::readdir(dir)) {
    const int pid = std::atoi(e->d_name);
    if (pid <= 0 || tpi_session_of(pid) != sid) continue;
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    out.push_back(name);
  }
  ::closedir(dir);
  return out;
}

class TerminalPanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!find_on_path("bash")) PEER_UNAVAILABLE("bash is not installed");
    panel_ = std::make_unique<TerminalPanel>(TerminalPanelOptions{
        [wakes = wakes_](std::chrono::milliseconds) { wakes->fetch_add(1); }, true, "bash", nullptr, std::nullopt});
  }

  // Every line of the history and the screen.
  std::vector<std::string> all_lines(TerminalSession& tab) {
    std::vector<std::string> out;
    TerminalEmulator& e = *tab.live->emulator;
    for (int l = -static_cast<int>(e.history_size()); l < e.rows(); ++l) out.push_back(e.line_text(l));
    return out;
  }

  bool has_line(const std::string& want) {
    TerminalSession* tab = panel_->active();
    if (!tab || !tab->live) return false;
    for (const auto& l : all_lines(*tab)) {
      if (l == want) return true;
    }
    return false;
  }

  // Drains (a frame each time round) until `done` holds.
  template <class F>
  bool frames_until(F&& done) {
    return wait_until([&] {
      panel_->drain(ws_.path());
      return done();
    });
  }

  static bool runs_in_session(int pid, const std::string& name) {
    const auto members = tpi_session_members(pid);
    return std::find(members.begin(), members.end(), name) != members.end();
  }

  // Whether the active tab's shell runs (its start, on the blocking pool,
  // has been taken by a drain).
  bool active_runs() {
    TerminalSession* tab = panel_->active();
    return tab && tab->live && !tab->live->starting() && tab->live->child;
  }

  // Types the command and steps frames until the shell runs. Fails the test
  // (callers wrap it in ASSERT_NO_FATAL_FAILURE): a shell that could not
  // start leaves the tab without a live session to read.
  void run(const std::string& command) {
    const Status started = panel_->run_in_terminal(ws_.path(), command);
    ASSERT_TRUE(started.ok()) << started.error().message;
    ASSERT_TRUE(frames_until([&] { return active_runs() || panel_->active()->error; }));
    ASSERT_FALSE(panel_->active()->error) << *panel_->active()->error;
  }

  TempDir home_{"vessarin-term-home"};
  ScopedEnv home_env_{"HOME", home_.path().string()};
  ScopedEnv shell_env_{"VESSARIN_TERMINAL_SHELL", std::nullopt};
  TempDir ws_{"vessarin-term-ws"};
  // Shared with the panel's wake: a stopped shell is ended on the pool, and
  // its reader can still wake after the test is gone.
  std::shared_ptr<std::atomic<int>> wakes_ = std::make_shared<std::atomic<int>>(0);
  std::unique_ptr<TerminalPanel> panel_;
};

TEST_F(TerminalPanelTest, EchoSizeQueriesEnvironmentAndFolder) {
  ASSERT_NO_FATAL_FAILURE(run("echo hi"));
  ASSERT_TRUE(frames_until([&] { return has_line("hi"); }));
  EXPECT_GT(wakes_->load(), 0);
  EXPECT_GT(panel_->active()->live->bytes_received, 0u);
  EXPECT_FALSE(panel_->active()->live->startup_capture.empty());

  ASSERT_NO_FATAL_FAILURE(run("stty size"));
  ASSERT_TRUE(frames_until([&] { return has_line("24 80"); }));
  panel_->resize({40, 120});
  EXPECT_EQ(panel_->active()->live->emulator->rows(), 40);
  ASSERT_NO_FATAL_FAILURE(run("stty size"));
  ASSERT_TRUE(frames_until([&] { return has_line("40 120"); }));

  // The device status query is answered by the emulator through the drain.
  ASSERT_NO_FATAL_FAILURE(run("printf '\\e[6n'; IFS= read -rs -d R pos; echo \"pos=${pos:2}\""));
  ASSERT_TRUE(frames_until([&] {
    for (const auto& l : all_lines(*panel_->active()))
      if (std::regex_match(l, std::regex("pos=[0-9]+;[0-9]+"))) return true;
    return false;
  }));
  // The size report, which the emulator leaves to us.
  ASSERT_NO_FATAL_FAILURE(run("printf '\\e[18t'; IFS= read -rs -d t sz; echo \"size=${sz:2}\""));
  ASSERT_TRUE(frames_until([&] { return has_line("size=8;40;120"); }));

  ASSERT_NO_FATAL_FAILURE(run("echo \"term=$TERM\"; pwd"));
  ASSERT_TRUE(frames_until([&] { return has_line("term=xterm-256color"); }));
  ASSERT_TRUE(frames_until([&] { return has_line(ws_.path().string()); }));
}

TEST_F(TerminalPanelTest, ScrollBackKeepsTenThousandLines) {
  ASSERT_NO_FATAL_FAILURE(run("seq 20000; echo seq-done"));
  ASSERT_TRUE(frames_until([&] { return has_line("seq-done"); }));
  TerminalEmulator& e = *panel_->active()->live->emulator;
  EXPECT_EQ(e.history_size(), 10'000u);
  // The newest history lines are seq's last numbers.
  bool found = false;
  for (int l = -30; l < e.rows(); ++l) found = found || e.line_text(l) == "19990";
  EXPECT_TRUE(found);
  EXPECT_TRUE(std::regex_match(e.line_text(-10'000), std::regex("[0-9]+")));
  EXPECT_EQ(e.scroll_lines(50), 50u);
  e.clear_history();
  EXPECT_EQ(e.history_size(), 0u);
  EXPECT_EQ(e.display_offset(), 0u);
}

TEST_F(TerminalPanelTest, StopLeavesNoProcessOfTheSession) {
  ASSERT_NO_FATAL_FAILURE(run("sleep 100"));
  TerminalSession& tab = *panel_->active();
  const int pid = tab.live->child->pid();
  ASSERT_TRUE(frames_until([&] { return runs_in_session(pid, "sleep"); }));
  tab.stop();
  EXPECT_FALSE(tab.live);
  // The shell is ended on the blocking pool; the tab let go of it at once.
  EXPECT_TRUE(wait_until([&] { return tpi_session_members(pid).empty(); }));
}

TEST_F(TerminalPanelTest, ARestartSearchesTheShellsOffTheFrameThenStartsAFreshOne) {
  ASSERT_NO_FATAL_FAILURE(run("echo before"));
  ASSERT_TRUE(frames_until([&] { return has_line("before"); }));
  const int pid = panel_->active()->live->child->pid();
  // A tab on a shell the search will not find moves to the default.
  panel_->sessions.push_back(TerminalSession{});
  panel_->sessions.back().id = 99;
  panel_->sessions.back().profile = ShellProfile::Cmd;
  panel_->available_profiles.push_back(ShellProfile::Cmd);
  panel_->refresh_shell_profiles(/*restart_active=*/true);
  // The call only asks: the shell runs on until a drain takes the answer.
  EXPECT_TRUE(panel_->refreshing_shell_profiles());
  ASSERT_TRUE(panel_->active()->live);
  EXPECT_EQ(panel_->active()->live->child->pid(), pid);
  panel_->console.open = true;
  ASSERT_TRUE(frames_until([&] { return !panel_->refreshing_shell_profiles() && active_runs(); }));
  EXPECT_NE(panel_->active()->live->child->pid(), pid);
  EXPECT_EQ(panel_->available_profiles, available_shell_profiles());
  EXPECT_EQ(panel_->find(99)->profile, panel_->default_profile);
  EXPECT_TRUE(wait_until([&] { return tpi_session_members(pid).empty(); }));
}

TEST_F(TerminalPanelTest, AGoneDefaultShellIsSearchedForAndNoShellStartsMeanwhile) {
  panel_->console.open = true;
  panel_->default_profile = ShellProfile::Cmd;  // never on a Linux PATH
  panel_->active()->profile = ShellProfile::Cmd;
  panel_->drain(ws_.path());
  EXPECT_TRUE(panel_->refreshing_shell_profiles());
  ASSERT_TRUE(frames_until([&] { return active_runs(); }));
  EXPECT_FALSE(panel_->refreshing_shell_profiles());
  EXPECT_EQ(panel_->default_profile, available_shell_profiles().front());
  EXPECT_EQ(panel_->active()->profile, panel_->default_profile);
  EXPECT_FALSE(panel_->active()->error);
}

TEST_F(TerminalPanelTest, KeysTypedWhileTheShellStartsReachItOnceItRuns) {
  panel_->console.open = true;
  ASSERT_TRUE(frames_until([&] {
    TerminalSession* tab = panel_->active();
    return tab && tab->live;
  }));
  TerminalSession& tab = *panel_->active();
  // Only a drain takes the start's answer, so the tab is starting until the next one.
  ASSERT_TRUE(tab.live->starting());
  EXPECT_FALSE(tab.live->child);
  write_to_pty(tab, "echo typed-$((6*7))\r");
  EXPECT_GT(tab.live->queued_input(), 0u);
  ASSERT_TRUE(frames_until([&] { return has_line("typed-42"); }));
  EXPECT_FALSE(tab.live->starting());
}

TEST_F(TerminalPanelTest, FloodStaysBoundedAndEachFrameWithinBudget) {
  ASSERT_NO_FATAL_FAILURE(run("yes"));
  TerminalSession& tab = *panel_->active();
  ChannelPtr<std::string> output = tab.live->output;
  // Without frames the reader fills the queue to its bound and waits there.
  ASSERT_TRUE(wait_until([&] { return output->size() == kOutputChunks; }));
  EXPECT_EQ(output->size(), kOutputChunks);
  // Each frame feeds within its budget and asks for the next while output waits.
  int fed_frames = 0;
  ASSERT_TRUE(frames_until([&] {
    EXPECT_LE(panel_->last_drain_bytes(), kDrainBudget);
    EXPECT_LE(output->size(), kOutputChunks);
    if (panel_->last_drain_bytes() > 0) ++fed_frames;
    return fed_frames >= 20;
  }));
  const int wakes = wakes_->load();
  panel_->drain(ws_.path());
  EXPECT_GT(wakes_->load(), wakes);
  write_to_pty(tab, "\x03");
  ASSERT_NO_FATAL_FAILURE(run("echo yes-stopped"));
  ASSERT_TRUE(frames_until([&] { return has_line("yes-stopped"); }));
}

TEST_F(TerminalPanelTest, RandomBytesThenResetShowsOk) {
  ASSERT_NO_FATAL_FAILURE(run("head -c 50M /dev/urandom"));
  TerminalSession& tab = *panel_->active();
  const int pid = tab.live->child->pid();
  ASSERT_TRUE(frames_until([&] { return tab.live->bytes_received > (4u << 20); }));
  write_to_pty(tab, "\x03");
  // The terminal's answers to queries in the random bytes go back to the
  // shell as typed input, and can hold a ^Z that stops head before the ^C
  // reaches it. The ^C is sent again each second; head still there after
  // ten is ended by signal (the reset below is what this test is about).
  const auto interrupted = std::chrono::steady_clock::now();
  auto last_interrupt = interrupted;
  bool killed = false;
  ASSERT_TRUE(frames_until([&] {
    const auto now = std::chrono::steady_clock::now();
    if (runs_in_session(pid, "head")) {
      if (now - last_interrupt > std::chrono::seconds(1)) {
        write_to_pty(tab, "\x03");
        last_interrupt = now;
      }
      if (!killed && now - interrupted > std::chrono::seconds(10)) {
        killed = std::system(("pkill -KILL -s " + std::to_string(pid) + " -x head").c_str()) == 0;
      }
      return false;
    }
    return !tab.live->output_waiting() && tab.live->queued_input() == 0;
  }));
  // What head wrote last can still sit in the pseudo-terminal when it is
  // gone; the terminal's answers to the queries in it then reach the shell
  // after the ^C that clears the line, and garble the next command once
  // ("1;2cprintf ..."). So the command is typed again, after a fresh ^C,
  // until it runs; the answers are finite.
  bool shown = false;
  // Typed while bash still handles the ^C, the command can lose its first
  // letter ("rintf: command not found"): it is typed at the fresh prompt, and
  // begins with a word of its own to lose (":" is the command that does
  // nothing, "::" one that is not found; either way printf runs).
  const auto at_prompt = [&] {
    panel_->drain(ws_.path());
    TerminalEmulator& e = *tab.live->emulator;
    const std::string line = e.line_text(e.cursor().row);
    const std::size_t end = line.find_last_not_of(' ');
    return end != std::string::npos && (line[end] == '#' || line[end] == '$');
  };
  for (int attempt = 0; attempt < 4 && !shown; ++attempt) {
    write_to_pty(tab, "\x03");
    (void)wait_until(at_prompt, std::chrono::seconds(10));
    ASSERT_NO_FATAL_FAILURE(run(":: 2>/dev/null; printf '\\ec'; echo o\"k\""));
    shown = wait_until(
        [&] {
          panel_->drain(ws_.path());
          return has_line("ok");
        },
        std::chrono::seconds(15));
  }
  std::string screen;
  if (!shown) {
    TerminalEmulator& e = *tab.live->emulator;
    for (int l = 0; l < e.rows(); ++l) screen += "|" + e.line_text(l) + "|\n";
  }
  ASSERT_TRUE(shown) << screen;
}

TEST_F(TerminalPanelTest, QueuedPasteNeverBlocksAndAnswersWaitBehindIt) {
  ASSERT_NO_FATAL_FAILURE(run("sleep 100"));
  TerminalSession& tab = *panel_->active();
  const int pid = tab.live->child->pid();
  ASSERT_TRUE(frames_until([&] { return runs_in_session(pid, "sleep"); }));
  // 100 MB to a shell that does not read: queued, the call returns.
  write_to_pty(tab, std::string(100u << 20, 'x'));
  EXPECT_GT(tab.live->queued_input(), kAnswerQueueLimit);
  const std::size_t queued = tab.live->input.size();
  tab.live->emulator->feed("\x1b[6n");
  panel_->drain(ws_.path());
  EXPECT_EQ(tab.live->input.size(), queued);  // the answer was dropped
  tab.stop();
}

TEST_F(TerminalPanelTest, WorkspacesKeepTheirTabsWithFreshShells) {
  TempDir other{"vessarin-term-ws-b"};
  panel_->console.open = true;
  ASSERT_TRUE(frames_until([&] { return active_runs(); }));
  const int first_pid = panel_->active()->live->child->pid();
  TerminalSession extra;
  extra.id = panel_->next_id++;
  extra.title = "Second";
  extra.custom_name = true;
  extra.profile = ShellProfile::Bash;
  panel_->sessions.push_back(std::move(extra));
  panel_->active_id = panel_->sessions.back().id;
  panel_->save_sessions();

  // The other workspace's tabs are read on the blocking pool: until then no
  // shell starts and nothing is saved.
  panel_->drain(other.path());
  EXPECT_TRUE(panel_->sessions_loading());
  ASSERT_TRUE(wait_until([&] {
    panel_->drain(other.path());
    return active_runs();
  }));
  EXPECT_EQ(panel_->sessions.size(), 1u);
  EXPECT_EQ(panel_->sessions.front().title, "Terminal");
  EXPECT_EQ(*panel_->loaded_workspace, other.path());
  ASSERT_TRUE(panel_->active()->live);
  EXPECT_EQ(panel_->active()->live->working_folder, other.path());

  // Read after the save queued before it: the second tab is there.
  ASSERT_TRUE(frames_until([&] { return !panel_->sessions_loading() && active_runs(); }));
  ASSERT_EQ(panel_->sessions.size(), 2u);
  EXPECT_EQ(panel_->sessions[1].title, "Second");
  EXPECT_EQ(*panel_->active_id, panel_->sessions[1].id);
  ASSERT_TRUE(panel_->active()->live);
  EXPECT_FALSE(panel_->sessions[0].live);
  EXPECT_NE(panel_->active()->live->child->pid(), first_pid);

  // Closing the workspace leaves one fresh tab.
  panel_->drain(std::nullopt);
  ASSERT_EQ(panel_->sessions.size(), 1u);
  EXPECT_EQ(panel_->sessions.front().id, 1u);
  EXPECT_EQ(panel_->next_id, 2u);
  EXPECT_FALSE(panel_->loaded_workspace);
}

TEST_F(TerminalPanelTest, RunInTerminalTypesTheTextAndOneReturn) {
  EXPECT_EQ(panel_->run_in_terminal(std::nullopt, "x").error().message,
            "No workspace open for the embedded terminal.");
  // The second read sees a second line only if more than one return came.
  // (Typed once the shell runs the line: text typed ahead of a program lands
  // in the terminal's raw-mode buffer, which reads differently.)
  ASSERT_NO_FATAL_FAILURE(run("echo ready-$((2+3)); read -r a; if read -r -t 1 b; then n=two; else n=one; fi; echo \"[$a][$n]\""));
  ASSERT_TRUE(frames_until([&] { return has_line("ready-5"); }));
  ASSERT_NO_FATAL_FAILURE(run("ab"));
  ASSERT_TRUE(frames_until([&] { return has_line("[ab][one]"); }))
      << ::testing::PrintToString(all_lines(*panel_->active()));
  EXPECT_TRUE(panel_->console.open);
  EXPECT_TRUE(panel_->console.terminal_focus);
}

TEST_F(TerminalPanelTest, StartFailuresAndShellsThatEndAtOnce) {
  {
    ScopedEnv missing{"VESSARIN_TERMINAL_SHELL", "/nonexistent/shell"};
    // The start answers from the blocking pool; its error lands in the tab.
    ASSERT_TRUE(panel_->run_in_terminal(ws_.path(), "x").ok());
    ASSERT_TRUE(frames_until([&] { return panel_->active()->error.has_value(); }));
    EXPECT_EQ(*panel_->active()->error, "Failed to spawn shell: No such file or directory");
    // Tried again while the console shows it; a command typed meanwhile is refused with the error.
    auto status = panel_->run_in_terminal(ws_.path(), "x");
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().message, "Failed to spawn shell: No such file or directory");
  }
  {
    ScopedEnv quick{"VESSARIN_TERMINAL_SHELL", "true"};
    panel_->active()->stop();
    ASSERT_TRUE(panel_->run_in_terminal(ws_.path(), "x").ok());
    TerminalSession& tab = *panel_->active();
    ASSERT_TRUE(frames_until([&] { return active_runs() && tab.live->child->poll_exit().has_value(); }));
    EXPECT_EQ(tab.live->child->poll_exit()->code, 0);
    // The tab stays live with its last screen; writes to it are dropped.
    write_to_pty(tab, "ignored\r");
    panel_->drain(ws_.path());
    EXPECT_TRUE(tab.live);
  }
}

TEST_F(TerminalPanelTest, SixtyFourTabsAndAZeroResize) {
  ScopedEnv plain{"VESSARIN_TERMINAL_SHELL", "sh"};
  panel_->console.open = true;
  ASSERT_TRUE(frames_until([&] { return active_runs(); }));
  for (int i = 0; i < 63; ++i) {
    TerminalSession tab;
    tab.id = panel_->next_id++;
    tab.profile = ShellProfile::Sh;
    panel_->sessions.push_back(std::move(tab));
  }
  for (const auto& tab : panel_->sessions) {
    panel_->active_id = tab.id;
    panel_->drain(ws_.path());
  }
  int live = 0;
  ASSERT_TRUE(frames_until([&] {
    live = 0;
    for (const auto& tab : panel_->sessions) live += tab.live && tab.live->child ? 1 : 0;
    return live == 64;
  }));
  EXPECT_EQ(live, 64);
  panel_->resize({0, 0});
  EXPECT_EQ(panel_->active()->live->emulator->rows(), 1);
  EXPECT_EQ(panel_->active()->live->emulator->cols(), 1);
  for (auto& tab : panel_->sessions) tab.stop();
}

}  // namespace
}  // namespace vessarin::terminal
