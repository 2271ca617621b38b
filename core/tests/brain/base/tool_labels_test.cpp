/*
 * Checks the short text shown for a brain tool call, made from the tool's name and its JSON
 * arguments. A table runs brain_tool_call_label over the different label shapes, and later tests
 * take up odd arguments, the cut at 60 characters and the helpers that read arguments. Those
 * helpers decide what counts as a value: arg_view accepts only strings, and mission_id_arg picks
 * the first usable one of three keys. The last test goes through the general labeller, which
 * receives the brain labeller as a parameter.
 */
#include <gtest/gtest.h>

#include <string>

#include "brain/base/tool_labels.hpp"
#include "tools/base/tool_labels.hpp"
#include "util/json.hpp"
#include "util/tool_args.hpp"

namespace vessarin::brain {
namespace {

struct LabelCase {
  const char* name;
  const char* args;  // JSON text
  const char* label;
};

const std::string k60 = std::string(60, 'a');

// The groups differ in how they treat a missing value. A tool with one plain argument keeps the
// space after its name, as in "MissionScan ", while an optional argument drops it. Only the empty
// string counts as missing there, so an id of one space yields two spaces at the end. Mission
// references are trimmed and other texts are not. Step and mission counts need an array; an object
// in its place counts as 0.
const LabelCase kCases[] = {
    // Name alone, whatever the arguments.
    {"MemoryList", R"({"limit": 3})", "MemoryList"},
    {"CampaignStatus", R"({"campaign_id": "c1"})", "CampaignStatus"},
    {"PlanningModelCatalog", "null", "PlanningModelCatalog"},
    // One argument, cut.
    {"VessarinPrepare", R"({"task": "fix the build"})", "VessarinPrepare fix the build"},
    {"MemoryRecall", R"({"query": "  padded  "})", "MemoryRecall   padded  "},
    {"SkillRead", R"({"name": "ui"})", "SkillRead ui"},
    {"ExtInstall", R"({"source": "tools/sample-extension"})", "ExtInstall tools/sample-extension"},
    {"MemoryArchive", R"({"id": 42})", "MemoryArchive "},
    {"MissionScan", R"({})", "MissionScan "},
    {"AutomationCreate", R"({"title": "nightly"})", "AutomationCreate nightly"},
    {"CampaignAbort", R"({"campaign_id": "c-9", "reason": "moved on"})", "CampaignAbort c-9"},
    // Mission reference.
    {"MissionClaim", R"({"mission_id": "   ", "id": " m-17 "})", "MissionClaim m-17"},
    {"MissionClaim", R"({"missionId": "m-2"})", "MissionClaim m-2"},
    {"MissionComplete", R"({"mission_id": 5, "id": "m-3"})", "MissionComplete m-3"},
    {"MissionAbort", R"({"mission_id": "\u3000m-4\u00a0"})", "MissionAbort m-4"},
    {"MissionRelease", R"({})", "MissionRelease "},
    // Optional argument.
    {"MemoryScorecard", R"({"query": "recall"})", "MemoryScorecard recall"},
    {"MemoryScorecard", R"({"query": ""})", "MemoryScorecard"},
    {"MemoryPromoteTeam", R"({"id": 42})", "MemoryPromoteTeam"},
    {"MemoryPublishTeam", R"({"id": " "})", "MemoryPublishTeam  "},
    // Forms of their own.
    {"CloneRepo", R"({"url": "https://h/o/r.git", "dest": "/home/me/r"})", "CloneRepo https://h/o/r.git \u2192 /home/me/r"},
    {"CloneRepo", R"({"url": "u"})", "CloneRepo u \u2192 "},
    {"MemoryMerge", R"({"keeper_id": "mem_1", "loser_id": "mem_2"})", "MemoryMerge mem_1 \u2190 mem_2"},
    {"Dispatch", R"({"specialist": " Engineer ", "task": "write tests"})", "Dispatch \u2192  Engineer : write tests"},
    {"Dispatch", R"({"specialist": "   ", "task": "write tests"})", "Dispatch: write tests"},
    {"Dispatch", R"({"specialist": 7, "task": "t"})", "Dispatch: t"},
    {"MissionResume", R"({"mission_id": " m-1 ", "query": "auth"})", "MissionResume m-1"},
    {"MissionResume", R"({"query": "the auth thing"})", "MissionResume \u201cthe auth thing\u201d"},
    {"MissionResume", R"({})", "MissionResume \u201c\u201d"},
    {"MissionTodos", R"({"todos": [{"text": "a"}, {"text": "b"}, {"text": "c"}], "title": "Ship"})",
     "MissionTodos 3 step(s) \u00b7 Ship"},
    {"MissionTodos", R"({"todos": [{"text": "a"}, {"text": "b"}, {"text": "c"}]})", "MissionTodos 3 step(s)"},
    {"MissionTodos", R"({"todos": {"text": "a"}})", "MissionTodos 0 step(s)"},
    {"CampaignDraft", R"({"missions": [{"name": "a"}, {"name": "b"}]})", "CampaignDraft (2 missions)"},
    {"CampaignDraft", R"({"missions": {"name": "a"}})", "CampaignDraft (0 missions)"},
    {"CampaignPlan", R"({"title": "Ship", "missions": [{"name": "a"}]})", "CampaignPlan Ship (1 missions)"},
    {"CampaignPlan", R"({"title": "Ship"})", "CampaignPlan Ship (0 missions)"},
    // Names outside the catalogue, or in another letter case.
    {"missionscan", R"({"prompt": "x"})", "missionscan"},
    {"MEMORYLIST", R"({})", "MEMORYLIST"},
    {"Read", R"({"file_path": "a"})", "Read"},
    {"", R"({})", ""},
};

TEST(BrainToolCallLabel, TableOfCalls) {
  for (const LabelCase& c : kCases) {
    // Names the failing row, since the rows share one assertion.
    SCOPED_TRACE(std::string(c.name) + " " + c.args);
    EXPECT_EQ(brain_tool_call_label(c.name, Json::parse(c.args)), c.label);
  }
}

TEST(BrainToolCallLabel, ArgumentsThatAreNotAnObjectReadAsEmpty) {
  // These are valid JSON values without members, so each lookup must come back empty instead of
  // throwing, and the label keeps the shape it has for an empty object.
  for (const char* args : {"null", "[1, 2]", R"("text")", "42"}) {
    SCOPED_TRACE(args);
    const Json a = Json::parse(args);
    EXPECT_EQ(brain_tool_call_label("MissionScan", a), "MissionScan ");
    EXPECT_EQ(brain_tool_call_label("CampaignDraft", a), "CampaignDraft (0 missions)");
    EXPECT_EQ(brain_tool_call_label("MissionTodos", a), "MissionTodos 0 step(s)");
    EXPECT_EQ(brain_tool_call_label("Dispatch", a), "Dispatch: ");
    EXPECT_EQ(brain_tool_call_label("MemoryScorecard", a), "MemoryScorecard");
    EXPECT_EQ(brain_tool_call_label("MissionClaim", a), "MissionClaim ");
  }
}

TEST(BrainToolCallLabel, CutsAtSixtyScalarValuesWithNothingAppended) {
  // Sets the prompt through the Json object and not through JSON text, so the test strings need no
  // escaping.
  const auto label = [](const std::string& prompt) {
    Json args = Json::object();
    args["prompt"] = prompt;
    return brain_tool_call_label("MissionScan", args);
  };
  // One character over the limit is dropped and exactly 60 pass unchanged. No ellipsis marks the
  // cut.
  EXPECT_EQ(label(k60 + "b"), "MissionScan " + k60);
  EXPECT_EQ(label(k60), "MissionScan " + k60);
  std::string cyrillic;
  for (int i = 0; i < 60; ++i) cyrillic += "\xd0\x96";  // U+0416, two bytes each
  // These 60 letters take 120 bytes, so a limit counted in bytes would cut them in half. The next
  // check adds a 61st letter, and that one is dropped.
  EXPECT_EQ(label(cyrillic), "MissionScan " + cyrillic);
  EXPECT_EQ(label(cyrillic + "\xd0\x96"), "MissionScan " + cyrillic);
  std::string emoji;
  for (int i = 0; i < 61; ++i) emoji += "\xf0\x9f\x9a\x80";  // four bytes each
  // 60 characters of four bytes each are 240 bytes. A cut at any other byte count could split a
  // character and leave invalid UTF-8.
  EXPECT_EQ(label(emoji), "MissionScan " + emoji.substr(0, 240));
  // Every place a text appears is cut, the Dispatch specialist excepted.
  Json dispatch = Json::object();
  dispatch["specialist"] = k60 + "xyz";
  dispatch["task"] = k60 + "xyz";
  // Both inputs have 63 characters. The specialist is shown in full, and the task loses its last
  // three.
  EXPECT_EQ(brain_tool_call_label("Dispatch", dispatch), "Dispatch \u2192 " + k60 + "xyz: " + k60);
  Json claim = Json::object();
  // Trimming has to come before the cut. The other way round, the two leading spaces would use up
  // part of the limit and only 58 letters would remain.
  claim["id"] = "  " + k60 + "z  ";
  EXPECT_EQ(brain_tool_call_label("MissionClaim", claim), "MissionClaim " + k60);
}

TEST(LabelArgView, OnlyAStringUnderTheKeyCounts) {
  const Json args = Json::parse(R"({"s": " x ", "n": 1, "b": true, "a": ["x"], "o": {"x": 1}, "z": null})");
  // The surrounding spaces stay; trimming is left to the callers that want it, such as
  // mission_id_arg.
  EXPECT_EQ(tool_args::arg_view(args, "s"), " x ");
  for (const char* key : {"n", "b", "a", "o", "z", "missing"}) EXPECT_EQ(tool_args::arg_view(args, key), "") << key;
  EXPECT_EQ(tool_args::arg_view(Json("s"), "s"), "");
}

TEST(MissionIdArg, FirstNonBlankKeyTrimmed) {
  // The keys are tried in the order mission_id, missionId, id, and the first one that holds a
  // string with more than white space wins. Empty, blank and non-string values are passed over, so
  // a number under the last key leaves the result empty.
  EXPECT_EQ(mission_id_arg(Json::parse(R"({"mission_id": "a", "missionId": "b", "id": "c"})")), "a");
  EXPECT_EQ(mission_id_arg(Json::parse(R"({"mission_id": "", "missionId": " b ", "id": "c"})")), "b");
  EXPECT_EQ(mission_id_arg(Json::parse(R"({"mission_id": null, "missionId": [], "id": "\tc\n"})")), "c");
  EXPECT_EQ(mission_id_arg(Json::parse(R"({"mission_id": " ", "id": 3})")), "");
  EXPECT_EQ(mission_id_arg(Json::parse("null")), "");
}

// The general labeller hands every brain tool call to the brain labeller it is
// given, and falls back to the bare name without one.
TEST(BrainToolCallLabel, ReachedThroughTheGeneralLabeller) {
  const tools::BrainToolLabel label = brain_tool_call_label;
  const Json args = Json::parse(R"({"mission_id": " m-9 "})");
  EXPECT_EQ(tools::tool_call_label("MissionClaim", args, label), "MissionClaim m-9");
  // Without a brain labeller the mission id is left out, because the general labeller adds nothing
  // of its own for this tool.
  EXPECT_EQ(tools::tool_call_label("MissionClaim", args, {}), "MissionClaim");
  // An mcp name is split into its server and tool parts even though a brain labeller is given,
  // which would have returned an unknown name unchanged.
  EXPECT_EQ(tools::tool_call_label("mcp__github__create_issue", args, label), "github \u2192 create_issue");
}

}  // namespace
}  // namespace vessarin::brain
