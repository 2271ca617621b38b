// The brain-tool dispatcher: its routing table, the argument readers every
// arm shares, the workspace actions (LoadTools, Dispatch, PlanningModelCatalog)
// and the working notes and timeline arms, on real brain folders.
#include "agent/vessarin/dispatcher.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "agent/vessarin/brain_args.hpp"
#include "agent/vessarin/notes.hpp"
#include "agent/vessarin/timeline.hpp"
#include "catalogue/load_tools.hpp"
#include "relaunch/restart_handoff.hpp"
#include "support/fake_mission_board.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "support/tool_output_print.hpp"
#include "util/time.hpp"

namespace vessarin::agent::vessarin {
namespace dispatcher_test {

namespace stdfs = std::filesystem;
using tools::ToolOutput;


// Everything one dispatch needs: a throwaway brain folder, a clock the test controls, the services
// and the run context. `services` keeps the address of `clock`, so a Fixture has to stay where it
// was built; a copy would still read the original's clock.
struct Fixture {
  testing::TempDir dir{"vessarin-dispatch", testing::TempDir::memory_base()};
  // Milliseconds since the Unix epoch. AppendWritesOneCompactLineInKeyOrder spells the same
  // instant out as its expected "ts", so the two must change together.
  ManualClock clock{1'800'000'000'000};
  BrainToolServices services;
  RunContext ctx;
  Fixture() {
    services.memory.clock = &clock;
    ctx.workspace_root = dir.path();
    ctx.project_root = dir.path();
  }
  const stdfs::path& root() const { return dir.path(); }
  ToolOutput call(std::string_view name, const Json& args = Json::object()) {
    // Each call gets the same `ctx` and `services`, so what one call leaves behind is there for
    // the next, and a test can change either between calls to alter the outcome.
    return dispatch_brain_tool(name, args, tools::call_context_without_run(ctx), services);
  }
};

TEST(BrainDispatch, RoutesExactNamesAndAnswersUnknownOnesByName) {
  Fixture f;
  // Walks the routing table itself, so a newly routed name is covered here without an edit.
  for (std::string_view name : routed_brain_tool_names()) {
    SCOPED_TRACE(std::string(name));
    if (name == "CloneRepo") continue;  // its own tests start git
    // An array has no keys, so each arm sees no arguments. Whatever it then answers will do, error
    // or not, as long as it is not the text for an unknown name.
    const ToolOutput out = f.call(name, Json::array());
    EXPECT_FALSE(out.text.starts_with("Unknown substrate tool")) << out.text;
  }
  // Near misses in case or by a trailing blank. Names are compared exactly, neither folded nor
  // trimmed, and the error echoes the name as it came: "LoadTools " keeps its blank in the
  // message.
  const char* unknown[] = {"memoryremember", "MEMORYREMEMBER", "Memoryremember", "halvicorprepare",
                           "vessarinprepare", "missionscan", "", "LoadTools ", "Nope"};
  for (const char* name : unknown) {
    const ToolOutput out = f.call(name);
    EXPECT_EQ(out, ToolOutput::error("Unknown substrate tool: " + std::string(name)));
  }
}

TEST(BrainDispatch, FormerBriefingNameRunsTheBriefingArm) {
  Fixture f;
  // The error is worded with the present name even when the former one was called. An absent task,
  // a blank one and a null argument value all end in the same answer.
  EXPECT_EQ(f.call("HalvicorPrepare", Json::object()), ToolOutput::error("VessarinPrepare: missing task"));
  EXPECT_EQ(f.call("HalvicorPrepare", {{"task", "   "}}), ToolOutput::error("VessarinPrepare: missing task"));
  EXPECT_EQ(f.call("VessarinPrepare", Json()), ToolOutput::error("VessarinPrepare: missing task"));
}

TEST(BrainDispatch, ArgumentsThatAreNoObjectReadAsAbsent) {
  Fixture f;
  // The array contains the word "query" but has no such key, so it must not pass for a query.
  // Null, a string and a number take the same path to the ordinary missing-argument error.
  for (const Json& args : {Json::array({"query", "x"}), Json(), Json("query"), Json(3)}) {
    EXPECT_EQ(f.call("MemoryRecall", args), ToolOutput::error("MemoryRecall: missing query or id")) << args.dump();
  }
}

TEST(BrainArgs, CountArgTable) {
  // An integer is clamped to the range 1 to maximum: 0 and -5 become 1, and 1000 becomes 200.
  // Anything else gives the fallback, including 2.5, which is not rounded. 18446744073709551615
  // does not fit std::int64_t, so it gives the fallback 5, while 9223372036854775807 does fit and
  // is capped at 20.
  const struct {
    const char* args;
    std::int64_t fallback, maximum, want;
  } cases[] = {
      {R"({"limit": 0})", 50, 200, 1},
      {R"({"limit": -5})", 50, 200, 1},
      {R"({"limit": 1000})", 50, 200, 200},
      {R"({"limit": 2.5})", 50, 200, 50},
      {R"({"limit": "ten"})", 50, 200, 50},
      {R"({"limit": null})", 12, 50, 12},
      {R"({"limit": true})", 12, 50, 12},
      {R"({"limit": 18446744073709551615})", 5, 20, 5},
      {R"({"limit": 9223372036854775807})", 5, 20, 20},
      {R"({"limit": -9223372036854775808})", 5, 20, 1},
      {R"({"limit": 7})", 5, 20, 7},
      {R"({})", 10, 25, 10},
      {R"([7])", 10, 25, 10},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(count_arg(Json::parse(c.args), "limit", c.fallback, c.maximum), c.want) << c.args;
  }
}

TEST(BrainArgs, TextBoolListAndScopeReaders) {
  const Json args = Json::parse(
      R"({"t": "  hi \n", "blank": "   ", "n": 3, "yes": true, "str": "true", "list": [" a ", "", 2, null, "b"],
          "s": "a,b"})");
  // Text is trimmed at both ends. Blank, non-string and absent values all come back as empty text,
  // so an arm needs a single emptiness test to refuse all three.
  EXPECT_EQ(text_arg(args, "t"), "hi");
  EXPECT_EQ(text_arg(args, "blank"), "");
  EXPECT_EQ(text_arg(args, "n"), "");
  EXPECT_EQ(text_arg(args, "missing"), "");
  EXPECT_TRUE(bool_arg(args, "yes"));
  // Only a JSON true counts; the string "true" reads as false and raises no error.
  EXPECT_FALSE(bool_arg(args, "str"));
  EXPECT_FALSE(bool_arg(args, "missing"));
  // Items are trimmed one by one, and the number and the null are dropped without failing the
  // whole list. A plain string is not split at its comma, so "a,b" yields no items.
  EXPECT_EQ(text_list_arg(args, "list"), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(text_list_arg(args, "s").empty());

  // Case is folded but blanks are not trimmed, and any word that is not recognised means the
  // project. So "TEAM" is the team brain, while " team" and "teams" both land in the project.
  const struct {
    const char* scope;
    BrainScope want;
  } scopes[] = {{"team", BrainScope::Team},      {"TEAM", BrainScope::Team},    {" team", BrainScope::Project},
                {"Global", BrainScope::Global},  {"global ", BrainScope::Project}, {"project", BrainScope::Project},
                {"", BrainScope::Project},       {"teams", BrainScope::Project}};
  for (const auto& c : scopes) EXPECT_EQ(scope_of(c.scope), c.want) << "'" << c.scope << "'";
  EXPECT_EQ(scope_text_arg(Json::parse(R"({"scope": 3})")), "project");
  // Unlike text_arg, this reader keeps the leading blank. Trimming here would turn " Team" into
  // the team scope, which scope_of is meant to read as the project.
  EXPECT_EQ(scope_text_arg(Json::parse(R"({"scope": " Team"})")), " Team");
  EXPECT_TRUE(eq_ignore_ascii_case("MemoryList", "memorylist"));
  EXPECT_FALSE(eq_ignore_ascii_case("\xc3\x89", "\xc3\xa9"));  // only ASCII letters fold
}

TEST(BrainArgs, ActingIdentityFillsTheBlanks) {
  RunContext ctx;
  // A context with nothing set still yields a full identity, so whatever records the actor has no
  // blank id or name. Values that are set replace these defaults.
  EXPECT_EQ(acting_identity(ctx), (ActingIdentity{"ses-live", "operator", "Operator"}));
  ctx.session_id = "s1";
  ctx.agent_id = "agt_1";
  ctx.agent_name = "Scout";
  EXPECT_EQ(acting_identity(ctx), (ActingIdentity{"s1", "agt_1", "Scout"}));
}

TEST(BrainDispatch, LoadToolsTwiceGivesTheShortText) {
  Fixture f;
  const ToolOutput first = f.call("LoadTools");
  ASSERT_TRUE(first.ok);
  EXPECT_TRUE(first.text.starts_with(catalogue::kLoadToolsUnlockedPrefix));
  // The unlock shows on the fixture's own context although the tool was handed one made from it.
  // The second call finds it there and answers with the short text.
  EXPECT_TRUE(f.ctx.deferred_tools_unlocked());
  const ToolOutput second = f.call("LoadTools");
  EXPECT_EQ(second, ToolOutput::success(std::string(catalogue::kLoadToolsAlreadyUnlocked)));
  // Pins the length of the constant itself. The comparison above uses that same constant and would
  // pass whatever its wording became.
  EXPECT_EQ(second.text.size(), 117u);
}

// A launcher that records what it was asked to start.
class RecordingLauncher final : public DispatchLauncher {
 public:
  Result<std::string> launch(const RunContext&, std::string_view specialist, std::string_view task) override {
    // Recorded before the refusal is decided, so `launched` lists attempts and not just successes.
    // The views are copied into strings because they may not outlive the call.
    launched.emplace_back(std::string(specialist), std::string(task));
    if (refuse) return Error("the roster has no such agent");
    // Dispatch prints the returned name in its answer, so a call without a specialist still reads
    // as a sentence: "Dispatched to a specialist."
    return specialist.empty() ? std::string("a specialist") : std::string(specialist);
  }
  std::vector<std::pair<std::string, std::string>> launched;
  // Flipped by a test between calls; launch then records the attempt and fails.
  bool refuse = false;
};

TEST(BrainDispatch, DispatchStartsItsTaskThroughTheLauncher) {
  Fixture f;
  // The fixture has no launcher yet, so this also fixes the order of the checks: a blank task is
  // reported before the absent launcher is.
  EXPECT_EQ(f.call("Dispatch", {{"task", " \t "}}), ToolOutput::error("Dispatch: missing task"));
  // No launcher: nothing runs, and the answer does not claim otherwise.
  const ToolOutput none = f.call("Dispatch", {{"task", "map the tree"}});
  EXPECT_FALSE(none.ok);
  EXPECT_EQ(none.text, "Dispatch: no dispatch launcher is available here, so nothing was started.");

  auto launcher = std::make_shared<RecordingLauncher>();
  // The test keeps its own share of the launcher, so it can flip `refuse` and read `launched`
  // while the services use the same object.
  f.services.dispatch = launcher;
  EXPECT_EQ(f.call("Dispatch", {{"task", "first"}, {"specialist", "Scout"}}),
            ToolOutput::success("Dispatched to Scout. It's running in the background; its result will fold back into "
                                "the console when it finishes. You can keep working or wrap up."));
  // No specialist is given, so the launcher receives an empty name. The task arrives trimmed, as
  // the expected list below shows.
  const ToolOutput out = f.call("Dispatch", {{"task", " map the tree "}});
  EXPECT_TRUE(out.text.starts_with("Dispatched to a specialist. ")) << out.text;
  launcher->refuse = true;
  // The launcher's own message reaches the caller behind the "Dispatch: " prefix.
  EXPECT_EQ(f.call("Dispatch", {{"task", "third"}, {"specialist", "Nobody"}}),
            ToolOutput::error("Dispatch: the roster has no such agent"));
  // Three attempts in call order, the refused one included. The blank task and the call made
  // without a launcher are missing because neither got as far as launch.
  const std::vector<std::pair<std::string, std::string>> want = {
      {"Scout", "first"}, {"", "map the tree"}, {"Nobody", "third"}};
  EXPECT_EQ(launcher->launched, want);
}

TEST(BrainDispatch, DispatchRefusesAMissionAStartingCampaignWillRun) {
  Fixture f;
  auto board = std::make_shared<relaunch::testing::FakeBoard>();
  // The board holds this conflict from the start, so the two calls below differ only in the guard
  // flag.
  board->starting_campaign = relaunch::CampaignStartConflict{"Ship v2", "Port the parser"};
  f.services.board = board;
  auto launcher = std::make_shared<RecordingLauncher>();
  f.services.dispatch = launcher;
  // Without the guard the board is not asked.
  EXPECT_TRUE(f.call("Dispatch", {{"task", "port it"}}).ok);
  // With the guard on, the board's conflict turns the very same call into a refusal that quotes
  // its campaign and mission titles.
  f.ctx.campaign_guard = true;
  EXPECT_EQ(f.call("Dispatch", {{"task", "port it"}}),
            ToolOutput::error("Dispatch refused: campaign \"Ship v2\" is starting \u2014 the Conductor will run "
                              "\"Port the parser\". Dispatching it here would orphan that mission outside the "
                              "campaign. Let the campaign worker take it."));
  // The single launch belongs to the unguarded call; the refusal came before the launcher was
  // reached.
  EXPECT_EQ(launcher->launched.size(), 1u);
}

TEST(BrainDispatch, PlanningModelCatalogListsEachRouteOnceInOrder) {
  Fixture f;
  // A run without connected routes gets an instruction to omit the fields, not an empty list that
  // would invite a made-up route.
  EXPECT_EQ(f.call("PlanningModelCatalog"),
            ToolOutput::success("No explicit model routes are available in this run. Omit `model_route` and "
                                "`model_rationale` so every mission inherits the operator/app default. Do not "
                                "invent a route."));
  // Routes come out ordered by id, with "b" listed once from its first entry: {false, 1} gives the
  // metered wording and unknown reasoning controls, where the later {true, 2} would have read
  // differently. The number picks the cost text: 0 subscription quota, 1 metered API, 2 no
  // provider tariff. Ids are printed as JSON strings, so the quote inside q"x is escaped.
  f.ctx.connected_routes = {{"b", false, 1}, {"a", true, 0}, {"b", true, 2}, {"q\"x", false, 2}};
  EXPECT_EQ(f.call("PlanningModelCatalog").text,
            "Connected routes (trusted allowlist for this run). Select only an exact route JSON string below, or "
            "omit `model_route` to inherit the operator/app default. Metadata is evidence-bounded; `unknown` means "
            "Vessarin has no trusted fact.\n"
            "- route \"a\" \u2014 cost: subscription quota; exact marginal cost and quota impact unknown; "
            "capability: reasoning-effort controls supported; quality and speed unknown\n"
            "- route \"b\" \u2014 cost: metered API; exact tariff unknown; capability: reasoning controls, quality, "
            "and speed unknown\n"
            "- route \"q\\\"x\" \u2014 cost: no provider token tariff; local operating cost unknown; capability: "
            "reasoning controls, quality, and speed unknown\n");
  // The byte 0xFF cannot occur in UTF-8, so this id has no exact JSON string to print and a
  // placeholder takes its place.
  f.ctx.connected_routes = {{"bad\xff", false, 0}};
  EXPECT_NE(f.call("PlanningModelCatalog").text.find("- route \"<invalid route>\""), std::string::npos);
}

// -- Working notes -----------------------------------------------------------------

TEST(WorkingNotes, LongNotesAreCutOnACharacterBoundary) {
  // The limit of 4096 bytes covers the kept text alone; the marker is added after it, so a cut
  // result is a little longer than the limit.
  const std::string ascii(5000, 'n');
  EXPECT_EQ(agent_notes_content(ascii), std::string(4096, 'n') + "\n\u2026(notes truncated)");
  // "é" (two bytes) straddling byte 4096 moves the cut back to its start.
  const std::string straddle = std::string(4095, 'a') + "\xc3\xa9" + std::string(10, 'b');
  EXPECT_EQ(agent_notes_content(straddle), std::string(4095, 'a') + "\n\u2026(notes truncated)");
  // Exactly 4096 bytes still fit, so no marker is added.
  EXPECT_EQ(agent_notes_content(std::string(4096, 'c')), std::string(4096, 'c'));
  EXPECT_EQ(agent_notes_content("  keep me \n"), "keep me");
  EXPECT_EQ(agent_notes_content(" \n\t "), "");
}

TEST(WorkingNotes, NotesSetWritesReplacesAndClears) {
  Fixture f;
  const stdfs::path notes = relaunch::agent_notes_path(f.root());
  // Clearing notes that do not exist succeeds and creates no file.
  EXPECT_EQ(f.call("NotesSet", {{"notes", "   "}}), ToolOutput::success("Working notes cleared."));
  EXPECT_FALSE(stdfs::exists(notes));
  EXPECT_EQ(f.call("NotesSet", {{"notes", "  step 2 next \n"}}), ToolOutput::success("Working notes updated."));
  EXPECT_EQ(testing::read_text(notes), "step 2 next");
  EXPECT_EQ(relaunch::read_agent_notes(f.root()), "step 2 next");
  EXPECT_EQ(f.call("NotesSet", {{"notes", std::string(5000, 'x')}}), ToolOutput::success("Working notes updated."));
  // The cut is made before writing, so the marker is part of the stored file and not added on
  // reading.
  EXPECT_EQ(testing::read_text(notes), std::string(4096, 'x') + "\n\u2026(notes truncated)");
  // Leaving the argument out clears the notes just as blank text does, so a call without "notes"
  // deletes what was there.
  EXPECT_EQ(f.call("NotesSet", Json::object()), ToolOutput::success("Working notes cleared."));
  EXPECT_FALSE(stdfs::exists(notes));
  EXPECT_EQ(relaunch::read_agent_notes(f.root()), "");
}

TEST(WorkingNotes, ALinkedNotesFileLeadingOutsideReadsAsNoNotes) {
  Fixture f;
  testing::TempDir outside("vessarin-outside");
  testing::write_text(outside.path() / "secret.txt", "outside secret");
  const stdfs::path notes = relaunch::agent_notes_path(f.root());
  // Nothing has been written in this fixture yet, so the folder that will hold the link has to be
  // made first.
  stdfs::create_directories(notes.parent_path());
  stdfs::create_symlink(outside.path() / "secret.txt", notes);
  // A link whose target lies outside the brain folder reads the same as having no notes; the
  // caller sees no error.
  EXPECT_EQ(relaunch::read_agent_notes(f.root()), "");
  stdfs::remove(notes);
  stdfs::create_symlink("/etc/passwd", notes);
  EXPECT_EQ(relaunch::read_agent_notes(f.root()), "");
  // A link inside the brain folder is fine.
  stdfs::remove(notes);
  testing::write_text(notes.parent_path() / "real-notes.md", "inside");
  // A relative link target is resolved from the folder holding the link, so this one points at the
  // file written beside it.
  stdfs::create_symlink("real-notes.md", notes);
  EXPECT_EQ(relaunch::read_agent_notes(f.root()), "inside");
}

// -- The timeline ------------------------------------------------------------------

TEST(Timeline, AppendWritesOneCompactLineInKeyOrder) {
  Fixture f;
  EXPECT_EQ(f.call("WikiAppendLog", {{"entry", "   "}}), ToolOutput::error("WikiAppendLog: empty entry"));
  // The blank entry is refused before the timeline file is created.
  EXPECT_FALSE(stdfs::exists(timeline_path(f.root())));
  EXPECT_EQ(f.call("WikiAppendLog", {{"entry", "  shipped \"v2\"  "}}),
            ToolOutput::success("Recorded to the project timeline."));
  // Compared byte for byte: ts, kind and message in that order with no blanks between them, the
  // entry trimmed, its inner quotes escaped, and one newline at the end so that the next append
  // starts a fresh line.
  EXPECT_EQ(testing::read_text(timeline_path(f.root())),
            "{\"ts\":\"2027-01-15T08:00:00.000Z\",\"kind\":\"log\",\"message\":\"shipped \\\"v2\\\"\"}\n");
}

TEST(Timeline, BadLinesAreSkippedAndNewestComesFirst) {
  Fixture f;
  EXPECT_EQ(f.call("ProjectEvents"), ToolOutput::success("No project events recorded yet."));
  // A file of nothing but blank lines gives the same answer as a missing file.
  testing::write_text(timeline_path(f.root()), "\n  \n\r\n");
  EXPECT_EQ(f.call("ProjectEvents"), ToolOutput::success("No project events recorded yet."));
  // Three lines survive. Dropped are the blank line, the text that is not JSON, the event without
  // a message, the one with two "message" keys, the numeric message and the array. A CRLF ending,
  // outer blanks, an unknown key, another key order and a missing last newline are all accepted,
  // and so is a repeated key nested inside "meta".
  testing::write_text(timeline_path(f.root()),
                      "{\"ts\":\"2026-01-01T00:00:00.000Z\",\"kind\":\"log\",\"message\":\"first\"}\r\n"
                      "\n"
                      "not json\n"
                      "{\"ts\":\"2026-01-02T00:00:00.000Z\",\"kind\":\"log\"}\n"
                      "{\"ts\":\"2026-01-03T00:00:00.000Z\",\"kind\":\"log\",\"message\":\"a\",\"message\":\"b\"}\n"
                      "{\"ts\":\"2026-01-04T00:00:00.000Z\",\"kind\":\"log\",\"message\":7}\n"
                      "[1,2]\n"
                      "  {\"extra\":1,\"message\":\"second\",\"kind\":\"memory\",\"ts\":\"2026-01-05\"}  \n"
                      "{\"ts\":\"short\",\"kind\":\"log\",\"message\":\"third\",\"meta\":{\"message\":1,\"message\":2}}");
  // Newest means last in the file, not the latest stamp: the event stamped "short" has no date and
  // still leads. Stamps are shown by their first ten characters, and a shorter one is shown whole.
  EXPECT_EQ(f.call("ProjectEvents"),
            ToolOutput::success("- short \u2014 third\n- 2026-01-05 \u2014 second\n- 2026-01-01 \u2014 first"));
  EXPECT_EQ(f.call("ProjectEvents", {{"limit", 1}}), ToolOutput::success("- short \u2014 third"));
  // Zero and negative limits are raised to 1 by the clamping seen in CountArgTable, so they do not
  // mean "none" or "all".
  EXPECT_EQ(f.call("ProjectEvents", {{"limit", 0}}), ToolOutput::success("- short \u2014 third"));
  EXPECT_EQ(f.call("ProjectEvents", {{"limit", -5}}), ToolOutput::success("- short \u2014 third"));
  EXPECT_EQ(f.call("ProjectEvents", {{"limit", "ten"}}).text.size(), f.call("ProjectEvents").text.size());
}

TEST(Timeline, LimitsCapAtFiveHundredAndDefaultToFifty) {
  Fixture f;
  // 600 events exceed both the default and the cap, so neither can be mistaken for "everything
  // there is". They are all stamped from a clock the test does not move, which leaves file order
  // to decide which is newest.
  for (int i = 0; i < 600; ++i) ASSERT_TRUE(append_timeline_event(f.root(), "log", "e" + std::to_string(i), f.clock));
  auto lines = [&](const Json& args) {
    const std::string text = f.call("ProjectEvents", args).text;
    // The answer does not end in a newline, so there is one more line than there are newlines.
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
  };
  EXPECT_EQ(lines(Json::object()), 50u);
  EXPECT_EQ(lines({{"limit", 2.5}}), 50u);
  EXPECT_EQ(lines({{"limit", 10000}}), 500u);
  EXPECT_TRUE(f.call("ProjectEvents", {{"limit", 1}}).text.ends_with("e599"));
}

TEST(Timeline, TwoProcessesAppendingLeaveWholeLines) {
  Fixture f;
  constexpr int kEach = 1000;
  const std::string filler(300, 'z');  // long lines make a torn write visible
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Failures are counted and sent back as the exit status, because a gtest failure recorded in
    // the child would not reach the parent. Leaving through _exit also skips the clean-up of the
    // child's copy of the Fixture, whose folder the parent is still using.
    int failures = 0;
    for (int i = 0; i < kEach; ++i) {
      if (!append_timeline_event(f.root(), "log", "child " + std::to_string(i) + filler)) ++failures;
    }
    ::_exit(failures == 0 ? 0 : 1);
  }
  for (int i = 0; i < kEach; ++i) {
    ASSERT_TRUE(append_timeline_event(f.root(), "log", "parent " + std::to_string(i) + filler));
  }
  int status = 0;
  // The file is read only after the child has ended, so all its lines are in place by then.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const std::string text = testing::read_text(timeline_path(f.root()));
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2 * kEach);
  const std::vector<TimelineEvent> events = read_timeline_events(f.root());
  // The newline count alone would miss two lines mixed together, since both newlines would still
  // be there. The reader skips lines that do not parse, so a full 2000 events shows that each line
  // is whole.
  ASSERT_EQ(events.size(), static_cast<std::size_t>(2 * kEach));
  int parents = 0;
  for (const TimelineEvent& e : events) {
    EXPECT_TRUE(e.message.ends_with(filler));
    if (e.message.starts_with("parent ")) ++parents;
  }
  // Half the events are the parent's, so the other half came from the child and neither side
  // overwrote the other.
  EXPECT_EQ(parents, kEach);
}

}  // namespace dispatcher_test
}  // namespace vessarin::agent::vessarin
