// The memory tools through the dispatcher on fixture brains (project, global
// and team): golden answers of MemoryRemember, MemoryRecall, MemoryList,
// BrainSearch and VessarinPrepare, and what they leave behind (stores,
// stamps, the memory-use log, the activity feed).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "agent/vessarin/dispatcher.hpp"
#include "agent/vessarin/result_helpers.hpp"
#include "brain/index/recall_service.hpp"
#include "brain/telemetry/run_perf_log.hpp"
#include "brain/telemetry/run_perf_report.hpp"
#include "memory/store.hpp"
#include "memory/team.hpp"
#include "recall/artifacts.hpp"
#include "support/fake_brain_services.hpp"
#include "support/fake_mission_board.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "support/tool_output_print.hpp"
#include "util/time.hpp"

namespace vessarin::agent::vessarin {
namespace memory_tools_test {

namespace stdfs = std::filesystem;
using memory::MemoryKind;
using memory::MemoryOrigin;
using memory::MemoryRecord;
using memory::MemoryStatus;
using tools::ToolOutput;


// Builds a record ready to store, with its summary derived from the text because the listing tools
// print the summary. The three stamps are equal and lie a month before the clock in Brains, so the
// record is already valid when a tool reads it.
MemoryRecord fixture_record(const std::string& id, const std::string& text, MemoryKind kind = MemoryKind::Lesson,
                            MemoryStatus status = MemoryStatus::Active) {
  MemoryRecord r;
  r.id = id;
  r.kind = kind;
  r.text = text;
  r.summary = memory::derive_summary(text);
  r.status = status;
  r.created_at = r.updated_at = r.valid_from = "2026-05-01T00:00:00.000Z";
  return r;
}

// Three separate temp folders stand for the project brain, the global brain and the configuration,
// so a test can tell which one a call wrote to. The members point at one another by address:
// `services` refers to the clock, recall, feed, maintenance and progression objects beside it.
// Declaration order therefore matters, and a Brains must not be copied or moved.
struct Brains {
  testing::TempDir workspace{"tools-ws", testing::TempDir::memory_base()};
  testing::TempDir global{"tools-global", testing::TempDir::memory_base()};
  testing::TempDir config{"tools-config"};
  ManualClock clock{*timefmt::parse_rfc3339("2026-06-01T12:00:00Z")};
  testing::FakeMaintenance maintenance;
  // A named member because `services` keeps its address. A test can swap one entry in place, as
  // the performance report test does, and the tools see the change.
  brain::MaintenanceServices maintenance_services = maintenance.services();
  testing::FakeSkills skills;
  brain::ProgressionServices progression = skills.services();
  std::shared_ptr<relaunch::testing::FakeBoard> board = std::make_shared<relaunch::testing::FakeBoard>();
  BrainActivityFeed feed{&clock};
  // Built from the config and global paths and the clock, so it has to stay below them in this
  // struct.
  brain::index::RecallService recall{
      brain::index::default_recall_sources(config.path(), global.path(), {}, &clock),
      brain::embed::RemoteEmbeddingDeps{}};
  BrainToolServices services;
  RunContext ctx;

  Brains() {
    services.board = board;
    services.memory.clock = &clock;
    services.memory.global_brain = global.path();
    services.recall = &recall;
    services.signals.clock = &clock;
    services.signals.maintenance = &maintenance_services;
    services.signals.global_brain = global.path();
    // A plain pointer to the board that `services.board` and the member above own; it stays valid
    // as long as this struct keeps its share.
    services.signals.board = board.get();
    services.signals.feed = &feed;
    services.briefing.recall = &recall;
    services.briefing.progression = &progression;
    services.briefing.clock = &clock;
    ctx.workspace_root = workspace.path();
    ctx.project_root = workspace.path();
    ctx.session_id = "ses-1";
  }
  const stdfs::path& root() const { return workspace.path(); }
  ToolOutput call(std::string_view name, const Json& args) {
    return dispatch_brain_tool(name, args, tools::call_context_without_run(ctx), services);
  }
  // A store that fails to load comes back as an empty list, so index the result only where records
  // are known to exist.
  std::vector<MemoryRecord> records(const stdfs::path& where) const {
    auto r = memory::load_memory_store(where);
    return r ? *r : std::vector<MemoryRecord>{};
  }
  void save(const stdfs::path& where, const std::vector<MemoryRecord>& list) {
    // ASSERT macros return from the function they stand in, which is why this helper is void. A
    // failure here is reported, but the calling test carries on.
    ASSERT_TRUE(memory::save_memory_store(where, list, clock));
  }
  // No snapshot counts as zero events, so it can be asked before anything was recorded.
  std::size_t activity_events() const {
    auto snap = feed.snapshot(workspace.path());
    return snap ? snap->event_queue.size() : 0;
  }
};

// -- MemoryRemember --------------------------------------------------------------

TEST(MemoryRememberTool, ARepeatReinforcesAndRecordsNoActivity) {
  Brains b;
  // Blanks around the text, blank tags and the second "release" are all cleaned away, and the tags
  // that remain keep their order.
  const ToolOutput first = b.call("MemoryRemember", {{"text", "  Rotate the signing keys before each release. "},
                                                      {"tags", {"release", " keys ", "", "release"}}});
  ASSERT_TRUE(first.ok) << first.text;
  const std::vector<MemoryRecord> stored = b.records(b.root());
  ASSERT_EQ(stored.size(), 1u);
  const std::string id = stored[0].id;
  EXPECT_EQ(first.text, "Remembered as lesson (id=" + id +
                            ").\n\nRotate the signing keys before each release.\n\ntags: release, keys");
  // A new memory adds one event to the activity feed; the repeat below must leave this count as it
  // is.
  ASSERT_EQ(b.activity_events(), 1u);
  EXPECT_EQ(b.feed.snapshot(b.root())->event_queue[0].event_kind, ActivityKind::MemoryWrite);

  // The same text without the outer blanks is recognised as the stored memory. This call gives no
  // tags, so those in the answer come from the record already there, and the id is the old one.
  const ToolOutput again = b.call("MemoryRemember", {{"text", "Rotate the signing keys before each release."}});
  EXPECT_EQ(again, ToolOutput::success("Already known \u2014 reinforced existing memory as lesson (id=" + id +
                                       ").\n\nRotate the signing keys before each release.\n\ntags: release, keys"));
  EXPECT_EQ(b.records(b.root()).size(), 1u);
  EXPECT_EQ(b.activity_events(), 1u);
}

TEST(MemoryRememberTool, KindsTagsAndBadArguments) {
  Brains b;
  // Kinds are trimmed and compared without regard to case: "Warning" and " fact" are recognised.
  // Unknown ones such as "decision" and "note" become lessons and raise no error.
  const struct {
    const char* kind;
    const char* want;
  } kinds[] = {{"Warning", "warning"}, {"decision", "lesson"}, {" fact", "fact"}, {"note", "lesson"}};
  // The running number keeps the texts apart, so that none is taken for a repeat of an earlier
  // one.
  int n = 0;
  for (const auto& k : kinds) {
    const ToolOutput out = b.call("MemoryRemember", {{"text", "distinct text number " + std::to_string(++n) +
                                                                  " about " + k.kind},
                                                     {"kind", k.kind}});
    EXPECT_TRUE(out.text.find(" as " + std::string(k.want) + " (id=") != std::string::npos) << out.text;
  }
  // Tags given as one string are ignored, not split at the comma, and the memory is stored without
  // any.
  const ToolOutput string_tags = b.call("MemoryRemember", {{"text", "tags given as one string"}, {"tags", "a,b"}});
  EXPECT_EQ(string_tags.text.find("tags:"), std::string::npos);

  EXPECT_EQ(b.call("MemoryRemember", {{"text", "   "}}), ToolOutput::error("MemoryRemember: empty text"));
  EXPECT_EQ(b.call("MemoryRemember", Json::array()), ToolOutput::error("MemoryRemember: empty text"));
  // This flag is stricter than bool_arg, which would read all three values as false. Here a value
  // that is present must be a boolean, and null counts as present.
  for (const Json& bad : {Json("true"), Json(nullptr), Json(1)}) {
    EXPECT_EQ(b.call("MemoryRemember", {{"text", "x"}, {"kind", "handoff"}, {"retire_on_completion", bad}}),
              ToolOutput::error("retire_on_completion must be a boolean."));
  }
  // Shared by the next three calls, each of which breaks exactly one condition: no handoff kind,
  // the global scope, or a supersedes list.
  const ToolOutput requires_handoff = ToolOutput::error(
      "retire_on_completion requires kind:handoff, scope:project and no supersedes.");
  EXPECT_EQ(b.call("MemoryRemember", {{"text", "x"}, {"retire_on_completion", true}}), requires_handoff);
  EXPECT_EQ(b.call("MemoryRemember",
                   {{"text", "x"}, {"kind", "handoff"}, {"scope", "global"}, {"retire_on_completion", true}}),
            requires_handoff);
  EXPECT_EQ(b.call("MemoryRemember",
                   {{"text", "x"}, {"kind", "handoff"}, {"supersedes", {"mem_a"}}, {"retire_on_completion", true}}),
            requires_handoff);
  // Accepted for a handoff of this project; without a claimed mission the capture refuses.
  EXPECT_EQ(b.call("MemoryRemember",
                   {{"text", "x"}, {"kind", "handoff"}, {"scope", "Project"}, {"retire_on_completion", true}}),
            ToolOutput::error("Temporary handoff capture requires an active mission claimed by this session."));
  // False is the same as leaving the flag out, so none of the handoff conditions apply to this
  // plain lesson.
  EXPECT_TRUE(b.call("MemoryRemember", {{"text", "false is ignored"}, {"retire_on_completion", false}}).ok);
}

TEST(MemoryRememberTool, ScopesChooseTheBrain) {
  Brains b;
  // "mem_ignored" does not exist, yet the call succeeds: the team scope does not act on
  // supersedes. In the project scope an unknown id is an error.
  const ToolOutput team = b.call("MemoryRemember", {{"text", "The team uses trunk-based work."}, {"scope", "TEAM"},
                                                    {"supersedes", {"mem_ignored"}}});
  ASSERT_TRUE(team.ok) << team.text;
  // Team memories live in a folder of their own, so they are read from there and not through
  // `records`.
  const std::vector<MemoryRecord> team_records = memory::read_memory_folder(memory::team_dir(b.root()));
  ASSERT_EQ(team_records.size(), 1u);
  EXPECT_EQ(team.text, "Remembered for the team as lesson (id=" + team_records[0].id +
                           ").\n\nThe team uses trunk-based work.\n\nscope: TEAM \u2014 saved to the shared team "
                           "brain (.vessarin-team/). Staged locally in .vessarin-team/; no Git commit or push was "
                           "performed. Publication uses the separate exact-content path.");
  // A repeat in the team scope is answered with "using existing", where the project scope says
  // "reinforced".
  const ToolOutput known = b.call("MemoryRemember", {{"text", "The team uses trunk-based work."}, {"scope", "team"}});
  EXPECT_TRUE(known.text.starts_with("Already known \u2014 using existing team memory as lesson")) << known.text;

  const ToolOutput project = b.call("MemoryRemember", {{"text", "Leading blank scope is the project."},
                                                       {"scope", " team"}});
  EXPECT_EQ(project.text.find("scope:"), std::string::npos);
  // One record, the one with the blank before "team": that scope fell back to the project, and the
  // earlier team writes did not touch this store.
  EXPECT_EQ(b.records(b.root()).size(), 1u);

  const ToolOutput global = b.call("MemoryRemember", {{"text", "I prefer short commits."}, {"scope", "Global"}});
  ASSERT_TRUE(global.ok) << global.text;
  EXPECT_TRUE(global.text.ends_with("\n\nscope: GLOBAL \u2014 saved to your cross-project / personal brain; it will "
                                    "surface in every project's recall."));
  EXPECT_EQ(b.records(b.global.path()).size(), 1u);

  // Without a global brain the call has to fail; writing to the project instead would put a
  // personal memory in the wrong place.
  b.services.memory.global_brain.reset();
  EXPECT_EQ(b.call("MemoryRemember", {{"text", "nowhere to go"}, {"scope", "GLOBAL"}}),
            ToolOutput::error("MemoryRemember (scope GLOBAL): no global brain directory is available on this "
                              "machine."));
}

TEST(MemoryRememberTool, ACorrectionRetiresWhatItSupersedes) {
  Brains b;
  b.save(b.root(), {fixture_record("mem_old", "Deploys run on Fridays.")});
  // The id is given twice, once with blanks around it. Both forms come down to one id, so the
  // answer lists it once.
  const ToolOutput out = b.call("MemoryRemember", {{"text", "Deploys run on Tuesdays."},
                                                   {"kind", "fact"},
                                                   {"supersedes", {" mem_old ", "mem_old"}}});
  ASSERT_TRUE(out.ok) << out.text;
  const auto stored = b.records(b.root());
  // The old record stays in the store and is only marked, which is what makes the retirement
  // reversible. The correction is appended after it.
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0].status, MemoryStatus::Superseded);
  EXPECT_EQ(out.text, "Remembered (corrects prior memory) as fact (id=" + stored[1].id +
                          ").\n\nDeploys run on Tuesdays.\n\nretired (superseded, reversible): mem_old");
  // A correction adds nothing to the feed, unlike the brand-new memory in the first test of this
  // tool.
  EXPECT_EQ(b.activity_events(), 0u);
  // Each superseded id has to exist in the store; one that does not fails the call.
  EXPECT_EQ(b.call("MemoryRemember", {{"text", "y"}, {"supersedes", {"mem_none"}}}),
            ToolOutput::error("Memory mem_none to supersede was not found."));
}

// -- MemoryRecall ----------------------------------------------------------------

TEST(MemoryRecallTool, HydratesOneMemoryByIdFromTheChosenBrain) {
  Brains b;
  b.save(b.root(), {fixture_record("mem_p", "Project copy.")});
  MemoryRecord g = fixture_record("mem_g", "Global preference.", MemoryKind::Fact);
  // These fields feed the answer: the uncertainty and the sensitivity each add a word after the
  // origin. The conflicting id is not printed.
  g.uncertainty = memory::MemoryUncertainty::Contested;
  g.conflicts_with = {"mem_x"};
  g.sensitivity = memory::MemorySensitivity::Sensitive;
  b.save(b.global.path(), {g});

  EXPECT_EQ(b.call("MemoryRecall", {{"id", "mem_g"}, {"origin", "Global"}}),
            ToolOutput::success("- [fact] Global preference. (id=mem_g, origin=global, contested, sensitive)"));
  // Reading a memory by id counts as a recall, in the brain it came from and nowhere else.
  EXPECT_EQ(b.records(b.global.path())[0].recall_count, 1u);
  EXPECT_EQ(b.records(b.root())[0].recall_count, 0u);
  // The origin is trimmed and lower-cased before it is checked, so " ALL " is reported as all. A
  // wrong origin is an error, whereas a wrong scope in MemoryRemember quietly means the project.
  EXPECT_EQ(b.call("MemoryRecall", {{"id", "mem_g"}, {"origin", " ALL "}}),
            ToolOutput::error("MemoryRecall: origin must be project, global, or team (got all)"));
  // Without an origin the id is looked up in the project brain.
  EXPECT_EQ(b.call("MemoryRecall", {{"id", "mem_p"}}),
            ToolOutput::success("- [lesson] Project copy. (id=mem_p, origin=project)"));
  // The fake's state is read under its own mutex, and no tool is called while it is held.
  std::lock_guard lock(b.maintenance.state().mu);
  ASSERT_FALSE(b.maintenance.state().uses.empty());
  const brain::MemoryUse& last = b.maintenance.state().uses.back();
  EXPECT_EQ(last.memory_ids, std::vector<std::string>{"mem_p"});
  EXPECT_EQ(last.source, "MemoryRecall");
  // For a look-up by id, the id itself is logged as the query.
  EXPECT_EQ(last.query, std::optional<std::string>("mem_p"));
}

TEST(MemoryRecallTool, RanksAQueryAndRecordsTheRecall) {
  Brains b;
  MemoryRecord tagged = fixture_record("mem_a", "Rotate the signing keys before release.");
  tagged.tags = {"release"};
  b.save(b.root(), {tagged, fixture_record("mem_b", "Unrelated cooking notes about pasta.")});
  // Ranked lines leave out the id and origin that a look-up by id prints. The two blanks before
  // the tags belong to the expected text.
  EXPECT_EQ(b.call("MemoryRecall", {{"query", "signing keys"}, {"maxItems", 1}}),
            ToolOutput::success("- [lesson] Rotate the signing keys before release.  (tags: release)"));
  // The returned memory has its recall count raised and written back to the store.
  EXPECT_EQ(b.records(b.root())[0].recall_count, 1u);
  // Finding nothing is a success, so the caller can tell it from a failed call.
  EXPECT_EQ(b.call("MemoryRecall", {{"query", "zebra quantum"}}),
            ToolOutput::success("No matching memories for \"zebra quantum\"."));
  // Two queries leave a single event, so the feed does not simply count calls.
  EXPECT_EQ(b.activity_events(), 1u);
}

// -- MemoryList --------------------------------------------------------------------

TEST(MemoryListTool, LimitsInStoredOrderWhateverTheStatus) {
  Brains b;
  EXPECT_EQ(b.call("MemoryList", Json::object()), ToolOutput::success("No memories stored yet."));
  EXPECT_EQ(b.call("MemoryList", {{"scope", "global"}}),
            ToolOutput::success("No personal/global memories yet \u2014 promote one with MemoryPromoteGlobal or "
                                "capture with MemoryRemember scope:global."));
  EXPECT_EQ(b.call("MemoryList", {{"scope", "Team"}}),
            ToolOutput::success("No team memories yet \u2014 promote one with MemoryPromoteTeam or capture with "
                                "MemoryRemember scope:team."));
  std::vector<MemoryRecord> ten;
  // The first two records are archived, so a listing that left out inactive ones would start at
  // record 2.
  for (int i = 0; i < 10; ++i) {
    ten.push_back(fixture_record("mem_" + std::to_string(i), "Record " + std::to_string(i) + ". With more text.",
                                 MemoryKind::Lesson, i < 2 ? MemoryStatus::Archived : MemoryStatus::Active));
  }
  // With no summary to show, the short listing falls back to the full text, as the third line of
  // the next answer shows.
  ten[2].summary.clear();
  b.save(b.root(), ten);
  // The limit is applied in stored order, with no ranking or filter by status. Records 0 and 1
  // print their summary, which is the first sentence.
  EXPECT_EQ(b.call("MemoryList", {{"limit", 3}}),
            ToolOutput::success("- [lesson] Record 0.\n- [lesson] Record 1.\n- [lesson] Record 2. With more text."));
  EXPECT_EQ(b.call("MemoryList", {{"limit", 1}, {"format", "detailed"}}),
            ToolOutput::success("- [lesson] Record 0. With more text."));
  // The format is compared exactly: "Detailed" is not recognised and gives the short form.
  EXPECT_EQ(b.call("MemoryList", {{"limit", 1}, {"format", "Detailed"}}),
            ToolOutput::success("- [lesson] Record 0."));
  // A limit that is not a number falls back to the default, so both listings come out equally
  // long.
  EXPECT_EQ(b.call("MemoryList", {{"limit", "ten"}}).text.size(), b.call("MemoryList", Json::object()).text.size());
}

// -- BrainSearch -------------------------------------------------------------------

void add_artifact(Brains& b, const std::string& slug, const std::string& title, const std::string& body) {
  // The whole list is loaded, extended and saved again, so artifacts added earlier are kept.
  std::vector<recall::Artifact> list = recall::load_artifacts(b.root());
  recall::Artifact a;
  a.id = "art_" + slug;
  a.slug = slug;
  a.title = title;
  a.created_at = a.updated_at = "2026-05-01T00:00:00.000Z";
  list.push_back(a);
  ASSERT_TRUE(recall::save_artifacts(b.root(), list, b.clock));
  // The list holds only the description of an artifact. The searchable body is a separate file,
  // which must be named after the slug.
  testing::write_text(recall::artifacts_dir(b.root()) / (slug + ".md"), body);
}

TEST(BrainSearchTool, MemoriesThenArtifactsThenSkills) {
  Brains b;
  EXPECT_EQ(b.call("BrainSearch", {{"query", " "}}), ToolOutput::error("BrainSearch: missing query"));
  EXPECT_EQ(b.call("BrainSearch", {{"query", "Vault"}}),
            ToolOutput::success("No substrate content matching \"Vault\". (Try MemoryRecall for a semantic "
                                "search.)"));
  b.skills.add("vault-ops", "vault-ops", "Working with the vault", 0.5F, "# Keys\nUnseal the VAULT first.");
  // The match ignores case, and the snippet is the matching line of the body, not the heading
  // above it.
  EXPECT_EQ(b.call("BrainSearch", {{"query", "vault"}, {"limit", 1}}),
            ToolOutput::success("- [skill/vault-ops] Unseal the VAULT first."));
  // Only the fourth line matches. Its indent, tab and runs of blanks are squeezed to single blanks
  // in the snippet. With a limit of 1 the artifact now hides the skill, because artifacts come
  // before skills.
  add_artifact(b, "runbook", "Runbook", "Intro\n\nline three\n   Open   the\tvault   slowly  \n");
  EXPECT_EQ(b.call("BrainSearch", {{"query", "vault"}, {"limit", 1}}),
            ToolOutput::success("- [artifact/Runbook] Open the vault slowly"));
  // The archived record matches too and is stored first, so the next search also shows that only
  // active memories are returned.
  b.save(b.root(), {fixture_record("mem_old", "The vault moved.", MemoryKind::Fact, MemoryStatus::Archived),
                    fixture_record("mem_v", "Vault tokens expire hourly.", MemoryKind::Warning)});
  EXPECT_EQ(b.call("BrainSearch", {{"query", "vault"}, {"limit", 1}}),
            ToolOutput::success("- [memory/warning] Vault tokens expire hourly."));
  // With room for all three hits, the order is by source: memories, artifacts, skills.
  EXPECT_EQ(b.call("BrainSearch", {{"query", "VAULT"}}),
            ToolOutput::success("- [memory/warning] Vault tokens expire hourly.\n- [artifact/Runbook] Open the "
                                "vault slowly\n- [skill/vault-ops] Unseal the VAULT first."));
}

TEST(BrainSearchTool, SnippetsAreCutAtOneHundredSixtyCharacters) {
  std::vector<SearchHit> hits;
  // One short of the limit: adding "x" makes 160 characters, which are kept whole. Adding "xy"
  // makes 161, and these are cut to 157 plus three dots, so that the result is 160 again.
  const std::string exact(159, 'a');
  add_search_hit(hits, 5, "memory", "lesson", exact + "x", "x");
  add_search_hit(hits, 5, "memory", "lesson", exact + "xy", "x");
  // The second argument is the most hits the list may hold. It already has two, so this one is
  // dropped.
  add_search_hit(hits, 2, "memory", "lesson", "dropped", "d");
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].snippet, exact + "x");
  EXPECT_EQ(hits[1].snippet, std::string(157, 'a') + "...");
}

TEST(ResultHelpers, ReviewLabelsKeepersAndTextEntries) {
  MemoryRecord r = fixture_record("mem_a", std::string(70, 's'));
  r.recall_count = 3;
  r.outcome_count = 1;
  // The summary is cut to 60 characters and quoted behind the recall and outcome counts.
  EXPECT_EQ(review_memory_label({r}, "mem_a"),
            "mem_a [recalled 3 \u00b7 outcome 1] \u2014 \"" + std::string(60, 's') + "\"");
  r.summary.clear();
  r.text = "short text";
  EXPECT_EQ(review_memory_label({r}, "mem_a"), "mem_a [recalled 3 \u00b7 outcome 1] \u2014 \"short text\"");
  // An id without a record is returned bare, so a review can still name a memory that has gone.
  EXPECT_EQ(review_memory_label({r}, "mem_gone"), "mem_gone");
  // Turns an absent keeper into an error, so a merge cannot report success for a record that is no
  // longer there.
  EXPECT_EQ(keeper_after_merge(std::nullopt).error().message, "Keeper memory vanished during merge.");
  EXPECT_EQ(keeper_after_merge(r)->id, "mem_a");
  EXPECT_EQ(json_string_entry("TOKEN", Json("x")), std::make_optional(std::make_pair(std::string("TOKEN"), std::string("x"))));
  // Only string values make an entry; a number is passed over, not converted, as with "env" in the
  // MCP tools.
  EXPECT_FALSE(json_string_entry("PORT", Json(8080)));
  // The last field marks a team skill and adds the [TEAM] suffix. The line shows the title and
  // description but not the id.
  EXPECT_EQ(render_skill_list({{"a", "Alpha", "does a", false}, {"b", "Beta", "does b", true}}),
            (std::vector<std::string>{"- Alpha \u2014 does a", "- Beta \u2014 does b [TEAM]"}));
}

// -- VessarinPrepare ---------------------------------------------------------------

TEST(VessarinPrepareTool, ComposesTheBriefingAndRecordsItsUse) {
  Brains b;
  b.save(b.root(), {fixture_record("mem_a", "Rotate the signing keys before release."),
                    fixture_record("mem_b", "Signing keys live in the vault.")});
  // Called by its former name, yet the use is logged below under VessarinPrepare, so both names
  // end up in one history.
  const ToolOutput out = b.call("HalvicorPrepare", {{"task", "prepare the signing keys release"}});
  ASSERT_TRUE(out.ok) << out.text;
  EXPECT_NE(out.text.find("Rotate the signing keys before release."), std::string::npos) << out.text;
  std::lock_guard lock(b.maintenance.state().mu);
  ASSERT_FALSE(b.maintenance.state().uses.empty());
  EXPECT_EQ(b.maintenance.state().uses.back().source, "VessarinPrepare");
  EXPECT_EQ(b.maintenance.state().uses.back().query, std::optional<std::string>("prepare the signing keys release"));
  // Two project memories recalled together are linked.
  EXPECT_FALSE(b.maintenance.state().edges.empty());
}

TEST(VessarinPrepareTool, EndsWithTheRunPerformanceReportWhenThereAreRecords) {
  Brains b;
  b.maintenance_services.perf_report = std::make_shared<brain::telemetry::FileRunPerfReport>();
  // The constructor leaves this pointer unset, so the report source swapped in above has to be
  // connected here before the briefing can use it.
  b.services.memory.maintenance = &b.maintenance_services;
  // With no run recorded, the briefing has no performance section. Its text is the baseline for
  // the comparison further down.
  const ToolOutput plain = b.call("VessarinPrepare", {{"task", "tune the frame loop"}});
  ASSERT_TRUE(plain.ok) << plain.text;
  EXPECT_EQ(plain.text.find("## Last run performance"), std::string::npos) << plain.text;

  brain::telemetry::RunPerfRecord record;
  // One millisecond short of a minute. It is shown as 59s, which means the seconds are cut off and
  // not rounded up.
  record.duration_ms = 59999;
  record.stop_reason = "done";
  record.build = "release";
  record.hottest = "prompt.brief.recall";
  record.hottest_p95_ms = 20;
  record.verdict = "watch";
  ASSERT_TRUE(brain::telemetry::write_run_perf_record(b.root(), record));
  const ToolOutput out = b.call("VessarinPrepare", {{"task", "tune the frame loop"}});
  ASSERT_TRUE(out.ok) << out.text;
  // The same task has to give the same briefing again, with the report added after a blank line
  // and nothing else changed.
  EXPECT_EQ(out.text, plain.text + "\n\n" + brain::telemetry::format_run_perf_report(b.root()));
  EXPECT_NE(out.text.find("- 59s \u00b7 release \u00b7 **watch** \u00b7 prompt.brief.recall 20ms p95"),
            std::string::npos);
}

}  // namespace memory_tools_test
}  // namespace vessarin::agent::vessarin
