// The brain tools as a running program reaches them: the headless driver runs
// a scripted model whose replies call MemoryRemember and then MemoryRecall;
// the engine's dispatcher stores the record and finds it again; the
// maintenance reports answer over a fixture brain.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agent/loop/loop_test_support.hpp"
#include "brain/telemetry/run_perf_log.hpp"
#include "brain/telemetry/run_perf_report.hpp"
#include "memory/store.hpp"
#include "util/time.hpp"
#include "platform/process.hpp"
#include "support/script_server.hpp"
#include "support/temp_dir.hpp"
#include "support/test_env.hpp"

namespace vessarin::engine {
namespace brain_tools_driver_test {

namespace stdfs = std::filesystem;

// One `vessarin-agent run` on `ws` against the script server, with per-user
// folders and a global brain of its own under `dir`.
Result<platform::ProcessResult> run_driver_prompt(const stdfs::path& dir, const stdfs::path& ws,
                                                  const testing::ScriptServer& server, const std::string& prompt) {
  // Two kinds of failure reach the caller apart: an empty Result means the process could not be
  // run at all, while a driver that ran and failed comes back as a ProcessResult with a non-zero
  // exit_code. The tests check the first before they read the second.
  platform::ProcessSpec spec;
  // The arguments go to the process as a vector, with no shell between, so a prompt with spaces
  // stays one argument; it comes last, after the options. Every model request goes to the script
  // server, so the replies are the ones the test has queued.
  spec.argv = {(testing::bin_dir() / "vessarin-agent").string(), "run", "--workspace", ws.string(), "--provider",
               "custom", "--base-url", server.base_url() + "/v1", "--model", "m", "--sandbox", "off",
               "--command-approval", "off", prompt};
  // Settings, data and the global brain are all placed below the caller's temporary folder, so a
  // run neither reads nor changes those of the person running the tests, and two tests with
  // folders of their own cannot see each other's records.
  spec.env.set["XDG_CONFIG_HOME"] = (dir / "config").string();
  spec.env.set["XDG_DATA_HOME"] = (dir / "data").string();
  spec.env.set["VESSARIN_GLOBAL_BRAIN"] = (dir / "global").string();
  // Bounds a driver that hangs, for example when it waits for a reply that the script does not
  // hold.
  spec.timeout = std::chrono::seconds(60);
  return platform::run_process(spec);
}

// What MemoryReviewCandidates and MemoryScorecard answer over the fixture
// brain of TheMaintenanceReportsReadTheFixtureBrain.
const char* const kReviewGolden = R"golden(# Memory maintenance report
3 total memories: 1 visible active, 2 hidden (0 episode/history, 2 dormant, 0 archived, 0 superseded), 1 proven/useful, 0 frequently recalled but unproven, 0 stale-but-strong, 0 never recalled.

Usefulness signals are evidence, not proof of causation: recall means the memory was surfaced; outcome means it rode a clean mission completion while still active; earned links come from actual use trails/provenance, while inferred links are deterministic similarity/entity edges.
Destructive/reversible changes (archive, supersede, merge, skill deprecation) require explicit human approval before applying. Proven memories are keep/distill signals, not cleanup chores.

## Duplicate merge candidates (1)
  1. mem_a [recalled 0 · outcome 0] — "Run the migrations before seeding staging."  |  mem_b [recalled 0 · outcome 0] — "Run the migrations before seeding staging."

## Archive/prune candidates (2)
- mem_b [recalled 0 · outcome 0] — "Run the migrations before seeding staging."
- mem_a [recalled 0 · outcome 0] — "Run the migrations before seeding staging."

## Dormant/demotion candidates (2)
- mem_b [recalled 0 · outcome 0] — "Run the migrations before seeding staging."
- mem_a [recalled 0 · outcome 0] — "Run the migrations before seeding staging."

## Proven/useful memories (1) — keep active; consider distilling only if reusable
- mem_p [recalled 5 · outcome 3] — "The cache key includes the locale."

## Memory usefulness explanations (3)
Categories: proven/useful, frequently recalled but unproven, stale but strong, never recalled, dormant. These explain why a memory is trusted, watched, or demoted without overclaiming that it caused success.
- mem_p [proven/useful · recalled 5 · outcome 3 · strength 0.41 · earned links 0 · inferred links 0 · pin false] — "The cache key includes the locale." — Proven signal: recalled 5 time(s) and rode 3 clean success(es); recent/fresh enough; pin/salience 0; strength 0.41; 0 earned and 0 inferred links. Correlation, not proof of causation.
- mem_a [dormant · recalled 0 · outcome 0 · strength 0.00 · earned links 0 · inferred links 0 · pin false] — "Run the migrations before seeding staging." — Dormant by lifecycle tier: old/low-use active memory with recalled 0, outcome 0; pin/salience 0; strength 0.00; 0 earned and 0 inferred links. Searchable history, not default active knowledge.
- mem_b [dormant · recalled 0 · outcome 0 · strength 0.00 · earned links 0 · inferred links 0 · pin false] — "Run the migrations before seeding staging." — Dormant by lifecycle tier: old/low-use active memory with recalled 0, outcome 0; pin/salience 0; strength 0.00; 0 earned and 0 inferred links. Searchable history, not default active knowledge.)golden";
// The token figures add up from the rows below them: mem_a and mem_b cost 21 each and mem_p 19, so
// the total is 21 + 21 + 19 = 61, of which 42 are dormant and 19 visible. mem_p is listed as a
// passive-credit hub because the fixture sets its counters (5 recalls, 3 outcomes) without writing
// any use telemetry. The text ends without a newline, and since the comparison is exact a newline
// added before the closing delimiter would fail it.
const char* const kScorecardGolden = R"golden(# Memory scorecard
3 memories: 3 active, 1 visible active, 2 hidden (0 episode/history, 2 dormant, 0 archived, 0 superseded).
Token pressure: ~61 total, ~61 active, ~19 visible-active, ~42 dormant, ~0 episode/history tokens.
Review signals: 1 proven/useful, 0 frequently recalled but unproven, 0 stale-but-strong, 0 never recalled; 1 passive-credit hubs; 0 distillation backlog items.
Active-use status counts explicit recalls and evidence links as active use. Surfaced and completion-credit-only events are passive context signals, useful for review but not proof that the memory was deliberately used.

## Passive-credit hubs
- mem_p [surfaced 0; explicit 0; evidence 0; completion 0; legacy recalled 5; legacy outcome 3] - Outcome credit exists without explicit recall/evidence telemetry; treat as passive-context credit until active use is observed.

## Aged never-recalled memories
- mem_a - "Run the migrations before seeding staging." [dormant; recalled 0; outcome 0; strength 0.00; ~21 tokens; 200d old; no use telemetry yet; surfaced 0, explicit 0, evidence 0, completion 0]
- mem_b - "Run the migrations before seeding staging." [dormant; recalled 0; outcome 0; strength 0.00; ~21 tokens; 200d old; no use telemetry yet; surfaced 0, explicit 0, evidence 0, completion 0]

## Top token-cost active memories
- mem_a - "Run the migrations before seeding staging." [dormant; ~21 tokens; no use telemetry yet; surfaced 0, explicit 0, evidence 0, completion 0]
- mem_b - "Run the migrations before seeding staging." [dormant; ~21 tokens; no use telemetry yet; surfaced 0, explicit 0, evidence 0, completion 0]
- mem_p - "The cache key includes the locale." [durable; ~19 tokens; no use telemetry yet; surfaced 0, explicit 0, evidence 0, completion 0])golden";

// The script holds three replies, and the run makes one model request for each: the prompt gets
// the MemoryRemember call, its result gets the MemoryRecall call, and that result gets the plain
// text "noted", which calls no tool and so ends the run.
TEST(BrainToolsDriver, RememberThenRecallStoreAndFindTheRecord) {
  testing::TempDir dir{"vessarin-driver-brain"};
  const stdfs::path ws = dir.path() / "ws";
  stdfs::create_directories(ws);
  testing::ScriptServer server;
  auto remember = testing::sse_response(agent::loop::test::cc_tool_call_reply(
      "call_1", "MemoryRemember", {{"text", "The staging database is reset every night."}, {"kind", "fact"}}));
  // A reply limited to one use gives way to the one added after it, so the order of the add calls
  // is the order of the conversation. Without the limit the model would go on asking for the same
  // tool.
  remember.times = 1;
  server.add(remember);
  auto recall = testing::sse_response(
      agent::loop::test::cc_tool_call_reply("call_2", "MemoryRecall", {{"query", "staging database reset"}}));
  recall.times = 1;
  server.add(recall);
  server.add(testing::sse_response(agent::loop::test::cc_reply("noted")));

  auto ran = run_driver_prompt(dir.path(), ws, server, "remember the staging reset");
  // These two checks are fatal because what follows reads files and requests that exist only after
  // a completed run. The error is read only when there is no result, and the driver's stderr is
  // shown when it exits with a failure.
  ASSERT_TRUE(ran) << ran.error().message;
  ASSERT_EQ(ran->exit_code, 0) << ran->stderr_text;

  // The store is read from the workspace after the driver has exited, so the test sees what
  // reached the disk and not just what the tool told the model.
  auto records = memory::load_memory_store(ws);
  ASSERT_TRUE(records);
  ASSERT_EQ(records->size(), 1u);
  EXPECT_EQ((*records)[0].kind, memory::MemoryKind::Fact);
  EXPECT_EQ((*records)[0].recall_count, 1u);  // stamped by the recall

  const auto requests = server.requests();
  // The result of a tool call travels in the request after the reply that made it: requests[0]
  // holds the prompt, requests[1] adds the answer of MemoryRemember and requests[2] that of
  // MemoryRecall. The count is checked first because both are then indexed.
  ASSERT_EQ(requests.size(), 3u);
  // The id comes from the stored record, which ties the tool's answer to the very record on disk.
  EXPECT_NE(requests[1].body.find("Remembered as fact (id=" + (*records)[0].id), std::string::npos)
      << requests[1].body.substr(0, 2000);
  EXPECT_NE(requests[2].body.find("- [fact] The staging database is reset every night."), std::string::npos)
      << requests[2].body.substr(0, 2000);
}

// The engine both programs build carries the run performance report: the
// run's system prompt ends its briefing with it, and VessarinPrepare's
// answer ends with it.
TEST(BrainToolsDriver, ThePromptAndVessarinPrepareCarryThePerformanceReport) {
  testing::TempDir dir{"vessarin-driver-perf"};
  const stdfs::path ws = dir.path() / "ws";
  stdfs::create_directories(ws);
  // This record stands in for an earlier run. It has to be in the workspace before the driver
  // starts, because the report must already be part of the first request.
  brain::telemetry::RunPerfRecord record;
  record.duration_ms = 60000;
  record.stop_reason = "done";
  record.task = "tune";
  record.build = "release";
  record.frame_count = 12;
  record.hottest = "agent.drain";
  record.hottest_p95_ms = 5;
  record.verdict = "nominal";
  ASSERT_TRUE(brain::telemetry::write_run_perf_record(ws, record));
  // The expected text is formatted here by the same function over the same folder, so the test
  // follows changes in the report's wording and checks only where the report appears.
  const std::string block = brain::telemetry::format_run_perf_report(ws);
  // Guards the comparisons below: with an empty block they would look for two bare newlines, which
  // nearly any prompt contains.
  ASSERT_NE(block.find("- Run context: task tune"), std::string::npos) << block;

  testing::ScriptServer server;
  auto prepare = testing::sse_response(
      agent::loop::test::cc_tool_call_reply("call_1", "VessarinPrepare", {{"task", "tune the frame loop"}}));
  prepare.times = 1;
  server.add(prepare);
  server.add(testing::sse_response(agent::loop::test::cc_reply("ready")));

  auto ran = run_driver_prompt(dir.path(), ws, server, "tune the frame loop");
  ASSERT_TRUE(ran) << ran.error().message;
  ASSERT_EQ(ran->exit_code, 0) << ran->stderr_text;

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  const Json first = Json::parse(requests[0].body);
  // The first message of the first request is the system prompt, built before any tool has run, so
  // a report found in it cannot come from VessarinPrepare.
  const std::string system = first["messages"][0]["content"].get<std::string>();
  // A plain search is used because further prompt text may follow the briefing; the two newlines
  // require a blank line ahead of the report. The tool's answer further down is held to the
  // stricter ends_with.
  EXPECT_NE(system.find("\n\n" + block), std::string::npos) << system.substr(0, 4000);
  const Json second = Json::parse(requests[1].body);
  std::string tool_answer;
  // The loop keeps the last tool message it meets; this script makes one tool call, so that is the
  // answer of VessarinPrepare. An empty string afterwards means no tool message was sent, which
  // the fatal check below catches.
  for (const Json& m : second["messages"]) {
    if (m.value("role", "") == "tool") tool_answer = m.value("content", "");
  }
  ASSERT_FALSE(tool_answer.empty()) << requests[1].body.substr(0, 4000);
  EXPECT_TRUE(tool_answer.ends_with("\n\n" + block)) << tool_answer;
}


// The tool answers of the run's second and later requests, in order.
std::vector<std::string> tool_answers(const std::vector<testing::RecordedRequest>& requests) {
  // Reading the last request is enough, since each request repeats the conversation so far: after
  // three tool calls it holds three tool messages, oldest first. No requests gives an empty list,
  // while a body that is not JSON makes parse throw and fails the test.
  std::vector<std::string> answers;
  if (requests.empty()) return answers;
  const Json last = Json::parse(requests.back().body);
  for (const Json& m : last["messages"]) {
    if (m.value("role", "") == "tool") answers.push_back(m.value("content", ""));
  }
  return answers;
}

// Builds a record of a given age by dating it back from the present. For 200 days that is 200 *
// 86,400,000 + 3,600,000 = 17,283,600,000 ms, beyond the range of a 32-bit integer, which is why
// days_old is 64 bits wide.
memory::MemoryRecord fixture_memory(std::string id, std::string text, std::int64_t days_old) {
  memory::MemoryRecord r;
  r.id = std::move(id);
  r.text = std::move(text);
  // Copied from the record and not from the parameter, whose content has just been moved away.
  r.summary = r.text;
  // An hour past the whole days, so the run's clock reads the same ages.
  r.created_at = timefmt::rfc3339_ms(system_clock().now_ms() - days_old * 86'400'000 - 3'600'000);
  // Both dates are equal, so the memory counts as untouched since it was made and no later update
  // makes it look younger.
  r.updated_at = r.created_at;
  return r;
}

// mem_b is stored ahead of mem_a with the same text and age, so the expected reports also fix the
// order of equal entries: the archive and dormant lists show mem_b first, the duplicate pair and
// the scorecard mem_a first.
TEST(BrainToolsDriver, TheMaintenanceReportsReadTheFixtureBrain) {
  testing::TempDir dir{"vessarin-driver-review"};
  const stdfs::path ws = dir.path() / "ws";
  stdfs::create_directories(ws);
  std::vector<memory::MemoryRecord> records = {
      fixture_memory("mem_b", "Run the migrations before seeding staging.", 200),
      fixture_memory("mem_a", "Run the migrations before seeding staging.", 200),
      fixture_memory("mem_p", "The cache key includes the locale.", 10)};
  // Index 2 is mem_p, so the order of the list above matters here. Its counters put it among the
  // proven memories of the review, while the other two keep zero counts and, at 200 days, land in
  // the dormant tier.
  records[2].outcome_count = 3;
  records[2].recall_count = 5;
  records[2].tags = {"cache"};
  ASSERT_TRUE(memory::save_memory_store(ws, records));

  testing::ScriptServer server;
  // LoadTools is called before the two report tools, and its answer takes the first place in the
  // list, so the reports are found at answers[1] and answers[2].
  auto load = testing::sse_response(agent::loop::test::cc_tool_call_reply("call_0", "LoadTools", Json::object()));
  load.times = 1;
  server.add(load);
  auto review =
      testing::sse_response(agent::loop::test::cc_tool_call_reply("call_1", "MemoryReviewCandidates", Json::object()));
  review.times = 1;
  server.add(review);
  auto card = testing::sse_response(agent::loop::test::cc_tool_call_reply("call_2", "MemoryScorecard", Json::object()));
  card.times = 1;
  server.add(card);
  server.add(testing::sse_response(agent::loop::test::cc_reply("reviewed")));

  auto ran = run_driver_prompt(dir.path(), ws, server, "review the brain");
  ASSERT_TRUE(ran) << ran.error().message;
  ASSERT_EQ(ran->exit_code, 0) << ran->stderr_text;
  const std::vector<std::string> answers = tool_answers(server.requests());
  // Stops before the indexing below if a call went unanswered, and prints the last request to show
  // which one.
  ASSERT_EQ(answers.size(), 3u) << server.requests().back().body.substr(0, 4000);
  // The whole report is compared, so any change to its wording, spacing, order or rounding has to
  // be made in the golden text as well.
  EXPECT_EQ(answers[1], kReviewGolden);
  EXPECT_EQ(answers[2], kScorecardGolden);
}

}  // namespace brain_tools_driver_test
}  // namespace vessarin::engine
