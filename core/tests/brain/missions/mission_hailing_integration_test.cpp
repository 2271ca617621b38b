// Missions made from a prompt (hailing, its thread, the autonomy settings
// and their switch), the assignment of an agent, and missions ranked by
// meaning: hashed embeddings, a fake service's unusable vectors, and the
// operator's embedding provider played by the loopback script server.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <mutex>

#include "agent/roster/roster.hpp"
#include "brain/base/embedding.hpp"
#include "brain/campaign/campaign_file.hpp"
#include "brain/embed/link.hpp"
#include "brain/missions/mission_engine_fixture.hpp"
#include "brain/missions/quest_board.hpp"
#include "support/files.hpp"
#include "support/script_server.hpp"

namespace vessarin::brain::missions {
namespace {

using engine_test::agent_object;
using rpg::QuestStatus;
using engine_test::EngineFixture;

// Writes the roster and the autonomy settings directly as files, so that a test can also supply
// damaged text that the engine's own writers would not produce.
class Hailing : public EngineFixture {
 protected:
  // The expertise shares its words with the billing prompt used below, which makes this agent the
  // one to recommend. Its loadout, "csv", is what the tests later look for in skill_slugs.
  void roster_with_builder() {
    write_agents("{\"agents\": [" +
                 agent_object("agt_builder", "engineer", R"(, "expertise": "billing exports", "loadout": ["csv"])") +
                 "]}");
  }
  void autonomy(std::string_view text) { ::vessarin::testing::write_text(autonomy_path(ws()), text); }
};

TEST_F(Hailing, ABlankPromptMakesNothing) {
  // The prompt counts as blank once spaces, tabs and line breaks are trimmed. The refusal has to
  // come before any write, so neither the quest file nor the threads directory may exist
  // afterwards.
  EXPECT_EQ(engine().hail_mission(ws(), " \n\t \n").error().message, "Mission prompt must not be empty.");
  EXPECT_FALSE(stdfs::exists(rpg::quest_file_path(ws())));
  EXPECT_FALSE(stdfs::exists(brain_dir(ws()) / "threads"));
}

TEST_F(Hailing, TheMissionItsThreadAndTitle) {
  // Eighty characters are too long for a title, and the CRLF ends the first line, so this prompt
  // tests both the cut and the choice of line.
  const std::string first_line(80, 'w');
  const std::string prompt = "  " + first_line + "\r\nand the rest of the request  ";
  auto hailed = engine().hail_mission(ws(), prompt);
  ASSERT_TRUE(hailed) << hailed.error().message;
  const Quest q = m(hailed->id);
  EXPECT_EQ(q, *hailed);
  EXPECT_TRUE(q.id.starts_with("qst_"));
  // Four characters of prefix and 36 more, the length of a hyphenated UUID.
  EXPECT_EQ(q.id.size(), 40u);
  // A title is at most 60 characters: 58 of the first line's 80 are kept and two dots mark the
  // cut.
  EXPECT_EQ(q.name, std::string(58, 'w') + "..");
  // Trimming touches the ends alone. The full first line and its CRLF survive in the description
  // although the title is shortened.
  EXPECT_EQ(q.description, first_line + "\r\nand the rest of the request");
  EXPECT_EQ(q.status, QuestStatus::Active);
  EXPECT_EQ(q.column, BoardColumn::Hailing);
  EXPECT_EQ(q.xp_reward, 50u);
  EXPECT_EQ(q.target, 1u);
  EXPECT_EQ(q.created_at, in_seconds(0));
  ASSERT_TRUE(q.thread_id);
  const auto thread = parse_thread(::vessarin::testing::read_text(thread_path(ws(), *q.thread_id)));
  ASSERT_TRUE(thread) << thread.error().message;
  // Mission and thread point at each other: the quest stores the thread's id and the thread stores
  // the mission's. The first message holds the trimmed description, not the raw prompt.
  EXPECT_EQ(*thread, (Thread{*q.thread_id, q.id, {ThreadMessage{"operator", q.description, in_seconds(0)}}}));

  // Exactly 60 characters is the longest first line that keeps its full text as the title.
  const std::string sixty(60, 's');
  EXPECT_EQ(engine().hail_mission(ws(), sixty)->name, sixty);
}

TEST_F(Hailing, TheRecommendedAgentIsAssignedOnlyWhileAutonomyRuns) {
  roster_with_builder();
  // A missing, malformed or wrongly typed settings file must act like a paused one, so that damage
  // never starts automatic assignment. The object form and the positional array form both switch
  // it on.
  const struct {
    const char* name;
    std::optional<std::string> file;
    bool assigned;
  } cases[] = {
      {"no autonomy.json", std::nullopt, false},
      {"paused: false", R"({"paused": false})", true},
      {"as an array", R"([false, 20, 3])", true},
      {"an array of the wrong kind", R"(["no"])", false},
      {"not JSON", "{paused: false", false},
      {"paused", R"({"paused": true})", false},
  };
  for (const auto& c : cases) {
    if (c.file) {
      autonomy(*c.file);
    } else {
      // An absent file is a case of its own, so any earlier one is removed; removing a path that
      // does not exist is no error.
      std::filesystem::remove(autonomy_path(ws()));
    }
    auto hailed = engine().hail_mission(ws(), "export the billing report as CSV");
    ASSERT_TRUE(hailed) << c.name;
    // The agent, its loadout as skills and the Assigned column go together. A mission that gets no
    // agent has none of the three and stays in Hailing.
    if (c.assigned) {
      EXPECT_EQ(hailed->assigned_agent, "agt_builder") << c.name;
      EXPECT_EQ(hailed->skill_slugs, std::vector<std::string>{"csv"}) << c.name;
      EXPECT_EQ(hailed->column, BoardColumn::Assigned) << c.name;
    } else {
      EXPECT_EQ(hailed->assigned_agent, std::nullopt) << c.name;
      EXPECT_TRUE(hailed->skill_slugs.empty()) << c.name;
      EXPECT_EQ(hailed->column, BoardColumn::Hailing) << c.name;
    }
  }
}

TEST_F(Hailing, AnEmptyRosterLeavesTheMissionHailing) {
  // Autonomy runs here, so the missing agent is the one reason left for the mission to stay in
  // Hailing.
  autonomy(R"({"paused": false})");
  EXPECT_EQ(engine().hail_mission(ws(), "anything at all")->column, BoardColumn::Hailing);
}

TEST_F(Hailing, ARunMissionIsHailedAndClaimedForTheSession) {
  // Hails and claims in one call. The last argument is the lease in seconds, so a claim made at
  // second 0 expires at second 3600.
  auto id = engine().create_run_mission(ws(), "fix the flaky test", "ses-run", "agt_lead", "Lead", 3600);
  ASSERT_TRUE(id) << id.error().message;
  const Quest q = m(*id);
  EXPECT_EQ(q.claim->session_id, "ses-run");
  EXPECT_EQ(q.claim->expires_at, in_seconds(3600));
  EXPECT_EQ(q.column, BoardColumn::InProgress);
  // The claim is also how the mission is found again from its session id.
  EXPECT_EQ(engine().find_claimed_mission(ws(), "ses-run"), *id);
  EXPECT_EQ(engine().create_run_mission(ws(), "  ", "ses-run", "", "", 60).error().message,
            "Mission prompt must not be empty.");
}

TEST_F(Hailing, TogglingAutonomyTwiceRestoresItAndLogsBoth) {
  autonomy(R"({"paused": true, "maxOpenMissions": 7})");
  auto resumed = engine().toggle_autonomy(ws());
  ASSERT_TRUE(resumed) << resumed.error().message;
  // Toggling flips paused and keeps the operator's limit of 7. The file named no maxDepth, so the
  // default 3 is filled in and then written out with the rest.
  EXPECT_EQ(*resumed, (AutonomyConfig{false, 7, 3}));
  EXPECT_EQ(::vessarin::testing::read_text(autonomy_path(ws())),
            "{\n  \"paused\": false,\n  \"maxOpenMissions\": 7,\n  \"maxDepth\": 3\n}\n");
  EXPECT_EQ(AutonomyConfig::load(ws()), *resumed);
  ASSERT_TRUE(engine().toggle_autonomy(ws()));
  EXPECT_EQ(AutonomyConfig::load(ws()), (AutonomyConfig{true, 7, 3}));
  // The settings live in their own file, but the record of each switch goes into the quest store's
  // log, oldest first.
  const auto file = rpg::decode_quest_store_strict(quest_file()).value();
  ASSERT_EQ(file.log.size(), 2u);
  EXPECT_EQ(file.log[0].kind, "autonomy");
  EXPECT_EQ(file.log[0].message, "Autonomy resumed");
  EXPECT_EQ(file.log[1].message, "Autonomy paused (kill switch)");
  // A damaged file reads as paused.
  autonomy("[]]");
  // The default configuration is paused, so a file that can't be read turns autonomy off.
  EXPECT_EQ(AutonomyConfig::load(ws()), AutonomyConfig{});
}

TEST_F(Hailing, AssigningAnAgentSetsItsLoadoutAndMovesOnlyAnExplicitHailing) {
  roster_with_builder();
  // Two missions differ in one point: this one stores Hailing as its column, while "qst_plain"
  // stores no column and has its place on the board derived.
  Quest explicit_hailing = seed("qst_h");
  explicit_hailing.column = BoardColumn::Hailing;
  save(explicit_hailing);
  seed("qst_plain");
  EXPECT_EQ(engine().assign_mission_agent(ws(), "qst_h", "agt_nobody").error().message, "Agent not found.");
  // "qst_" is a prefix of both seeded ids and still finds nothing, so this lookup takes no
  // shortened ids.
  EXPECT_EQ(engine().assign_mission_agent(ws(), "qst_", "agt_builder").error().message, "Mission not found.");
  ASSERT_TRUE(engine().assign_mission_agent(ws(), "qst_h", "agt_builder"));
  ASSERT_TRUE(engine().assign_mission_agent(ws(), "qst_plain", "agt_builder"));
  EXPECT_EQ(m("qst_h").column, BoardColumn::Assigned);
  EXPECT_EQ(m("qst_h").skill_slugs, std::vector<std::string>{"csv"});
  // No column is written for the mission that had none. board_column() derives Assigned from the
  // agent, so both cards show in the same place although their stored data differ.
  EXPECT_EQ(m("qst_plain").column, std::nullopt);
  EXPECT_EQ(m("qst_plain").board_column(clock_), BoardColumn::Assigned);
  EXPECT_EQ(m("qst_plain").assigned_agent, "agt_builder");
}

TEST_F(Hailing, ACampaignMissionTakesAnAgentOnlyWhenItsCampaignExists) {
  roster_with_builder();
  seed("qst_plain");
  // Names a campaign that is never saved, which must be treated like having no campaign at all.
  Quest orphan = seed("qst_orphan");
  orphan.campaign_id = "qst_gone";
  save(orphan);
  Quest member = seed("qst_member");
  member.campaign_id = "qst_c";
  save(member);
  campaign::Campaign c{.id = "qst_c", .title = "Release", .goal = "Ship", .status = campaign::CampaignState::Running};
  ASSERT_TRUE(campaign::save_campaigns(ws(), {c}, clock_, NoticeSink([](const std::string&) {})));
  const agent::roster::Agent builder = agent::roster::load_agents(ws()).at(0);
  // Both missions get the same message, and the check inside the loop confirms that the refused
  // call stored no agent.
  for (const char* id : {"qst_plain", "qst_orphan"}) {
    EXPECT_EQ(engine().update_campaign_agents(ws(), id, builder).error().message, "Mission is not part of a campaign.")
        << id;
    EXPECT_FALSE(m(id).assigned_agent) << id;
  }
  // The mission and its campaign are valid here; what fails is the agent, a copy of the builder
  // under an id the roster does not have.
  EXPECT_FALSE(engine().update_campaign_agents(ws(), "qst_member", builder.with_id("agt_nobody")));
  ASSERT_TRUE(engine().update_campaign_agents(ws(), "qst_member", builder));
  EXPECT_EQ(m("qst_member").assigned_agent, "agt_builder");
}

// -- Ranking by meaning --------------------------------------------------------

class FakeEmbedder final : public MissionTextEmbedder {
 public:
  // Must be set before the engine embeds anything, because calling an empty std::function throws.
  std::function<std::vector<std::vector<float>>(const std::vector<std::string>&)> answer;
  std::vector<std::vector<float>> embed(const std::vector<std::string>& texts) override { return answer(texts); }
};

class Ranking : public EngineFixture {
 protected:
  // The engine receives its services when it is constructed, so swapping the embedder means
  // building a new engine.
  void use(std::shared_ptr<MissionTextEmbedder> embedder) {
    embedder_ = std::move(embedder);
    engine_ = std::make_unique<MissionEngine>(services());
  }
  // The expected result whenever the engine falls back: the hashed vector of every text, in the
  // order given.
  std::vector<std::vector<float>> hashed(const std::vector<std::string>& texts) {
    std::vector<std::vector<float>> out;
    for (const std::string& t : texts) out.push_back(hashed_text_embedding(t));
    return out;
  }
};

TEST_F(Ranking, WithoutAServiceUnrelatedMissionsScoreZeroInListOrder) {
  // An empty board gives an empty list.
  EXPECT_TRUE(engine().match_missions(ws(), "anything").empty());
  Quest a = seed("qst_a", "Bake");
  a.description = "bread";
  save(a);
  seed("qst_b", "Zebra");
  seed("qst_c", "Kubernetes deployment rollout");
  const auto matches = engine().match_missions(ws(), "kubernetes rollout");
  ASSERT_EQ(matches.size(), 3u);
  // This mission was seeded last and shares both words of the prompt, so its score has to lift it
  // over the two before it.
  EXPECT_EQ(matches[0].first.id, "qst_c");
  EXPECT_GT(matches[0].second, 0.3F);
  // Scores tie at zero from here on, and ties keep the order of the quest list.
  EXPECT_EQ(matches[1].first.id, "qst_a");
  EXPECT_EQ(matches[1].second, 0.0F);
  EXPECT_EQ(matches[2].first.id, "qst_b");
  EXPECT_EQ(matches[2].second, 0.0F);
  // Seven missions are now on the board and the result stops at five.
  for (int i = 0; i < 4; ++i) seed("qst_more" + std::to_string(i));
  EXPECT_EQ(engine().match_missions(ws(), "kubernetes").size(), 5u);
  // An unknown mission scores zero and raises no error.
  EXPECT_EQ(engine().mission_prompt_similarity(ws(), "qst_nope", "kubernetes"), 0.0F);
  EXPECT_GT(engine().mission_prompt_similarity(ws(), "qst_c", "kubernetes rollout"), 0.3F);
}

TEST_F(Ranking, OneUnusableVectorSendsEveryTextToTheHashedEmbedding) {
  const std::vector<std::string> texts = {"query", "first mission", "second mission"};
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Vectors can be compared only within one embedding space, so one bad vector discards the whole
  // answer instead of mixing two kinds. In the overflow case every component is finite, but 3e38
  // squared exceeds the largest float, which leaves no usable length. A missing vector and an
  // empty answer fail on the count.
  const struct {
    const char* name;
    std::vector<std::vector<float>> given;
    bool used;
  } cases[] = {
      {"all usable", {{1, 0}, {0, 1}, {1, 1}}, true},
      {"one NaN component", {{1, 0}, {nan, 1}, {1, 1}}, false},
      {"an infinite component", {{1, 0}, {0, 1}, {inf, 1}}, false},
      {"a zero vector", {{1, 0}, {0, 0}, {1, 1}}, false},
      {"squares that overflow", {{1, 0}, {3e38F, 3e38F}, {1, 1}}, false},
      {"another dimension", {{1, 0}, {0, 1, 0}, {1, 1}}, false},
      {"a text without a vector", {{1, 0}, {0, 1}}, false},
      {"no service configured", {}, false},
  };
  for (const auto& c : cases) {
    auto fake = std::make_shared<FakeEmbedder>();
    fake->answer = [&c](const std::vector<std::string>&) { return c.given; };
    use(fake);
    // Usable vectors come back unchanged: {1, 1} is not scaled to unit length.
    EXPECT_EQ(engine().embed_mission_texts(texts), c.used ? c.given : hashed(texts)) << c.name;
  }
}

// The operator's embedding provider: the script server answers each text
// with the vector the test gives it.
class ProviderRanking : public Ranking {
 protected:
  // The base set-up comes first, because use() replaces the engine it built. The settings file
  // names the account "acct", which has to match the id that the accounts callback returns.
  void SetUp() override {
    Ranking::SetUp();
    ::vessarin::testing::write_text(config_.path() / "embedding-provider.json",
                                  R"({"account_id":"acct","model":"embed-small"})");
    server_.add([this] {
      ::vessarin::testing::ScriptedResponse r;
      r.path = "/v1/embeddings";
      r.handler = [this](const ::vessarin::testing::RecordedRequest& request) {
        // Answers the first text of the request and nothing else, so these tests rely on one text
        // per request.
        const std::string text = Json::parse(request.body).at("input").at(0).get<std::string>();
        std::lock_guard lock(mu_);
        // Counted before the lookup, so a request that ends in the 500 below counts as well.
        ++asked_;
        const auto it = vectors_.find(text);
        // A text with no entry in vectors_ makes the provider fail; a test triggers the failure by
        // leaving the text out.
        if (it == vectors_.end()) return ::vessarin::testing::json_response(500, R"({"error":"unknown"})");
        return ::vessarin::testing::json_response(200, R"({"data":[{"embedding":)" + it->second + "}]}");
      };
      return r;
    }());
    embed::RemoteEmbeddingDeps deps;
    deps.config_dir = config_.path();
    deps.accounts = [this] {
      credentials::Account account;
      account.id = "acct";
      account.provider = "custom";
      account.base_url = server_.base_url() + "/v1";
      return std::vector<credentials::Account>{account};
    };
    deps.secret = [](std::string_view) { return std::optional<std::string>("sk-test"); };
    deps.clock = &clock_;
    deps.notices = &notices_;
    remote_ = std::make_unique<embed::RemoteEmbeddings>(deps);
    // The link gets a raw pointer while the fixture keeps ownership, so it must be withdrawn
    // before remote_ goes away.
    link_->publish(remote_.get());
    use(std::make_shared<PublishedEmbeddings>(link_));
  }
  // The embedder kept by the base fixture shares link_ and outlives this class's members. Without
  // this step the link would still hold the address of a destroyed service.
  void TearDown() override { link_->publish(nullptr); }

  ::vessarin::testing::TempDir config_{"vessarin-embed-config"};
  ::vessarin::testing::ScriptServer server_;
  NoticeSink notices_{[](const std::string&) {}};
  std::unique_ptr<embed::RemoteEmbeddings> remote_;
  std::shared_ptr<embed::RemoteEmbeddingsLink> link_ = std::make_shared<embed::RemoteEmbeddingsLink>();
  // Guards vectors_ and asked_, which the request handler and the test body both use.
  std::mutex mu_;
  // Maps a text to its vector, written as a JSON array that the handler pastes into the response
  // unparsed.
  std::map<std::string, std::string> vectors_;
  int asked_ = 0;
};

TEST_F(ProviderRanking, TheProvidersVectorsRankAndAFailureFallsBackForEveryText) {
  seed("qst_far", "Alpha");
  seed("qst_near", "Beta");
  {
    std::lock_guard lock(mu_);
    // Keys must equal the sent texts to the byte, and a mission seeded as "Alpha" is sent as
    // "Alpha " with a trailing space. All three vectors have length 1, so the scores are plain dot
    // products with [1, 0]: 0.8 for Beta and 0 for Alpha.
    vectors_ = {{"invoices", "[1, 0]"}, {"Alpha ", "[0, 1]"}, {"Beta ", "[0.8, 0.6]"}};
  }
  // The texts share nothing a hashed embedding sees; the provider ranks them.
  const auto matches = engine().match_missions(ws(), "invoices");
  ASSERT_EQ(matches.size(), 2u);
  // Beta was seeded second, so the provider's score and not the list order puts it first.
  EXPECT_EQ(matches[0].first.id, "qst_near");
  EXPECT_NEAR(matches[0].second, 0.8F, 1e-5);
  EXPECT_EQ(matches[1].first.id, "qst_far");
  EXPECT_NEAR(matches[1].second, 0.0F, 1e-5);
  EXPECT_NEAR(engine().mission_prompt_similarity(ws(), "qst_near", "invoices"), 0.8F, 1e-5);

  // Taken back by the engine, the service is asked nothing.
  const auto asked = [this] {
    std::lock_guard lock(mu_);
    return asked_;
  };
  // The count is taken before the service is withdrawn. "Beta " has a provider vector, yet it must
  // now come back hashed like the new text, with no further request.
  const int before = asked();
  link_->publish(nullptr);
  EXPECT_EQ(engine().embed_mission_texts({"fresh text", "Beta "}), hashed({"fresh text", "Beta "}));
  EXPECT_EQ(asked(), before);
  link_->publish(remote_.get());

  // A text the provider fails on sends all of them to the hashed embedding.
  seed("qst_new", "Gamma");
  const auto fallback = engine().match_missions(ws(), "invoices");
  // One request more, for "Gamma": the vectors of the prompt and the two older missions were
  // fetched before and are not asked for again.
  EXPECT_EQ(asked(), before + 1);
  ASSERT_EQ(fallback.size(), 3u);
  // Beta scored 0.8 a moment ago. It falls to zero with the others because the prompt and all
  // missions are now compared by hashed vectors.
  for (const auto& [quest, score] : fallback) EXPECT_EQ(score, 0.0F) << quest.id;
  EXPECT_EQ(fallback[0].first.id, "qst_far");  // list order
}

}  // namespace
}  // namespace vessarin::brain::missions
