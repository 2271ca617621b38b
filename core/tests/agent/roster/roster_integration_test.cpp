// The roster file, seeding and upgrades, run counts, damaged files and the
// operator's acceptance of postures, on real files.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "agent/roster/progress.hpp"
#include "agent/roster/run_start.hpp"
#include "roster_fixture.hpp"
#include "support/peers.hpp"
#include "support/shell_output.hpp"

namespace vessarin::agent::roster::testing {
namespace {

using Roster = RosterFixture;

// Takes the roster through its life on real files: seeding, loading, saving, counting runs, adding
// agents, recovery from damage and the acceptance of postures. Most tests put a file in place,
// call one roster function and compare both the loaded agents and the raw bytes, because leaving a
// file untouched is often the point. The later tests follow acceptance: texts from a raw file
// apply at once, its postures only after a save or `accept_roster_files`. `run_jq` puts the filter
// and the path in single quotes for the shell, so neither may contain one.
std::string run_jq(const std::string& filter, const stdfs::path& file) {
  return vessarin::testing::shell_output("jq -r '" + filter + "' '" + file.string() + "'");
}

TEST_F(Roster, AMissingRosterSeedsTheDefaultTeamInAFileJqReads) {
  REQUIRE_PEER("jq");
  ASSERT_TRUE(seed_default_agents(ws_, services_).ok());
  const std::vector<Agent> agents = load_agents(ws_);
  ASSERT_EQ(agents.size(), 6u);
  EXPECT_EQ(agents, default_team());
  EXPECT_EQ(run_jq(".agents[].id", agents_file()),
            "agt_lead\nagt_architect\nagt_engineer\nagt_reviewer\nagt_scribe\nagt_scout\n");
  // jq prints one line for each value and `-r` drops the quotes, so the expected text is simply
  // the values in filter order. Agent 0 is the lead, 3 the reviewer and 5 the scout.
  EXPECT_EQ(run_jq(".schemaVersion, .agents[0].class, .agents[0].color, .agents[3].sigil, .agents[5].model, "
                   ".agents[5].postureOverride, .agents[5].runs, (.agents[0].loadout | join(\",\"))",
                   agents_file()),
            "1\nengineer\n#5ad1e6\n\u2713\nnull\nnull\n0\nstart-feature,finish-pr\n");
  const std::string text = read(agents_file());
  // Pins the key order and the two-space indentation at the start of the file.
  EXPECT_EQ(text.rfind("{\n  \"schemaVersion\": 1,\n  \"agents\": [\n    {\n      \"id\": \"agt_lead\",", 0), 0u);
  EXPECT_EQ(text.back(), '\n');
  // Created by this program: accepted.
  EXPECT_TRUE(accepted(kAgentsRelative, agents_file()));
  // A second seeding changes nothing.
  ASSERT_TRUE(seed_default_agents(ws_, services_).ok());
  EXPECT_EQ(read(agents_file()), text);
}

TEST_F(Roster, AFileWithAnEmptyAgentsListIsSeeded) {
  // A readable file without agents is treated like a missing one, not like a damaged one, and gets
  // the default team.
  write_agents(R"({"agents": []})");
  ASSERT_TRUE(seed_default_agents(ws_, services_).ok());
  EXPECT_EQ(load_agents(ws_).size(), 6u);
}

TEST_F(Roster, AbsentOptionalKeysReadAsDefaultsAndAllTenKeysAreWrittenBack) {
  // `agent_object` writes five keys: id, displayName, class, color and sigil. The other five are
  // the optional ones.
  write_agents("{\"agents\": [" + agent_object("agt_a", "scout") + "]}");
  const std::vector<Agent> agents = load_agents(ws_);
  ASSERT_EQ(agents.size(), 1u);
  EXPECT_EQ(agents[0].expertise, "");
  EXPECT_TRUE(agents[0].loadout.empty());
  EXPECT_FALSE(agents[0].model);
  EXPECT_EQ(agents[0].runs, 0u);
  EXPECT_FALSE(agents[0].posture_override);
  // The save spells the defaults out: an empty list, null for the model and the override, 0 for
  // the runs.
  ASSERT_TRUE(save_agents(ws_, agents, services_).ok());
  EXPECT_EQ(read(agents_file()),
            "{\n  \"schemaVersion\": 1,\n  \"agents\": [\n    {\n      \"id\": \"agt_a\",\n      \"displayName\": "
            "\"agt_a\",\n      \"class\": \"scout\",\n      \"color\": \"#123456\",\n      \"sigil\": \"*\",\n      "
            "\"expertise\": \"\",\n      \"loadout\": [],\n      \"model\": null,\n      \"runs\": 0,\n      "
            "\"postureOverride\": null\n    }\n  ]\n}\n");
}

TEST_F(Roster, FilesThatBreakTheFormatReadAsAnEmptyRoster) {
  // Class and posture words must be known, and `runs` must be a whole number that fits 32 unsigned
  // bits: 4294967296 is one too many. A loadout holds strings only, `sigil` is required, a
  // repeated key is refused, and the last text has a lone byte that is not valid UTF-8.
  const std::vector<std::string> bad = {
      "{\"agents\": [" + agent_object("agt_a", "lead") + "]}",
      "{\"agents\": [" + agent_object("agt_a", "scout", ", \"postureOverride\": \"admin\"") + "]}",
      "{\"agents\": [" + agent_object("agt_a", "scout", ", \"runs\": -1") + "]}",
      "{\"agents\": [" + agent_object("agt_a", "scout", ", \"runs\": 4294967296") + "]}",
      "{\"agents\": [" + agent_object("agt_a", "scout", ", \"runs\": 1.5") + "]}",
      "{\"agents\": [" + agent_object("agt_a", "scout", ", \"loadout\": [1]") + "]}",
      "{\"agents\": [{\"id\": \"agt_a\", \"displayName\": \"A\", \"class\": \"scout\", \"color\": \"#1\"}]}",
      "{\"agents\": [], \"agents\": []}",
      "{\"agents\": {}}",
      "[]",
      "{\"schemaVersion\": -1, \"agents\": []}",
      "not json",
      "{\"agents\": [{\"id\": \"caf\xe9\"}]}",
  };
  for (const std::string& text : bad) {
    write_agents(text);
    // Loading hides the reason behind an empty roster, while `parse_agents_file` reports an error.
    // One bad agent costs the whole file, so a partly read roster can never be saved back over the
    // rest.
    EXPECT_TRUE(load_agents(ws_).empty()) << text;
    EXPECT_FALSE(parse_agents_file(text).ok()) << text;
  }
  // Blank names and unknown keys are read as they are.
  write_agents("{\"extra\": 1, \"agents\": [{\"id\": \"agt_b\", \"displayName\": \" \", \"class\": \"auditor\", "
               "\"color\": \"\", \"sigil\": \"\", \"mood\": \"calm\"}]}");
  ASSERT_EQ(load_agents(ws_).size(), 1u);
  EXPECT_EQ(load_agents(ws_)[0].display_name, " ");
}

TEST_F(Roster, RetiredScribeTextWithSpacesIsUpgradedAnEditedOneIsNotAndNothingIsWritten) {
  std::vector<Agent> team = default_team();
  // The retired text with blanks and a newline around it; the comparison ignores these, so the
  // current text takes its place.
  team[4].expertise =
      "  documentation, commit messages, changelogs, reports, writing artifacts and guides. Docs-only.\n";
  ASSERT_TRUE(save_agents(ws_, team, services_).ok());
  ASSERT_TRUE(seed_default_agents(ws_, services_).ok());
  EXPECT_EQ(load_agents(ws_)[4].expertise, default_team()[4].expertise);

  // One added word, "our", makes it the operator's own text, which must be kept.
  team[4].expertise = "documentation, commit messages, our changelogs, reports, writing artifacts and guides. Docs-only.";
  ASSERT_TRUE(save_agents(ws_, team, services_).ok());
  const std::string before = read(agents_file());
  // Taken after the save and before the seeding. A rewrite with the same bytes would pass the text
  // comparison, but not this one.
  const auto stamp = stdfs::last_write_time(agents_file());
  ASSERT_TRUE(seed_default_agents(ws_, services_).ok());
  EXPECT_EQ(read(agents_file()), before);
  EXPECT_EQ(stdfs::last_write_time(agents_file()), stamp);
}

TEST_F(Roster, RecordAgentRunFromOneToTwoRunsLevelsUp) {
  std::vector<Agent> agents = {Agent::from_class("Solo", AgentClass::Engineer, {})};
  agents[0].runs = 1;
  ASSERT_TRUE(save_agents(ws_, agents, services_).ok());
  // One run is half of the way from 0 to 2. The second run reaches level 2, so the bar starts
  // again at 0 and a level gain is reported.
  const AgentRunProgress progress = record_agent_run(ws_, agents[0].id, services_);
  EXPECT_EQ(progress.level, 2u);
  EXPECT_FLOAT_EQ(progress.bar_before, 0.5f);
  EXPECT_FLOAT_EQ(progress.bar_after, 0.0f);
  EXPECT_EQ(progress.runs, 2u);
  EXPECT_TRUE(progress.leveled_up);
  EXPECT_EQ(load_agents(ws_)[0].runs, 2u);

  const std::string before = read(agents_file());
  // An unknown id gives the all-default result and leaves the file alone.
  EXPECT_EQ(record_agent_run(ws_, "agt_nobody", services_), AgentRunProgress{});
  EXPECT_EQ(read(agents_file()), before);
}

TEST_F(Roster, RunCountsSaturateAndDuplicateIdsCountTheFirst) {
  write_agents("{\"agents\": [" + agent_object("agt_a", "scout", ", \"runs\": 4294967295") + ", " +
               agent_object("agt_b", "scout") + ", " + agent_object("agt_b", "scout") + "]}");
  // Already the largest 32-bit count: one more would wrap to 0 and throw the agent back to level
  // 1, so it stays.
  EXPECT_EQ(record_agent_run(ws_, "agt_a", services_).runs, 4294967295u);
  // Two agents share this id; only the first is counted, as the zero at position 2 shows below.
  EXPECT_EQ(record_agent_run(ws_, "agt_b", services_).runs, 1u);
  const std::vector<Agent> agents = load_agents(ws_);
  EXPECT_EQ(agents[0].runs, 4294967295u);
  EXPECT_EQ(agents[1].runs, 1u);
  EXPECT_EQ(agents[2].runs, 0u);
}

TEST_F(Roster, TwoProcessesRecordingAHundredRunsEachEndAtTwoHundredAndStayAccepted) {
  std::vector<Agent> team = default_team();
  // An override that differs from the class posture, so the last check can tell whether acceptance
  // survived all the rewrites.
  team[1].posture_override = ToolPosture::ReadOnly;
  ASSERT_TRUE(save_agents(ws_, team, services_).ok());
  ASSERT_TRUE(accepted(kAgentsRelative, agents_file()));
  pid_t children[2] = {0, 0};
  // A reference, so the parent keeps the process ids in the array for `waitpid`.
  for (pid_t& child : children) {
    child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // A count whose lock wait timed out reports all zeros and changed
      // nothing; it is tried again, as the memory store's writers do.
      for (int i = 0; i < 100; ++i) {
        bool counted = false;
        for (int attempt = 0; attempt < 1000 && !counted; ++attempt) {
          // A counted run reports at least 1, so 0 can stand for a count that did not happen.
          counted = record_agent_run(ws_, "agt_lead", services_).runs > 0;
        }
        if (!counted) std::_Exit(1);
      }
      // Leaves the child at once, without returning into the test framework or running the
      // fixture's destructors, which belong to the parent.
      std::_Exit(0);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // Both children read, add one and write the same file; an update lost between them would leave
  // fewer than 200.
  EXPECT_EQ(load_agents(ws_)[0].runs, 200u);
  EXPECT_TRUE(accepted(kAgentsRelative, agents_file()));
  const RosterSnapshot snapshot = load_roster_snapshot(ws_, services_);
  EXPECT_TRUE(snapshot.accepted);
  EXPECT_EQ(agent_tool_posture(ws_, snapshot, snapshot.agents[1], services_), ToolPosture::ReadOnly);
}

TEST_F(Roster, AddAgentTrimsTheNameAndFollowsTheProjectsClassTexts) {
  ASSERT_TRUE(seed_default_agents(ws_, services_).ok());
  AgentClassConfig scout = default_class_config(AgentClass::Scout);
  scout.color = "#000001";
  scout.sigil = "S";
  scout.default_expertise = "maps";
  // Replaces the scout's texts in this project, so the agent added next must take its color, sigil
  // and expertise from the class file, not from the built-in table.
  ASSERT_TRUE(save_agent_classes(ws_, {scout}, services_).ok());

  auto added = add_agent(ws_, "  Pathfinder \t", AgentClass::Scout, {"explore"}, services_);
  ASSERT_TRUE(added.ok()) << added.error().message;
  EXPECT_EQ(added->display_name, "Pathfinder");
  EXPECT_EQ(added->color, "#000001");
  EXPECT_EQ(added->sigil, "S");
  EXPECT_EQ(added->expertise, "maps");
  EXPECT_EQ(added->id.rfind("agt_", 0), 0u);
  // Four characters for "agt_" and 36 more.
  EXPECT_EQ(added->id.size(), 40u);
  const std::vector<Agent> agents = load_agents(ws_);
  ASSERT_EQ(agents.size(), 7u);
  EXPECT_EQ(agents.back(), *added);

  const std::string before = read(agents_file());
  // Only white space, so nothing is left after trimming; it is refused before the file is touched.
  auto blank = add_agent(ws_, " \n ", AgentClass::Scout, {}, services_);
  ASSERT_FALSE(blank.ok());
  EXPECT_EQ(blank.error().message, "Agent name must not be empty.");
  EXPECT_EQ(read(agents_file()), before);
}

TEST_F(Roster, ADamagedRosterIsMovedAsideAndReportedNeverOverwritten) {
  // The comma before the closing bracket makes the text invalid JSON.
  const std::string damaged = "{\"agents\": [" + agent_object("agt_mine", "scout") + ",]}";
  write_agents(damaged);
  EXPECT_TRUE(load_agents(ws_).empty());
  // A run count neither writes nor moves anything.
  EXPECT_EQ(record_agent_run(ws_, "agt_mine", services_), AgentRunProgress{});
  EXPECT_EQ(read(agents_file()), damaged);

  // Adding an agent has to write, so the damaged file is moved aside first. The new roster then
  // starts from nothing: it holds the added agent alone, without the default team.
  auto added = add_agent(ws_, "New", AgentClass::Engineer, {}, services_);
  ASSERT_TRUE(added.ok());
  const auto aside = brain_files_starting("agents.json.corrupt-");
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(read(aside[0]), damaged);
  ASSERT_EQ(notices().size(), 1u);
  EXPECT_NE(notices()[0].find("agents.json is damaged"), std::string::npos) << notices()[0];
  // The notice names the file the old roster went to, so the operator can get it back.
  EXPECT_NE(notices()[0].find(aside[0].string()), std::string::npos);
  EXPECT_EQ(load_agents(ws_).size(), 1u);

  // Seeding over a damaged roster keeps it aside too and writes the team.
  write_agents("{]");
  ASSERT_TRUE(seed_default_agents(ws_, services_).ok());
  // The second damaged text gets a name of its own and does not replace the first.
  EXPECT_EQ(brain_files_starting("agents.json.corrupt-").size(), 2u);
  EXPECT_EQ(load_agents(ws_).size(), 6u);
}

TEST_F(Roster, ARosterThatIsALinkLeadingOutIsNeitherReadNorReplaced) {
  const stdfs::path outside = dir_.path() / "outside.json";
  vessarin::testing::write_text(outside, "{\"agents\": [" + agent_object("agt_x", "scout") + "]}");
  stdfs::create_directories(agents_file().parent_path());
  // The link sits inside the workspace, but its target does not.
  stdfs::create_symlink(outside, agents_file());
  EXPECT_TRUE(load_agents(ws_).empty());
  // The link is an error, not a missing roster; taking it for missing would mean writing a team to
  // that path. The target's text is compared at the end.
  EXPECT_FALSE(seed_default_agents(ws_, services_).ok());
  EXPECT_FALSE(add_agent(ws_, "New", AgentClass::Engineer, {}, services_).ok());
  EXPECT_EQ(read(outside), "{\"agents\": [" + agent_object("agt_x", "scout") + "]}");
}

TEST_F(Roster, ResetTeamAndPremadeSpecialists) {
  write_agents("{\"agents\": [" + agent_object("agt_a", "scout") + "]}");
  // Replaces the roster outright, so the agent written above is gone.
  ASSERT_TRUE(reset_team(ws_, services_).ok());
  EXPECT_EQ(load_agents(ws_), default_team());
  const std::vector<Agent> premade = premade_specialists();
  ASSERT_EQ(premade.size(), 5u);
  EXPECT_EQ(premade[2].display_name, "Reviewer");
  EXPECT_EQ(premade[2].agent_class, AgentClass::Auditor);
  EXPECT_EQ(premade[2].expertise, "code review, finding bugs, security analysis, correctness, edge cases, regressions");
  EXPECT_EQ(premade[3].expertise, default_class_config(AgentClass::Scribe).default_expertise);
  // The specialists have ids of their own, so several can join one roster without clashing.
  EXPECT_NE(premade[0].id, premade[1].id);
}

// A cloned repository's roster files: texts apply, postures only once accepted.
TEST_F(Roster, ImportedPosturesApplyOnlyOnceTheOperatorAcceptsThem) {
  // Raw writes stand in for files that came with a clone: the auditor class asks for full, and
  // below the scout agent does too.
  write_classes(R"({"classes": {"auditor": {"slug": "auditor", "displayName": "Inspector",
    "defaultExpertise": "", "color": "#ff0000", "sigil": "!", "toolPosture": "full"}}})");
  std::vector<Agent> team = default_team();
  team[5].posture_override = ToolPosture::Full;  // the scout
  write_agents(agents_file_text(team));

  // Not accepted, so the built-in posture holds.
  EXPECT_EQ(tool_posture_for_class(ws_, AgentClass::Auditor, std::nullopt, services_), ToolPosture::ReadOnly);
  const EffectiveClasses effective = load_effective_agent_classes(ws_, services_);
  EXPECT_FALSE(effective.accepted);
  // Name and color from the same file do apply; acceptance governs the posture alone.
  EXPECT_EQ(effective.classes[3].display_name, "Inspector");
  EXPECT_EQ(effective.classes[3].color, "#ff0000");
  RosterSnapshot snapshot = load_roster_snapshot(ws_, services_);
  EXPECT_FALSE(snapshot.accepted);
  // The scout's override to full is passed over and its class posture, read-web, remains.
  EXPECT_EQ(agent_tool_posture(ws_, snapshot, snapshot.agents[5], services_), ToolPosture::ReadWeb);
  EXPECT_EQ(agent_tool_posture(ws_, snapshot, snapshot.agents[3], services_), ToolPosture::ReadOnly);
  EXPECT_EQ(roster_files_awaiting_acceptance(ws_, services_),
            (std::vector<std::string>{".vessarin/brain/agent-classes.json", ".vessarin/brain/agents.json"}));

  // The run start gives the reviewer the built-in read-only posture.
  RunContext ctx;
  // The name is matched without regard to case here; further down the same agent is found by its
  // id.
  auto started = start_agent_run(ws_, "reviewer", ctx, services_);
  ASSERT_TRUE(started.ok()) << started.error().message;
  EXPECT_EQ(ctx.agent_id, "agt_reviewer");
  EXPECT_EQ(ctx.agent_name, "Reviewer");
  EXPECT_EQ(ctx.tool_posture, ToolPosture::ReadOnly);
  EXPECT_EQ(started->awaiting_acceptance.size(), 2u);
  // The run count rewrote agents.json; it stays unaccepted.
  EXPECT_EQ(load_agents(ws_)[3].runs, 1u);
  EXPECT_FALSE(accepted(kAgentsRelative, agents_file()));

  // Accepts both files in one call, the class table and the roster.
  ASSERT_TRUE(accept_roster_files(ws_, services_).ok());
  EXPECT_TRUE(roster_files_awaiting_acceptance(ws_, services_).empty());
  EXPECT_EQ(tool_posture_for_class(ws_, AgentClass::Auditor, std::nullopt, services_), ToolPosture::Full);
  // Must be loaded again: a snapshot carries the `accepted` flag from the time it was taken.
  snapshot = load_roster_snapshot(ws_, services_);
  EXPECT_EQ(agent_tool_posture(ws_, snapshot, snapshot.agents[5], services_), ToolPosture::Full);
  RunContext again;
  ASSERT_TRUE(start_agent_run(ws_, "agt_reviewer", again, services_).ok());
  EXPECT_EQ(again.tool_posture, ToolPosture::Full);
  EXPECT_TRUE(accepted(kAgentsRelative, agents_file()));  // the count kept it accepted

  // Any edit from outside ends the acceptance.
  write_classes(read(classes_file()) + " ");
  // A single space at the end of the file was enough, because acceptance is tied to the exact
  // text.
  EXPECT_EQ(tool_posture_for_class(ws_, AgentClass::Auditor, std::nullopt, services_), ToolPosture::ReadOnly);

  RunContext unknown;
  auto none = start_agent_run(ws_, "Nobody", unknown, services_);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().message, "No agent named `Nobody` on the roster.");
  // On failure the context is left without a posture.
  EXPECT_FALSE(unknown.tool_posture);
}

TEST_F(Roster, TheOperatorsOwnSavesAccept) {
  std::vector<Agent> team = default_team();
  team[0].posture_override = ToolPosture::DocsOnly;
  write_agents(agents_file_text(team));
  EXPECT_FALSE(accepted(kAgentsRelative, agents_file()));
  // Loading and saving back keeps the same agents, but now the operator's program has written
  // them, which accepts the file with its override.
  ASSERT_TRUE(save_agents(ws_, load_agents(ws_), services_).ok());
  EXPECT_TRUE(accepted(kAgentsRelative, agents_file()));
  const RosterSnapshot snapshot = load_roster_snapshot(ws_, services_);
  EXPECT_EQ(agent_tool_posture(ws_, snapshot, snapshot.agents[0], services_), ToolPosture::DocsOnly);

  write_classes(R"({"classes": {"scribe": {"slug": "scribe", "displayName": "", "defaultExpertise": "",
    "color": "", "sigil": "", "toolPosture": "full"}}})");
  EXPECT_EQ(tool_posture_for_class(ws_, AgentClass::Scribe, std::nullopt, services_), ToolPosture::DocsOnly);
  // `load_agent_classes` returns the stored posture even while it is not accepted, so this save
  // writes "full" back and accepts it. The posture changes from docs-only to full.
  ASSERT_TRUE(save_agent_classes(ws_, load_agent_classes(ws_), services_).ok());
  EXPECT_EQ(tool_posture_for_class(ws_, AgentClass::Scribe, std::nullopt, services_), ToolPosture::Full);
}

TEST_F(Roster, WithoutAStoreNothingIsAccepted) {
  // An empty store has nowhere to keep an acceptance.
  services_.accepted = workspace::AcceptedFiles{};
  std::vector<Agent> team = default_team();
  team[0].posture_override = ToolPosture::ReadOnly;
  ASSERT_TRUE(save_agents(ws_, team, services_).ok());
  const RosterSnapshot snapshot = load_roster_snapshot(ws_, services_);
  EXPECT_FALSE(snapshot.accepted);
  // The save succeeded, yet its override does not count: the lead keeps the full posture of the
  // engineer class. An override that narrows the posture needs acceptance as much as one that
  // widens it.
  EXPECT_EQ(agent_tool_posture(ws_, snapshot, snapshot.agents[0], services_), ToolPosture::Full);
}

}  // namespace
}  // namespace vessarin::agent::roster::testing
