// A finished run's performance record on a headless panel: which run ends
// file one, in which folder, and that overlapping runs never file another
// run's window. The recorder is the test's own (always sampling, a stepped
// clock) and the records go through a writer the test waits for.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "agent_panel/agent_panel.hpp"
#include "agent_panel/runs/apply_events.hpp"
#include "agent_panel/runs/run_end.hpp"
#include "agent_panel/run_start/panel_run.hpp"
#include "brain/telemetry/run_perf_log.hpp"
#include "brain/telemetry/run_perf_record.hpp"
#include "perf/perf_recorder.hpp"
#include "support/temp_dir.hpp"
#include "util/fs.hpp"
#include "util/time.hpp"

namespace vessarin::agent_panel {
namespace {

namespace ev = agent::ev;
namespace tel = brain::telemetry;
using namespace std::chrono_literals;

struct PerfEndFixture {
  ui::Context ctx;
  settings::Settings settings;
  ManualClock clock{1'700'000'000'000};
  perf::Instant perf_now{};
  perf::PerfRecorder recorder{perf::SamplingMode::Always, nullptr, [this] { return perf_now; }};
  tel::RunPerfLog log;
  AgentPanel panel = AgentPanel::create(ctx);
  testing::TempDir dir{"perf-end"};

  PerfEndFixture() {
    auto svc = std::make_shared<PanelRunServices>();
    svc->settings = &settings;
    svc->clock = &clock;
    svc->intake_budget = std::chrono::hours(1);
    svc->start.perf = &recorder;
    svc->perf_log = &log;
    panel.services.run_services = svc;
    panel.visible().session_key = "ses-1";
    panel.visible().project_folder = dir.path();
  }

  // A run as run start leaves it, with a window of its own holding frames
  // (and, unless `empty`, a scope).
  void start_run(ChatChannel& c, const std::string& route, bool empty = false) {
    c.run.running = true;
    c.report.run_started_at = static_cast<double>(clock.monotonic_ms()) / 1000.0;
    c.report.run_model_label = "Grok · grok-4";
    c.transcript.entries.push_back(new_transcript_entry(sessions::EntryRole::User, "do it"));
    c.run.run_perf_key = recorder.new_run_key();
    recorder.begin_run_window(*c.run.run_perf_key, route, std::nullopt);
    if (empty) return;
    perf_now += 2s;
    recorder.record_sample("app.ui", 4.0f);
    recorder.record_sample("app.ui", 20.0f);
    recorder.record_sample("prompt.build", 3.0f);
  }
  void start_run(const std::string& route = "grok:grok-4") { start_run(panel.visible(), route); }

  void end(ChatChannel& c, agent::AgentEvent e) {
    ASSERT_TRUE(c.events->send(std::move(e)));
    apply_events(panel.services, *panel.commands, panel.open_sessions(), ctx, dir.path(), true);
  }
  void end(agent::AgentEvent e) { end(panel.visible(), std::move(e)); }

  std::vector<tel::RunPerfRecord> records(const std::filesystem::path& folder) {
    log.finish();
    std::vector<tel::RunPerfRecord> out;
    for (const std::string& line : tel::read_nonblank_lines(tel::perf_dir(folder) / "runs.jsonl")) {
      auto r = tel::parse_run_perf_record(line);
      EXPECT_TRUE(r) << line;
      if (r) out.push_back(std::move(*r));
    }
    return out;
  }
  bool window_open() {
    bool open = false;
    EXPECT_TRUE(recorder.read([&](const perf::PerfData& d) { open = d.run_window.has_value(); }));
    return open;
  }
};

TEST(RunPerfRecordAtRunEnd, StopReasonsDecideWhetherARecordIsFiled) {
  struct Case {
    std::string reason;
    bool filed;
    std::string outcome;
  };
  const std::vector<Case> cases = {
      {"parked-on-bg", false, ""},     {"handed-off", false, ""},        {"idle", false, ""},
      {"completed", true, "success"},  {"EndTurn", true, "success"},     {"cancelled", true, "cancelled"},
      {"max-turns-reached", true, "failure"},
  };
  for (const Case& c : cases) {
    PerfEndFixture f;
    f.start_run();
    f.end(ev::End{c.reason});
    const auto got = f.records(f.dir.path());
    if (!c.filed) {
      EXPECT_TRUE(got.empty()) << c.reason;
      EXPECT_TRUE(f.window_open()) << c.reason << ": a run that goes on keeps its window";
      EXPECT_TRUE(f.panel.visible().run.run_perf_key) << c.reason;
      continue;
    }
    ASSERT_EQ(got.size(), 1u) << c.reason;
    EXPECT_EQ(got[0].stop_reason, c.reason);
    EXPECT_EQ(got[0].outcome, c.outcome) << c.reason;
    EXPECT_EQ(got[0].route, "grok:grok-4");
    EXPECT_EQ(got[0].frame_count, 2u);
    EXPECT_EQ(got[0].duration_ms, 2000u);
    EXPECT_EQ(got[0].ts_unix_ms, 1'700'000'000'000u);
    EXPECT_FALSE(f.window_open()) << c.reason;
    const auto latest = fs::read_file(tel::perf_dir(f.dir.path()) / "latest.json");
    ASSERT_TRUE(latest);
    EXPECT_EQ(*latest, tel::run_perf_record_pretty(got[0]));
  }
}

TEST(RunPerfRecordAtRunEnd, AFailedRunAndAnEmptyWindowFileNothing) {
  {
    PerfEndFixture f;
    f.start_run();
    f.end(ev::Error{"HTTP 500"});
    f.end(ev::End{"network-error"});  // the End that follows the Error
    EXPECT_TRUE(f.records(f.dir.path()).empty());
    EXPECT_FALSE(f.window_open());
  }
  {
    PerfEndFixture f;
    f.start_run(f.panel.visible(), "grok:grok-4", /*empty=*/true);
    f.end(ev::End{"completed"});
    EXPECT_TRUE(f.records(f.dir.path()).empty());
  }
}

TEST(RunPerfRecordAtRunEnd, TheRecordGoesToTheChatsFolder) {
  // The run's folder override first.
  {
    PerfEndFixture f;
    testing::TempDir other("perf-end-override");
    f.panel.visible().record.run_folder_override = other.path();
    f.start_run();
    f.end(ev::End{"completed"});
    EXPECT_EQ(f.records(other.path()).size(), 1u);
    EXPECT_TRUE(f.records(f.dir.path()).empty());
  }
  // No folder at all: nothing is written and the window stays for no one.
  {
    PerfEndFixture f;
    f.panel.visible().project_folder.reset();
    f.start_run();
    end_run(f.panel.services, f.panel.visible(), f.ctx, std::nullopt, "completed");
    f.log.finish();
    EXPECT_FALSE(std::filesystem::exists(tel::perf_dir(f.dir.path())));
    EXPECT_FALSE(f.panel.visible().run.running);
  }
}

TEST(RunPerfRecordAtRunEnd, OverlappingRunsNeverFileAnotherRunsWindow) {
  for (const bool earlier_ends_first : {true, false}) {
    PerfEndFixture f;
    ChatChannel& first = f.panel.visible();
    ChatChannel second;
    second.session_key = "ses-2";
    second.project_folder = f.dir.path();
    f.start_run(first, "grok:first");
    f.start_run(second, "copilot:second");  // replaces the first run's window
    const std::vector<std::pair<ChatChannel*, std::string>> ends =
        earlier_ends_first ? std::vector<std::pair<ChatChannel*, std::string>>{{&first, "cancelled"}, {&second, "EndTurn"}}
                           : std::vector<std::pair<ChatChannel*, std::string>>{{&second, "EndTurn"}, {&first, "cancelled"}};
    for (const auto& [chat, reason] : ends) end_run(f.panel.services, *chat, f.ctx, f.dir.path(), reason);
    const auto got = f.records(f.dir.path());
    ASSERT_EQ(got.size(), 1u) << earlier_ends_first;
    EXPECT_EQ(got[0].stop_reason, "EndTurn");
    EXPECT_EQ(got[0].route, "copilot:second");
    EXPECT_EQ(got[0].frame_count, 2u);  // only the samples taken after the second start
  }
}

TEST(RunPerfRecordAtRunEnd, BadInputLosesNothingElse) {
  // A perf path that is a file: nothing written, the run end goes on.
  {
    PerfEndFixture f;
    std::filesystem::create_directories(f.dir.path() / ".vessarin");
    ASSERT_TRUE(fs::write_file_atomic(f.dir.path() / ".vessarin" / "perf", "not a folder"));
    f.start_run();
    f.end(ev::End{"completed"});
    f.log.finish();
    const auto kept = fs::read_file(f.dir.path() / ".vessarin" / "perf");
    ASSERT_TRUE(kept);
    EXPECT_EQ(*kept, "not a folder");
    EXPECT_FALSE(f.panel.visible().run.running);
    EXPECT_EQ(f.panel.visible().transcript.entries.back().role, sessions::EntryRole::Summary);
  }
  // A 10 KB stop reason is kept whole; a second end of the same run finds no window.
  {
    PerfEndFixture f;
    const std::string reason(10 * 1024, 'r');
    f.start_run();
    end_run(f.panel.services, f.panel.visible(), f.ctx, f.dir.path(), reason);
    end_run(f.panel.services, f.panel.visible(), f.ctx, f.dir.path(), reason);
    const auto got = f.records(f.dir.path());
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].stop_reason, reason);
    EXPECT_EQ(got[0].outcome, "failure");
  }
  // The workspace is gone before the writer runs: nothing is written (the
  // folder is not made again), nothing fails.
  {
    PerfEndFixture f;
    testing::TempDir gone("perf-end-gone");
    const std::filesystem::path folder = gone.path() / "ws";
    std::filesystem::create_directories(folder);
    f.panel.visible().record.run_folder_override = folder;
    f.start_run();
    std::filesystem::remove_all(folder);
    f.end(ev::End{"completed"});
    EXPECT_TRUE(f.records(folder).empty());
    EXPECT_FALSE(std::filesystem::exists(folder));
  }
}

}  // namespace
}  // namespace vessarin::agent_panel
