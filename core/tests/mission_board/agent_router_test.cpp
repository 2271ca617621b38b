// The router's pure parts: the score terms, the pick and its confidence, the
// task needs and the posture filters.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "brain/base/embedding.hpp"
#include "mission_board/agent_router.hpp"

namespace vessarin::mission_board {
namespace {

using Words = std::vector<std::string>;

// The word lists are written sorted and without repeats, the form keyword_set returns.
struct OverlapCase {
  Words task;
  Words profile;
  float expected;
};

TEST(AgentRouterScore, OverlapIsHalfTheJaccardIndex) {
  // In the second row one word of four distinct ones is shared, giving 0.5 × 1/4 = 0.125. A list
  // with no words on one side gives 0. Halving keeps this term at 0.5 or below, so a perfect word
  // match cannot outweigh a perfect similarity of 1.
  const std::vector<OverlapCase> cases = {
      {{"bug", "fix", "login"}, {"bug", "fix", "login"}, 0.5f},
      {{"bug", "fix", "login"}, {"fix", "test"}, 0.5f * 1.0f / 4.0f},
      {{"alpha", "beta"}, {"gamma"}, 0.0f},
      {{}, {"gamma"}, 0.0f},
      {{"alpha"}, {}, 0.0f},
      {{"api", "docs", "rust", "write"}, {"api", "docs"}, 0.5f * 2.0f / 4.0f},
  };
  for (const OverlapCase& c : cases) {
    EXPECT_FLOAT_EQ(keyword_overlap(c.task, c.profile), c.expected) << c.task.size() << "/" << c.profile.size();
  }
}

TEST(AgentRouterScore, KeywordSetIsSortedAndDistinct) {
  // "Fix" and "fix" fall together after lower-casing, and the comma does not stick to its word.
  // Short words such as "it" are kept.
  EXPECT_EQ(keyword_set("Fix the LOGIN bug, fix it"), (Words{"bug", "fix", "it", "login"}));
  EXPECT_TRUE(keyword_set("     ").empty());
}

TEST(AgentRouterScore, SimilarityIsNeverNegative) {
  std::vector<float> a(brain::kEmbeddingDims, 0.0f);
  std::vector<float> b(brain::kEmbeddingDims, 0.0f);
  a[0] = 1.0f;
  b[0] = -1.0f;
  // The product of these two is -1. It is raised to 0 so that an opposed profile cannot take
  // points away from the other score terms.
  EXPECT_EQ(embedding_similarity(a, b), 0.0f);
  b[0] = 0.5f;
  // The value is the plain dot product, 1 × 0.5. A cosine would divide the lengths out and give 1.
  EXPECT_FLOAT_EQ(embedding_similarity(a, b), 0.5f);
  const auto same = brain::hashed_text_embedding("refactor the parser");
  // Text embeddings come out at unit length up to rounding, hence the tolerance.
  EXPECT_NEAR(embedding_similarity(same, same), 1.0f, 1e-5f);
  // NaN gives 0 instead of spreading into the score, where it would upset the sorting.
  a[0] = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(embedding_similarity(a, b), 0.0f);
  EXPECT_EQ(embedding_similarity(a, std::vector<float>{}), 0.0f);  // lengths differ
}

TEST(AgentRouterScore, ProgressWithAndWithoutLoadout) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The strength of 0.9 is ignored, since without a loadout there is no skill it could belong to.
  EXPECT_FLOAT_EQ(progress_factor(0.45f, 0.9f, true), 0.45f);  // empty loadout: F alone
  // Reliability weighs a quarter and the strongest skill three quarters: 0.1 + 0.6 = 0.7. In the
  // NaN rows just the affected part becomes 0, so the other still counts.
  EXPECT_FLOAT_EQ(progress_factor(0.4f, 0.8f, false), 0.25f * 0.4f + 0.75f * 0.8f);
  EXPECT_FLOAT_EQ(progress_factor(0.4f, 0.0f, false), 0.1f);
  EXPECT_FLOAT_EQ(progress_factor(0.4f, nan, false), 0.1f);
  EXPECT_FLOAT_EQ(progress_factor(nan, 0.8f, false), 0.6f);
}

TEST(AgentRouterScore, ScoreClampsProgressAndAddsTheRest) {
  // Progress is held between 0 and 1 and then weighted by 0.05, so it can settle near ties but
  // hardly more. Here the sum is 0.425, and in the next row a progress of 4 still adds just 0.05.
  EXPECT_FLOAT_EQ(agent_task_score(0.5f, 0.3f, 0.1f), 0.025f + 0.3f + 0.1f);
  EXPECT_FLOAT_EQ(agent_task_score(4.0f, 0.0f, 0.0f), 0.05f);
  EXPECT_FLOAT_EQ(agent_task_score(-1.0f, 0.2f, 0.0f), 0.2f);
  EXPECT_FLOAT_EQ(agent_task_score(std::numeric_limits<float>::quiet_NaN(), 0.2f, 0.0f), 0.2f);
}

// Scores are to be given best first. The ids number the positions from 0, so agt_2 is the third in
// rank.
std::vector<RankedCandidate> ranked(std::initializer_list<float> scores) {
  std::vector<RankedCandidate> out;
  int n = 0;
  for (float s : scores) {
    RankedCandidate c;
    c.agent.id = "agt_" + std::to_string(n++);
    c.score = s;
    out.push_back(c);
  }
  return out;
}

// The margin is the best score minus the second, or the score itself when there is no second.
struct PickCase {
  std::vector<float> scores;
  float margin;
  bool confident;
};

TEST(AgentRouterPick, ConfidenceThresholdsOnBothSides) {
  // Confidence takes a best score of at least 0.12 and a margin of at least 0.04 together. Margins
  // are written as float subtractions, so they round as the scores do. The row with four scores
  // shows that the places after the second do not affect the margin.
  const std::vector<PickCase> cases = {
      {{0.12f, 0.07f}, 0.12f - 0.07f, true},       // best exactly at 0.12
      {{0.1199f, 0.05f}, 0.1199f - 0.05f, false},  // best just under 0.12
      {{0.25f, 0.21f}, 0.25f - 0.21f, true},       // margin at 0.04
      {{0.25f, 0.2101f}, 0.25f - 0.2101f, false},  // margin just under 0.04
      {{0.50f, 0.10f, 0.05f, 0.01f}, 0.40f, true},
      {{0.05f}, 0.05f, true},  // one candidate: confident, its score as margin
      {{0.0f}, 0.0f, true},
  };
  for (const PickCase& c : cases) {
    std::vector<RankedCandidate> list;
    for (std::size_t i = 0; i < c.scores.size(); ++i) {
      RankedCandidate r;
      r.agent.id = "agt_" + std::to_string(i);
      r.score = c.scores[i];
      list.push_back(r);
    }
    const auto pick = pick_recommendation(list);
    ASSERT_TRUE(pick);
    EXPECT_EQ(pick->agent.id, "agt_0");
    EXPECT_FLOAT_EQ(pick->best_score, c.scores[0]);
    EXPECT_FLOAT_EQ(pick->margin, c.margin) << c.scores[0];
    EXPECT_EQ(pick->confident, c.confident) << c.scores[0] << " " << c.margin;
    // At most three candidates are kept, and a shorter list is kept whole.
    EXPECT_EQ(pick->candidates.size(), std::min<std::size_t>(3, c.scores.size()));
  }
}

TEST(AgentRouterPick, EmptyListGivesNothingAndThreeAreKept) {
  EXPECT_FALSE(pick_recommendation({}));
  const auto pick = pick_recommendation(ranked({0.9f, 0.8f, 0.7f, 0.6f, 0.5f}));
  ASSERT_TRUE(pick);
  ASSERT_EQ(pick->candidates.size(), 3u);
  EXPECT_EQ(pick->candidates[2].agent.id, "agt_2");
}

// In the rows the first flag is the need for a shell and the second the need to edit.
struct NeedsCase {
  const char* task;
  TaskToolNeeds needs;
};

TEST(AgentRouterNeeds, PlainSubstringsOfTheLowerCasedText) {
  // Matching works on lower-cased text, so "RUN TESTS" asks for a shell. Some words carry a
  // closing space, which keeps them from matching inside longer ones. In the last row invalid
  // bytes on both sides of "fix" do not hide it.
  const std::vector<NeedsCase> cases = {
      {"Commit this", {true, false}},
      {"Add tests", {false, true}},
      {"additional notes", {false, false}},  // "add" without its space
      {"git status", {true, false}},
      {"digit", {false, false}},             // "git" without its space
      {"fix the login bug and commit it", {true, true}},
      {"Explain the architecture", {false, false}},
      {"RUN TESTS please", {true, false}},
      {"hook up the pipeline", {false, true}},
      {"", {false, false}},
      {"   ", {false, false}},
      {"\xff\xfe fix \xc3", {false, true}},
  };
  for (const NeedsCase& c : cases) EXPECT_EQ(task_tool_needs(c.task), c.needs) << c.task;
}

TEST(AgentRouterNeeds, PosturesAgainstNeeds) {
  struct Row {
    ToolPosture posture;
    bool edit;
    bool shell;
  };
  // No posture here has a shell without editing, so a task that needs a shell is left with Full
  // alone.
  const std::vector<Row> rows = {{ToolPosture::Full, true, true},
                                 {ToolPosture::DocsOnly, true, false},
                                 {ToolPosture::ReadOnly, false, false},
                                 {ToolPosture::ReadWeb, false, false}};
  for (const Row& r : rows) {
    EXPECT_EQ(posture_can_edit(r.posture), r.edit) << static_cast<int>(r.posture);
    EXPECT_EQ(posture_can_run_shell(r.posture), r.shell) << static_cast<int>(r.posture);
    // A task without needs is met by each of the postures, so the filter removes nobody for it.
    EXPECT_TRUE(posture_meets_needs(r.posture, {}));
    EXPECT_EQ(posture_meets_needs(r.posture, {true, true}), r.edit && r.shell);
  }
}

}  // namespace
}  // namespace vessarin::mission_board
