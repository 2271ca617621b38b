#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <condition_variable>
#include <mutex>

#include "agent/context/compaction.hpp"
#include "agent/context/memory_jobs.hpp"
#include "brain/maintenance/extraction.hpp"
#include "brain/maintenance/maintenance_jobs.hpp"
#include "brain/maintenance/maintenance_rig.hpp"
#include "support/scoped_env.hpp"

namespace vessarin::brain::maintenance {
namespace {

using memory::MemoryKind;
using memory::MemoryRecord;
using testing::maintenance_reply;
using testing::MaintenanceRig;

// The notices a run's event sink collected.
struct CollectingSink {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> notices;
  agent::EventSink sink() {
    return agent::EventSink([this](agent::AgentEvent e) {
      std::lock_guard lock(mu);
      if (auto* n = std::get_if<agent::ev::Notice>(&e)) notices.push_back(n->text);
      cv.notify_all();
    });
  }
  bool wait_for(std::size_t n) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, std::chrono::seconds(30), [&] { return notices.size() >= n; });
  }
};

class KnowledgeExtraction : public ::testing::Test {
 protected:
  testing::ScopedEnv env_{kSleepMemoryEnv, std::nullopt};
  MaintenanceRig rig_;
  CollectingSink events_;

  // A finished lead run that changed files, handed to the run-end job.
  bool finish_run(const std::string& said) {
    auto jobs = std::make_shared<MaintenanceJobs>(rig_.context());
    const agent::context::MemoryJobServices services{rig_.model(), jobs};
    agent::RunContext ctx;
    ctx.workspace_root = rig_.workspace();
    ctx.project_root = rig_.workspace();
    const agent::Conversation conversation = {agent::ChatMessage::user(said)};
    return agent::context::spawn_run_end_memory_job(ctx, true, true, ctx.cancel, conversation, events_.sink(),
                                                    services);
  }
};

constexpr const char* kRunText = "Please fix the flaky login test in tests/login_test.cpp; it times out on CI.";
constexpr const char* kKnownLesson = "The login test times out on CI because tests/login_test.cpp waits on a fixed sleep.";

TEST_F(KnowledgeExtraction, StoresOneReinforcesOneAndThenTheRewriteRuns) {
  rig_.save({rig_.record("mem_known", kKnownLesson)});
  rig_.server.add(maintenance_reply(
      std::string("Here is what I found:\n[{\"kind\":\"lesson\",\"text\":\"") + kKnownLesson +
          "\",\"tags\":[\"ci\"]},\n {\"kind\":\"Warning \",\"text\":\"Never call sleep in tests/login_test.cpp; "
          "wait for the login event instead.\",\"tags\":[\" flaky \",\"\",3]}]\nThat is all.",
      1));
  rig_.server.add(maintenance_reply(
      R"([{"op":"rewrite","id":"mem_known","text":"Login test timeout on CI: tests/login_test.cpp slept."}])", 1));
  ASSERT_TRUE(finish_run(kRunText));
  // The rewrite's notice is the job's last word.
  ASSERT_TRUE(events_.wait_for(2));
  EXPECT_EQ(events_.notices[0],
            "Sleep-time memory: stored 2 from this run. reinforced: The login test times out on CI because "
            "tests/login_test.cpp waits on a fixed sleep.; learned: Never call sleep in tests/login_test.cpp; wait "
            "for the login event instead.");
  const std::vector<MemoryRecord> records = rig_.load();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].recall_count, 1u);
  EXPECT_EQ(records[0].extra.at("preDreamText"), kKnownLesson);
  EXPECT_EQ(records[1].kind, MemoryKind::Warning);
  EXPECT_EQ(records[1].tags, (std::vector<std::string>{"flaky", "sleep-time"}));
  // The extraction saw the transcript; the rewrite was shown the memories
  // with the same transcript as recent context.
  EXPECT_NE(rig_.user_message(0).find(kRunText), std::string::npos);
  EXPECT_EQ(rig_.user_message(1).rfind("LEARNED MEMORIES:\n", 0), 0u);
  EXPECT_NE(rig_.user_message(1).find("\nRECENT CONTEXT:\n"), std::string::npos);
  EXPECT_EQ(events_.notices[1],
            "Sleep-time dream: applied 1 reviewable change(s). rewrote: Login test timeout on CI: "
            "tests/login_test.cpp slept.");
}

TEST_F(KnowledgeExtraction, WithNothingKeptTheRewriteStillTellsItsChanges) {
  rig_.save({rig_.record("mem_known", kKnownLesson)});
  rig_.server.add(maintenance_reply("[]", 1));
  rig_.server.add(maintenance_reply(
      R"([{"op":"rewrite","id":"mem_known","text":"Login test timeout on CI: tests/login_test.cpp slept."}])", 1));
  ASSERT_TRUE(finish_run(kRunText));
  ASSERT_TRUE(events_.wait_for(1));
  EXPECT_EQ(events_.notices[0],
            "Sleep-time dream: applied 1 reviewable change(s). rewrote: Login test timeout on CI: "
            "tests/login_test.cpp slept.");
}

TEST_F(KnowledgeExtraction, RepliesThatKeepNothingStoreNothing) {
  for (const char* reply : {"[]", "NONE", "none", "[1] and [2]", "{}", "no json here"}) {
    MaintenanceRig rig;
    rig.save({rig.record("mem_known", kKnownLesson)});
    rig.server.add(maintenance_reply(reply, 1));
    rig.server.add(maintenance_reply("[]", 1));
    EXPECT_TRUE(extract_run_knowledge(rig.context(), rig.workspace(), kRunText).empty()) << reply;
    EXPECT_EQ(rig.load().size(), 1u) << reply;
    // The rewrite still ran.
    EXPECT_EQ(rig.server.request_count(), 2u) << reply;
  }
}

TEST_F(KnowledgeExtraction, OnlyTheFirstTwoAcceptedCandidatesAreKept) {
  rig_.server.add(maintenance_reply(
      R"([{"kind":"handoff","text":"Hand this one over to the next agent please."},)"
      R"({"text":"eleven char"},)"
      R"({"kind":"fact","text":"  twelve chars  "},)"
      R"({"memory":"The cache folder lives under build/cache for every target."},)"
      R"({"text":"A third accepted candidate is never looked at."}])",
      1));
  rig_.server.add(maintenance_reply("[]", 1));
  const std::vector<std::string> notices = extract_run_knowledge(rig_.context(), rig_.workspace(), kRunText);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0],
            "Sleep-time memory: stored 2 from this run. learned: twelve chars; learned: The cache folder lives under "
            "build/cache for every target.");
  const std::vector<MemoryRecord> records = rig_.load();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].kind, MemoryKind::Fact);
  EXPECT_EQ(records[1].kind, MemoryKind::Lesson);
}

TEST_F(KnowledgeExtraction, ALongTranscriptIsCut) {
  rig_.server.add(maintenance_reply("[]"));
  std::string transcript;
  while (text::char_count(transcript) < 30000) transcript += "\u00e9tude ";
  extract_run_knowledge(rig_.context(), rig_.workspace(), transcript);
  const std::string sent = rig_.user_message(0);
  EXPECT_EQ(text::char_count(sent), 24000u);
  EXPECT_TRUE(transcript.starts_with(sent));
}

TEST_F(KnowledgeExtraction, SwitchedOffNothingIsAsked) {
  rig_.server.add(maintenance_reply("[]"));
  testing::ScopedEnv off(kSleepMemoryEnv, std::string("0"));
  EXPECT_TRUE(extract_run_knowledge(rig_.context(), rig_.workspace(), kRunText).empty());
  EXPECT_EQ(rig_.server.request_count(), 0u);
}

// A compaction that cannot clear enough asks the maintenance model for a
// summary of the middle turns.
TEST(CompactionSummary, GoesToTheMaintenanceModel) {
  MaintenanceRig rig;
  rig.server.add(maintenance_reply("  Fixed the parser; tests pass.  "));
  agent::Conversation c = {agent::ChatMessage::system("You are a coding agent."),
                           agent::ChatMessage::user("fix the parser")};
  c.push_back(agent::ChatMessage::user(std::string(600, 'a')));
  c.push_back(agent::ChatMessage::user(std::string(600, 'b')));
  for (int i = 0; i < 8; ++i) c.push_back(agent::ChatMessage::user("tail " + std::to_string(i)));
  auto model = rig.model();
  ASSERT_TRUE(agent::context::summarise_middle_turns(c, model.get()));
  ASSERT_EQ(rig.server.request_count(), 1u);
  const Json body = Json::parse(rig.server.requests()[0].body);
  EXPECT_EQ(body["messages"][0]["content"], std::string(agent::context::kSummariserSystemPrompt));
  EXPECT_NE(rig.user_message(0).find(std::string(600, 'b')), std::string::npos);
  EXPECT_EQ(c[2].as<agent::UserMessage>()->text, std::string(agent::context::kSummaryPrefix) + "Fixed the parser; tests pass.");
}

TEST(KnowledgeCandidate, Parse) {
  const auto parse = [](const char* text) { return parse_knowledge_candidate(*json::parse(text)); };
  auto c = parse(R"({"lesson":"  A lesson about caches.  ","kind":7,"tags":"x"})");
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(c->text, "A lesson about caches.");
  EXPECT_EQ(c->kind, MemoryKind::Lesson);
  EXPECT_EQ(c->tags, (std::vector<std::string>{"sleep-time"}));
  auto skill = parse(R"({"kind":"SKILL","text":"Run the linter first.","tags":["sleep-time","lint"]})");
  ASSERT_TRUE(skill.has_value());
  EXPECT_EQ(skill->kind, MemoryKind::Skill);
  EXPECT_EQ(skill->tags, (std::vector<std::string>{"sleep-time", "lint"}));
  EXPECT_EQ(parse(R"({"kind":"mystery","text":"Run the linter first."})")->kind, MemoryKind::Lesson);
  for (const char* bad : {R"("text")", R"({"text":5,"memory":"A lesson about caches."})",
                          R"({"kind":"open_question","text":"Why is the cache cold?"})",
                          R"({"kind":"Event","text":"Something happened today."})", R"({"tags":["a"]})"}) {
    EXPECT_FALSE(parse(bad).has_value()) << bad;
  }
}

}  // namespace
}  // namespace vessarin::brain::maintenance
