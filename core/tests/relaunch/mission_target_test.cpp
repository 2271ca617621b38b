/*
 * Checks how a tool call is tied to a mission and which commands that mission's verification plan
 * yields. The call's JSON arguments are looked at first: a mission named there must resolve, or
 * the call is refused. Only when none is named does the session's claim decide, and with no
 * session either the answer is empty without being an error. A table of cases runs against one
 * small board, and separate tests cover a null board and the command list.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "relaunch/mission_board.hpp"
#include "support/fake_mission_board.hpp"

namespace vessarin::relaunch {
namespace {

using testing::FakeBoard;
using testing::quest;

// The claim is on beta-2, so a case that names alpha-1 and gets it shows that the argument wins
// over the claim.
FakeBoard board_with_missions() {
  FakeBoard board;
  board.prefix_match = true;
  board.quests = {quest("alpha-1", QuestStatus::Active), quest("beta-2", QuestStatus::Active)};
  board.claimed = "beta-2";
  return board;
}

// An empty mission with a null error means the call succeeds and simply has no mission.
struct TargetCase {
  const char* name;
  const char* args;
  const char* session;
  std::optional<std::string> mission;  // expected mission when it resolves
  const char* error;                   // expected error text, else nullptr
};

class MissionTarget : public ::testing::TestWithParam<TargetCase> {};

TEST_P(MissionTarget, ResolvesOrRefuses) {
  const TargetCase& c = GetParam();
  FakeBoard board = board_with_missions();
  auto got = resolve_tool_mission(&board, "/project", c.session, Json::parse(c.args));
  if (c.error != nullptr) {
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error().message, c.error) << c.name;
  } else {
    ASSERT_TRUE(got) << c.name << ": " << got.error().message;
    EXPECT_EQ(*got, c.mission) << c.name;
  }
}

// Two keys conflict only if they resolve to different missions: "alpha-1" and the prefix "alpha"
// both lead to alpha-1 and pass. The case names become part of the test names, so they are kept to
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, MissionTarget,
    ::testing::Values(
        TargetCase{"explicit_id", R"({"mission_id": "alpha-1"})", "s1", "alpha-1", nullptr},
        TargetCase{"trimmed_prefix", R"({"missionId": "  alp "})", "s1", "alpha-1", nullptr},
        TargetCase{"id_key", R"({"id": "beta"})", "", "beta-2", nullptr},
        TargetCase{"same_mission_twice", R"({"mission_id": "alpha-1", "id": "alpha"})", "s1", "alpha-1", nullptr},
        TargetCase{"session_claim", R"({})", "s1", "beta-2", nullptr},
        TargetCase{"no_session_no_key", R"({"command": "make"})", "", std::nullopt, nullptr},
        TargetCase{"unknown_id_no_fallback", R"({"mission_id": "nope"})", "s1", std::nullopt,
                   "Explicit mission target 'nope' not found or ambiguous; no fallback was used."},
        TargetCase{"blank_id", R"({"mission_id": "   "})", "s1", std::nullopt,
                   "Invalid explicit mission target `mission_id`: expected a nonempty string."},
        TargetCase{"number_id", R"({"id": 7})", "s1", std::nullopt,
                   "Invalid explicit mission target `id`: expected a nonempty string."},
        TargetCase{"conflict", R"({"mission_id": "alpha-1", "missionId": "beta-2"})", "s1", std::nullopt,
                   "Conflicting explicit mission targets; no fallback was used."}),
    [](const ::testing::TestParamInfo<TargetCase>& info) { return std::string(info.param.name); });

// A null board is accepted. With no target named it gives an empty answer even though a session is
// given, while a named target fails with the same text as an unknown id.
TEST(MissionTarget, WithoutABoardNothingResolvesAndExplicitTargetsFail) {
  auto none = resolve_tool_mission(nullptr, "/project", "s1", Json::object());
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());
  auto named = resolve_tool_mission(nullptr, "/project", "s1", Json{{"mission_id", "alpha-1"}});
  ASSERT_FALSE(named);
  EXPECT_EQ(named.error().message, "Explicit mission target 'alpha-1' not found or ambiguous; no fallback was used.");
}

// Steps keep the plan's order. The blank "COMMAND" step is dropped after trimming, and a mission
// that isn't on the board gives an empty list.
TEST(MissionGateCommands, KeepsTrimmedCommandStepsOfAnyCase) {
  FakeBoard board;
  Quest q = quest("m", QuestStatus::Active);
  q.verification_plan = {{"command", " make test "}, {"note", "read the diff"}, {"COMMAND", "  "},
                         {"Command", "ctest"}};
  board.quests = {q};
  EXPECT_EQ(mission_gate_commands(board, "/p", "m"), (std::vector<std::string>{"make test", "ctest"}));
  EXPECT_TRUE(mission_gate_commands(board, "/p", "other").empty());
}

}  // namespace
}  // namespace vessarin::relaunch
