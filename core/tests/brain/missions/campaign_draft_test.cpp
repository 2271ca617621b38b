// Campaign drafts: reading the mission arguments, the route check's order in
// the pipeline, normalising (names, indices, cycles, verification commands
// and their inference), the draft's JSON form and the CampaignDraft tool.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "brain/missions/campaign_draft.hpp"

namespace vessarin::brain::missions {
namespace campaign_draft_test {

// Checks the path from raw mission arguments to a finished draft: parsing, the route check,
// normalising with its inferred commands, and the JSON that comes out. The tool tests send whole
// argument objects through the pipeline and compare complete texts, so they also fix which error
// is reported first. The later tests call single steps directly, for rules that are hard to see
// from the tool's answer, such as which dependency values survive parsing and how a very long
// chain is searched for cycles.
Json draft_mission(std::string name, Json extra = Json::object()) {
  Json m = extra;
  m["name"] = std::move(name);
  return m;
}

// Wraps the missions in an argument object with a padded goal, so a successful draft also shows
// the trimming; by default no route catalogue is given.
Result<std::string> draft(Json missions, std::vector<agent::ConnectedRoute> routes = {}) {
  return campaign_draft_tool(Json{{"goal", "  Ship it  "}, {"missions", std::move(missions)}}, routes);
}

// The arguments are a whole object, so a case can also break or leave out the missions themselves.
struct FailingDraft {
  const char* what;
  Json args;
  std::string error;
};

// Dependencies count from 0 but the messages number missions from 1: depends_on 2 is out of range
// for two missions, and a mission at position 1 that names 1 is reported as "#2 Self -> #2 Self".
TEST(CampaignDraftTool, EachBadDraftFailsWithItsOwnText) {
  const std::string effort_choices = "Use one of: auto, none, minimal, low, medium, high, xhigh, ultra.";
  const std::vector<FailingDraft> cases = {
      {"missions as an object", Json{{"missions", Json{{"name", "x"}}}}, "CampaignDraft: 'missions' must be an array."},
      {"missions missing", Json{{"goal", "g"}}, "CampaignDraft: 'missions' must be an array."},
      {"an empty list", Json{{"missions", Json::array()}}, "CampaignDraft: 'missions' must be a non-empty array."},
      {"a name of spaces", Json{{"missions", Json::array({draft_mission("   ")})}}, "CampaignDraft: mission #1 has no name."},
      {"a name that is not text", Json{{"missions", Json::array({Json{{"name", 7}}})}},
       "CampaignDraft: mission #1 has no name."},
      {"a mission that is not an object", Json{{"missions", Json::array({"Write docs"})}},
       "CampaignDraft: mission #1 has no name."},
      {"an index out of range",
       Json{{"missions", Json::array({draft_mission("A", {{"depends_on", {2}}}), draft_mission("B")})}},
       "CampaignDraft: mission #1 depends_on index 2 is out of range for 2 missions."},
      {"a mutual dependency",
       Json{{"missions", Json::array({draft_mission("A", {{"depends_on", {1}}}), draft_mission("B", {{"depends_on", {0}}})})}},
       "CampaignDraft: dependency cycle detected: #1 A -> #2 B -> #1 A."},
      {"a mission depending on itself",
       Json{{"missions", Json::array({draft_mission("Docs"), draft_mission("Self", {{"depends_on", {1}}})})}},
       "CampaignDraft: dependency cycle detected: #2 Self -> #2 Self."},
      {"a null effort", Json{{"missions", Json::array({draft_mission(" Docs ", {{"reasoning_effort", nullptr}})})}},
       "CampaignDraft: mission \"Docs\" has a non-string reasoning_effort. " + effort_choices},
      {"an unknown effort", Json{{"missions", Json::array({draft_mission("Docs", {{"reasoning_effort", " turbo"}})})}},
       "CampaignDraft: mission \"Docs\" selected unsupported reasoning_effort \" turbo\". " + effort_choices},
      {"code work with nothing to infer", Json{{"missions", Json::array({draft_mission("Fix the login bug")})}},
       "CampaignDraft: mission #1 (\"Fix the login bug\") looks like code work but has no verify_command and none "
       "could be inferred. Pass an executable gate for THIS repo (e.g. cargo test, npm test, pytest, bash "
       "scripts/ci.sh --quick) \u2014 never empty-skip."},
      {"a route without a catalogue",
       Json{{"missions", Json::array({draft_mission("Docs", {{"model_route", "acme/fast"}})})}},
       "CampaignDraft: mission \"Docs\" selected route \"acme/fast\", but no connected-model catalog was supplied. "
       "Omit model_route to inherit or reconnect the model first."},
  };
  for (const FailingDraft& c : cases) {
    // The empty catalogue is what makes the last case fail, since a route can only be chosen from
    // connected ones.
    auto answer = campaign_draft_tool(c.args, {});
    ASSERT_FALSE(answer) << c.what;
    EXPECT_EQ(answer.error().message, c.error) << c.what;
  }
}

TEST(CampaignDraftTool, TheFirstErrorOfThePipelineWins) {
  // An effort fault comes before the route check, which comes before the
  // normaliser's missing name.
  auto effort_first = draft(Json::array({draft_mission("", {}), draft_mission("B", {{"reasoning_effort", "turbo"}}),
                                         draft_mission("C", {{"model_route", "nope"}})}));
  // Three missions carry three different faults, and the second one's is reported, so the order of
  // the checks decides and not the order of the missions.
  ASSERT_FALSE(effort_first);
  EXPECT_NE(effort_first.error().message.find("unsupported reasoning_effort"), std::string::npos);

  // The catalogue holds only acme/fast. The next draft asks for acme/slow, and its nameless first
  // mission must not be reported ahead of that.
  const std::vector<agent::ConnectedRoute> routes = {{"acme/fast", false, 1}};
  auto route_first = draft(Json::array({draft_mission(""), draft_mission("C", {{"model_route", "acme/slow"},
                                                                                  {"model_rationale", "x"}})}),
                           routes);
  ASSERT_FALSE(route_first);
  EXPECT_EQ(route_first.error().message,
            "CampaignDraft: mission \"C\" selected unavailable route \"acme/slow\". Choose an exact route from this "
            "run's connected-model catalog or omit model_route to inherit.");

  auto priced = draft(Json::array({draft_mission("C", {{"model_route", "acme/fast"},
                                                       {"model_rationale", "It costs $5 per million tokens."}})}),
                      routes);
  // The route itself is in the catalogue here, so the price stated in the rationale is the only
  // reason left to refuse.
  ASSERT_FALSE(priced);
  EXPECT_NE(priced.error().message.find("CampaignDraft: mission \"C\" has fabricated tariff claim"), std::string::npos)
      << priced.error().message;
}

TEST(CampaignDraftTool, AGoodDraftIsShownAsPrettyJsonWithItsNotes) {
  // The second mission's dependencies 0, -1, "0", 1.5, 0 shrink to 0, 0: wrong values are dropped
  // without an error and the repeat stays. "Extra-High" becomes xhigh, and a route of only spaces
  // counts as no route.
  auto answer = draft(Json::array({
      draft_mission("Write release notes", {{"description", "  for 2.0 "}}),
      draft_mission("Fix the rust parser bug", {{"depends_on", Json::array({0, -1, "0", 1.5, 0})},
                                                {"reasoning_effort", "Extra-High"}}),
      draft_mission("Tidy", {{"verify_command", "  make lint  "}, {"model_route", "   "}}),
  }));
  ASSERT_TRUE(answer) << answer.error().message;
  // A mission that does not look like code work may go without a command, but it gets this note
  // instead of an error.
  const std::string release = "Mission #1 (\"Write release notes\") has no verify_command; add an executable gate "
                              "before auto-running if the work becomes code.";
  const std::string rust = "Mission #2 (\"Fix the rust parser bug\") had no verify_command; inferred `cargo test` "
                           "for this code mission (never empty-skip).";
  // A missing command is written as null, while an effort or route that was not chosen has no key
  // at all. Notes appear twice, under their mission and again in the list for the whole draft.
  const Json expected = {
      {"goal", "Ship it"},
      {"missions",
       Json::array({
           Json{{"name", "Write release notes"}, {"description", "for 2.0"}, {"verifyCommand", nullptr},
                {"dependsOn", Json::array()}, {"notes", {release}}},
           Json{{"name", "Fix the rust parser bug"}, {"description", ""}, {"reasoningEffort", "xhigh"},
                {"verifyCommand", "cargo test"}, {"dependsOn", {0, 0}}, {"notes", {rust}}},
           Json{{"name", "Tidy"}, {"description", ""}, {"verifyCommand", "make lint"}, {"dependsOn", Json::array()},
                {"notes", Json::array()}},
       })},
      {"notes", {release, rust}},
  };
  // Compared as text, so the layout is part of what is checked as well as the values.
  EXPECT_EQ(*answer, json::dump_pretty(expected));

  // Read back, the JSON gives the same draft.
  auto back = campaign_draft_from_json(json::parse(*answer).value());
  ASSERT_TRUE(back) << back.error().message;
  // The output uses keys such as verifyCommand and dependsOn where the tool's arguments use
  // verify_command and depends_on, so the reader has to know the output's spelling for this round
  // trip to hold.
  EXPECT_EQ(json::dump_pretty(campaign_draft_json(*back)), *answer);
  EXPECT_FALSE(campaign_draft_from_json(Json{{"missions", {Json{{"description", "no name"}}}}}));
}

TEST(CampaignDrafts, DependencyIndicesKeepOnlyNonNegativeIntegersAndTheirRepeats) {
  auto parsed = parse_draft_missions("CampaignPlan", Json::array({draft_mission(
                                                         "A", {{"depends_on", Json::array({1, -1, "0", 1.5, 1, 1e0})}}),
                                                     draft_mission("B", {{"depends_on", "0"}})}));
  ASSERT_TRUE(parsed);
  // 1e0 equals 1 but is a floating-point value in JSON, so it is dropped like 1.5; the two integer
  // ones remain, repeat included.
  EXPECT_EQ((*parsed)[0].depends_on, (std::vector<std::size_t>{1, 1}));
  // A depends_on that is not an array gives no dependencies and is not an error.
  EXPECT_TRUE((*parsed)[1].depends_on.empty());
}

TEST(CampaignDrafts, InferenceFromTheMissionsWordsFollowsItsOrder) {
  // The third case mentions both node and python and gets npm test, so node words are tried before
  // python ones; its capitals show that case is ignored. The fourth finds its hint only in the
  // description.
  const struct {
    const char* name;
    const char* description;
    std::optional<std::string> command;
  } cases[] = {
      {"Port the crate", "", "cargo test"},
      {"Fix app.ts", "", "npm test"},
      {"Speed up the NODE server", "and the python one", "npm test"},
      {"Refactor", "the helper in tool.py", "pytest"},
      {"Run ci.sh", "", "bash scripts/ci.sh --quick"},
      {"Fix the login bug", "", std::nullopt},
  };
  // The last argument is empty, so the words of the mission are all there is to infer from.
  for (const auto& c : cases) EXPECT_EQ(infer_verify_command(c.name, c.description, std::nullopt), c.command) << c.name;
}

TEST(CampaignDrafts, ALongDependencyChainIsCheckedWithoutRecursion) {
  // A search that called itself for every link would go 10000 calls deep here and could exhaust
  // the stack.
  std::vector<CampaignDraftMission> chain(10000);
  for (std::size_t i = 0; i < chain.size(); ++i) {
    chain[i].name = "M" + std::to_string(i);
    // Each mission depends on the next and the last on nothing, so the first check has to walk the
    // whole chain and still find no cycle.
    if (i + 1 < chain.size()) chain[i].depends_on = {i + 1};
  }
  EXPECT_EQ(find_dependency_cycle(chain), std::nullopt);
  // One more link from the last mission back to the first turns the whole chain into a single
  // cycle.
  chain.back().depends_on = {0};
  const auto cycle = find_dependency_cycle(chain);
  ASSERT_TRUE(cycle);
  // Labels count from 1 while the names count from 0, so position 0 reads "#1 M0". The start and
  // the end are enough to show where the path begins and that it closes on the same mission.
  EXPECT_TRUE(cycle->starts_with("#1 M0 -> #2 M1 -> "));
  EXPECT_TRUE(cycle->ends_with("#10000 M9999 -> #1 M0"));
}

}  // namespace campaign_draft_test
}  // namespace vessarin::brain::missions
