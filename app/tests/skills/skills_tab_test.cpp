// The skills tab's rules and state over stand-in services whose jobs wait in
// a queue until the test runs them: byte sizes, the selection rule, the
// query and escaping; loads follow the stamps at most once a second, another
// workspace empties the tab at once, the monitor's figures, and the
// dialog's jobs with their errors and the oversized secret name.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "skills/tab_rig.hpp"

namespace vessarin::app::skills_tab {
namespace {

using testing::TabRig;

// The description repeats the slug, so a filter on the slug matches both name and detail; a test
// that wants a match in the detail alone has to overwrite the description.
brain::InstalledSkill tab_skill(std::string slug) {
  brain::InstalledSkill s;
  s.slug = slug;
  s.name = slug;
  s.description = "about " + slug;
  return s;
}

TEST(SkillsTabRules, FormatsByteSizes) {
  struct Case {
    std::uint64_t bytes;
    const char* text;
  };
  // Sizes come in pairs around each unit's edge and are cut down, not rounded: 2047 / 1024 gives 1
  // KB, and 1048575, one byte short of a megabyte, still reads 1023 KB.
  for (const Case& c : {Case{0, "0 B"}, Case{1023, "1023 B"}, Case{1024, "1 KB"}, Case{2047, "1 KB"},
                        Case{1048575, "1023 KB"}, Case{1048576, "1 MB"}, Case{3 * 1048576 + 5, "3 MB"}}) {
    EXPECT_EQ(format_byte_size(c.bytes), c.text) << c.bytes;
  }
}

TEST(SkillsTabRules, SelectionTakesTheClickElseKeepsElseFallsBack) {
  const CapabilityId a{Section::Skills, "a"};
  const CapabilityId b{Section::Skills, "b"};
  const CapabilityId c{Section::Skills, "c"};
  struct Case {
    const char* name;
    std::optional<CapabilityId> selected;
    ListOutcome outcome;
    std::optional<CapabilityId> expected;
  };
  // The outcome holds, in order, the row clicked, the row to fall back on, and whether the current
  // selection is still among the rows shown. With a selected, {c, b, true} gives c, {none, b,
  // true} keeps a, and {none, b, false} moves to b.
  const Case cases[] = {
      {"clicked", a, ListOutcome{c, b, true}, c},
      {"kept", a, ListOutcome{std::nullopt, b, true}, a},
      {"fallback", a, ListOutcome{std::nullopt, b, false}, b},
      {"none shown", a, ListOutcome{}, std::nullopt},
  };
  for (const Case& k : cases) EXPECT_EQ(select_after_list(k.selected, k.outcome), k.expected) << k.name;
}

TEST(SkillsTabRules, QueryIsTrimmedAndLowerCasedAndControlsAreEscaped) {
  EXPECT_EQ(capability_query("  GiT \t"), "git");
  // A control byte becomes a backslash, an x and two lower-case hex digits, so newline turns into
  // \x0a. DEL (0x7f) counts as a control too, while bytes above it pass through, which keeps
  // multi-byte UTF-8 whole.
  EXPECT_EQ(escape_controls("ok\nname\x1b[2J\x7f"), "ok\\x0aname\\x1b[2J\\x7f");
  EXPECT_EQ(escape_controls("caf\xc3\xa9"), "caf\xc3\xa9");  // UTF-8 stays as it is
}

TEST(SkillsTabState, LoadsFollowTheStampsAtMostOnceASecond) {
  // The rig is declared before the tab so that it outlives it: locals are destroyed in reverse
  // order, and the tab's jobs sit in the rig's queue.
  TabRig rig;
  rig.next_load.skills = {tab_skill("one")};
  SkillsTab tab(rig.services());
  tab.ensure_loaded("/ws", 10.0);
  tab.ensure_loaded("/ws", 10.2);  // a check is out: nothing more
  ASSERT_EQ(rig.queue.size(), 1u);
  rig.run_all();
  // No poll came before this call, so ensure_loaded itself takes in the finished answer. At 0.5 s
  // after the check of 10.0 it starts no new one.
  tab.ensure_loaded("/ws", 10.5);  // the answer applied; not a second yet
  EXPECT_EQ(tab.skills_count(), 1u);
  EXPECT_TRUE(rig.queue.empty());
  tab.ensure_loaded("/ws", 11.1);
  rig.run_all();
  tab.poll();
  EXPECT_EQ(rig.stamp_reads, 2);
  EXPECT_EQ(rig.loads, 1);  // the stamps did not move
  // Both the stamps and the load change before the check at 12.2, which is 1.1 s after the one at
  // 11.1. The moved stamp is what triggers the second load; the check at 11.1 read the stamps and
  // loaded nothing.
  rig.next_stamps.files.emplace_back("/ws/.vessarin/mcp.json", std::nullopt);
  rig.next_load.skills.push_back(tab_skill("two"));
  tab.ensure_loaded("/ws", 12.2);
  rig.run_all();
  tab.poll();
  EXPECT_EQ(rig.loads, 2);
  EXPECT_EQ(tab.skills_count(), 2u);
  EXPECT_EQ(tab.count(Section::Skills), 2u);
}

TEST(SkillsTabState, AnotherWorkspaceEmptiesTheTabAndDropsOldAnswers) {
  TabRig rig;
  rig.next_load.skills = {tab_skill("one")};
  SkillsTab tab(rig.services());
  tab.ensure_loaded("/a", 1.0);
  rig.run_all();
  tab.poll();
  tab.selected = CapabilityId{Section::Skills, "one"};
  ASSERT_EQ(tab.skills_count(), 1u);
  tab.ensure_loaded("/a", 2.5);  // a check of /a goes out ...
  tab.ensure_loaded("/b", 2.6);  // ... and /b opens before it answers
  // The rows and the selection are gone before any queued job has run, so the clearing happens
  // inside the ensure_loaded call for /b, though only 0.1 s has passed since the last check.
  EXPECT_EQ(tab.skills_count(), 0u);
  EXPECT_FALSE(tab.selected);
  rig.next_load.skills = {};
  rig.run_all();
  tab.poll();
  EXPECT_EQ(tab.skills_count(), 0u);  // /a's late answer was dropped
}

TEST(SkillsTabState, MonitorSetsRunningFlagsAndFiguresEveryTwoSeconds) {
  TabRig rig;
  tools::McpServerConfig everything;
  everything.name = "everything";
  tools::McpServerConfig idle;
  idle.name = "idle";
  rig.next_load.servers = {everything, idle};
  SkillsTab tab(rig.services());
  tab.refresh_mcp_monitor(0.0);  // no load yet: nothing to ask
  EXPECT_TRUE(rig.queue.empty());
  tab.ensure_loaded("/ws", 0.0);
  rig.run_all();
  tab.poll();
  rig.next_report["everything"] = McpServerState{true, false, 3072};
  rig.next_report["idle"] = McpServerState{};
  // This asks at once because the call at 0.0 had no servers and did not start the two-second
  // wait. Counted from 0.1, the call at 1.0 is too early and the one at 2.2 is due.
  tab.refresh_mcp_monitor(0.1);
  rig.run_all();
  tab.poll();
  EXPECT_TRUE(tab.mcp_running["everything"]);
  EXPECT_FALSE(tab.mcp_running["idle"]);
  EXPECT_EQ(tab.mcp_figures.at("everything"), 3072u);
  // A server that is not running gets no entry at all rather than a figure of zero.
  EXPECT_EQ(tab.mcp_figures.count("idle"), 0u);
  tab.refresh_mcp_monitor(1.0);
  EXPECT_TRUE(rig.queue.empty());
  tab.refresh_mcp_monitor(2.2);
  EXPECT_EQ(rig.queue.size(), 1u);
  rig.run_all();  // the tab waits for its jobs when it goes
}

TEST(SkillsTabState, RowsFilterOnNameAndDetail) {
  TabRig rig;
  rig.next_load.skills = {tab_skill("git-flow"), tab_skill("testing")};
  rig.next_load.skills[1].description = "Runs the GIT hooks";
  rig.next_load.skills.push_back(tab_skill("docs"));
  rig.next_load.secrets = {"GITHUB_TOKEN", "OTHER"};
  SkillsTab tab(rig.services());
  tab.ensure_loaded("/ws", 0.0);
  rig.run_all();
  tab.poll();
  // rows is given a query already trimmed and lower-cased, here "git". git-flow matches by name,
  // testing by its description in spite of the capitals, and docs by neither.
  const auto rows = tab.rows(Section::Skills, capability_query(" GIT "));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].id.name, "git-flow");
  EXPECT_EQ(rows[1].id.name, "testing");
  EXPECT_EQ(tab.rows(Section::Secrets, "git").size(), 1u);
  // The directory is set straight on the tab and is counted with no load or poll in between.
  tab.sandbox_grant_dirs = {"/srv/data"};
  EXPECT_EQ(tab.count(Section::Envelope), 3u);
}

TEST(SkillsTabState, DialogJobsReportTheirOutcomeAndKeepTheButtonOffMeanwhile) {
  TabRig rig;
  SkillsTab tab(rig.services());
  tab.open_dialog();
  tab.form.kind = AddKind::McpServer;
  tab.form.server_name = " everything ";
  tab.form.command = "npx";
  // Arguments are split on runs of spaces, with those at the ends dropped, so this yields exactly
  // two and no empty ones.
  tab.form.arguments = "  -y   @scope/server-everything ";
  tab.start_add("/ws");
  EXPECT_TRUE(tab.busy());
  tab.start_add("/ws");  // ignored while one runs
  ASSERT_EQ(rig.queue.size(), 1u);
  rig.run_all();
  tab.poll();
  EXPECT_FALSE(tab.busy());
  ASSERT_EQ(rig.servers_added.size(), 1u);
  EXPECT_EQ(rig.servers_added[0].name, "everything");
  EXPECT_EQ(rig.servers_added[0].command, "npx");
  EXPECT_EQ(rig.servers_added[0].args, (std::vector<std::string>{"-y", "@scope/server-everything"}));
  EXPECT_EQ(tab.add_dialog_text, "Added everything");
  EXPECT_FALSE(tab.add_dialog_failed);

  // The service's error reaches the dialog word for word and replaces the earlier success text.
  rig.add_error = "SkillCreate: bad slug";
  tab.form.kind = AddKind::Skill;
  tab.form.slug = "Bad Slug";
  tab.start_add("/ws");
  rig.run_all();
  tab.poll();
  EXPECT_TRUE(tab.add_dialog_failed);
  EXPECT_EQ(tab.add_dialog_text, "SkillCreate: bad slug");
  tab.open_dialog();  // opening again clears the text
  EXPECT_FALSE(tab.add_dialog_text);
}

TEST(SkillsTabState, SecretNameOverTheLimitIsRefusedBeforeAnyJob) {
  TabRig rig;
  SkillsTab tab(rig.services());
  tab.form.kind = AddKind::Secret;
  // 10 * 1024 is 10240 characters. The refusal is set within start_add, so the checks below need
  // neither run_all nor poll.
  tab.form.secret_name = std::string(10 * 1024, 'n');
  tab.form.secret_value = "hunter2";
  tab.start_add("/ws");
  EXPECT_TRUE(rig.queue.empty());
  EXPECT_TRUE(tab.add_dialog_failed);
  ASSERT_TRUE(tab.add_dialog_text);
  EXPECT_NE(tab.add_dialog_text->find("too long"), std::string::npos);
  // A fitting name is stored, and the value leaves the form.
  tab.form.secret_name = "API_TOKEN";
  // The refusal started no job, so the tab is not busy and this second try goes through.
  tab.start_add("/ws");
  rig.run_all();
  tab.poll();
  EXPECT_EQ(rig.secrets_set, (std::vector<std::string>{"API_TOKEN"}));
  EXPECT_TRUE(tab.form.secret_value.empty());
}

TEST(SkillsTabState, PreviewThenInstallFromASource) {
  TabRig rig;
  SkillsTab tab(rig.services());
  tab.form.kind = AddKind::Skill;
  tab.form.skill_from_source = true;
  tab.form.source = "  owner/repo ";
  tab.start_preview();
  rig.run_all();
  tab.poll();
  ASSERT_TRUE(tab.form.preview);
  // The text shows that the source was trimmed before it reached the service.
  EXPECT_EQ(tab.form.preview->description, "From owner/repo");
  tab.start_add("/ws");
  rig.run_all();
  tab.poll();
  EXPECT_EQ(tab.add_dialog_text, "Installed named.");
  // A finished install clears the preview, so it cannot be taken for that of the next source
  // typed.
  EXPECT_FALSE(tab.form.preview);
}

}  // namespace
}  // namespace vessarin::app::skills_tab
