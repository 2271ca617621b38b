// The console's rules without a window: elapsed times and card status, the
// job watch's opening and closing, the tab strip's requests, tab widths and
// the font size's limits.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "terminal/panel.hpp"
#include "terminal_panel/console.hpp"
#include "terminal_panel/tabs.hpp"

namespace vessarin::app::terminal_panel {
namespace {

using jobs::BackgroundJobInfo;
using jobs::JobStatus;
using terminal::ConsoleFlags;
using terminal::ConsoleTab;

// Fills only the id, command, status and exit code, and leaves the other fields at their defaults.
// The command is made from the id, so job(2) carries "cmd 2", which the chat test compares
// against.
BackgroundJobInfo job(std::uint64_t id, JobStatus status = JobStatus::Running, int code = 0) {
  BackgroundJobInfo j;
  j.job_id = id;
  j.command = "cmd " + std::to_string(id);
  j.status = status;
  j.exit_code = code;
  return j;
}

// A fresh panel holds one session titled "Terminal", and the tab tests count on that: one new-tab
// request gives two titles, and closing the front session closes the only tab.
std::unique_ptr<terminal::TerminalPanel> make_panel() {
  return std::make_unique<terminal::TerminalPanel>(
      terminal::TerminalPanelOptions{[](std::chrono::milliseconds) {}, true, "sh", nullptr, std::nullopt});
}

TEST(ConsoleStatus, ElapsedAndStatusTexts) {
  EXPECT_EQ(elapsed_text(9), "9s");
  EXPECT_EQ(elapsed_text(59), "59s");
  // 60 is the first value written in minutes. Seconds are padded to two digits (187 = 3 * 60 + 7
  // gives "3m 07s"), and from an hour on they are dropped: 3725 is 1 h 2 min 5 s and reads "1h
  // 02m".
  EXPECT_EQ(elapsed_text(60), "1m 00s");
  EXPECT_EQ(elapsed_text(187), "3m 07s");
  EXPECT_EQ(elapsed_text(3725), "1h 02m");

  BackgroundJobInfo running = job(1);
  running.elapsed = 187;
  EXPECT_EQ(job_status(running).text, "running · 3m 07s");
  EXPECT_EQ(job_status(running).color, kTaskAmber);
  // Readiness replaces only the word "running"; the elapsed time stays. A readiness that timed out
  // reads "not ready" but keeps amber, because the job's status is still Running.
  running.readiness = std::make_pair(std::string("ready"), std::string("http://127.0.0.1:8000"));
  EXPECT_EQ(job_status(running).text, "ready · 3m 07s");
  running.readiness->first = "timed out";
  EXPECT_EQ(job_status(running).text, "not ready · 3m 07s");
  EXPECT_EQ(job_status(running).color, kTaskAmber);

  EXPECT_EQ(job_status(job(2, JobStatus::Exited, 0)).text, "finished · exit 0 · awaiting agent");
  EXPECT_EQ(job_status(job(2, JobStatus::Exited, 0)).color, kTaskGreen);
  EXPECT_EQ(job_status(job(3, JobStatus::Exited, 2)).text, "finished · exit 2 · awaiting agent");
  EXPECT_EQ(job_status(job(3, JobStatus::Exited, 2)).color, kTaskRed);
  // Ended by a signal from outside: the card says so, whatever 128 + N the
  // tools read.
  EXPECT_EQ(job_status(job(4, JobStatus::Killed, 143)).text, "finished · killed");
  EXPECT_EQ(job_status(job(4, JobStatus::Killed, 137)).color, kTaskRed);
  // The same code 143 as the killed job above, but with status Exited: the status picks the
  // wording, not the exit code.
  EXPECT_EQ(job_status(job(5, JobStatus::Exited, 143)).text, "finished · exit 143 · awaiting agent");
}

TEST(ConsoleWatch, FirstFrameJobsDoNotOpenLaterOnesOpenTasks) {
  ConsoleFlags f;
  // The first call on fresh flags only records the ids it is given, so jobs that already exist do
  // not open the console. The same list again holds nothing new.
  EXPECT_TRUE(watch_background_jobs(f, {job(1)}));
  EXPECT_FALSE(f.open);
  EXPECT_TRUE(f.job_set_ready);
  watch_background_jobs(f, {job(1)});
  EXPECT_FALSE(f.open);
  // Set by hand to show that a new job overrides an earlier dismissal: job 2 opens Tasks and
  // clears the flag.
  f.tasks_dismissed = true;
  watch_background_jobs(f, {job(1), job(2)});
  EXPECT_TRUE(f.open);
  EXPECT_EQ(f.tab, ConsoleTab::Tasks);
  EXPECT_FALSE(f.tasks_dismissed);
  EXPECT_FALSE(f.terminal_focus);
}

TEST(ConsoleWatch, AnotherWorkspacesJobsAreNewAndTypingIsNotInterrupted) {
  ConsoleFlags f;
  watch_background_jobs(f, {job(1)});
  // The other workspace's list holds ids never seen.
  watch_background_jobs(f, {job(7), job(8)});
  EXPECT_TRUE(f.open);
  EXPECT_EQ(f.tab, ConsoleTab::Tasks);

  ConsoleFlags typing;
  // The empty first call sets the baseline. Without it job 3 would belong to the first list and
  // could not count as new.
  watch_background_jobs(typing, {});
  typing.open = true;
  typing.tab = ConsoleTab::Terminal;
  typing.terminal_focus = true;
  watch_background_jobs(typing, {job(3)});
  EXPECT_EQ(typing.tab, ConsoleTab::Terminal);
  EXPECT_TRUE(typing.terminal_focus);
  // The id is recorded even though the tab stayed put, so the same job is not taken for a new one
  // at a later call.
  EXPECT_TRUE(typing.seen_job_ids.contains(3));
}

TEST(ConsoleWatch, TheLastJobGoneClosesTasksUnlessLockedOrDismissed) {
  struct Case {
    const char* name;
    bool locked;
    bool dismissed;
    ConsoleTab tab;
    bool closes;
  };
  const Case cases[] = {
      {"plain", false, false, ConsoleTab::Tasks, true},
      {"locked", true, false, ConsoleTab::Tasks, false},
      {"dismissed", false, true, ConsoleTab::Tasks, false},
      {"on the terminal", false, false, ConsoleTab::Terminal, false},
  };
  for (const Case& c : cases) {
    ConsoleFlags f;
    // This call uses up the first-list rule before the flags are set by hand. The repeat with job
    // 1 must leave them alone, and the step from one job to none is what may close the console.
    watch_background_jobs(f, {job(1)});
    f.open = true;
    f.tab = c.tab;
    f.lock_open = c.locked;
    f.tasks_dismissed = c.dismissed;
    watch_background_jobs(f, {job(1)});
    watch_background_jobs(f, {});
    EXPECT_EQ(f.open, !c.closes) << c.name;
  }
}

TEST(ConsoleFlagsRules, ButtonsToggleAndCollapse) {
  ConsoleFlags f;
  // The number decides the tab: 2 leads to Tasks without keyboard focus, 0 leads to the terminal
  // with focus.
  open_console_from_button(f, 2);
  EXPECT_EQ(f.tab, ConsoleTab::Tasks);
  EXPECT_FALSE(f.terminal_focus);
  collapse_console(f);
  EXPECT_FALSE(f.open);
  EXPECT_TRUE(f.tasks_dismissed);
  open_console_from_button(f, 0);
  EXPECT_EQ(f.tab, ConsoleTab::Terminal);
  EXPECT_TRUE(f.terminal_focus);
  toggle_console(f);
  EXPECT_FALSE(f.open);
  toggle_console(f);
  EXPECT_TRUE(f.open);
  EXPECT_EQ(f.tab, ConsoleTab::Terminal);
  EXPECT_TRUE(f.terminal_focus);
}

// There is one request slot and the later request replaces it whole. Job 2 has no tool call id, so
// a leftover "call_a" would show that the two had been mixed.
TEST(ConsoleChat, OpenInChatTwiceKeepsTheSecond) {
  ConsoleFlags f;
  BackgroundJobInfo a = job(1);
  a.tool_call_id = "call_a";
  BackgroundJobInfo b = job(2);
  request_open_in_chat(f, a);
  request_open_in_chat(f, b);
  ASSERT_TRUE(f.tool_card_focus_request);
  EXPECT_FALSE(f.tool_card_focus_request->tool_call_id);
  EXPECT_EQ(f.tool_card_focus_request->command, "cmd 2");
}

std::vector<std::string> titles(const terminal::TerminalPanel& p) {
  std::vector<std::string> out;
  for (const auto& s : p.sessions) out.push_back(s.title);
  return out;
}

TEST(ConsoleTabs, NewAndCloseFollowTheCount) {
  auto p = make_panel();
  apply_tab_requests(*p, TabRequests{.new_terminal = true});
  EXPECT_EQ(titles(*p), (std::vector<std::string>{"Terminal", "Terminal 2"}));
  EXPECT_TRUE(p->console.open);
  EXPECT_EQ(p->console.tab, ConsoleTab::Terminal);
  apply_tab_requests(*p, TabRequests{.close = p->sessions.front().id});
  apply_tab_requests(*p, TabRequests{.new_terminal = true});
  // The number comes from how many tabs are open, not from a running counter: one tab is left
  // after the close, so the next is again "Terminal 2". Titles can repeat, so tabs are told apart
  // by id.
  EXPECT_EQ(titles(*p), (std::vector<std::string>{"Terminal 2", "Terminal 2"}));
  EXPECT_EQ(p->active_id, p->sessions.back().id);

  // The only tab closed: a fresh "Terminal" with a new id, active, no focus.
  auto q = make_panel();
  const std::uint64_t old = q->sessions.front().id;
  q->console.terminal_focus = true;
  apply_tab_requests(*q, TabRequests{.close = old});
  ASSERT_EQ(q->sessions.size(), 1u);
  EXPECT_EQ(q->sessions.front().title, "Terminal");
  EXPECT_NE(q->sessions.front().id, old);
  EXPECT_EQ(q->active_id, q->sessions.front().id);
  EXPECT_FALSE(q->console.terminal_focus);
}

TEST(ConsoleTabs, ClosingTheActiveTabActivatesWhatTakesItsPlace) {
  auto p = make_panel();
  apply_tab_requests(*p, TabRequests{.new_terminal = true});
  apply_tab_requests(*p, TabRequests{.new_terminal = true});
  const std::uint64_t first = p->sessions[0].id, middle = p->sessions[1].id, last = p->sessions[2].id;
  // A new tab becomes the active one, so the middle tab has to be selected before closing it tests
  // the active case. The last tab then moves into its place and is activated; when that one closes
  // at the end of the row, the tab before it takes over.
  apply_tab_requests(*p, TabRequests{.select = middle});
  apply_tab_requests(*p, TabRequests{.close = middle});
  EXPECT_EQ(p->active_id, last);
  EXPECT_TRUE(p->console.terminal_focus);
  apply_tab_requests(*p, TabRequests{.close = last});
  EXPECT_EQ(p->active_id, first);
}

TEST(ConsoleTabs, RenamesThatChangeNothing) {
  struct Case {
    const char* name;
    std::string typed;
    bool cancel;
    std::string title;
    bool custom;
  };
  const Case cases[] = {
      {"blanks", "   ", false, "Terminal", false},
      {"same title", " Terminal ", false, "Terminal", false},
      {"escape", "build", true, "Terminal", false},
      {"a new name", "  build  ", false, "build", true},
      {"very long", std::string(10000, 'x'), false, std::string(10000, 'x'), true},
  };
  for (const Case& c : cases) {
    auto p = make_panel();
    const std::uint64_t id = p->sessions.front().id;
    // Starting a rename loads the current title into rename_text, which the test then overwrites
    // as typing would. Commit trims the blanks around it, and an empty or unchanged result leaves
    // both the title and custom_name as they were.
    apply_tab_requests(*p, TabRequests{.rename_start = id});
    EXPECT_EQ(p->rename_text, "Terminal") << c.name;
    p->rename_text = c.typed;
    // A click on another tab while renaming selects nothing.
    apply_tab_requests(*p, TabRequests{.new_terminal = true});
    // A new tab is still added and activated during a rename, which gives the ignored selection
    // below something to differ from. It goes to the back, so the renamed session stays at the
    // front.
    const std::uint64_t other = p->sessions.back().id;
    apply_tab_requests(*p, TabRequests{.select = id});
    EXPECT_EQ(p->active_id, other) << c.name;
    apply_tab_requests(*p, c.cancel ? TabRequests{.rename_cancel = true} : TabRequests{.rename_commit = true});
    EXPECT_EQ(p->sessions.front().title, c.title) << c.name;
    EXPECT_EQ(p->sessions.front().custom_name, c.custom) << c.name;
    EXPECT_FALSE(p->renaming_id) << c.name;
    EXPECT_TRUE(p->rename_text.empty()) << c.name;
  }
}

TEST(ConsoleTabs, WidthsFontSizeAndShells) {
  EXPECT_EQ(tab_width(std::string(30, 'a')), 160.0f);
  EXPECT_EQ(tab_width("ab"), 56.0f);
  // The window test adds this 84 to the first tab's left edge to find the new-tab button, so a
  // change here moves that click too.
  EXPECT_EQ(tab_width("Terminal"), 84.0f);

  auto p = make_panel();
  p->font_size = 27;
  EXPECT_TRUE(change_font_size(*p, 1));
  EXPECT_EQ(p->pending_font_size_save, 28.0f);
  // Cleared so that the next check sees only what the second step does: at 28 a further step is
  // refused and queues no save.
  p->pending_font_size_save.reset();
  EXPECT_FALSE(change_font_size(*p, 1));
  EXPECT_FALSE(p->pending_font_size_save);
  p->font_size = 9;
  EXPECT_FALSE(change_font_size(*p, -1));
  EXPECT_EQ(p->font_size, 9.0f);

  p->console.open = false;
  // Picking the profile already in use still opens the console, while picking the current default
  // again queues no save.
  choose_active_shell(*p, p->active()->profile);
  EXPECT_TRUE(p->console.open);
  EXPECT_FALSE(p->active()->error);
  choose_default_shell(*p, p->default_profile);
  EXPECT_FALSE(p->pending_default_profile_save);
}

TEST(ConsoleSystemTerminal, TheProgramLine) {
  EXPECT_EQ(system_terminal_argv(std::nullopt), (std::vector<std::string>{"x-terminal-emulator"}));
  EXPECT_EQ(system_terminal_argv(std::string("  ")), (std::vector<std::string>{"x-terminal-emulator"}));
  // A blank value counts as unset, but any other stays one argument as written, with no split at
  // spaces or at the semicolon.
  EXPECT_EQ(system_terminal_argv(std::string("kitty; rm -rf /")), (std::vector<std::string>{"kitty; rm -rf /"}));
}

}  // namespace
}  // namespace vessarin::app::terminal_panel
