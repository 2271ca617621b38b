// The fixture conversations: the finished tool-call entry, the sample run's
// entries in their order with the quoted texts, the summary's record and
// progression, the console preview's dispatch lines and delegation cards;
// and the import, clone and recent-project fixtures.
#include <gtest/gtest.h>

#include "demo_mode/demo_fixtures.hpp"
#include "demo_mode/sample_transcripts.hpp"

namespace vessarin::app::demo_mode {
namespace {

using sessions::EntryRole;

TEST(DemoToolCallEntry, IsAFinishedCallNamedByTheLabelsFirstWord) {
  // The numbers use different units: the start, 0.2, is in seconds and the duration, 74, in
  // milliseconds.
  const sessions::TranscriptEntry e = demo_tool_call_entry("gr1", "Grep draw_transcript", 0.2, 74, "3 matches");
  EXPECT_EQ(e.role, EntryRole::Tool);
  ASSERT_TRUE(e.tool);
  EXPECT_EQ(e.tool->id, "gr1");
  // The name is the label up to its first space, "Grep", while the summary keeps the whole label.
  EXPECT_EQ(e.tool->name, "Grep");
  EXPECT_EQ(e.tool->summary, "Grep draw_transcript");
  EXPECT_EQ(e.tool->result, "3 matches");
  EXPECT_EQ(e.tool->status, sessions::ToolStatus::Done);
  EXPECT_EQ(e.tool->elapsed_ms, std::optional<std::uint64_t>(74));
  ASSERT_TRUE(e.tool->started);
  // The start is stored as a time point whose distance from the clock's epoch is the offset
  // itself, here 0.2 s, so no real date is involved. The tolerance allows for rounding to the
  // clock's ticks.
  EXPECT_NEAR(std::chrono::duration<double>(e.tool->started->time_since_epoch()).count(), 0.2, 1e-6);
  EXPECT_TRUE(e.tool->progress.empty());
  EXPECT_TRUE(e.images.empty());
  EXPECT_TRUE(e.documents.empty());
  // A label of one word is its own tool name.
  EXPECT_EQ(demo_tool_call_entry("x", "Glob", 0, 1, "").tool->name, "Glob");
}

TEST(SampleConversation, HoldsTheRunInOrder) {
  const auto entries = sample_conversation();
  // These positions are what the rest of the test indexes by: tools at 2 to 5 and 7 to 9,
  // reasoning at 1 and 6, the answer at 10 and the summary at 11. Inserting an entry shifts every
  // index after it.
  const std::vector<EntryRole> roles = {EntryRole::User,      EntryRole::Reasoning, EntryRole::Tool, EntryRole::Tool,
                                        EntryRole::Tool,      EntryRole::Tool,      EntryRole::Reasoning,
                                        EntryRole::Tool,      EntryRole::Tool,      EntryRole::Tool,
                                        EntryRole::Assistant, EntryRole::Summary};
  // Must stop the test on a mismatch, because the loop and the fixed indexes below read up to
  // entries[11] unchecked.
  ASSERT_EQ(entries.size(), roles.size());
  for (std::size_t i = 0; i < roles.size(); ++i) EXPECT_EQ(entries[i].role, roles[i]) << i;
  EXPECT_EQ(entries[1].text, "Let me look around the workspace first.");
  EXPECT_EQ(entries[6].text, "The transcript draws boxed cards; I'll flatten them onto one rail of dots.");
  // Starts are in seconds and durations in milliseconds. The calls follow one another except the
  // last two: "b1" runs from 2.2 s for 4200 ms, to 6.4 s, so "m1" starts at 2.9 s while it is
  // still running.
  const struct {
    std::size_t at;
    const char* id;
    const char* tool;
    double start;
    std::uint64_t ms;
  } tools[] = {{2, "g1", "Glob", 0.0, 132}, {3, "gr1", "Grep", 0.2, 74},  {4, "r1", "Read", 0.4, 88},
               {5, "r2", "Read", 0.6, 71},  {7, "e1", "Edit", 1.0, 1120}, {8, "b1", "Bash", 2.2, 4200},
               {9, "m1", "github", 2.9, 540}};
  // The id is added to the failure messages, since the rows share these checks and "Read" occurs
  // twice.
  for (const auto& t : tools) {
    const auto& tool = *entries[t.at].tool;
    EXPECT_EQ(tool.id, t.id);
    EXPECT_EQ(tool.name, t.tool) << t.id;
    EXPECT_EQ(tool.elapsed_ms, std::optional<std::uint64_t>(t.ms)) << t.id;
    EXPECT_NEAR(std::chrono::duration<double>(tool.started->time_since_epoch()).count(), t.start, 1e-6) << t.id;
  }
  EXPECT_EQ(entries[3].tool->result, "3 matches");
  // The label starts with the server's name, so the first-word rule gives "github" as the tool
  // name expected in the table above.
  EXPECT_EQ(entries[9].tool->summary, "github \u2192 create_issue");
  EXPECT_EQ(entries[9].tool->result, "Created issue #42: \u201cWire MCP tool cards into the timeline\u201d.");
  // Only the ending is fixed; the output before it may change freely.
  EXPECT_TRUE(entries[8].tool->result.ends_with("exit 0"));
  EXPECT_EQ(entries[10].text,
            "Done \u2014 the chat now shows a single timeline of colored dots. Routine lookups collapse into one "
            "**Searched workspace** node, while edits and commands each get their own highlight.");
  const auto& summary = entries[11];
  EXPECT_EQ(summary.text, "completed \u00b7 5.6s \u00b7 11:18 AM \u00b7 Grok grok-build \u00b7 1.2k tok \u00b7 5 tools");
  // The summary carries the mission twice, in the run record and in the notice's progression. Both
  // must hold the id "qst_demo" and the same title, so change them together.
  ASSERT_TRUE(summary.run_record);
  EXPECT_EQ(summary.run_record->verify.mission_id, std::optional<std::string>("qst_demo"));
  EXPECT_EQ(summary.run_record->verify.mission_title, std::optional<std::string>("Ship timeline rail polish"));
  // Checks the notice before its progression, and stops the test if either is missing, because p
  // refers into them.
  ASSERT_TRUE(summary.notice && summary.notice->progression);
  const auto& p = *summary.notice->progression;
  EXPECT_EQ(p.name, "Engineer");
  EXPECT_EQ(summary.notice->progression_agent_id, "agt_engineer");
  ASSERT_TRUE(p.mission);
  EXPECT_EQ(p.mission->id, "qst_demo");
  EXPECT_EQ(p.mission->title, "Ship timeline rail polish");
  // Only the number of skills is fixed here, whereas the credited lesson below is compared field
  // by field.
  EXPECT_EQ(p.mission->skills.size(), 1u);
  ASSERT_EQ(p.mission->credited.size(), 1u);
  EXPECT_EQ(p.mission->credited[0].id, "mem_demo");
  EXPECT_EQ(p.mission->credited[0].label, "lesson");
  EXPECT_EQ(p.mission->credited[0].title, "Popup sizing lessons shaped this run");
  EXPECT_FLOAT_EQ(p.mission->credited[0].strength, 0.62f);
  ASSERT_EQ(p.learned.size(), 1u);
  // Looks for one phrase only, so the rest of the learned text can be reworded.
  EXPECT_NE(p.learned[0].text.find("context menus"), std::string::npos);
}

TEST(ConsolePreview, TwoAsksEachDispatchedWithItsCard) {
  const auto entries = console_preview();
  // The six entries are two groups of three: the ask, the dispatch line and the card, at 0 to 2
  // and again at 3 to 5.
  ASSERT_EQ(entries.size(), 6u);
  EXPECT_EQ(entries[0].role, EntryRole::User);
  EXPECT_EQ(entries[0].text, "add rate limiting to the login endpoint");
  EXPECT_EQ(entries[3].text, "now refactor the token refresh into one guarded path");
  EXPECT_TRUE(entries[1].text.ends_with("  Dispatched to Scout"));
  EXPECT_TRUE(entries[4].text.ends_with("  Dispatched to Engineer"));
  // Cutting off the suffix, its two leading spaces included, must leave exactly the three bytes of
  // the icon and nothing else.
  EXPECT_EQ(entries[1].text.substr(0, entries[1].text.size() - std::string("  Dispatched to Scout").size()),
            "\xee\x82\x8e");  // the dispatch icon
  // One card is finished and the other still running, so both outcomes of dispatch_state are
  // covered.
  const struct {
    std::size_t at;
    const char* agent;
    const char* title;
    chat_text::Rgba8 accent;
    bool running;
  } cards[] = {{2, "Scout", "Add login rate limiting", {57, 217, 138, 255}, false},
               {5, "Engineer", "Refactor token refresh", {90, 209, 230, 255}, true}};
  for (const auto& c : cards) {
    const auto& e = entries[c.at];
    EXPECT_EQ(e.role, EntryRole::Note);
    ASSERT_TRUE(e.notice && e.notice->dispatch) << c.agent;
    const chat_text::DispatchCard& d = *e.notice->dispatch;
    EXPECT_EQ(d.name, c.agent);
    EXPECT_EQ(d.detail, c.title);
    EXPECT_EQ(d.colour, c.accent);
    EXPECT_EQ(d.running, c.running);
    // The state is worked out from the card rather than stored beside it: running gives Running,
    // and this finished card gives Done.
    EXPECT_EQ(chat_text::dispatch_state(d), c.running ? chat_text::DispatchState::Running : chat_text::DispatchState::Done);
  }
  // The finished card is checked for its summary, the running one for its current activity.
  EXPECT_TRUE(entries[2].notice->dispatch->summary.starts_with("Added a per-IP token-bucket (5/min)"));
  EXPECT_EQ(entries[5].notice->dispatch->activity,
            std::optional<std::string>("editing src/auth/refresh.ts \u00b7 3 files touched \u00b7 running tests"));
}

TEST(DemoFixtures, ImportCloneAndRecents) {
  const backup_dialogs::BackupImportDialog d = sample_import_dialog();
  EXPECT_EQ(d.bundle, "/home/me/Desktop/Vessarin Backup 2026-07-06 2104");
  EXPECT_EQ(d.manifest.format, "halvicor-backup/1");
  EXPECT_EQ(d.manifest.created_display, "2026-07-06 21:04");
  EXPECT_EQ(d.manifest.machine, "DESKTOP-OLD");
  EXPECT_EQ(d.manifest.app_version, "0.1.0");
  // The vector comparison fixes the order of the categories as well as their names.
  EXPECT_EQ(d.manifest.categories, (std::vector<std::string>{"memory", "skills", "agents", "artifacts", "progress"}));
  EXPECT_EQ(d.manifest.global_summary, (brain::BrainSummary{120, 8, 4, 30}));
  ASSERT_EQ(d.manifest.projects.size(), 1u);
  EXPECT_EQ(d.manifest.projects[0].summary, (brain::BrainSummary{64, 5, 3, 12}));
  ASSERT_EQ(d.rows.size(), 1u);
  EXPECT_EQ(d.rows[0].slug, "acme-web");
  // The project's row starts with no target chosen and is not included, although all five category
  // ticks are on.
  EXPECT_FALSE(d.rows[0].target);
  EXPECT_FALSE(d.rows[0].include);
  EXPECT_EQ(d.categories, (backup_dialogs::CategoryTicks{true, true, true, true, true}));
  // The four flags are joined in one check, so a failure does not tell which of them is off.
  EXPECT_TRUE(d.settings && d.themes && d.global_agents && d.global_brain);

  const auto repos = clone_suggestions();
  ASSERT_EQ(repos.size(), 3u);
  EXPECT_EQ(repos[0].description, std::optional<std::string>("The app itself"));
  EXPECT_EQ(repos[1].description, std::optional<std::string>("Marketing site"));
  // The owner and name recur in both addresses below, so the three values must change together.
  EXPECT_EQ(repos[2].name_with_owner, "octocat/hello-world");
  EXPECT_EQ(repos[2].url, "https://github.com/octocat/hello-world");
  EXPECT_EQ(repos[2].ssh_url, "git@github.com:octocat/hello-world.git");
  EXPECT_EQ(repos[2].description, std::optional<std::string>("Sample repo"));

  // The flag selects the list: false gives two projects, and with true the last one must be the
  // mobile-app path. The length of the second list is not checked.
  EXPECT_EQ(demo_recent_projects(false).size(), 2u);
  EXPECT_EQ(demo_recent_projects(true).back(), "/home/me/projects/mobile-app");
}

}  // namespace
}  // namespace vessarin::app::demo_mode
