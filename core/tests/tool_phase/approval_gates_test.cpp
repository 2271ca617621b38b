/*
 * Sends tool calls through approve_tool_call and checks which ones pass, which are refused and
 * what the operator is asked. For each table row GateTable copies the switches into a RunContext,
 * loads the answers into a Recorder on the run's operator channel, makes one call, and compares
 * the decision with the AskUser events that were recorded. The tables are grouped by kind of call,
 * from shell commands to restarts. The single tests cover what a row cannot show: question ids and
 * options, state that lasts from one call to the next, and runs where no answer can come. Answers
 * must be scripted before the call, because the gate asks from within it.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support.hpp"
#include "support/folderless_extension_host.hpp"
#include "tool_phase/approval_gates.hpp"
#include "tool_phase/ask_operator.hpp"
#include "tools/base/execute_tool.hpp"

namespace vessarin::tool_phase {
namespace {

using testing::attended_context;
using testing::Recorder;
using testing::TempDir;

// One gate case: a call, the run's switches, the operator's answers (empty:
// the call must pass without a question) and what must come out.
struct GateCase {
  const char* title;
  const char* tool;
  const char* args;
  std::vector<std::string> answers;
  bool approved;
  const char* text_or_question;  // refusal text when refused, else the question asked ("" = none)
  // The defaults describe an attended run with command approval on and edit review off. Rows fill
  // the fields by position, so one that changes a later switch must spell out those before it: "no
  // operator channel" ends in true, false, false to reach channel.
  bool command_approval = true;
  bool full_access = false;
  bool channel = true;
  bool edit_review = false;
  bool review_first_edit = false;
};

// Each row gets its own folder, and with it an empty allowlist, so no row can profit from an
// approval given in another.
class GateTable : public ::testing::TestWithParam<GateCase> {
 protected:
  TempDir dir;
};

TEST_P(GateTable, Decides) {
  const GateCase& c = GetParam();
  RunContext ctx = attended_context(dir.path());
  ctx.command_approval = c.command_approval;
  ctx.full_access = c.full_access;
  ctx.edit_review = c.edit_review;
  ctx.review_first_edit = c.review_first_edit;
  // The pending flag is separate from the two switches it is made from, so it has to be built
  // after both are known; setting the switches alone would not prepare the first-edit question.
  ctx.first_edit_pending = agent::make_first_edit_pending(c.review_first_edit, c.edit_review);
  // Must come before the Recorder is built, since that takes the channel as it is at that moment.
  if (!c.channel) ctx.operator_channel.reset();
  Recorder rec(ctx.operator_channel);
  rec.script(c.answers);
  tools::ToolRegistry registry;
  // The names say nothing reliable about the risk: the gate has to look up the shell command
  // behind an extension tool and judge that. One command here deletes files and the other only
  // lists them.
  const std::vector<tools::ExtensionAgentTool> extensions{
      {"ext__acme__clean", tools::ExtensionRunCommand{"rm -rf dist"}},
      {"ext__acme__ls", tools::ExtensionRunCommand{"ls -la"}}};
  registry.set_extension_host(std::make_shared<vessarin::testing::ListedAgentTools>(extensions));
  // Holds a plain pointer to the registry, which therefore has to outlive the call.
  GateServices services{allowlist_store_at(dir.path() / "allow.json"), &registry, nullptr};

  const GateDecision d = approve_tool_call(ctx, rec.sink(), "c1", c.tool, Json::parse(c.args), services);
  EXPECT_EQ(d.approved, c.approved) << c.title;
  const auto asks = rec.of<agent::ev::AskUser>();
  // No scripted answer means that no question may be asked, for refused rows as well as approved
  // ones. A question here is a failure even if the decision comes out right.
  if (c.answers.empty()) {
    EXPECT_TRUE(asks.empty()) << c.title;
  }
  // The refusal is compared in full, since this text is what the agent gets instead of a result.
  if (!c.approved) {
    EXPECT_EQ(d.text, c.text_or_question) << c.title;
  }
  // An approved row with an empty text makes no claim about the question. "free text holding the
  // label" uses this: it scripts an answer but checks only the decision.
  if (c.approved && std::string_view(c.text_or_question).size() > 0) {
    ASSERT_EQ(asks.size(), 1u) << c.title;
    EXPECT_EQ(asks[0].question, c.text_or_question) << c.title;
  }
}

// Shared by the rows that refuse "rm -rf build", so they also prove that the wording does not
// depend on the tool's alias or on how the refusal was phrased.
const char* kDeniedRm =
    "[denied] The operator declined this command (it deletes files):\n$ rm -rf build\nAdjust the approach \u2014 or ask "
    "the operator (AskUser) how they'd like to proceed.";
// The same text for Edit and Write; it names neither the tool nor the file.
const char* kRejected =
    "[rejected] The operator rejected this edit. Explain your intent or adjust the change \u2014 or ask them (AskUser) "
    "how they'd like to proceed.";

// A question is asked only for a command judged risky, here one that deletes files; harmless and
// blank commands pass. The answer approves if it contains the label in its exact case: "Allow
// once, but be careful" passes, "allow once" is a refusal. The check also applies to the alias
// run_bash and to the command behind an extension tool. Three things let the risky command through
// unasked: command approval switched off, full access, and a run without an operator channel.
INSTANTIATE_TEST_SUITE_P(
    Command, GateTable,
    ::testing::Values(
        GateCase{"harmless command", "Bash", R"({"command":"ls -la"})", {}, true, ""},
        GateCase{"empty command", "Bash", R"({"command":"   "})", {}, true, ""},
        GateCase{"allow once", "Bash", R"({"command":"rm -rf build"})", {"Allow once"}, true,
                 "Approve this command? It deletes files.\n\n$ rm -rf build"},
        GateCase{"deny", "Bash", R"({"command":"rm -rf build"})", {"Deny"}, false, kDeniedRm},
        GateCase{"lower case is not a label", "Bash", R"({"command":"rm -rf build"})", {"allow once"}, false,
                 kDeniedRm},
        GateCase{"free text holding the label", "Bash", R"({"command":"rm -rf build"})",
                 {"Allow once, but be careful"}, true, ""},
        GateCase{"alias of Bash", "run_bash", R"({"command":"rm -rf build"})", {"Deny"}, false, kDeniedRm},
        GateCase{"approval off", "Bash", R"({"command":"rm -rf build"})", {}, true, "", false},
        GateCase{"full access skips", "Bash", R"({"command":"rm -rf build"})", {}, true, "", true, true},
        GateCase{"no operator channel", "Bash", R"({"command":"rm -rf build"})", {}, true, "", true, false, false},
        GateCase{"extension command asks", "ext__acme__clean", R"({})", {"Deny"}, false,
                 "[denied] The operator declined this command (it deletes files):\n$ rm -rf dist\nAdjust the approach "
                 "\u2014 or ask the operator (AskUser) how they'd like to proceed."},
        GateCase{"harmless extension command", "ext__acme__ls", R"({})", {}, true, ""}));

// These operations ask because of what they can start or connect to, whatever their arguments:
// McpAdd with an empty object is still put to the operator. The question names the target from the
// trimmed arguments, so " docs " is shown as `docs`, and a probe shows transport, name and command
// together. A refusal quotes the operator's answer after a fixed prefix. Full access skips the
// question.
INSTANTIATE_TEST_SUITE_P(
    Mcp, GateTable,
    ::testing::Values(
        GateCase{"enable asks", "McpEnable", R"({"name":" docs "})", {"Allow once"}, true,
                 "Approve this MCP operation? It can execute an external process or connect to a remote "
                 "server.\n\nenable the configured MCP server `docs`"},
        GateCase{"add defaults", "McpAdd", R"({})", {"Deny"}, false,
                 "[denied] MCP operation was not approved: The operator answered: Deny"},
        GateCase{"probe text", "McpProbe", R"({"name":"x","command":"npx srv","transport":"http"})", {"Allow once"},
                 true,
                 "Approve this MCP operation? It can execute an external process or connect to a remote "
                 "server.\n\nlaunch the http MCP server `x` with command `npx srv` and inspect its advertised tools"},
        GateCase{"full access", "McpEnable", R"({})", {}, true, "", true, true}));

// The four tools that change what later runs do: each asks "Deny" / "Allow
// once", is approved only on "Allow once", and is approved unasked under full
// access. Without a channel they pass the gate; the execution entry refuses them.
INSTANTIATE_TEST_SUITE_P(
    LastingChange, GateTable,
    ::testing::Values(
        GateCase{"skill install asks", "SkillInstall", R"({"source":" owner/repo "})", {"Allow once"}, true,
                 "Approve installing this skill? Its instructions join this project's skills, which later runs read "
                 "and follow.\n\nSource: owner/repo"},
        GateCase{"skill install denied", "SkillInstall", R"({"source":"owner/repo"})", {"Deny"}, false,
                 "[denied] The operator did not approve installing the skill from `owner/repo`: The operator "
                 "answered: Deny\nCarry on without it \u2014 or ask the operator (AskUser) how they'd like to "
                 "proceed."},
        GateCase{"mcp remove asks", "McpRemove", R"({"name":"docs"})", {"Allow once"}, true,
                 "Approve removing the MCP server `docs` from .vessarin/mcp.json? Its saved entry and cached tools "
                 "are deleted, and later runs no longer get its tools."},
        GateCase{"mcp remove free text is no approval", "McpRemove", R"({"name":"docs"})", {"sure"}, false,
                 "[denied] The operator did not approve removing the MCP server `docs`: The operator answered: "
                 "sure\nCarry on without it \u2014 or ask the operator (AskUser) how they'd like to proceed."},
        GateCase{"global extension names every project", "ExtInstall",
                 R"({"source":"/opt/packs/x.zip","scope":"global"})", {"Allow once"}, true,
                 "Approve installing this extension? Its `ext__` commands become tools agents can run, in every "
                 "project (scope \"global\").\n\nSource: /opt/packs/x.zip\nScope: global"},
        GateCase{"project extension", "ExtInstall", R"({"source":"tools/ext"})", {"Deny"}, false,
                 "[denied] The operator did not approve installing the extension from `tools/ext`: The operator "
                 "answered: Deny\nCarry on without it \u2014 or ask the operator (AskUser) how they'd like to "
                 "proceed."},
        GateCase{"automation names title, schedule and prompt", "AutomationCreate",
                 R"({"title":"Nightly","prompt":"Run the tests","schedule":{"kind":"daily","time":"9:5"}})",
                 {"Allow once"}, true,
                 "Approve this automation? Its prompt will later start agent runs unattended.\n\nTitle: "
                 "Nightly\nSchedule: daily at 09:05 UTC\nPrompt: Run the tests"},
        GateCase{"automation with a bad schedule shows it raw", "AutomationCreate",
                 R"({"title":"T","prompt":"p","schedule":{"kind":"hourly"}})", {"Allow once"}, true,
                 "Approve this automation? Its prompt will later start agent runs unattended.\n\nTitle: T\nSchedule: "
                 "{\"kind\":\"hourly\"}\nPrompt: p"},
        GateCase{"automation denied", "AutomationCreate", R"({"title":"T","prompt":"p"})", {"Deny"}, false,
                 "[denied] The operator did not approve creating the automation \"T\": The operator answered: "
                 "Deny\nCarry on without it \u2014 or ask the operator (AskUser) how they'd like to proceed."},
        GateCase{"skill install full access", "SkillInstall", R"({})", {}, true, "", true, true},
        GateCase{"mcp remove full access", "McpRemove", R"({})", {}, true, "", true, true},
        GateCase{"extension full access", "ExtInstall", R"({})", {}, true, "", true, true},
        GateCase{"automation full access", "AutomationCreate", R"({})", {}, true, "", true, true},
        GateCase{"automation without channel passes the gate", "AutomationCreate", R"({})", {}, true, "", true,
                 false, false},
        GateCase{"skill preview needs nobody", "SkillPreview", R"({"source":"x"})", {}, true, ""},
        GateCase{"mcp disable needs nobody", "McpDisable", R"({"name":"x"})", {}, true, ""}));

// The id is a prefix for the kind of change followed by the call id, so "c7" gives
// "approve-skill-c7" and the questions of different calls stay apart. Both options are the same
// for all four tools, and none offers a lasting approval.
TEST(LastingChangeGate, QuestionIdsAndOptions) {
  TempDir dir;
  const struct {
    const char* tool;
    const char* id;
  } cases[] = {{"SkillInstall", "approve-skill-c7"},
               {"McpRemove", "approve-mcp-remove-c7"},
               {"ExtInstall", "approve-extension-c7"},
               {"AutomationCreate", "approve-automation-c7"}};
  for (const auto& c : cases) {
    RunContext ctx = attended_context(dir.path());
    Recorder rec(ctx.operator_channel);
    rec.script({"Deny"});
    // Empty arguments must not get round the question: each tool asks first, even if the call
    // could not succeed as it stands. The services are left to their default here.
    EXPECT_FALSE(approve_tool_call(ctx, rec.sink(), "c7", c.tool, Json::object()).approved) << c.tool;
    const auto asks = rec.of<agent::ev::AskUser>();
    ASSERT_EQ(asks.size(), 1u) << c.tool;
    EXPECT_EQ(asks[0].id, c.id);
    EXPECT_EQ(asks[0].options, (std::vector<std::string>{"Deny", "Allow once"}));
  }
}

// The prompt is shortened for display only after the lines that matter for the decision, so title
// and schedule stay visible however long it is.
TEST(LastingChangeGate, AHugePromptIsShownByItsStart) {
  TempDir dir;
  RunContext ctx = attended_context(dir.path());
  Recorder rec(ctx.operator_channel);
  rec.script({"Deny"});
  // The prompt is 10 + 102400 = 102410 bytes long, while the question as a whole has to stay under
  // 1000.
  const std::string prompt = "Summarise " + std::string(100 * 1024, 'x');
  const Json args = {{"title", "Big"}, {"prompt", prompt}, {"schedule", {{"kind", "every"}, {"secs", 60}}}};
  EXPECT_FALSE(approve_tool_call(ctx, rec.sink(), "c1", "AutomationCreate", args).approved);
  const auto asks = rec.of<agent::ev::AskUser>();
  ASSERT_EQ(asks.size(), 1u);
  EXPECT_LT(asks[0].question.size(), 1000u);
  EXPECT_NE(asks[0].question.find("Schedule: every 60 seconds\nPrompt: Summarise xxx"), std::string::npos);
  // The ellipsis at the end tells the operator that the prompt goes on.
  EXPECT_TRUE(asks[0].question.ends_with("\u2026"));
}

// Whether a setting asks depends on its key: theme is cosmetic and passes, permission_mode and
// sandbox_mode change what the agent may do. The last rows hold the main difference from the
// command gate: without an operator channel a risky command passes, but a change to sandbox_mode
// is refused, and the text says that nothing was changed. A cosmetic setting still passes there.
// The approving label is "Allow" in this group, not "Allow once".
INSTANTIATE_TEST_SUITE_P(
    Setting, GateTable,
    ::testing::Values(
        GateCase{"cosmetic setting", "SetSetting", R"({"key":"theme","value":"dark"})", {}, true, ""},
        GateCase{"permission setting asks", "SetSetting", R"({"key":"permission_mode","value":"full"})", {"Allow"},
                 true,
                 "The agent wants to change a safety/behavior setting:\n\npermission_mode \u2192 \"full\"\n\nThis "
                 "changes how much the agent can do without asking you. Allow it?"},
        GateCase{"permission setting denied", "SetSetting", R"({"key":"permission_mode","value":true})", {"Deny"},
                 false, "[denied] The operator declined changing permission_mode to \"\"."},
        GateCase{"full access", "SetSetting", R"({"key":"sandbox_mode","value":"off"})", {}, true, "", true, true},
        GateCase{"no channel refuses permission change", "SetSetting", R"({"key":"sandbox_mode","value":"off"})", {},
                 false,
                 "[denied] Changing sandbox_mode needs the operator's approval (it changes how shell commands are "
                 "confined), and no operator can be asked here. The setting was not changed.",
                 true, false, false},
        GateCase{"no channel, cosmetic", "SetSetting", R"({"key":"theme","value":"x"})", {}, true, "", true, false,
                 false}));

// The rows switch command approval off to show that edit review does not depend on it. Full access
// does not skip the review either, unlike in the other groups. With every edit under review,
// "Always allow edits this run" is not among the options, so that answer counts as a rejection; in
// first-edit mode the same answer approves. A MultiEdit without edits has nothing to describe and
// passes unasked, and so does an edit in a run without an operator channel. The question gives a
// summary, such as one line for the content "x", and not the path.
INSTANTIATE_TEST_SUITE_P(
    Edit, GateTable,
    ::testing::Values(
        GateCase{"review every edit", "Edit", R"({"file_path":"a"})", {"Apply edit"}, true,
                 "Apply this edit?\n\nUpdate the requested file (replace one section).\n\nYou can inspect the result "
                 "in the editor or diff after it is applied.",
                 false, false, true, true},
        GateCase{"rejected", "Write", R"({"file_path":"a","content":"x"})", {"Reject"}, false, kRejected, false,
                 false, true, true},
        GateCase{"first edit question", "Write", R"({"file_path":"a","content":"x"})", {"Always allow edits this run"},
                 true,
                 "This is the first file edit of the run. Apply it?\n\nCreate the requested file (1 line(s)).\n\nYou "
                 "can inspect the result in the editor or diff after it is applied.",
                 false, false, true, false, true},
        GateCase{"always-allow is not offered when every edit is reviewed", "Edit", R"({})",
                 {"Always allow edits this run"}, false, kRejected, false, false, true, true, true},
        GateCase{"MultiEdit without edits has no summary", "MultiEdit", R"({})", {}, true, "", false, false, true,
                 true},
        GateCase{"full access still reviews edits", "Edit", R"({})", {"Reject"}, false, kRejected, false, true,
                 true, true},
        GateCase{"no channel", "Edit", R"({})", {}, true, "", false, false, false, true}));

// For ComputerControl the trimmed action decides: looking at the screen (screenshot, zoom) passes,
// while typing and clicking ask and show the arguments. For a restart the rebuild argument
// decides, and a missing one counts as true: {} asks just like {"rebuild":true}, and only an
// explicit false passes as a plain restart. Full access lets desktop input through, here with
// command approval off as well.
INSTANTIATE_TEST_SUITE_P(
    DesktopAndRestart, GateTable,
    ::testing::Values(
        GateCase{"screenshot needs nobody", "ComputerControl", R"({"action":"screenshot"})", {}, true, ""},
        GateCase{"zoom needs nobody", "ComputerControl", R"({"action":" zoom "})", {}, true, ""},
        GateCase{"typing asks", "ComputerControl", R"({"action":"type","text":"hi"})", {"Allow once"}, true,
                 "Approve this desktop input? It operates your mouse or keyboard.\n\nComputerControl `type` "
                 "{\"action\":\"type\",\"text\":\"hi\"}"},
        GateCase{"click denied", "ComputerControl", R"({"action":"left_click","x":1,"y":2})", {"Deny"}, false,
                 "[denied] The operator declined this desktop input (ComputerControl `left_click`). Adjust the "
                 "approach \u2014 or ask the operator (AskUser) how they'd like to proceed."},
        GateCase{"input in full access", "ComputerControl", R"({"action":"type"})", {}, true, "", false, true},
        GateCase{"rebuild asks", "RestartVessarin", R"({})", {"Allow once"}, true,
                 "Approve rebuilding Vessarin? It builds the app from the configured Vessarin source folder and "
                 "restarts the window into the new build."},
        GateCase{"rebuild denied", "RestartVessarin", R"({"rebuild":true})", {"Deny"}, false,
                 "[denied] The operator declined rebuilding and restarting Vessarin. Carry on without the restart "
                 "\u2014 or ask the operator (AskUser) how they'd like to proceed."},
        GateCase{"plain restart", "RestartVessarin", R"({"rebuild":false})", {}, true, ""}));

// The third option is made from the command itself, `rm` for "rm -rf build". Choosing it approves
// this call and stores the entry for the run's folder, which later calls find through the same
// store.
TEST(CommandGate, AlwaysAllowRecordsTheEntryForThisWorkspace) {
  TempDir dir;
  RunContext ctx = attended_context(dir.path());
  ctx.command_approval = true;
  Recorder rec(ctx.operator_channel);
  rec.script({"Always allow `rm` in this workspace"});
  GateServices services{allowlist_store_at(dir.path() / "allow.json"), nullptr, nullptr};

  EXPECT_TRUE(approve_tool_call(ctx, rec.sink(), "c1", "Bash", Json{{"command", "rm -rf build"}}, services).approved);
  const auto asks = rec.of<agent::ev::AskUser>();
  ASSERT_EQ(asks.size(), 1u);
  EXPECT_EQ(asks[0].id, "approve-c1");
  EXPECT_EQ(asks[0].options,
            (std::vector<std::string>{"Deny", "Allow once", "Always allow `rm` in this workspace"}));
  // No option is marked as recommended, so the operator is not nudged towards approving.
  EXPECT_EQ(asks[0].recommended, std::nullopt);
  EXPECT_EQ(services.allowlist.load(dir.path()), (std::vector<std::string>{"rm"}));

  // From now on the command runs unasked in this workspace ...
  EXPECT_TRUE(approve_tool_call(ctx, rec.sink(), "c2", "Bash", Json{{"command", "rm -rf build"}}, services).approved);
  // The recorder keeps the events of earlier calls, so a count that stays at 1 means that the
  // second call asked nothing.
  EXPECT_EQ(rec.of<agent::ev::AskUser>().size(), 1u);
  // ... but a segment that no entry covers is asked again.
  rec.script({"Deny"});
  // Each segment of a command line needs its own entry: `rm` covers "rm -rf a", but nothing covers
  // the curl after the semicolon, so the whole line is asked about again.
  EXPECT_FALSE(
      approve_tool_call(ctx, rec.sink(), "c3", "Bash", Json{{"command", "rm -rf a; curl http://x"}}, services).approved);
  EXPECT_EQ(rec.of<agent::ev::AskUser>().size(), 2u);
}

// First-edit mode ends with the first approved edit, not with the first question. The three calls
// share one context, and the flag in it carries the state from call to call.
TEST(EditGate, FirstEditModeClearsThePendingFlag) {
  TempDir dir;
  RunContext ctx = attended_context(dir.path());
  ctx.review_first_edit = true;
  ctx.first_edit_pending = agent::make_first_edit_pending(true, false);
  Recorder rec(ctx.operator_channel);
  GateServices services{allowlist_store_at(dir.path() / "allow.json"), nullptr, nullptr};

  rec.script({"Reject"});
  EXPECT_FALSE(approve_tool_call(ctx, rec.sink(), "w1", "Write", Json{{"path", "a"}}, services).approved);
  // A rejected edit was not made, so the next one is still the first and must ask again.
  EXPECT_TRUE(ctx.first_edit_pending->load());
  rec.script({"Apply edit"});
  EXPECT_TRUE(approve_tool_call(ctx, rec.sink(), "w2", "Write", Json{{"path", "a"}}, services).approved);
  EXPECT_FALSE(ctx.first_edit_pending->load());
  // No answer is scripted for this call; it passes because the approval before it cleared the
  // flag.
  EXPECT_TRUE(approve_tool_call(ctx, rec.sink(), "w3", "Write", Json{{"path", "a"}}, services).approved);
  const auto asks = rec.of<agent::ev::AskUser>();
  ASSERT_EQ(asks.size(), 2u);
  // Edit questions use the prefix "review-", where command questions use "approve-", each followed
  // by the call id.
  EXPECT_EQ(asks[0].id, "review-w1");
  EXPECT_EQ(asks[0].options, (std::vector<std::string>{"Reject", "Apply edit", "Always allow edits this run"}));
}

TEST(Gates, StopWhileAskingEndsWithTheCancelledText) {
  TempDir dir;
  RunContext ctx = attended_context(dir.path());
  ctx.command_approval = true;
  // Cancelled before the gate asks and with no answer scripted, so the call has to end through the
  // cancellation.
  ctx.cancel.cancel();
  Recorder rec(ctx.operator_channel);
  GateServices services{allowlist_store_at(dir.path() / "allow.json"), nullptr, nullptr};
  auto d = approve_tool_call(ctx, rec.sink(), "c", "Bash", Json{{"command", "rm -rf x"}}, services);
  // The command gate returns the cancelled text as it is, without claiming that the operator
  // declined; the MCP gate below puts its own refusal prefix in front of it.
  EXPECT_EQ(d.text, "[cancelled] the operator stopped the run before answering.");
  auto m = approve_tool_call(ctx, rec.sink(), "m", "McpEnable", Json::object(), services);
  EXPECT_EQ(m.text, "[denied] MCP operation was not approved: [cancelled] the operator stopped the run before answering.");
}

// A swarm sub-run's questions are shown nowhere: with no ask time-out a
// gate would wait for ever, so each refuses at once.
TEST(Gates, QuestionsNobodySeesRefuseAtOnce) {
  TempDir dir;
  RunContext ctx = attended_context(dir.path());
  ctx.command_approval = true;
  // Zero switches the time-out off, so nothing but the questions_unseen flag can end the call.
  ctx.ask_timeout_secs = 0;
  ctx.questions_unseen = true;
  Recorder rec(ctx.operator_channel);
  GateServices services{allowlist_store_at(dir.path() / "allow.json"), nullptr, nullptr};
  auto d = approve_tool_call(ctx, rec.sink(), "c", "Bash", Json{{"command", "rm -rf x"}}, services);
  EXPECT_FALSE(d.approved);
  EXPECT_EQ(d.text, kAskUnseenText);
  auto m = approve_tool_call(ctx, rec.sink(), "m", "McpEnable", Json::object(), services);
  EXPECT_FALSE(m.approved);
  // Searched for and not compared, because the MCP gate wraps the reason in its own sentence.
  EXPECT_NE(m.text.find(kAskUnseenText), std::string::npos);
  // Refusing is not enough: no question may be sent out at all, as it would stay open with nobody
  // to answer it.
  EXPECT_TRUE(rec.of<agent::ev::AskUser>().empty());
}

TEST(Gates, UnattendedRunRefusesApprovals) {
  TempDir dir;
  // The run works in a folder below the project root set on the next line, so the two paths
  // differ, unlike in the other tests, which leave the root alone.
  RunContext ctx = attended_context(dir.path() / "wt");
  ctx.project_root = dir.path();
  ctx.command_approval = true;
  Recorder rec(ctx.operator_channel);
  GateServices services{allowlist_store_at(dir.path() / "allow.json"), nullptr, nullptr};
  auto d = approve_tool_call(ctx, rec.sink(), "c", "Bash", Json{{"command", "rm -rf x"}}, services);
  EXPECT_FALSE(d.approved);
  // Only the start is compared: the refusal has to use the normal wording of a declined command
  // although no answer was scripted.
  EXPECT_TRUE(d.text.starts_with("[denied] The operator declined this command"));
}

}  // namespace
}  // namespace vessarin::tool_phase
