// `vessarin-agent maintain` as a real process on real brains: passes that run
// the tidy, the distillation (the script server as the maintenance model) and
// the consolidation, the undo of each restoring the earlier records, two
// passes at once on one project, and AutomationCreate in a scripted run
// writing a daily-at automation that is due at its slot.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>

#include "brain/base/automations.hpp"
#include "brain/maintenance/maintenance_rig.hpp"
#include "brain/scheduler/maintenance_pass.hpp"
#include "brain/scheduler/maintenance_queue.hpp"
#include "credentials/accounts.hpp"
#include "memory/ops.hpp"
#include "memory/store.hpp"
#include "platform/process.hpp"
#include "recall/artifacts.hpp"
#include "support/chat_stream.hpp"
#include "support/driver_command.hpp"
#include "support/peers.hpp"
#include "support/script_server.hpp"
#include "support/temp_dir.hpp"
#include "support/test_env.hpp"
#include "util/json.hpp"
#include "util/time.hpp"

namespace vessarin::engine {
namespace maintain_driver_test {

namespace stdfs = std::filesystem;
using brain::scheduler::MaintenanceQueue;
using memory::MemoryRecord;

// One day in milliseconds: 24 x 60 x 60 x 1000.
constexpr std::int64_t kDayMs = 86'400'000;

// A throwaway project with its own configuration folder and a script server that can play the
// maintenance model. A test first fills it through with_model and store, then starts real driver
// processes through maintain and reads the outcome back from the files they leave in the
// workspace.
struct Project {
  testing::TempDir dir{"vessarin-maintain"};
  testing::ScriptServer server;
  stdfs::path ws() const { return dir.path() / "ws"; }
  stdfs::path config() const { return dir.path() / "config"; }
  Project() { stdfs::create_directories(ws()); }

  // Sets up the maintenance model as two files that must agree: the account_id in the second has
  // to match the id of the account in the first. It has to run before the pass that needs the
  // model. A project that skips it has no maintenance model.
  void with_model() {
    const stdfs::path folder = config() / "vessarin";
    stdfs::create_directories(folder);
    credentials::Account account;
    account.id = "acct-tidy";
    account.provider = "custom";
    account.mode = credentials::AccountMode::Local;
    account.label = "Tidy";
    account.base_url = server.base_url() + "/v1";
    // The stream is a temporary, so the file is flushed and closed at the end of the statement,
    // before a driver process can read it.
    std::ofstream(folder / "accounts.json")
        << json::dump_compact(Json{{"accounts", Json::array({credentials::account_to_json(account)})}});
    std::ofstream(folder / "maintenance-provider.json") << R"({"account_id": "acct-tidy", "model": "tidy-1"})";
  }
  // age_ms moves the creation time into the past, and the update time is set equal to it. The
  // default of 0 gives a memory made just now.
  MemoryRecord record(const std::string& id, const std::string& text, std::int64_t age_ms = 0) {
    MemoryRecord r;
    r.id = id;
    r.text = text;
    r.summary = memory::derive_summary(text);
    r.created_at = timefmt::rfc3339_ms(system_clock().now_ms() - age_ms);
    r.updated_at = r.created_at;
    return r;
  }
  // A fatal failure in here ends this helper, not the test that called it. The order of the
  // records is the order in which tests later index them.
  void store(const std::vector<MemoryRecord>& records) { ASSERT_TRUE(memory::save_memory_store(ws(), records)); }

  // Runs one driver process to its end and returns the JSON it printed. Standard output must parse
  // as a single JSON value once trimmed. If it does not, a failure is recorded and a null value is
  // returned.
  Json maintain(const std::vector<std::string>& extra = {}, int expected_code = 0) {
    std::vector<std::string> args = {"maintain", "--workspace", ws().string()};
    args.insert(args.end(), extra.begin(), extra.end());
    const testing::DriverCommandOutput out = testing::run_driver_command(config(), args);
    EXPECT_EQ(out.code, expected_code) << out.err;
    auto line = json::parse(text::trim(out.out));
    EXPECT_TRUE(line) << out.out << out.err;
    return line ? *line : Json();
  }
  // Passes until one runs a job of `kind` (the tidy, due on a new brain,
  // comes first); the records as they were just before that pass.
  std::pair<Json, std::string> pass_running(const std::string& kind) {
    // The snapshot is taken anew before each pass, so it includes the effect of earlier passes. If
    // the first pass tidies and the second distills, the text returned is the one between the two,
    // which is the state an undo of the distillation has to bring back. Three passes without the
    // wanted kind count as a failure.
    for (int i = 0; i < 3; ++i) {
      std::string before = records_text();
      Json result = maintain();
      if (result["kind"] == kind) return {result, before};
    }
    ADD_FAILURE() << "no pass ran " << kind;
    return {};
  }
  // The records in a canonical form (jq -S), their update times left out.
  std::string records_text() {
    platform::ProcessSpec spec;
    // Sorted keys make two files equal when they differ just in key order. The order of the
    // records in the array still counts. This needs jq on the machine, hence the REQUIRE_PEER line
    // in the tests that get here.
    spec.argv = {"jq", "-S", ".memories | map(del(.updatedAt))", memory::memory_store_path(ws()).string()};
    spec.timeout = std::chrono::seconds(30);
    auto ran = platform::run_process(spec);
    EXPECT_TRUE(ran && ran->exit_code == 0);
    return ran ? ran->stdout_text : std::string();
  }
  MaintenanceQueue queue() const { return MaintenanceQueue::load(ws()); }
  // Returns the first job of that kind in queue order, or an empty id when there is none.
  std::string job_of(brain::scheduler::MaintenanceJobKind kind) const {
    for (const auto& j : queue().jobs) {
      if (j.kind == kind) return j.id;
    }
    return {};
  }
  // Undo of `id` succeeds with `summary`, leaves the records as `before`
  // and cannot be done twice.
  void undo_restores(const std::string& id, const std::string& summary, const std::string& before) {
    // The snapshot in `before` must come from just ahead of the pass being undone, otherwise
    // changes made by an earlier pass would count as a difference.
    const Json undone = maintain({"--undo", id});
    EXPECT_EQ(undone["ok"], true);
    EXPECT_EQ(undone["summary"], summary);
    EXPECT_EQ(records_text(), before);
    // The undo is also recorded in the queue on disk: the job is marked as undone and its summary
    // is replaced by that of the undo.
    for (const auto& j : queue().jobs) {
      if (j.id != id) continue;
      EXPECT_TRUE(j.undone);
      EXPECT_EQ(j.summary, summary);
    }
    // The queue text is read after the first undo, so the refused second one must leave the file
    // the same byte for byte, besides exiting with code 1.
    const std::string queue_text = testing::read_text(brain::scheduler::maintenance_jobs_path(ws()));
    const Json again = maintain({"--undo", id}, 1);
    EXPECT_EQ(again["error"], "Maintenance job \"" + id + "\" was already undone.");
    EXPECT_EQ(testing::read_text(brain::scheduler::maintenance_jobs_path(ws())), queue_text);
  }
};

// Scripted as the model's reply and later expected word for word as the text of the distilled
// record.
constexpr const char* kLesson = "The login cache in src/auth/login_cache.cpp must be flushed after a token refresh.";

// Stores an episode memory tied to a retrospective artifact. The id "art_1" has to agree in four
// places: the record's relatedArtifacts, the artifact's id and slug, and the name of its Markdown
// file.
void seed_episode(Project& p) {
  MemoryRecord episode = p.record("mem_ep", "Worked on the login cache of src/auth");
  episode.tags = {"mission", "episode"};
  episode.extra["relatedArtifacts"] = std::vector<std::string>{"art_1"};
  MemoryRecord other = p.record("mem_other", "Deploys go through the staging pipeline first.");
  // The episode goes first, because the distillation test looks for the lesson at index 0.
  p.store({episode, other});
  recall::Artifact a;
  a.id = "art_1";
  a.title = "Retrospective: login cache";
  a.kind = recall::ArtifactKind::Retrospective;
  a.slug = "art_1";
  testing::write_text_file(recall::artifacts_dir(p.ws()) / "art_1.md", "The login cache of src/auth went stale");
  testing::write_text_file(recall::artifacts_json_path(p.ws()), recall::artifact_store_text({a}));
}

TEST(MaintainDriver, UndoOfATidyRestoresTheArchivedMemory) {
  REQUIRE_PEER("jq");
  Project p;
  // Just the record dated 100 days back is to be archived, which gives the count of 1 in the
  // summary. No model is configured, so the tidy has to manage without one.
  p.store({p.record("mem_old", "Old lesson about the build", 100 * kDayMs), p.record("mem_new", "New lesson")});
  const std::string before = p.records_text();
  const Json result = p.maintain();
  EXPECT_EQ(result["kind"], "autoTidy");
  EXPECT_EQ(result["summary"], "Tidied automatically \u2014 archived 1 unused memory.");
  EXPECT_EQ(result["reversible"], true);
  // Proves that the tidy changed the records. Without this the undo check could pass on a store
  // that was never touched.
  EXPECT_NE(p.records_text(), before);
  const std::string id = p.job_of(brain::scheduler::MaintenanceJobKind::AutoTidy);
  p.undo_restores(id, "Undid tidy (1 restored).", before);

  // An id that is not in the queue is refused with exit code 1 and an error naming the id.
  const Json unknown = p.maintain({"--undo", "mnt_nothing"}, 1);
  EXPECT_EQ(unknown["ok"], false);
  EXPECT_EQ(unknown["error"], "No maintenance job \"mnt_nothing\" is recorded.");
}

TEST(MaintainDriver, UndoOfADistillationRestoresTheEpisode) {
  REQUIRE_PEER("jq");
  Project p;
  p.with_model();
  seed_episode(p);
  // The tidy that comes first sends the model no request, as the count of one request in
  // TwoPassesAtOnceRunTheJobOnce shows, so this reply is there for the distillation.
  p.server.add(testing::maintenance_reply(kLesson));
  const auto [result, before] = p.pass_running("distill");
  EXPECT_EQ(result["summary"], "Distilled 1 episode memory.");
  EXPECT_EQ(result["reversible"], true);
  const auto records = memory::load_memory_store(p.ws());
  ASSERT_TRUE(records);
  EXPECT_EQ((*records)[0].text, kLesson);
  p.undo_restores(p.job_of(brain::scheduler::MaintenanceJobKind::Distill), "Undid distill (1 restored).", before);
}

TEST(MaintainDriver, UndoOfAConsolidationRestoresTheMergedPair) {
  REQUIRE_PEER("jq");
  Project p;
  p.with_model();
  MemoryRecord a = p.record("mem_a", "Run the migrations in db/migrate before seeding staging.");
  // A copy with the same text makes the two records a cluster. They differ in id and in recall
  // count, 0 against 4, and the one recalled more often is the one that survives.
  MemoryRecord b = a;
  b.id = "mem_b";
  b.recall_count = 4;
  p.store({a, b});
  p.server.add(
      testing::maintenance_reply("Run the migrations in db/migrate before seeding staging, and again after a schema change."));
  const auto [result, before] = p.pass_running("consolidate");
  EXPECT_EQ(result["summary"], "Consolidated 1 cluster and retired 1 memory.");
  const auto records = memory::load_memory_store(p.ws());
  ASSERT_TRUE(records);
  // The record at index 0 is retired but stays in the store, and the survivor keeps its earlier
  // text under preMergeText. Both are what the undo works back from.
  EXPECT_EQ((*records)[0].status, memory::MemoryStatus::Superseded);
  EXPECT_TRUE((*records)[1].extra.contains("preMergeText"));
  // Two restored for one merge: the retired record and the survivor whose text was rewritten.
  p.undo_restores(p.job_of(brain::scheduler::MaintenanceJobKind::Consolidate), "Undid consolidate (2 restored).",
                  before);
}

TEST(MaintainDriver, TwoPassesAtOnceRunTheJobOnce) {
  Project p;
  p.with_model();
  seed_episode(p);
  // Uses up the tidy that a new brain has due, so the next pass goes to the distillation and
  // therefore to the model.
  EXPECT_EQ(p.maintain()["kind"], "autoTidy");
  // The model holds its answer until the second pass has been refused.
  testing::ScriptedResponse held = testing::maintenance_reply(kLesson);
  held.delay_before_headers = testing::kHold;
  p.server.add(held);
  // The blocking helper behind maintain would not return while the answer is held, so the first
  // pass is spawned as a child and left running.
  platform::ChildProcess::Options options;
  options.argv = {(testing::bin_dir() / "vessarin-agent").string(), "maintain", "--workspace", p.ws().string()};
  // The child must see the same configuration folder that with_model wrote to, or it would find no
  // maintenance model.
  options.env.set["XDG_CONFIG_HOME"] = p.config().string();
  options.env.set["XDG_DATA_HOME"] = (p.config() / "data").string();
  auto out = std::make_shared<std::string>();
  auto mu = std::make_shared<std::mutex>();
  // The callback can run while the test body is active, so the buffer is guarded by a mutex, and
  // both are shared so that they live as long as the callback holds them.
  options.on_stdout = [out, mu](std::string_view bytes) {
    std::lock_guard lock(*mu);
    out->append(bytes);
  };
  auto first = platform::ChildProcess::spawn(std::move(options));
  ASSERT_TRUE(first);
  // A request at the server proves that the first pass is in the middle of its job. Without this
  // wait the second pass could start first and be the one that runs.
  ASSERT_TRUE(p.server.wait_for_requests(1, std::chrono::seconds(60)));

  const Json second = p.maintain({}, 1);
  EXPECT_EQ(second["error"], brain::scheduler::kPassRunning);
  EXPECT_TRUE(second["kind"].is_null());

  // The answer has to be released before the wait below, because the first pass cannot finish
  // without it.
  p.server.release();
  ASSERT_TRUE((*first)->wait(std::chrono::seconds(60)));
  EXPECT_EQ((*first)->exit_code(), 0);
  std::string line;
  {
    std::lock_guard lock(*mu);
    line = *out;
  }
  const Json done = Json::parse(text::trim(line));
  EXPECT_EQ(done["kind"], "distill");
  EXPECT_EQ(done["resetJobs"], 0);
  // One model request, one distillation job and one attempt together show that the refused pass
  // neither called the model nor queued or retried the job.
  EXPECT_EQ(p.server.request_count(), 1u);
  int distills = 0;
  for (const auto& j : p.queue().jobs) {
    if (j.kind != brain::scheduler::MaintenanceJobKind::Distill) continue;
    ++distills;
    EXPECT_EQ(j.attempts, 1u);
    EXPECT_EQ(j.status, brain::scheduler::MaintenanceJobStatus::Succeeded);
  }
  EXPECT_EQ(distills, 1);
}

TEST(MaintainDriver, AutomationCreateWritesADailyAutomationDueAtItsSlot) {
  Project p;
  testing::ScriptedResponse call = testing::sse_response(testing::cc_tool_call_reply(
      "call_1", "AutomationCreate",
      {{"title", "Nightly"}, {"prompt", "Run the tests"}, {"schedule", {{"kind", "daily-at"}, {"time", "02:30"}}}}));
  // Served once, so the request that follows the tool call gets the closing answer and the run
  // ends.
  call.times = 1;
  p.server.add(call);
  p.server.add(testing::sse_response(testing::cc_reply("scheduled")));
  const testing::DriverCommandOutput ran = testing::run_driver_command(
      p.config(), {"run", "--workspace", p.ws().string(), "--provider", "custom", "--base-url",
                   p.server.base_url() + "/v1", "--model", "m", "--sandbox", "off", "--permission-mode", "Bypass",
                   "plan the nightly run"});
  ASSERT_EQ(ran.code, 0) << ran.err;
  const std::string text = testing::read_text(brain::automations_path(p.ws()));
  // The "02:30" given by the model is stored as two numbers, hour 2 and minute 30. The match
  // includes line breaks and indentation, so it also pins the layout of the file.
  EXPECT_NE(text.find("\"kind\": \"daily-at\",\n        \"hour\": 2,\n        \"minute\": 30"), std::string::npos)
      << text;
  EXPECT_NE(text.back(), '\n');
  auto loaded = brain::load_automations(p.ws(), system_clock());
  ASSERT_TRUE(loaded);
  ASSERT_EQ(loaded->automations.size(), 1u);
  const brain::Automation& a = loaded->automations[0];
  EXPECT_TRUE(a.id.starts_with("qst_"));
  EXPECT_TRUE(a.enabled);
  // Integer division drops the time of day. With now at 1.5 days, 129,600,000 / 86,400,000 gives
  // 1, and the result is 172,800,000, the start of day 2. Taking tomorrow keeps the slot later
  // than the creation time whatever the hour at which the test runs.
  const std::int64_t day = system_clock().now_ms() / kDayMs * kDayMs + kDayMs;  // tomorrow, 00:00 UTC
  // 2 x 60 + 30 is 150 minutes, so the slot lies 9,000,000 ms after midnight.
  const std::int64_t slot = day + (2 * 60 + 30) * 60'000;
  // The boundary is inclusive: one millisecond before the slot nothing is due, and at the slot
  // itself the automation is.
  EXPECT_TRUE(brain::due_automations(loaded->automations, slot - 1).empty());
  EXPECT_EQ(brain::due_automations(loaded->automations, slot).size(), 1u);
  const auto requests = p.server.requests();
  // The last request carries the tool's result back to the model. The quotes are searched for in
  // escaped form because the body is raw JSON text.
  EXPECT_NE(requests.back().body.find("Created automation \\\"Nightly\\\""), std::string::npos);
}

}  // namespace maintain_driver_test
}  // namespace vessarin::engine
