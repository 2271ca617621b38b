// Event streams recorded from `vessarin-agent run` (golden/streams: one
// event per line, as the driver prints them) replayed through the applier
// one event a frame; the chat's transcript in its saved form must equal
// golden/transcripts. The run's clock stands still and local time is UTC,
// so the footer is stable. After a deliberate change, regenerate with
// VESSARIN_UPDATE_GOLDEN=1 and review the diff.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

#include "agent_panel/agent_panel.hpp"
#include "agent_panel/runs/apply_events.hpp"
#include "agent_panel/run_start/panel_run.hpp"
#include "support/test_env.hpp"
#include "util/json.hpp"
#include "util/time.hpp"

namespace vessarin::agent_panel {
namespace {

namespace stdfs = std::filesystem;

stdfs::path replay_golden_dir() { return vessarin::testing::source_dir() / "app/tests/agent_panel/golden"; }

std::string replay_read(const stdfs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Local time as UTC for the test's length.
struct UtcZone {
  std::optional<std::string> old;
  UtcZone() {
    if (const char* v = std::getenv("TZ")) old = v;
    ::setenv("TZ", "UTC", 1);
    ::tzset();
  }
  ~UtcZone() {
    if (old) {
      ::setenv("TZ", old->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
};

TEST(EventReplay, RecordedStreamsGiveTheGoldenTranscripts) {
  UtcZone utc;
  for (const char* name : {"tool_run", "http_400"}) {
    SCOPED_TRACE(name);
    ui::Context ctx;
    ManualClock clock(1'765'000'000'000);
    settings::Settings settings;
    AgentPanel panel = AgentPanel::create(ctx);
    auto svc = std::make_shared<PanelRunServices>();
    svc->clock = &clock;
    svc->settings = &settings;
    panel.services.run_services = svc;
    ChatChannel& chat = panel.visible();
    chat.run.running = true;
    chat.report.run_model_label = "Custom · test-model";
    chat.transcript.entries.push_back(new_transcript_entry(sessions::EntryRole::User, "What do the notes say?"));
    chat.transcript.entries.push_back(new_transcript_entry(sessions::EntryRole::Assistant, {}));

    const std::string stream = replay_read(replay_golden_dir() / "streams" / (std::string(name) + ".jsonl"));
    ASSERT_FALSE(stream.empty());
    std::istringstream lines(stream);
    std::string line;
    std::size_t sent = 0;
    while (std::getline(lines, line)) {
      if (line.empty()) continue;
      auto json = json::parse(line);
      ASSERT_TRUE(json) << line;
      auto event = agent::event_from_json(*json);
      ASSERT_TRUE(event) << line;
      // One event a frame, 100 ms of the run's clock apart.
      ASSERT_TRUE(chat.events->send(std::move(*event)));
      apply_events(panel.services, *panel.commands, panel.open_sessions(), ctx, std::nullopt, true);
      clock.advance_ms(100);
      ++sent;
    }
    ASSERT_GT(sent, 5u);
    EXPECT_FALSE(panel.visible().run.running);
    const std::string actual = json::dump_pretty(sessions::transcript_to_json(panel.visible().transcript.entries)) + "\n";
    const stdfs::path golden = replay_golden_dir() / "transcripts" / (std::string(name) + ".json");
    const char* update = std::getenv("VESSARIN_UPDATE_GOLDEN");
    if (update != nullptr && std::string_view(update) == "1") {
      std::ofstream(golden, std::ios::binary) << actual;
      continue;
    }
    ASSERT_TRUE(stdfs::exists(golden)) << golden << " is missing; see the top of this file";
    EXPECT_EQ(replay_read(golden), actual);
  }
}

}  // namespace
}  // namespace vessarin::agent_panel
