// A finished run's performance record end to end: the real program on a
// private Xvfb with sampling on, the loopback script server as the model. A
// prompt sent from the composer runs to its end; the workspace's perf log
// then holds one record of that run, and latest.json is the same record.
#include <gtest/gtest.h>

#include "brain/telemetry/run_perf_record.hpp"
#include "support/chat_stream.hpp"
#include "support/files.hpp"
#include "support/panel_screen.hpp"
#include "support/script_server.hpp"
#include "support/wait.hpp"

namespace vessarin::app::testing {
namespace {

namespace vt = ::vessarin::testing;
namespace tel = ::vessarin::brain::telemetry;

constexpr const char* kPerfKey = "sk-perf-7c21e0b4";

class RunPerfScreen : public PanelScreenTest {};

TEST_F(RunPerfScreen, AFinishedRunLeavesOneRecordOfItsOwn) {
  vt::ScriptServer server;
  vt::ScriptedResponse reply = vt::sse_response(vt::cc_reply("Done."));
  reply.path = "/v1/chat/completions";
  server.add(reply);
  const stdfs::path shop = home_.path() / "shop";
  vt::write_text(shop / "notes.txt", "These notes are a draft.\n");
  ASSERT_NO_FATAL_FAILURE(add_scripted_account(server.base_url() + "/v1", "PERF_KEY", kPerfKey));
  platform::EnvChanges env = scripted_env("PERF_KEY");
  env.set["VESSARIN_PERF_TRACE"] = "1";
  ASSERT_NO_FATAL_FAILURE(start(shop, env));
  ASSERT_NO_FATAL_FAILURE(send_from_composer_until_done("Say done"));

  // The record is written off the UI thread once the run's end is drawn.
  const stdfs::path perf = tel::perf_dir(shop);
  std::vector<std::string> lines;
  ASSERT_TRUE(vt::wait_until([&] {
    lines = tel::read_nonblank_lines(perf / "runs.jsonl");
    return !lines.empty() && stdfs::exists(perf / "latest.json");
  }));
  ASSERT_EQ(lines.size(), 1u);
  const auto record = tel::parse_run_perf_record(lines[0]);
  ASSERT_TRUE(record) << lines[0];
  EXPECT_EQ(record->outcome, "success") << record->stop_reason;
  EXPECT_FALSE(record->stop_reason.empty());
  EXPECT_GT(record->frame_count, 0u);
  ASSERT_TRUE(record->route);
  EXPECT_TRUE(record->route->find(':') != std::string::npos) << *record->route;
  // latest.json is written right after runs.jsonl: wait until it holds the record.
  EXPECT_TRUE(vt::wait_until([&] { return vt::read_text(perf / "latest.json") == tel::run_perf_record_pretty(*record); }))
      << vt::read_text(perf / "latest.json");
  stop();
}

}  // namespace
}  // namespace vessarin::app::testing
