#include <gtest/gtest.h>

#include "tools/base/tool_labels.hpp"

namespace vessarin::tools {
namespace {

struct LabelCase {
  std::string name;
  std::string args;
  std::string label;
};

class ToolLabels : public ::testing::TestWithParam<LabelCase> {};

TEST_P(ToolLabels, Label) {
  const LabelCase& c = GetParam();
  const BrainToolLabel brain = [](std::string_view name, const Json& args) {
    return "brain " + std::string(name) + " " + args.dump();
  };
  EXPECT_EQ(tool_call_label(c.name, Json::parse(c.args), brain), c.label);
}

const std::string k120 = std::string(60, 'a') + std::string(60, 'b');

INSTANTIATE_TEST_SUITE_P(
    Cases, ToolLabels,
    ::testing::Values(
        LabelCase{"Bash", R"({"command":")" + k120 + R"(","run_in_background":true})",
                  "Bash (background) " + k120.substr(0, 80)},
        LabelCase{"Bash", R"({"command":"ls","run_in_background":"true"})", "Bash ls"},
        LabelCase{"Bash", R"({})", "Bash "},
        LabelCase{"read_file", R"({"file_path":"a.rs"})", "Read a.rs"},
        LabelCase{"Read", R"({"path":"","file_path":"a.rs"})", "Read a.rs"},
        LabelCase{"Read", R"({})", "Read "},
        LabelCase{"Read", R"([1])", "Read "},
        LabelCase{"ReadExternal", R"({"file":"/etc/hosts"})", "Read external /etc/hosts"},
        LabelCase{"Restore", R"({"seq":3,"path":"a"})", "Restore #3"},
        LabelCase{"Restore", R"({"seq":2.9})", "Restore #2"},
        LabelCase{"Restore", R"({"seq":0})", "Restore (list checkpoints)"},
        LabelCase{"Restore", R"({"seq":0,"path":"a.rs"})", "Restore a.rs"},
        LabelCase{"MultiEdit", R"({"file_path":"x","edits":[1,2]})", "MultiEdit x (2 edits)"},
        LabelCase{"MultiEdit", R"({"file_path":"x","changes":[1,2,3]})", "MultiEdit x (3 edits)"},
        LabelCase{"MultiEdit", R"({"file_path":"x","edits":5,"changes":[1]})", "MultiEdit x (0 edits)"},
        LabelCase{"Grep", R"({"pattern":"needle","glob":"*.rs","path":""})", "Grep needle glob=*.rs"},
        LabelCase{"Grep", R"({"pattern":"n","path":"src","glob":"*.h","output_mode":"count"})",
                  "Grep n path=src glob=*.h output_mode=count"},
        LabelCase{"CodeSearch", R"({"query":"q","path":"p"})", "CodeSearch q path=p"},
        LabelCase{"Symbols", R"({"name":"f"})", "Symbols f"},
        LabelCase{"RepoMap", R"({})", "RepoMap"},
        LabelCase{"Callers", R"({"symbol":"  "})", "Callers"},
        LabelCase{"Callees", R"({"symbol":"g"})", "Callees g"},
        LabelCase{"WorkspaceSymbols", R"({"query":"Q"})", "WorkspaceSymbols query=Q"},
        LabelCase{"ChangeImpact", R"({"base":"main"})", "ChangeImpact base=main"},
        LabelCase{"BashOutput", R"({"job_id":4,"wait_seconds":30})", "BashOutput job 4 (wait up to 30s)"},
        LabelCase{"BashOutput", R"({"job_id":"4"})", "BashOutput job 0"},
        LabelCase{"BashKill", R"({"job_id":7})", "BashKill job 7"},
        LabelCase{"Verify", R"({"mode":"register","command":"make test"})", "Register verification gate make test"},
        LabelCase{"Verify", R"({})", "Verify mission checks"},
        LabelCase{"CiWatch", R"({"commit":"0123456789abcdef0123456789abcdef01234567"})", "CiWatch 0123456789ab"},
        LabelCase{"CiWatch", R"({"commit":"   "})", "CiWatch HEAD"},
        LabelCase{"GitHubPrList", R"({})", "GitHubPrList state=open limit=30"},
        LabelCase{"GitHubPrView", R"({"number":12,"url":"u"})", "GitHubPrView 12"},
        LabelCase{"GitHubPrView", R"({"number":-1,"branch":"b"})", "GitHubPrView b"},
        LabelCase{"GitHubPrCreate", R"({"title":"Fix"})", "GitHubPrCreate Fix"},
        LabelCase{"WebFetch", R"({"href":"https://x"})", "WebFetch https://x"},
        LabelCase{"search", R"({"q":"rust"})", "WebSearch rust"},
        LabelCase{"AskUser", R"({"question":"Go?"})", "Ask: Go?"},
        LabelCase{"Handoff", R"({})", "Handoff \u2192 best-fit"},
        LabelCase{"Delegate", R"({"agent":"ada","task":"do it"})", "Delegate \u2192 ada: do it"},
        LabelCase{"ApplyPatch",
                  R"({"patch":"*** Begin Patch\n*** Add File: a\n+x\n*** Add File: b\n+y\n*** Update File: c\n@@\n-a\n+b\n*** End Patch"})",
                  "ApplyPatch (3 file(s))"},
        LabelCase{"ApplyPatch", R"({"patch":5,"input":"*** Add File: a"})", "ApplyPatch (0 file(s))"},
        LabelCase{"apply_patch", R"({"diff":"*** Add File: a\r\n*** Delete File: b\r\n"})", "ApplyPatch (2 file(s))"},
        LabelCase{"ComputerControl", R"({"action":"click","x":10,"y":20})", "ComputerControl click (10,20)"},
        LabelCase{"ComputerControl", R"({"action":"click"})", "ComputerControl click"},
        LabelCase{"ComputerControl", R"({"action":"zoom"})", "ComputerControl zoom (-1,-1 -1x-1)"},
        LabelCase{"ComputerControl", R"({"action":"zoom","region":{"x":1,"y":2,"width":3.5,"height":4}})",
                  "ComputerControl zoom (1,2 -1x4)"},
        LabelCase{"ComputerControl", R"({"action":"zoom","region":[1]})", "ComputerControl zoom (-1,-1 -1x-1)"},
        LabelCase{"ComputerControl", R"({"x":3,"y":4})", "ComputerControl  (3,4)"},
        LabelCase{"ComputerControl", R"({})", "ComputerControl"},
        LabelCase{"Screenshot", R"({"caption":"login"})", "Screenshot: login"},
        LabelCase{"Screenshot", R"({"caption":""})", "Screenshot for the operator"},
        LabelCase{"OpenProject", R"({"path":"/w","prompt":"fix it"})", "OpenProject /w \u2192 fix it"},
        LabelCase{"ShowCoachMark", R"({})", "Show coach mark"},
        LabelCase{"StartGuide", R"({"title":"Tour","steps":[1,2]})", "Guide: Tour (2)"},
        LabelCase{"StartGuide", R"({})", "Start guide (0 steps)"},
        LabelCase{"StartTour", R"({"id":"intro"})", "Start tour: intro"},
        LabelCase{"DismissGuide", R"({})", "Dismiss guide"},
        LabelCase{"RestartVessarin", R"({"rebuild":false})", "Restart Vessarin"},
        LabelCase{"RestartVessarin", R"("x")", "Rebuild and restart Vessarin"},
        LabelCase{"mcp__github__create_issue", R"({})", "github \u2192 create_issue"},
        LabelCase{"mcp__x", R"({})", "mcp__x"},
        LabelCase{"ext__notes__add", R"({})", "Ext notes__add"},
        LabelCase{"ext__", R"({})", "Ext "},
        LabelCase{"MemoryRecall", R"({"q":1})", "brain MemoryRecall {\"q\":1}"},
        LabelCase{"OpenPanel", R"({"panel":"x"})", "OpenPanel"},
        LabelCase{"SomethingElse", R"({})", "SomethingElse"}));

TEST(ToolLabelsCut, CutsCountCharactersNotBytes) {
  std::string command;
  for (int i = 0; i < 100; ++i) command += "\xC3\xA9";  // é
  const std::string label = tool_call_label("Bash", Json{{"command", command}}, {});
  EXPECT_EQ(label, "Bash " + command.substr(0, 160));
}

TEST(ToolLabelsCut, BrainToolsWithoutALabelProviderShowTheirName) {
  EXPECT_EQ(tool_call_label("MemoryRemember", Json::object(), BrainToolLabel{}), "MemoryRemember");
}

TEST(CountPatchFiles, Headers) {
  EXPECT_EQ(count_patch_files(""), 0u);
  EXPECT_EQ(count_patch_files("*** "), 0u);
  EXPECT_EQ(count_patch_files("*** File: x"), 1u);
  EXPECT_EQ(count_patch_files(" *** Add File: x"), 0u);
  EXPECT_EQ(count_patch_files("*** Add File: a\n*** Begin Patch\n*** End Patch\n*** Delete File: b\r"), 2u);
}

}  // namespace
}  // namespace vessarin::tools
