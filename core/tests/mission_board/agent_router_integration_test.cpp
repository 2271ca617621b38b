// The router over real roster files: the default team, the posture filters,
// the lead fallback, damaged and odd rosters, skill progress and the profile
// cache.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "agent/roster/progress.hpp"
#include "agent/roster/roster_fixture.hpp"
#include "brain/base/embedding.hpp"
#include "mission_board/agent_router.hpp"
#include "support/fake_brain_services.hpp"

namespace vessarin::mission_board {
namespace {

namespace stdfs = std::filesystem;
using agent::roster::testing::agent_object;

// GoogleTest builds a new fixture object for each test, so cache_ starts out empty every time and
// its build count can be compared with exact numbers.
class AgentRouter : public agent::roster::testing::RosterFixture {
 protected:
  // A failed ASSERT in a helper leaves the helper alone. The test body goes on, with the failure
  // recorded.
  void seed_team() { ASSERT_TRUE(agent::roster::seed_default_agents(ws_, services_).ok()); }
  // The objects are pasted in as they are, joined by commas, so their order is the roster order
  // that ties depend on. An empty list gives a valid roster with no agents.
  void roster_of(const std::vector<std::string>& objects) {
    std::string text = "{\"agents\": [";
    for (std::size_t i = 0; i < objects.size(); ++i) text += (i ? ", " : "") + objects[i];
    write_agents(text + "]}");
  }
  // Returns a copy. A missing id records a failure and yields a default candidate, so the caller's
  // comparison still runs instead of reading past the list.
  RankedCandidate find(const std::vector<RankedCandidate>& list, std::string_view id) {
    for (const auto& c : list) {
      if (c.agent.id == id) return c;
    }
    ADD_FAILURE() << "no candidate " << id;
    return {};
  }
  RouterProfiles cache_;
};

TEST_F(AgentRouter, FixAndCommitNeverGoesToAReadOnlyAgent) {
  seed_team();
  for (const char* prompt : {"fix the login bug and commit it", "review the login code, fix it and push",
                             "Research the web for docs and update the build"}) {
    const auto assignment = route_prompt_to_agent(ws_, prompt, services_, &cache_);
    ASSERT_TRUE(assignment) << prompt;
    // Three ids are accepted because the test fixes what the chosen agent may do, not which of the
    // capable ones ranks first.
    EXPECT_TRUE(assignment->agent.id == "agt_lead" || assignment->agent.id == "agt_engineer" ||
                assignment->agent.id == "agt_architect")
        << prompt << " went to " << assignment->agent.id;
    // The runners-up are checked as well as the winner, so filtering just the first place would
    // not pass.
    for (const RankedCandidate& c : assignment->candidates) {
      EXPECT_TRUE(posture_can_edit(c.posture) && posture_can_run_shell(c.posture)) << c.agent.id;
    }
  }
}

TEST_F(AgentRouter, RankingMatchesTheFormulaForEveryAgent) {
  seed_team();
  const std::string task = "review the pull request for security bugs";
  const auto ranked = rank_agents_for_task(ws_, task, services_);
  ASSERT_EQ(ranked.size(), 6u);
  // The comparison is strict, so equal neighbours still count as sorted.
  EXPECT_TRUE(std::is_sorted(ranked.begin(), ranked.end(),
                             [](const auto& a, const auto& b) { return a.score > b.score; }));
  const auto classes = agent::roster::load_agent_classes(ws_);
  for (const auto& agent : agent::roster::load_agents(ws_)) {
    // The expected score is rebuilt from the router's own parts: keyword overlap, embedding
    // similarity and progress, all taken over one profile text. The class list is indexed by the
    // enum value, so it has to stay in enum order.
    const std::string profile = agent_profile_text(agent, classes[static_cast<std::size_t>(agent.agent_class)]);
    const float s = keyword_overlap(keyword_set(task), keyword_set(profile));
    const float k = embedding_similarity(brain::hashed_text_embedding(task), brain::hashed_text_embedding(profile));
    // Skill strength is passed as 0, so the expected score holds only while the fixture supplies
    // no strength for a loadout skill.
    const float u = progress_factor(agent::roster::agent_reliability(ws_, agent, services_), 0, agent.loadout.empty());
    EXPECT_FLOAT_EQ(find(ranked, agent.id).score, agent_task_score(u, k, s)) << agent.id;
  }
  EXPECT_EQ(ranked.front().agent.id, "agt_reviewer");
  // Ranking by itself applies no posture filter: a read-only agent may lead this list, and the
  // needs of the task come in at the later pick.
  EXPECT_EQ(find(ranked, "agt_reviewer").posture, ToolPosture::ReadOnly);
}

TEST_F(AgentRouter, WhenNoAgentQualifiesThePickFallsBackToAll) {
  // The task needs both editing and a shell, and neither a scout nor an auditor has them. The
  // filter therefore leaves nobody, both agents are ranked after all, and agt_look wins through
  // the shared word "login".
  roster_of({agent_object("agt_look", "scout", R"(, "expertise": "login bugs")"),
             agent_object("agt_read", "auditor", R"(, "expertise": "reading")")});
  const auto pick = recommend_agent_for_task(ws_, "fix the login bug and commit it", services_);
  ASSERT_TRUE(pick);
  EXPECT_EQ(pick->agent.id, "agt_look");
  EXPECT_EQ(pick->candidates.size(), 2u);
  // The code-agent pick has nobody who can edit and run commands either.
  const auto code = recommend_code_agent(ws_, "fix the login bug and commit it", services_);
  ASSERT_TRUE(code);
  EXPECT_EQ(code->agent.id, "agt_look");
}

TEST_F(AgentRouter, CodeAgentPickKeepsOnlyEditorsWithAShell) {
  // The scribe's expertise matches the task word for word, while the engineer's shares nothing
  // with it. The general pick follows the words. The code pick drops the scribe first, since its
  // posture has no shell.
  roster_of({agent_object("agt_docs", "scribe", R"(, "expertise": "parser documentation")"),
             agent_object("agt_eng", "engineer", R"(, "expertise": "networking")")});
  const auto general = recommend_agent_for_task(ws_, "parser documentation", services_);
  ASSERT_TRUE(general);
  EXPECT_EQ(general->agent.id, "agt_docs");
  const auto code = recommend_code_agent(ws_, "parser documentation", services_);
  ASSERT_TRUE(code);
  EXPECT_EQ(code->agent.id, "agt_eng");
  ASSERT_EQ(code->candidates.size(), 1u);
  // With one candidate left there is no rival to compare with, so the pick counts as confident
  // although the profile does not fit the task.
  EXPECT_TRUE(code->confident);
  EXPECT_TRUE(can_do_code_work(ws_, AgentClass::Engineer, std::nullopt, services_));
  EXPECT_FALSE(can_do_code_work(ws_, AgentClass::Scribe, std::nullopt, services_));
  // A posture given here takes the place of the class's own: a scout cannot do code work by class,
  // but with Full it can.
  EXPECT_TRUE(can_do_code_work(ws_, AgentClass::Scout, ToolPosture::Full, services_));
}

TEST_F(AgentRouter, RouteTaskAgentFallsBackToTheLeadWhenNotConfident) {
  seed_team();
  const std::string vague = "hello there";
  const auto pick = recommend_agent_for_task(ws_, vague, services_);
  ASSERT_TRUE(pick);
  // The test has to assert the missing confidence first. With a confident pick the lead could come
  // out for its score and the fallback would go untested.
  ASSERT_FALSE(pick->confident);
  const auto routed = route_task_agent(ws_, vague, services_, &cache_);
  ASSERT_TRUE(routed);
  EXPECT_EQ(routed->id, kLeadAgentId);
  // A confident pick stands.
  const std::string review = "code review: security analysis, correctness, edge cases, regressions";
  const auto sure = recommend_agent_for_task(ws_, review, services_);
  ASSERT_TRUE(sure);
  ASSERT_TRUE(sure->confident);
  EXPECT_EQ(route_task_agent(ws_, review, services_)->id, sure->agent.id);
}

TEST_F(AgentRouter, LeadThatCannotDoTheWorkIsNoFallback) {
  // The word "fix" asks for editing, which the auditor class does not allow, so the lead drops out
  // both as candidate and as fallback. The two engineers tie, roster order puts agt_a first, and
  // that unconfident pick is kept.
  roster_of({agent_object("agt_lead", "auditor", R"(, "expertise": "gardening")"),
             agent_object("agt_a", "engineer", R"(, "expertise": "cooking")"),
             agent_object("agt_b", "engineer", R"(, "expertise": "cooking")")});
  // Two equal profiles: a margin of 0, never confident.
  const std::string task = "fix it";
  const auto pick = recommend_agent_for_task(ws_, task, services_);
  ASSERT_TRUE(pick);
  ASSERT_FALSE(pick->confident);
  const auto routed = route_task_agent(ws_, task, services_);
  ASSERT_TRUE(routed);
  EXPECT_EQ(routed->id, "agt_a");
}

TEST_F(AgentRouter, EmptyMissingAndDamagedRostersGiveNone) {
  // No roster has been written yet at this point. Both entry points give none, since the lead
  // fallback also has to find its agent in the roster.
  EXPECT_FALSE(route_prompt_to_agent(ws_, "fix it", services_, &cache_));
  EXPECT_FALSE(route_task_agent(ws_, "fix it", services_, &cache_));
  write_agents(R"({"agents": []})");
  EXPECT_FALSE(route_prompt_to_agent(ws_, "fix it", services_, &cache_));
  // The text breaks off inside the array, so it cannot be parsed. The result is the same as for an
  // empty roster, without an exception.
  write_agents("{\"agents\": [tr");
  EXPECT_FALSE(route_prompt_to_agent(ws_, "fix it", services_, &cache_));
  EXPECT_FALSE(recommend_code_agent(ws_, "fix it", services_, &cache_));
  // An unknown class word makes the roster file unreadable as a whole.
  roster_of({agent_object("agt_x", "wizard")});
  EXPECT_FALSE(route_prompt_to_agent(ws_, "fix it", services_, &cache_));
  EXPECT_TRUE(notices().empty());  // reading never moves a file aside
}

TEST_F(AgentRouter, RosterOfOneGivesThatAgentConfident) {
  roster_of({agent_object("agt_only", "scout")});
  // The first prompt needs tools a scout lacks, so it arrives through the fallback to all agents.
  // The empty and the blank prompt carry no keywords, and a single candidate is confident whatever
  // its score.
  for (const char* prompt : {"fix the login bug and commit it", "", "   "}) {
    const auto assignment = route_prompt_to_agent(ws_, prompt, services_, &cache_);
    ASSERT_TRUE(assignment) << prompt;
    EXPECT_EQ(assignment->agent.id, "agt_only");
    EXPECT_TRUE(assignment->confident);
    ASSERT_EQ(assignment->candidates.size(), 1u);
  }
}

TEST_F(AgentRouter, EqualScoresKeepRosterOrder) {
  std::vector<std::string> objects;
  // The ids are deliberately out of alphabetical order, so a tie broken by id would put agt_a
  // first and fail. Everything that feeds the score is the same for the four agents.
  for (const char* id : {"agt_c", "agt_a", "agt_b", "agt_d"}) {
    objects.push_back(agent_object(id, "engineer", R"(, "expertise": "same words", "loadout": ["x"])"));
  }
  roster_of(objects);
  const auto ranked = rank_agents_for_task(ws_, "same words", services_);
  ASSERT_EQ(ranked.size(), 4u);
  EXPECT_EQ(ranked[0].agent.id, "agt_c");
  EXPECT_EQ(ranked[1].agent.id, "agt_a");
  EXPECT_EQ(ranked[2].agent.id, "agt_b");
  EXPECT_EQ(ranked[3].agent.id, "agt_d");
  const auto pick = pick_recommendation(ranked);
  ASSERT_TRUE(pick);
  EXPECT_EQ(pick->margin, 0.0f);
  // A margin of 0 is below the 0.04 that confidence asks for, however high the shared score is.
  EXPECT_FALSE(pick->confident);
}

TEST_F(AgentRouter, ProgressReadsReliabilityAndStrongestLoadoutSkill) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The three agents cover the cases of the progress term: a loadout with a weak, a strong and an
  // unknown skill, one whose strength is NaN, and an empty loadout, where the runs alone count.
  roster_of({agent_object("agt_s", "engineer", R"(, "expertise": "e", "loadout": ["weak", "strong", "unknown"])"),
             agent_object("agt_n", "engineer", R"(, "expertise": "e", "loadout": ["nan-skill"])"),
             agent_object("agt_e", "engineer", R"(, "expertise": "e", "runs": 12)")});
  const std::string task = "unrelated words";
  // The same roster and task are ranked before and after the stats are added. Overlap and
  // similarity cancel in the difference, which leaves 0.05 times the change in progress.
  const auto before = rank_agents_for_task(ws_, task, services_);

  std::vector<brain::SkillStat> stats;
  auto add = [&](const char* slug, float reliability, float strength) {
    brain::SkillStat s = brain::new_skill_stat(slug, slug);
    s.reliability = reliability;
    s.strength = strength;
    stats.push_back(s);
  };
  add("weak", 0.6f, 0.2f);
  add("strong", 0.9f, 0.7f);
  add("nan-skill", 0.3f, nan);
  services_.progression.stats = std::make_shared<testing::ListedSkillStats>(stats);
  // For agt_s progress goes from 0 to 0.25 × 0.5 + 0.75 × 0.7 = 0.65, so its score has to rise by
  // 0.05 × 0.65 = 0.0325. For agt_n the rise is 0.05 × 0.075 = 0.00375.
  const auto after = rank_agents_for_task(ws_, task, services_);

  // M = 0.7 (the strongest of 0.2 and 0.7; "unknown" counts as 0); F = mean
  // reliability (0.6 + 0.9 + 0) / 3 = 0.5.
  EXPECT_NEAR(find(after, "agt_s").score - find(before, "agt_s").score,
              0.05f * (0.25f * 0.5f + 0.75f * 0.7f) - 0.05f * (0.25f * 0.0f), 1e-6f);
  // A NaN strength counts as 0: U = 0.25 × 0.3.
  EXPECT_NEAR(find(after, "agt_n").score - find(before, "agt_n").score, 0.05f * 0.25f * 0.3f, 1e-6f);
  // A NaN score would do more than spoil one row: it compares false with everything, which breaks
  // the ordering a sort depends on.
  EXPECT_TRUE(std::isfinite(find(after, "agt_n").score));
  // An empty loadout: U = F = min(1 − 1/(0.25 × 12 + 1), 0.45) = 0.45.
  EXPECT_NEAR(find(after, "agt_e").score - find(before, "agt_e").score, 0.0f, 1e-6f);
}

TEST_F(AgentRouter, BlankExpertiseUsesTheClassDefaultAndUnknownClassEntriesAreIgnored) {
  // An unknown class in the class file is passed over, whereas an agent of an unknown class makes
  // the whole roster unreadable. The scribe still gets its built-in settings.
  write_classes(R"({"classes": {"wizard": {"slug": "wizard", "displayName": "Wizard", "defaultExpertise": "magic",
                "color": "", "sigil": "", "toolPosture": "full"}}})");
  roster_of({agent_object("agt_blank", "scribe", R"(, "expertise": "   ")")});
  const auto cls = agent::roster::default_class_config(AgentClass::Scribe);
  const Agent agent = agent::roster::load_agents(ws_).at(0);
  // Spaces count as no expertise, so the class default stands in for them. The exact text matters
  // because both the keywords and the embedding are taken from it. The closing space stays even
  // with nothing after it.
  EXPECT_EQ(agent_profile_text(agent, cls), cls.default_expertise + " " + cls.display_name + " ");
  const auto ranked = rank_agents_for_task(ws_, cls.default_expertise, services_);
  ASSERT_EQ(ranked.size(), 1u);
  // Keyword overlap alone reaches 0.5 at most, so passing this bound takes the other terms as
  // well.
  EXPECT_GT(ranked[0].score, 0.5f);  // the default expertise is the profile
  EXPECT_EQ(ranked[0].posture, ToolPosture::DocsOnly);
}

TEST_F(AgentRouter, OddPromptsAndBigLoadoutsStillRoute) {
  std::string loadout = "[";
  // The comma goes in front of each entry but the first, which keeps the list valid JSON.
  for (int i = 0; i < 500; ++i) loadout += (i ? ", \"skill-" : "\"skill-") + std::to_string(i) + "\"";
  loadout += "]";
  roster_of({agent_object("agt_many", "engineer", ", \"loadout\": " + loadout),
             agent_object("agt_lead", "engineer", R"(, "expertise": "team lead")")});
  // One unbroken word of 1 MiB, against the many repeated words of the next prompt: the first
  // strains word length, the second the number of words.
  const std::string huge(1 << 20, 'x');
  std::string words;
  while (words.size() < (1u << 20)) words += "refactor parser skill-42 ";
  // Blank text, bytes that are not valid UTF-8 and an embedded NUL follow. The length 4 has to be
  // given for the last one, because a string built from the bare literal would end at the NUL and
  // be empty.
  for (const std::string& prompt :
       {huge, words, std::string(1000, ' '), std::string("\xff\xfe\xc3(fix\x80 it"), std::string("\0fix", 4)}) {
    const auto assignment = route_prompt_to_agent(ws_, prompt, services_, &cache_);
    ASSERT_TRUE(assignment) << prompt.size();
    EXPECT_EQ(assignment->candidates.size(), 2u);
    for (const auto& c : assignment->candidates) EXPECT_TRUE(std::isfinite(c.score));
  }
  // The prompt names skill-42, which is in the long loadout, while the lead's profile has no such
  // word. Loadout entries therefore count towards the match.
  EXPECT_EQ(route_prompt_to_agent(ws_, words, services_, &cache_)->agent.id, "agt_many");
}

TEST_F(AgentRouter, UnacceptedOverrideGrantsNoShellWork) {
  // The scout fits the task by its words but needs the override to edit and run commands. Until
  // the roster is accepted its class posture applies, it is filtered out, and the engineer wins
  // with unrelated expertise.
  roster_of({agent_object("agt_scout", "scout", R"(, "expertise": "login bug commit", "postureOverride": "full")"),
             agent_object("agt_eng", "engineer", R"(, "expertise": "gardening")")});
  const std::string task = "fix the login bug and commit it";
  auto assignment = route_prompt_to_agent(ws_, task, services_, &cache_);
  ASSERT_TRUE(assignment);
  EXPECT_EQ(assignment->agent.id, "agt_eng");
  ASSERT_TRUE(agent::roster::accept_roster_files(ws_, services_).ok());
  // The cache was filled before the acceptance and is passed in again, so the new posture has to
  // take effect even with profiles already built.
  assignment = route_prompt_to_agent(ws_, task, services_, &cache_);
  ASSERT_TRUE(assignment);
  EXPECT_EQ(assignment->agent.id, "agt_scout");
}

TEST_F(AgentRouter, WhetherAnAgentMayEditFilesFollowsItsClassAndAnAcceptedOverride) {
  // The scribe may write although it has no shell, since this question is about editing alone.
  // Just agt_wide changes with acceptance, because it alone carries an override.
  roster_of({agent_object("agt_aud", "auditor"), agent_object("agt_scout", "scout"),
             agent_object("agt_docs", "scribe"), agent_object("agt_eng", "engineer"),
             agent_object("agt_wide", "auditor", R"(, "postureOverride": "full")")});
  const struct {
    const char* id;
    bool before_acceptance;
    bool after_acceptance;
  } rows[] = {
      {"agt_aud", false, false}, {"agt_scout", false, false}, {"agt_docs", true, true},
      {"agt_eng", true, true},   {"agt_wide", false, true},
  };
  // The order matters: acceptance is not taken back within the test, so the rows for the state
  // before it have to run first.
  for (bool accepted : {false, true}) {
    if (accepted) {
      ASSERT_TRUE(agent::roster::accept_roster_files(ws_, services_).ok());
    }
    for (const auto& row : rows) {
      const auto agents = agent::roster::load_agents(ws_);
      const auto it = std::find_if(agents.begin(), agents.end(), [&](const Agent& a) { return a.id == row.id; });
      ASSERT_NE(it, agents.end()) << row.id;
      EXPECT_EQ(agent_can_write(ws_, *it, services_), accepted ? row.after_acceptance : row.before_acceptance)
          << row.id << (accepted ? " accepted" : "");
    }
  }
}

TEST_F(AgentRouter, AWriteCapablePickNeverFallsBackToAnAgentThatCannotEdit) {
  const struct {
    std::vector<std::string> roster;
    // No value means that no agent may be picked, which is a proper outcome here and not a
    // failure.
    std::optional<std::string> pick;
  } rows[] = {
      // An engineer edits and runs commands: the code pick.
      {{agent_object("agt_aud", "auditor", R"(, "expertise": "parser bug")"),
        agent_object("agt_eng", "engineer", R"(, "expertise": "gardening")")},
       "agt_eng"},
      // Nobody with a shell: the needs-filtered fallback is kept when it edits.
      {{agent_object("agt_aud", "auditor"), agent_object("agt_docs", "scribe", R"(, "expertise": "parser bug")")},
       "agt_docs"},
      // Only readers: the fallback cannot edit, so none.
      {{agent_object("agt_aud", "auditor", R"(, "expertise": "parser bug")"), agent_object("agt_scout", "scout")},
       std::nullopt},
      {{}, std::nullopt},
  };
  // Each row overwrites the roster file, and no cache is passed. In the second row "fix" asks for
  // editing but not for a shell, so the scribe meets the needs even though the code pick rejects
  // it.
  for (const auto& row : rows) {
    roster_of(row.roster);
    const auto pick = pick_write_capable_agent(ws_, "fix the parser bug", services_);
    // The pick is reduced to an optional id, so a wrong agent and a missing one both fail in the
    // same comparison.
    EXPECT_EQ(pick ? std::optional<std::string>(pick->id) : std::nullopt, row.pick)
        << (row.roster.empty() ? "empty roster" : row.roster.front());
  }
}

TEST_F(AgentRouter, ProfilesAreReusedWhileTheFilesKeepTheirStamps) {
  seed_team();
  // The two prompts and the ranking call differ in text and entry point but share one build: the
  // cached profiles depend on the files, not on the task.
  const auto first = route_prompt_to_agent(ws_, "write the changelog", services_, &cache_);
  const auto second = route_prompt_to_agent(ws_, "review security", services_, &cache_);
  (void)rank_agents_for_task(ws_, "anything", services_, &cache_);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(cache_.builds(), 1u);
  // A changed roster is read again.
  roster_of({agent_object("agt_new", "engineer")});
  const auto third = route_prompt_to_agent(ws_, "write the changelog", services_, &cache_);
  ASSERT_TRUE(third);
  EXPECT_EQ(third->agent.id, "agt_new");
  EXPECT_EQ(cache_.builds(), 2u);
  // So is a changed class file.
  write_classes(R"({"classes": {}})");
  (void)route_prompt_to_agent(ws_, "x", services_, &cache_);
  EXPECT_EQ(cache_.builds(), 3u);
  // A second workspace has its own entry.
  const stdfs::path other = dir_.path() / "other";
  // This folder exists but has no roster, so routing in it gives none.
  stdfs::create_directories(other);
  EXPECT_FALSE(route_prompt_to_agent(other, "x", services_, &cache_));
  (void)route_prompt_to_agent(ws_, "x", services_, &cache_);
  // The count goes from 3 to 4 for the second workspace, and going back to the first adds nothing.
  // A cache with room for one workspace would have reached 5.
  EXPECT_EQ(cache_.builds(), 4u);
}

}  // namespace
}  // namespace vessarin::mission_board
