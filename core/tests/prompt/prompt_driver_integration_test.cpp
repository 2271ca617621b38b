// `vessarin-agent prompt` as a real process on a fixture workspace (a git
// clone with an origin, a guide, working notes): prints the golden prompt.
#include <gtest/gtest.h>

#include "brain/telemetry/run_perf_log.hpp"
#include "brain/telemetry/run_perf_report.hpp"
#include "golden.hpp"
#include "support/driver_command.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace vessarin::prompt {
namespace {

// Each test starts the driver as a child process with a temporary home and judges it by exit code
// and printed text. The first compares the whole prompt with a golden file after replacing the
// temporary path, then checks two failing calls. The second runs the same command again as the
// performance log changes, looking only for the block it should add.
TEST(PromptDriver, PrintsTheGoldenPrompt) {
  vessarin::testing::TempDir home{"vessarin-prompt-home"};
  vessarin::testing::TempDir root{"vessarin-prompt-ws"};
  const std::filesystem::path ws = root.path() / "checkout";
  vessarin::testing::write_text(ws / ".git" / "HEAD", "ref: refs/heads/main\n");
  vessarin::testing::write_text(ws / ".git" / "config", "[remote \"origin\"]\n\turl = https://host/owner/widgets.git\n");
  vessarin::testing::write_text(ws / "AGENTS.md", "Run make check before committing.\n");
  vessarin::testing::write_text(ws / ".vessarin" / "brain" / "agent-notes.md", "The CI cache lives in /tmp/ci.\n");

  // The workspace is passed with a trailing slash, so the golden text also covers that spelling of
  // the path.
  const auto out = vessarin::testing::run_driver_command(
      home.path(), {"prompt", "--workspace", ws.string() + "/", "--session", "ses_1", "tidy the build"});
  ASSERT_EQ(out.code, std::optional<int>(0)) << out.err;
  std::string text = out.out;
  // The temporary root differs on each run. Without this swap the golden file could match only the
  // run that wrote it.
  testing::replace_all(text, root.path().string(), "{root}");
  testing::expect_golden("driver_prompt.txt", text);

  const auto unknown = vessarin::testing::run_driver_command(
      home.path(), {"prompt", "--workspace", ws.string(), "--agent", "nobody", "x"});
  // The prompt text is given here, so only the agent name is wrong: exit code 1. The next call
  // leaves out the text and gets 2.
  EXPECT_EQ(unknown.code, std::optional<int>(1));
  const auto bad = vessarin::testing::run_driver_command(home.path(), {"prompt", "--workspace", ws.string()});
  EXPECT_EQ(bad.code, std::optional<int>(2));
}

// The performance block joins the prompt only when runs.jsonl holds a
// readable record, after a blank line.
TEST(PromptDriver, CarriesTheRunPerformanceBlockOfReadableRecordsOnly) {
  vessarin::testing::TempDir home{"vessarin-prompt-home"};
  vessarin::testing::TempDir ws{"vessarin-prompt-ws"};
  // Starts a new process on each call, so every prompt reflects the log as it stands on disk at
  // that moment.
  const auto prompt = [&] {
    const auto out = vessarin::testing::run_driver_command(home.path(), {"prompt", "--workspace", ws.path().string(),
                                                                         "tidy the build"});
    EXPECT_EQ(out.code, std::optional<int>(0)) << out.err;
    return out.out;
  };
  EXPECT_EQ(prompt().find("## Last run performance"), std::string::npos);
  const auto runs = brain::telemetry::perf_dir(ws.path()) / "runs.jsonl";
  // A blank line, a JSON object with nothing but a verdict, and plain text. The file exists, yet
  // none of its lines counts as a record, so no block may appear.
  vessarin::testing::write_text(runs, "\n{\"verdict\":\"hot\"}\nnot a record\n");
  EXPECT_EQ(prompt().find("## Last run performance"), std::string::npos);

  brain::telemetry::RunPerfRecord record;
  // 125000 ms is 125 seconds, shown as 2m05s in the expected line below; the hottest p95 of 41.4
  // is shown as 41ms.
  record.duration_ms = 125000;
  record.stop_reason = "done";
  record.build = "release";
  record.frame_count = 240;
  record.p95_ms = 18.2F;
  record.hottest = "agent.transcript";
  record.hottest_p95_ms = 41.4F;
  record.verdict = "hot";
  ASSERT_TRUE(brain::telemetry::write_run_perf_record(ws.path(), record));
  const std::string block = brain::telemetry::format_run_perf_report(ws.path());
  // An empty block would leave only newlines to search for, and the check on the prompt would then
  // prove little.
  ASSERT_FALSE(block.empty());
  const std::string text = prompt();
  EXPECT_NE(text.find("\n\n" + block + "\n"), std::string::npos) << text;
  // The block above comes from the same library formatter, so a formatting change would alter both
  // sides alike. This literal line pins the wording itself.
  EXPECT_NE(text.find("- 2m05s \u00b7 release \u00b7 **hot** \u00b7 agent.transcript 41ms p95"), std::string::npos);
}

}  // namespace
}  // namespace vessarin::prompt
