// A self-restart end to end: the real program on a private Xvfb, the
// loopback script server as the model, a source root whose build-next holds
// this build's own program. The scripted run claims a mission seeded on the
// project's board, files its closeout and calls RestartVessarin without a
// rebuild; the real restarter waits for the window to close and starts the
// staged copy, which shows the restart notice and sends "Continue after
// restart" before anything else. With the chat's sessions folder gone bad
// just before the restart, the window stays, says why, and the restarter is
// ended before it could bring up a second window.
//
// Both windows write their frame report into one named pipe (the relaunched
// window inherits the variable, and a detached program's standard output goes
// nowhere); a frame whose number does not follow the previous one is the
// first frame of the next process.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "mission_views/relaunch_resume.hpp"
#include "app_control/restart_build.hpp"
#include "brain/base/layout.hpp"
#include "brain/rpg/quest_store.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"
#include "relaunch/restart_handoff.hpp"
#include "support/chat_stream.hpp"
#include "support/panel_screen.hpp"
#include "support/script_server.hpp"
#include "util/time.hpp"

namespace vessarin::app::testing {
namespace {

namespace vt = ::vessarin::testing;

constexpr const char* kRelaunchKey = "sk-relaunch-5d0c9a71";
constexpr const char* kMissionId = "qst_relaunch_fixture";

// The frame reports of the windows that write into one named pipe, in the
// fixture's watch: the watch starts over at the first frame of each next
// process. The pipe is held open for writing here too, so a window that
// closes its end never ends the reader.
class PipeReport {
 public:
  PipeReport(const stdfs::path& fifo, FrameWatch& watch) : fifo_(fifo), watch_(watch) {
    if (::mkfifo(fifo.c_str(), 0600) != 0) return;
    fd_ = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    if (fd_ < 0) return;
    reader_ = std::thread([this] { read_all(); });
  }
  ~PipeReport() {
    // A line the reader takes as its stop (the pipe has no end while this
    // object holds a writer).
    if (fd_ >= 0) {
      const std::string stop = "{\"type\":\"stop\"}\n";
      (void)!::write(fd_, stop.data(), stop.size());
    }
    if (reader_.joinable()) reader_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  // The frame reports seen of processes after the first.
  int processes() const { return processes_.load(); }

 private:
  void read_all() {
    std::string partial;
    char buf[65536];
    std::uint64_t last = 0;
    bool any = false;
    for (;;) {
      const ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n <= 0) return;
      partial.append(buf, static_cast<std::size_t>(n));
      for (auto nl = partial.find('\n'); nl != std::string::npos; nl = partial.find('\n')) {
        const std::string line = partial.substr(0, nl + 1);
        partial.erase(0, nl + 1);
        if (line.ends_with("{\"type\":\"stop\"}\n")) return;
        const auto j = nlohmann::json::parse(line, nullptr, false);
        if (j.is_discarded() || j.value("type", "") != "frame_report") continue;
        const std::uint64_t frame = j.value("frame", std::uint64_t{0});
        if (any && frame <= last) {
          watch_.reset();
          ++processes_;
        }
        any = true;
        last = frame;
        watch_.take(line);
      }
    }
  }

  stdfs::path fifo_;
  FrameWatch& watch_;
  int fd_ = -1;
  std::atomic<int> processes_{0};
  std::thread reader_;
};

vt::ScriptedResponse relaunch_tool_call(const std::string& id, const std::string& name, const nlohmann::json& args) {
  vt::ScriptedResponse r = vt::sse_response(vt::cc_tool_call_reply(id, name, args));
  r.path = "/v1/chat/completions";
  r.times = 1;
  return r;
}

class RelaunchScreen : public PanelScreenTest {
 protected:
  void SetUp() override {
    PanelScreenTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // A source root laid out like this program's tree whose build-next
    // holds the program under test.
    const stdfs::path source = home_.path() / "source";
    vt::write_text(source / "CMakeLists.txt", "project(fixture NONE)\n");
    vt::write_text(source / "app" / "CMakeLists.txt", "");
    vt::write_text(source / "core" / "CMakeLists.txt", "");
    stdfs::create_directories(source / "build-next" / "bin");
    stdfs::create_symlink(vessarin_binary(), source / "build-next" / "bin" / "vessarin");
    write_settings(R"("self_rebuild_source_root": )" + nlohmann::json(source.string()).dump());

    // The mission the run claims, open on the project's board.
    brain::rpg::QuestStoreFile board;
    brain::rpg::Quest mission;
    mission.id = kMissionId;
    mission.name = "Check the relaunch";
    mission.next_action = "Run the relaunch checks";
    // A plan and a fresh date: the board's sweep on open leaves it alone.
    mission.created_at = timefmt::rfc3339_ms(SystemClock().now_ms());
    mission.todos = {brain::rpg::TodoItem{"Run the relaunch checks", brain::rpg::TodoStatus::Pending}};
    board.quests.push_back(mission);
    ASSERT_TRUE(brain::ensure_brain_layout(shop()));
    ASSERT_TRUE(fs::write_file_atomic(brain::rpg::quest_file_path(shop()), brain::rpg::encode_quest_store(board)));
  }
  void TearDown() override {
    end_relaunched();
    PanelScreenTest::TearDown();
  }

  stdfs::path shop() const { return home_.path() / "shop"; }
  stdfs::path run_dir() const { return app_control::staging_dir(home_.path() / ".local" / "share" / "vessarin"); }

  // The run's script up to the restart; `before_restart` runs when the
  // model is asked for the restart call.
  void script_run(vt::ScriptServer& server, std::function<void()> before_restart = {}) {
    server.add(relaunch_tool_call("call_claim", "MissionClaim", {{"mission_id", kMissionId}}));
    server.add(relaunch_tool_call("call_remember", "MemoryRemember",
                                  {{"kind", "fact"}, {"text", "The relaunch check runs against build-next."}}));
    server.add(relaunch_tool_call("call_checkpoint", "MissionCheckpoint",
                                  {{"mission_id", kMissionId},
                                   {"summary", "Closeout before the restart"},
                                   {"next_action", "Run the relaunch checks after the restart"}}));
    server.add(relaunch_tool_call("call_notes", "NotesSet", {{"notes", "Restarting into build-next."}}));
    vt::ScriptedResponse restart = relaunch_tool_call("call_restart", "RestartVessarin", {{"rebuild", false}});
    if (before_restart) {
      const vt::ScriptedResponse answer = restart;
      restart.handler = [answer, before_restart](const vt::RecordedRequest&) {
        before_restart();
        return answer;
      };
    }
    server.add(restart);
    // Whatever else is asked: the answer after the restart call, and the
    // relaunched window's turn.
    vt::ScriptedResponse rest = vt::sse_response(vt::cc_reply("Carrying on with the mission."));
    rest.path = "/v1/chat/completions";
    server.add(rest);
  }

  // The program on the project with its frame report in the pipe, the
  // prompt sent from the composer.
  void start_and_send(const vt::ScriptServer& server, const std::string& prompt) {
    ASSERT_NO_FATAL_FAILURE(add_scripted_account(server.base_url() + "/v1", "RELAUNCH_KEY", kRelaunchKey));
    report_ = std::make_unique<PipeReport>(home_.path() / "frames.fifo", watch_);
    ASSERT_TRUE(report_->ok());
    platform::EnvChanges env = scripted_env("RELAUNCH_KEY");
    std::erase(env.remove, std::string("VESSARIN_FRAME_REPORT"));
    env.set["VESSARIN_FRAME_REPORT"] = (home_.path() / "frames.fifo").string();
    watch_.reset();
    app_ = start_vessarin_on(*x_, shop(), std::move(env));
    ASSERT_NE(app_, nullptr);
    ASSERT_NO_FATAL_FAILURE(wait_maximised(app_->pid()));
    ASSERT_NO_FATAL_FAILURE(wait_ready());
    ASSERT_NO_FATAL_FAILURE(focus_window());
    click(1500, 960);
    ASSERT_NO_FATAL_FAILURE(type(prompt));
    // One burst, waited for only until a frame took it: the run it starts
    // can save the chats and close the window before a later key's frame,
    // so waiting for Ctrl's release would wait on a window that is gone.
    ASSERT_TRUE(input().burst({"keydown", "ctrl", "key", "Return", "keyup", "ctrl"}));
  }
  void wait_maximised(int pid) {
    const XDo xdo(x_->display());
    std::optional<std::string> window;
    ASSERT_TRUE(eventually([&] { return (window = xdo.window_of_pid(pid)).has_value(); })) << "no window";
    const auto full = watch_.wait_for([](const ReportedFrame& f) {
      return static_cast<int>(f.width) == Xvfb::kWidth && static_cast<int>(f.height) == Xvfb::kHeight;
    });
    ASSERT_TRUE(full) << "the window was not maximised";
  }
  // The staged program the restart tool copied build-next's program to.
  std::optional<stdfs::path> staged() const {
    const auto all = app_control::staged_programs(run_dir());
    if (all.size() != 1) return std::nullopt;
    return all[0];
  }
  std::optional<pid_t> restarter_of(int pid) const {
    return vt::process_with_command_line("--relaunch --wait-pid " + std::to_string(pid) + " ");
  }
  // Ends the relaunched window (a detached process, not this test's child)
  // by its id and waits until it is gone.
  void end_relaunched() {
    if (!relaunched_) return;
    ::kill(*relaunched_, SIGTERM);
    EXPECT_TRUE(eventually([&] { return !platform::process_alive(*relaunched_); }));
    relaunched_.reset();
  }

  // The project's saved chats, for failure messages.
  std::string saved_sessions() const {
    std::string out;
    std::error_code ec;
    for (stdfs::directory_iterator it(platform::WorkspacePaths{shop()}.sessions(), ec), end; !ec && it != end;
         it.increment(ec)) {
      out += it->path().filename().string() + ": " + vt::read_text(it->path()) + "\n";
    }
    out += "quests.json: " + vt::read_text(brain::rpg::quest_file_path(shop())) + "\n";
    out += "hand-off: " + vt::read_text(relaunch::restart_handoff_path(shop())) + "\n";
    return out;
  }

  std::unique_ptr<PipeReport> report_;
  std::optional<pid_t> relaunched_;
};

TEST_F(RelaunchScreen, TheRelaunchedWindowShowsTheNoticeAndSendsTheContinuationFirst) {
  vt::ScriptServer server;
  ASSERT_NO_FATAL_FAILURE(script_run(server));
  ASSERT_NO_FATAL_FAILURE(start_and_send(server, "Work the relaunch mission"));
  const int old_pid = app_->pid();

  // The window closes by itself once the chats are saved; the restarter
  // then starts the staged program.
  ASSERT_TRUE(app_->wait(120s)) << "the window did not close for the restart\n" << pane_text();
  EXPECT_EQ(app_->exit_code(), std::optional<int>(0));
  app_.reset();
  const std::size_t asked_before = server.requests().size();
  const auto program = staged();
  ASSERT_TRUE(program) << "nothing was staged in " << run_dir();
  ASSERT_TRUE(eventually([&] {
    relaunched_ = vt::process_with_command_line(program->string() + " " + shop().string());
    return relaunched_.has_value();
  })) << "the restarter did not start the staged program";
  EXPECT_TRUE(eventually([&] { return !restarter_of(old_pid); })) << "the restarter stayed";

  // The relaunched window's own frames.
  ASSERT_TRUE(eventually([&] { return report_->processes() >= 1; })) << "the relaunched window drew nothing";
  ASSERT_NO_FATAL_FAILURE(wait_maximised(*relaunched_));
  ASSERT_TRUE(wait_for_text("Vessarin restarted", 90s)) << "no restart notice";
  bool read_ok = false;
  const std::string read = read_drawn_text("Vessarin restarted", {"Vessarin restarted"}, "restart-notice", read_ok);
  EXPECT_TRUE(read_ok) << read << "\n" << saved_sessions();

  // The first request the relaunched window makes carries the continuation.
  std::vector<vt::RecordedRequest> asked;
  ASSERT_TRUE(eventually([&] {
    asked = server.requests();
    return asked.size() > asked_before;
  })) << "the relaunched window asked the model nothing\n" << saved_sessions() << "\n" << pane_text();
  const std::string& first = asked[asked_before].body;
  EXPECT_NE(first.find(std::string(agent_panel::kContinueAfterRestartPrompt)), std::string::npos)
      << first.substr(0, 4000);
  // The reply to it is drawn in the relaunched window.
  EXPECT_TRUE(wait_for_text("Carrying on with the mission.", 90s)) << pane_text();

  // The same request carries the hand-off the closing window wrote.
  EXPECT_NE(first.find("Last RestartVessarin"), std::string::npos) << first.substr(0, 4000);

  // The mission kept its closeout and the restart's checkpoint.
  const auto quests = brain::rpg::decode_quest_store_strict(fs::read_file(brain::rpg::quest_file_path(shop())).value());
  ASSERT_TRUE(quests);
  ASSERT_EQ(quests->quests.size(), 1u) << saved_sessions();
  const brain::rpg::Quest& mission = quests->quests[0];
  EXPECT_EQ(mission.next_action, std::optional<std::string>("Run the relaunch checks after the restart"));
  EXPECT_TRUE(std::any_of(mission.event_log.begin(), mission.event_log.end(), [](const brain::rpg::MissionEvent& e) {
    return e.kind == "checkpoint" && e.summary == relaunch::kRelaunchCheckpointSummary;
  })) << saved_sessions();
}

TEST_F(RelaunchScreen, AChatThatCannotBeSavedKeepsTheWindowAndEndsTheRestarter) {
  vt::ScriptServer server;
  // Just before the restart the sessions folder becomes a file: every save
  // of the chat then fails (the tests run as root, so a read-only folder
  // would not stop a write).
  const stdfs::path sessions = platform::WorkspacePaths{shop()}.sessions();
  ASSERT_NO_FATAL_FAILURE(script_run(server, [sessions] {
    std::error_code ec;
    stdfs::rename(sessions, stdfs::path(sessions.string() + "-aside"), ec);
    vt::write_text(sessions, "not a folder\n");
  }));
  ASSERT_NO_FATAL_FAILURE(start_and_send(server, "Work the relaunch mission"));
  const int old_pid = app_->pid();

  ASSERT_TRUE(wait_for_text("Vessarin did not restart: this chat could not be saved (", 120s)) << pane_text();
  bool read_ok = false;
  const std::string read =
      read_drawn_text("Vessarin did not restart", {"Vessarin did not restart"}, "not-restarted", read_ok);
  EXPECT_TRUE(read_ok) << read;
  // What the quit put into the chat was taken back.
  EXPECT_EQ(squeeze_spaces(watch_.last()->all_text()).find("Vessarin restarted"), std::string::npos);
  // The restart tool did start the restarter and stage the program; the
  // window ended it.
  ASSERT_TRUE(staged()) << "nothing was staged in " << run_dir();
  ASSERT_TRUE(eventually([&] { return !restarter_of(old_pid); })) << "the restarter is still there";
  EXPECT_FALSE(vt::process_with_command_line(staged()->string() + " " + shop().string()))
      << "a second window was started";
  // The window stays and draws.
  EXPECT_TRUE(platform::process_alive(old_pid));
  const auto before = watch_.last();
  ASSERT_TRUE(before);
  nudge();
  const auto after = watch_.last();
  ASSERT_TRUE(after);
  EXPECT_GT(after->frame, before->frame);
  EXPECT_EQ(report_->processes(), 0);
}

}  // namespace
}  // namespace vessarin::app::testing
