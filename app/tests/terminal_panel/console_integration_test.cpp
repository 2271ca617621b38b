// The console over a real job table and real processes, in headless frames:
// the watch and the Tasks tab's cards for jobs that run, fail, are killed
// from outside or by the card's Kill (their whole tree), and the outside
// terminal started in the workspace.
#include <gtest/gtest.h>

#include <imgui.h>

#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/headless_ui.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"
#include "terminal/panel.hpp"
#include "terminal_panel/console.hpp"
#include "terminal_panel/tabs.hpp"
#include "platform/process_tree.hpp"
#include "util/fs.hpp"
#include "util/text.hpp"

namespace vessarin::app::terminal_panel {
namespace {

namespace stdfs = std::filesystem;

std::string glyph(char32_t c) {
  std::string out;
  text::append_utf8(out, c);
  return out;
}
constexpr char32_t kKillGlyph = 0xE46E;
constexpr char32_t kClearGlyph = 0xE4A6;

// `root` and its live descendants, read from /proc.
std::vector<int> process_and_descendants(int root) {
  std::map<int, std::vector<int>> children;
  for (const auto& entry : stdfs::directory_iterator("/proc")) {
    std::ifstream in(entry.path() / "stat");
    std::string line;
    if (!std::getline(in, line)) continue;
    if (auto st = platform::parse_proc_stat(line); st && st->state != 'Z') children[st->ppid].push_back(st->pid);
  }
  std::vector<int> out{root};
  for (std::size_t i = 0; i < out.size(); ++i) {
    for (int c : children[out[i]]) out.push_back(c);
  }
  return out;
}

// The number after "pid " in the job's output, once it is there.
int reported_pid(const jobs::JobTable& table, std::uint64_t id) {
  auto all = table.command_and_output(id);
  if (!all) return 0;
  const auto at = all->second.find("pid ");
  if (at == std::string::npos || all->second.find('\n', at) == std::string::npos) return 0;
  return std::stoi(all->second.substr(at + 4));
}

class ConsoleRig : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_ = std::make_unique<testing::HeadlessUi>(900, 700, testing::vessarin_fonts());
    panel_ = std::make_unique<terminal::TerminalPanel>(
        terminal::TerminalPanelOptions{[](std::chrono::milliseconds) {}, true, "sh", nullptr, std::nullopt});
    workspace_ = dir_.path();
  }

  std::uint64_t spawn(const std::string& command, const stdfs::path& where) {
    auto id = table_.spawn(jobs::SpawnRequest{where, where, "owner", command, std::string("call_1")});
    EXPECT_TRUE(id) << (id ? "" : id.error().message);
    return id ? *id : 0;
  }

  // One frame: the watch over the workspace's jobs, then the console's
  // header and Tasks tab.
  void frame() { ui_->frame(draw_); }

  std::function<void(ui::Context&)> draw_ = [this](ui::Context& ctx) {
    jobs_ = workspace_jobs(&table_, workspace_);
    watch_background_jobs(panel_->console, jobs_);
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("console", nullptr, ImGuiWindowFlags_NoDecoration);
    draw_console_tabs(ctx, *panel_, jobs_);
    draw_tasks_tab(ctx, *panel_, &table_, jobs_, workspace_);
    ImGui::End();
  };

  bool shows(std::string_view text) { return testing::has_text(ui_->texts(), text); }

  vessarin::testing::TempDir dir_{"console-rig"};
  vessarin::testing::TempDir other_{"console-other"};
  stdfs::path workspace_;
  jobs::JobTable table_;
  std::unique_ptr<testing::HeadlessUi> ui_;
  std::unique_ptr<terminal::TerminalPanel> panel_;
  std::vector<jobs::BackgroundJobInfo> jobs_;
};

TEST_F(ConsoleRig, JobsOpenTasksShowTheirStatusAndAreKilledOrCleared) {
  spawn("sleep 60", workspace_);
  frame();
  // Listed at the first frame: the console stays closed.
  EXPECT_FALSE(panel_->console.open);
  EXPECT_TRUE(shows("1 task"));
  const std::uint64_t second = spawn("sleep 61", workspace_);
  // Another workspace's job is not this one's.
  spawn("sleep 62", other_.path());
  frame();
  EXPECT_TRUE(panel_->console.open);
  EXPECT_EQ(panel_->console.tab, terminal::ConsoleTab::Tasks);
  EXPECT_TRUE(shows("2 tasks"));
  EXPECT_EQ(running_count(jobs_), 2u);

  const std::uint64_t failing = spawn("sh -c 'exit 2'", workspace_);
  ASSERT_TRUE(vessarin::testing::wait_until([&] {
    frame();
    return shows("finished · exit 2 · awaiting agent");
  }));
  const jobs::BackgroundJobInfo* failed = nullptr;
  for (const auto& j : jobs_) {
    if (j.job_id == failing) failed = &j;
  }
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(job_status(*failed).color, kTaskRed);

  // Kill ends the process tree: the job leaves the table.
  ASSERT_TRUE(table_.kill(second));
  frame();
  EXPECT_EQ(running_count(jobs_), 1u);
  EXPECT_TRUE(shows("Clear finished (1)"));
  EXPECT_EQ(table_.clear_finished_background_jobs(workspace_), 1u);
  frame();
  EXPECT_TRUE(shows("1 task"));
}

// `kill -TERM` from a terminal ends a job's process: its card reads
// "finished · killed" in red and offers Clear, while BashOutput's reading
// (the exit code) stays the shell's 143; Clear takes the card away.
TEST_F(ConsoleRig, AJobKilledFromOutsideReadsKilledInRedAndIsCleared) {
  frame();
  const std::uint64_t id = spawn("echo pid $$; exec sleep 300", workspace_);
  int pid = 0;
  ASSERT_TRUE(vessarin::testing::wait_until([&] { return (pid = reported_pid(table_, id)) > 0; }));
  frame();
  ASSERT_TRUE(shows("running · "));
  EXPECT_EQ(ui_->word_centres(glyph(kClearGlyph)).size(), 0u);
  ASSERT_EQ(std::system(("kill -TERM " + std::to_string(pid)).c_str()), 0);
  ASSERT_TRUE(vessarin::testing::wait_until([&] {
    frame();
    return shows("finished · killed");
  }));
  ASSERT_EQ(jobs_.size(), 1u);
  EXPECT_EQ(jobs_[0].status, jobs::JobStatus::Killed);
  EXPECT_EQ(jobs_[0].exit_code, 143);
  EXPECT_EQ(job_status(jobs_[0]).color, kTaskRed);
  EXPECT_FALSE(shows("awaiting agent"));
  ASSERT_TRUE(table_.snapshot(id));
  EXPECT_EQ(table_.snapshot(id)->exit_code, std::optional<std::int32_t>(143));
  // The card offers Clear, not Kill.
  EXPECT_EQ(ui_->word_centres(glyph(kKillGlyph)).size(), 0u);
  ASSERT_TRUE(ui_->click_word(glyph(kClearGlyph), draw_)) << ::testing::PrintToString(ui_->texts());
  ASSERT_TRUE(vessarin::testing::wait_until([&] {
    frame();
    return !shows("finished · killed");
  }));
  EXPECT_FALSE(table_.snapshot(id));
  EXPECT_TRUE(shows("No background tasks"));
}

// The card's Kill, clicked in frames, ends every process of the job (the
// shell, its shell and both sleeps) and the card goes.
TEST_F(ConsoleRig, TheCardsKillEndsEveryProcessOfTheJobAndTheCardGoes) {
  frame();
  const std::uint64_t id = spawn("echo pid $$; bash -c 'sleep 300 & sleep 300 & wait'", workspace_);
  int pid = 0;
  ASSERT_TRUE(vessarin::testing::wait_until([&] { return (pid = reported_pid(table_, id)) > 0; }));
  std::vector<int> members;
  // The shell (by then the inner one, which it execs) and both sleeps.
  ASSERT_TRUE(vessarin::testing::wait_until([&] {
    members = process_and_descendants(pid);
    return members.size() >= 3;
  })) << members.size();
  frame();
  ASSERT_TRUE(shows("running · "));
  ASSERT_TRUE(ui_->click_word(glyph(kKillGlyph), draw_));
  // The kill may answer at a later frame: wait on frames for the card to go.
  ASSERT_TRUE(vessarin::testing::wait_until([&] {
    frame();
    return !shows("running · ") && jobs_.empty();
  }));
  EXPECT_FALSE(table_.snapshot(id));
  // The card goes once the job's shell has ended; the kill may still be
  // waiting out the other members' last moments then.
  for (int member : members) {
    EXPECT_TRUE(vessarin::testing::wait_until([&] { return !platform::process_alive(member); }))
        << "process " << member << " survived";
  }
  EXPECT_TRUE(shows("No background tasks"));
}

// A server whose readiness address never answered: "not ready", in amber
// (still running), with Kill; the card's Kill pressed again while the first
// is carried out finds nothing and changes nothing.
TEST_F(ConsoleRig, ANeverReadyServerReadsNotReadyInAmberAndASecondKillFindsNothing) {
  frame();
  const std::uint64_t id = spawn("sleep 300", workspace_);
  ASSERT_TRUE(table_.set_readiness(id, jobs::Readiness{jobs::ReadinessState::TimedOut, "http://127.0.0.1:9/"}));
  frame();
  ASSERT_EQ(jobs_.size(), 1u);
  EXPECT_TRUE(shows("not ready · "));
  EXPECT_TRUE(shows("HTTP timed out: http://127.0.0.1:9/"));
  EXPECT_EQ(job_status(jobs_[0]).color, kTaskAmber);
  ASSERT_EQ(ui_->word_centres(glyph(kKillGlyph)).size(), 1u);
  ASSERT_TRUE(table_.kill(id));
  EXPECT_FALSE(table_.kill(id));
  frame();
  EXPECT_TRUE(jobs_.empty());
  EXPECT_TRUE(shows("No background tasks"));
}

// Two hundred cards: the count says so and only the cards in view are
// drawn, each once.
TEST(ConsoleTasksList, TwoHundredCardsDrawOnlyThoseInView) {
  testing::HeadlessUi ui(900, 700, testing::vessarin_fonts());
  auto panel = std::make_unique<terminal::TerminalPanel>(
      terminal::TerminalPanelOptions{[](std::chrono::milliseconds) {}, true, "sh", nullptr, std::nullopt});
  std::vector<jobs::BackgroundJobInfo> jobs(200);
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    jobs[i].job_id = i + 1;
    jobs[i].command = "make target" + std::to_string(i + 1);
    jobs[i].status = i % 2 == 0 ? jobs::JobStatus::Running : jobs::JobStatus::Killed;
    jobs[i].exit_code = i % 2 == 0 ? 0 : 143;
  }
  const stdfs::path workspace = "/nowhere";
  for (int i = 0; i < 3; ++i) {
    ui.frame([&](ui::Context& ctx) {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
      ImGui::Begin("console", nullptr, ImGuiWindowFlags_NoDecoration);
      draw_tasks_tab(ctx, *panel, nullptr, jobs, workspace);
      ImGui::End();
    });
  }
  const std::vector<std::string> texts = ui.texts();
  EXPECT_TRUE(testing::has_text(texts, "200 tasks"));
  EXPECT_TRUE(testing::has_text(texts, "Clear finished (100)"));
  EXPECT_TRUE(testing::has_text(texts, "$ make target1"));
  EXPECT_TRUE(testing::has_text(texts, "finished · killed"));
  EXPECT_FALSE(testing::has_text(texts, "$ make target200"));
  const auto cards = std::count_if(texts.begin(), texts.end(),
                                   [](const std::string& t) { return t.rfind("$ make target", 0) == 0; });
  EXPECT_GT(cards, 2);
  EXPECT_LT(cards, 40);
}

TEST_F(ConsoleRig, OutputWithControlSequencesIsShownAsText) {
  frame();
  // The word is spelt in octal so only the output holds it.
  spawn("printf '\\033[31mr\\145d\\033[0m\\n'; sleep 30", workspace_);
  ASSERT_TRUE(vessarin::testing::wait_until([&] {
    frame();
    return shows("\\e[31mred\\e[0m");
  }));
}

TEST_F(ConsoleRig, TheLastJobGoneClosesTasksAndNoJobsShowTheIntroduction) {
  frame();
  EXPECT_TRUE(shows("No background tasks"));
  const std::uint64_t id = spawn("sleep 60", workspace_);
  frame();
  ASSERT_TRUE(panel_->console.open);
  ASSERT_TRUE(table_.kill(id));
  frame();
  EXPECT_FALSE(panel_->console.open);
}

TEST_F(ConsoleRig, TheSystemTerminalStartsInTheWorkspaceOrSaysWhy) {
  vessarin::testing::TempDir bin{"console-bin"};
  const stdfs::path record = bin.path() / "cwd.txt";
  const stdfs::path fake = bin.path() / "x-terminal-emulator";
  {
    std::ofstream out(fake);
    out << "#!/bin/sh\npwd > '" << record.string() << "'\n";
  }
  stdfs::permissions(fake, stdfs::perms::owner_all);
  const char* old_path = ::getenv("PATH");
  const std::string saved_path = old_path != nullptr ? old_path : "";
  ::unsetenv("TERMINAL");
  ::setenv("PATH", (bin.path().string() + ":" + saved_path).c_str(), 1);
  panel_->system_terminal_notice = "old";
  // Started on the blocking pool: the answer comes with a later drain.
  auto answered = [&] {
    return vessarin::testing::wait_until([&] {
      panel_->drain(workspace_);
      return !panel_->system_terminal_starting();
    });
  };
  open_system_terminal(*panel_, workspace_);
  EXPECT_TRUE(panel_->system_terminal_starting());
  ASSERT_TRUE(answered());
  EXPECT_FALSE(panel_->system_terminal_notice);
  ASSERT_TRUE(vessarin::testing::wait_until([&] {
    std::ifstream in(record);
    std::string line;
    return std::getline(in, line) && line == workspace_.string();
  }));
  // Neither $TERMINAL nor the alternative on PATH: the notice says why.
  ::setenv("PATH", bin.path().string().c_str(), 1);
  stdfs::remove(fake);
  open_system_terminal(*panel_, workspace_);
  const bool told = answered();
  ::setenv("PATH", saved_path.c_str(), 1);
  ASSERT_TRUE(told);
  ASSERT_TRUE(panel_->system_terminal_notice);
  EXPECT_FALSE(panel_->system_terminal_notice->empty());
}

}  // namespace
}  // namespace vessarin::app::terminal_panel
