// The run-end checks of the headless driver against the loopback script
// server: the project's type-check of edited files feeds its problems back
// (twice at most), the switch "0" turns it off, Stop ends a slow check and
// the run; and a run under a claimed mission leaves a checkpoint event and a
// snapshot on refs/heads/halvicor/checkpoint without touching the operator's
// HEAD, branch, index or status, also at its turn limit and from a worktree
// whose missions live on the project's board.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "agent/loop/driver_process.hpp"
#include "agent/loop/loop_test_support.hpp"
#include "brain/base/layout.hpp"
#include "brain/rpg/quest_store.hpp"
#include "git/base/git_test_repo.hpp"
#include "support/script_server.hpp"
#include "support/temp_dir.hpp"
#include "util/fs.hpp"
#include "util/time.hpp"

namespace vessarin::engine {
namespace run_end_checks_test {

namespace stdfs = std::filesystem;
using namespace std::chrono_literals;
using agent::loop::test::cc_reply;
using agent::loop::test::cc_tool_call_reply;
using agent::loop::test::DriverRun;
using brain::rpg::Quest;
using git::testing::git_ok;
using vessarin::testing::write_text;

// Matched as a plain substring of the driver's output lines, dash included, so the wording has to
// stay equal to what the driver prints.
constexpr const char* kDiagnosticsNotice = "Diagnostics found problems in the changes \u2014 feeding them back to fix.";
// Searched for in raw request bodies. It holds no character that JSON would escape, so the text
// can be compared without parsing the body.
constexpr const char* kFeedback = "An automated type-check of your changes reported problems.";
// Serves both as the mission's name on the board and as the prompt of the runs that work on it.
constexpr const char* kMissionName = "Write the greeting notes file";

// The folder is declared first because ws and tmp are built from its path, and members are
// initialised in declaration order. Destruction runs the other way, so both script servers are
// gone before the folder is.
struct RunEndProject {
  vessarin::testing::TempDir dir{"vessarin-run-end"};
  stdfs::path ws = dir.path() / "ws";
  stdfs::path tmp = dir.path() / "tmp";
  testing::ScriptServer server;

  // tmp has to exist before a run, since it becomes the driver's TMPDIR, and leftover_index
  // iterates it, which throws on a missing folder.
  RunEndProject() {
    stdfs::create_directories(ws);
    stdfs::create_directories(tmp);
  }
  // A second run gets its own script.
  testing::ScriptServer second_server;

  void write_call(const std::string& id, const std::string& path, const std::string& content) {
    write_call_on(server, id, path, content);
  }
  // Takes the server as a parameter so that a later run can be scripted separately from the first.
  // The reply is limited to one use; otherwise the model would ask for the same write on each turn
  // and never reach its final answer.
  static void write_call_on(testing::ScriptServer& on, const std::string& id, const std::string& path,
                            const std::string& content) {
    auto reply = testing::sse_response(
        cc_tool_call_reply(id, "Write", {{"file_path", path}, {"content", content}}));
    reply.times = 1;
    on.add(reply);
  }
  // Points home, configuration, data and the global brain into the temporary folder and shuts out
  // the machine's git configuration, so a run neither reads nor changes the developer's own files.
  // The fixed identity lets git commit without any configured user.
  std::map<std::string, std::string> env(std::map<std::string, std::string> extra = {}) const {
    std::map<std::string, std::string> e = {
        {"HOME", (dir.path() / "home").string()},
        {"XDG_CONFIG_HOME", (dir.path() / "config").string()},
        {"XDG_DATA_HOME", (dir.path() / "data").string()},
        {"VESSARIN_GLOBAL_BRAIN", (dir.path() / "global").string()},
        {"TMPDIR", tmp.string()},
        {"GIT_CONFIG_GLOBAL", "/dev/null"},
        {"GIT_CONFIG_NOSYSTEM", "1"},
        {"GIT_AUTHOR_NAME", "Agent"},
        {"GIT_AUTHOR_EMAIL", "agent@example.invalid"},
        {"GIT_COMMITTER_NAME", "Agent"},
        {"GIT_COMMITTER_EMAIL", "agent@example.invalid"},
    };
    // Extras are assigned last and so win over a default of the same name; a new name, such as
    // PATH, is simply added.
    for (auto& [k, v] : extra) e[k] = v;
    return e;
  }
  // Without an explicit server the run talks to the first one. Extra options follow the fixed
  // ones, so a caller can add a session or a turn limit without repeating the rest.
  std::vector<std::string> args(const stdfs::path& workspace, std::vector<std::string> more = {},
                                const testing::ScriptServer* on = nullptr) const {
    std::vector<std::string> a = {"--workspace", workspace.string(), "--provider", "custom", "--base-url",
                                  (on != nullptr ? *on : server).base_url() + "/v1", "--model", "m", "--sandbox", "off",
                                  "--command-approval", "off", "--permission-mode", "AcceptEdits"};
    a.insert(a.end(), more.begin(), more.end());
    return a;
  }
  // Looks for temporary checkpoint files by their name prefix. This works only because env() sends
  // the driver's temporary files to tmp.
  bool leftover_index() const {
    for (const auto& entry : stdfs::directory_iterator(tmp)) {
      if (entry.path().filename().string().starts_with("halvicor-ckpt-")) return true;
    }
    return false;
  }
};

// Counts matching lines, not occurrences: a line that holds the text twice still counts once.
std::size_t count_lines_with(const DriverRun& run, std::string_view needle) {
  const auto lines = run.lines();
  return static_cast<std::size_t>(
      std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(needle) != std::string::npos; }));
}

// The reason is read from the last event alone. No events, or a last event that is not an object,
// gives an empty string, which fails a comparison with a real reason instead of crashing the test.
std::string end_reason(const DriverRun& run) {
  const auto events = run.events();
  return events.empty() || !events.back().is_object() ? "" : events.back()["data"].value("stop_reason", "");
}

// The broken file is never repaired, because the scripted model only answers "done", so the check
// would fail each time it ran. That makes the limit of two feedback rounds visible as exactly two
// notices.
TEST(RunEndChecksDriver, APythonSyntaxErrorIsFedBackTwiceThenTheRunFinishes) {
  RunEndProject p;
  write_text(p.ws / "setup.py", "");
  p.write_call("call_1", "bad.py", "def broken(:\n");
  // With no limit on its uses, this reply answers each request after the write, however many
  // feedback rounds there are.
  p.server.add(testing::sse_response(cc_reply("done")));
  DriverRun run(p.args(p.ws), "add the module", p.env());
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.wait(120s)) << run.stderr_text();
  EXPECT_EQ(end_reason(run), "EndTurn") << run.stderr_text();
  EXPECT_EQ(count_lines_with(run, kDiagnosticsNotice), 2u);

  const auto requests = p.server.requests();
  // The write, two answers fed back, the answer before the reflection, the last.
  ASSERT_EQ(requests.size(), 5u);
  // Request 0 brings the write and request 1 its result. The "done" answers to requests 1 and 2
  // each lead to a failed check, so the feedback arrives in requests 2 and 3.
  for (std::size_t i : {2u, 3u}) {
    EXPECT_NE(requests[i].body.find(kFeedback), std::string::npos) << i;
    // The body is searched as raw JSON, where a line break is written as a backslash and an n,
    // hence the doubled backslashes.
    EXPECT_NE(requests[i].body.find("$ python3 -m compileall -q .\\nFAIL\\n"), std::string::npos) << i;
  }
  // The second request only carries the write's result; the check waits until the model has given
  // an answer.
  EXPECT_EQ(requests[1].body.find(kFeedback), std::string::npos);
}

// Same project and same broken file as in the test before, so the two requests fewer, three
// instead of five, come from the switch alone.
TEST(RunEndChecksDriver, TheSwitchSetToZeroRunsNoCheck) {
  RunEndProject p;
  write_text(p.ws / "setup.py", "");
  p.write_call("call_1", "bad.py", "def broken(:\n");
  p.server.add(testing::sse_response(cc_reply("done")));
  DriverRun run(p.args(p.ws), "add the module", p.env({{"VESSARIN_AUTO_DIAGNOSTICS", "0"}}));
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.wait(120s)) << run.stderr_text();
  EXPECT_EQ(count_lines_with(run, kDiagnosticsNotice), 0u);
  EXPECT_EQ(p.server.requests().size(), 3u);  // the write, the answer, the reflection's answer
}

// Signal 0 only asks whether the pid exists, and a zombie still does until its parent reaps it, so
// the state in /proc is read as well and Z counts as dead.
bool run_end_process_alive(pid_t pid) {
  if (::kill(pid, 0) != 0 && errno == ESRCH) return false;
  const std::string stat = vessarin::testing::read_text("/proc/" + std::to_string(pid) + "/stat");
  // The command name stands in brackets and may itself hold spaces or brackets, so the last
  // closing one is taken. In "42 (sh) S 1" it is at index 6 and the state S at index 8. An empty
  // text finds no bracket and counts as not alive.
  const auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// The fake cargo starts a child of its own, so the test also shows that Stop reaches the whole
// process tree and not just the direct child.
TEST(RunEndChecksDriver, StopEndsASlowCheckAndTheRunWithNoProcessLeft) {
  RunEndProject p;
  write_text(p.ws / "Cargo.toml", "");
  const stdfs::path bin = p.dir.path() / "bin";
  // The child's pid is written before the script's own, so once cargo.pid is there the child has
  // been started and recorded too. The final wait keeps the shell alive beside its sleeping child.
  write_text(bin / "cargo", "#!/bin/sh\nsleep 600 &\necho $! > \"" + (p.dir.path() / "child.pid").string() +
                                "\"\necho $$ > \"" + (p.dir.path() / "cargo.pid").string() + "\"\nwait\n");
  ::chmod((bin / "cargo").c_str(), 0755);
  p.write_call("call_1", "src/lib.rs", "fn main() {}\n");
  p.server.add(testing::sse_response(cc_reply("done")));
  // The fake folder goes in front so that its cargo is found before a real one; the rest of PATH
  // stays because the script still needs sleep.
  DriverRun run(p.args(p.ws), "add the crate", p.env({{"PATH", bin.string() + ":" + std::string(::getenv("PATH"))}}));
  ASSERT_TRUE(run.started());
  // Stop is sent only once the check is known to be running; sent earlier, it could end the run
  // before there was a process to clean up.
  ASSERT_TRUE(vessarin::testing::wait_for_file(p.dir.path() / "cargo.pid", 60s)) << run.stderr_text();
  run.send({{"stop", true}});
  ASSERT_TRUE(run.wait(60s)) << run.stderr_text();
  EXPECT_EQ(end_reason(run), "cancelled");
  EXPECT_EQ(count_lines_with(run, kDiagnosticsNotice), 0u);
  // Only the write and the answer were asked for: a stopped check feeds nothing back, and no
  // reflection follows.
  EXPECT_EQ(p.server.requests().size(), 2u);
  for (const char* name : {"cargo.pid", "child.pid"}) {
    const std::string text = vessarin::testing::read_text(p.dir.path() / name);
    ASSERT_FALSE(text.empty()) << name;
    const pid_t pid = static_cast<pid_t>(std::stol(text));
    // A killed process may linger for a moment after the driver has exited, so its end is polled
    // for instead of checked once.
    EXPECT_TRUE(vessarin::testing::wait_until([&] { return !run_end_process_alive(pid); }, 10s)) << name;
  }
}

// -- Checkpoints --------------------------------------------------------------

void write_claimed_board(const stdfs::path& root) {
  Quest mission;
  mission.id = "qst_7a1e2d3c-0000-4000-8000-000000000001";
  mission.name = kMissionName;
  mission.description = "The greeting notes file says hello.";
  mission.created_at = timefmt::rfc3339_ms(system_clock().now_ms());
  // The claim carries the same session id that the runs pass with --session, which ties them to
  // this mission. Changing one without the other would leave the run without a claimed mission.
  mission.claim = brain::rpg::MissionClaim{"ses-driver", "operator", "Operator", mission.created_at,
                                           "2099-01-01T00:00:00.000Z"};
  brain::rpg::QuestStoreFile board;
  board.quests = {mission};
  // The folders are laid out before the board file is written into them. A failed ASSERT here
  // returns from this helper only, so the calling test is marked as failed but carries on.
  ASSERT_TRUE(brain::ensure_brain_layout(root));
  ASSERT_TRUE(fs::write_file_atomic(brain::rpg::quest_file_path(root), brain::rpg::encode_quest_store(board)));
}

// Collects the summaries in the order of the event log, so with a single mission the last entry is
// the latest checkpoint. A board that cannot be decoded gives an empty list, which the callers'
// comparisons then report.
std::vector<std::string> checkpoint_events(const stdfs::path& root) {
  auto saved = brain::rpg::decode_quest_store_strict(fs::read_file(brain::rpg::quest_file_path(root)).value_or(""));
  std::vector<std::string> out;
  if (!saved) return out;
  for (const Quest& q : saved->quests) {
    for (const auto& e : q.event_log) {
      if (e.kind == "checkpoint") out.push_back(e.summary);
    }
  }
  return out;
}

// Strips the trailing newlines only, so a file holding "hello" and a line break compares equal to
// "hello", while breaks between lines of output remain.
std::string git_text(const stdfs::path& dir, std::vector<std::string> args) {
  std::string out = git_ok(dir, std::move(args));
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// A missing ref is a possible answer here and not an error, so git is run directly instead of
// through git_ok, and a failed lookup yields an empty string.
std::string snapshot_of(const stdfs::path& repo) {
  platform::ProcessSpec spec;
  spec.argv = {"git", "rev-parse", "--verify", "--quiet", "refs/heads/halvicor/checkpoint"};
  spec.cwd = repo;
  auto ran = platform::run_process(spec);
  if (!ran || !ran->success()) return "";
  std::string out = ran->stdout_text;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

struct OperatorState {
  std::string head, branch, index, status;
  bool operator==(const OperatorState&) const = default;
};
// GoogleTest finds this by its name when a comparison fails. The index is binary, so only its size
// is printed.
void PrintTo(const OperatorState& v, std::ostream* os) {
  *os << "HEAD " << v.head << ", branch " << v.branch << ", index of " << v.index.size() << " bytes, status \""
      << v.status << "\"";
}
// Fits a main checkout on a branch: symbolic-ref fails on a detached HEAD, and in a linked
// worktree .git is a file, so the index would read as empty.
OperatorState operator_state(const stdfs::path& repo) {
  return {git_text(repo, {"rev-parse", "HEAD"}), git_text(repo, {"symbolic-ref", "HEAD"}),
          fs::read_file(repo / ".git" / "index").value_or(""), git_text(repo, {"status", "--porcelain"})};
}

// The first commit gives HEAD something to point at, which the later rev-parse calls need, and its
// ignore rule keeps the board out of the status output.
void init_repo(const stdfs::path& repo) {
  git::testing::isolate_git_config();
  // The test's own status reads must not refresh the operator's index.
  ::setenv("GIT_OPTIONAL_LOCKS", "0", 1);
  git_ok(repo, {"init", "-q"});
  // The brain is the operator's, never in the project's history.
  git::testing::commit_file(repo, ".gitignore", ".vessarin/\n", "first");
}

// Two runs build the chain HEAD, first snapshot, second snapshot, while HEAD itself stays on the
// first commit.
TEST(RunEndChecksDriver, RunsUnderAClaimedMissionChainSnapshotsAndLeaveTheOperatorsRepositoryAlone) {
  RunEndProject p;
  init_repo(p.ws);
  write_claimed_board(p.ws);
  const std::string head = git_text(p.ws, {"rev-parse", "HEAD"});
  const OperatorState before = operator_state(p.ws);

  p.write_call("call_1", "notes.txt", "hello\n");
  p.server.add(testing::sse_response(cc_reply("Wrote the greeting notes.")));
  DriverRun first(p.args(p.ws, {"--session", "ses-driver"}), kMissionName, p.env());
  ASSERT_TRUE(first.started());
  ASSERT_TRUE(first.wait(120s)) << first.stderr_text();
  EXPECT_EQ(end_reason(first), "EndTurn");

  // The summary is the model's final answer, and the snapshot's subject below repeats it after
  // "checkpoint: ".
  EXPECT_EQ(checkpoint_events(p.ws), std::vector<std::string>{"Wrote the greeting notes."});
  const std::string snap = snapshot_of(p.ws);
  ASSERT_FALSE(snap.empty());
  // With no earlier checkpoint to build on, the first snapshot's parent is the operator's HEAD.
  EXPECT_EQ(git_text(p.ws, {"rev-parse", snap + "^"}), head);
  EXPECT_EQ(git_text(p.ws, {"log", "-1", "--format=%s", snap}), "checkpoint: Wrote the greeting notes.");
  EXPECT_EQ(git_text(p.ws, {"show", snap + ":notes.txt"}), "hello");
  OperatorState after = operator_state(p.ws);
  EXPECT_EQ(after.head, before.head);
  EXPECT_EQ(after.branch, before.branch);
  EXPECT_EQ(after.index, before.index);
  // The status is the one part that may change: the new file shows up, but as untracked, because
  // the snapshot did not go through the operator's index.
  EXPECT_EQ(after.status, "?? notes.txt");
  EXPECT_FALSE(p.leftover_index());

  // The second run, ending at its one-turn limit, snapshots on top of the first.
  RunEndProject::write_call_on(p.second_server, "call_2", "notes.txt", "hello again\n");
  // Read again because notes.txt is now untracked. The second run only changes its content, so
  // this time the whole state can be compared, status included.
  const OperatorState before_second = operator_state(p.ws);
  // The single allowed turn is spent on the write, so the run ends without a final answer to use
  // as summary, and the fixed sentence expected below takes its place.
  DriverRun second(p.args(p.ws, {"--session", "ses-driver", "--max-turns", "1"}, &p.second_server), kMissionName, p.env());
  ASSERT_TRUE(second.started());
  ASSERT_TRUE(second.wait(120s)) << second.stderr_text();
  const std::string snap2 = snapshot_of(p.ws);
  ASSERT_FALSE(snap2.empty());
  EXPECT_NE(snap2, snap);
  EXPECT_EQ(git_text(p.ws, {"rev-parse", snap2 + "^"}), snap);
  EXPECT_EQ(git_text(p.ws, {"show", snap2 + ":notes.txt"}), "hello again");
  EXPECT_EQ(checkpoint_events(p.ws).size(), 2u);
  EXPECT_EQ(checkpoint_events(p.ws).back(), "Agent run made workspace changes");
  EXPECT_EQ(operator_state(p.ws), before_second);
  EXPECT_FALSE(p.leftover_index());
}

// The board is ignored by git and so is absent from the new worktree; the run can reach its
// mission only through --project-root.
TEST(RunEndChecksDriver, AWorktreeRunRecordsItsCheckpointOnTheProjectsBoard) {
  RunEndProject p;
  init_repo(p.ws);
  write_claimed_board(p.ws);
  const stdfs::path tree = p.dir.path() / "tree";
  git_ok(p.ws, {"worktree", "add", "-q", "-b", "mission-work", tree.string()});

  p.write_call("call_1", "notes.txt", "hello\n");
  p.server.add(testing::sse_response(cc_reply("Wrote the notes in the worktree.")));
  DriverRun run(p.args(tree, {"--session", "ses-driver", "--project-root", p.ws.string()}), kMissionName, p.env());
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.wait(120s)) << run.stderr_text();

  EXPECT_EQ(checkpoint_events(p.ws), std::vector<std::string>{"Wrote the notes in the worktree."});
  // Linked worktrees share their branches with the main checkout, so the checkpoint ref can be
  // resolved from either folder.
  const std::string snap = snapshot_of(tree);
  ASSERT_FALSE(snap.empty());
  EXPECT_EQ(git_text(tree, {"show", snap + ":notes.txt"}), "hello");
  // The snapshot builds on the branch checked out in the worktree, which was created at the
  // project's first commit.
  EXPECT_EQ(git_text(tree, {"rev-parse", snap + "^"}), git_text(tree, {"rev-parse", "mission-work"}));
  EXPECT_EQ(git_text(tree, {"status", "--porcelain"}), "?? notes.txt");
}

}  // namespace run_end_checks_test
}  // namespace vessarin::engine
