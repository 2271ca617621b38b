#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "tools/base/tool_names.hpp"

namespace vessarin::tools {
namespace {

using agent::ToolPosture;

TEST(ToolNames, AliasTableHas221DistinctNormalisedKeys) {
  const auto table = tool_alias_table();
  EXPECT_EQ(table.size(), 221u);
  std::set<std::string_view> keys;
  std::set<std::string_view> canonical;
  const auto named = aliased_tool_names();
  for (const ToolAlias& a : table) {
    EXPECT_TRUE(keys.insert(a.key).second) << "duplicate key " << a.key;
    EXPECT_EQ(normalize_tool_name(a.key), a.key);
    EXPECT_FALSE(a.key.starts_with("mcp") || a.key.starts_with("ext")) << a.key;
    EXPECT_NE(std::find(named.begin(), named.end(), a.canonical), named.end()) << a.canonical;
    canonical.insert(a.canonical);
  }
  EXPECT_EQ(canonical.size(), 32u);
  EXPECT_EQ(named.size(), 32u);
  // Every canonical name maps to itself (idempotence), through its own key too.
  for (std::string_view name : named) {
    EXPECT_EQ(canonical_tool_name(name), name);
    EXPECT_EQ(canonical_tool_name(canonical_tool_name(name)), name);
  }
}

TEST(ToolNames, CanonicalNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"STR_REPLACE", "Edit"},        {"str-replace", "Edit"},        {"Str Replace Editor", "Edit"},
      {"cat", "Read"},                {"rg", "Grep"},                 {"Run_Bash", "Bash"},
      {"run-bash", "Bash"},           {"search", "WebSearch"},        {"fetch", "WebFetch"},
      {"browse", "WebFetch"},         {"create", "Write"},            {"outline", "RepoMap"},
      {"zoom", "ReadSymbol"},         {"errors", "Diagnostics"},      {"problems", "Diagnostics"},
      {"semantic", "CodeSearch"},     {"undo", "Restore"},            {"revert", "Restore"},
      {"rewind", "Restore"},          {"terminal", "Bash"},           {"apply_patch", "ApplyPatch"},
      {"Symbols", "Symbols"},         {"symbols", "Symbols"},         {"EditSymbol", "EditSymbol"},
      {"readexternal", "readexternal"}, {"memory_remember", "memory_remember"},
      {"mcp__files__read", "mcp__files__read"}, {"", ""},          {"Ünïcode_Read", "Ünïcode_Read"},
      {"r\xC3\xA9" "ad", "r\xC3\xA9" "ad"},  // a non-ASCII letter is dropped: "rad" is no key
      {"re\xC3\xA9" "ad", "Read"},               // ... and "read" is
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(canonical_tool_name(name), want) << name;
}

TEST(ToolNames, StateChangingAndReview) {
  EXPECT_TRUE(is_state_changing_tool("apply_patch"));
  EXPECT_TRUE(is_state_changing_tool("AskUser"));
  EXPECT_TRUE(is_state_changing_tool("MemoryRemember"));
  EXPECT_FALSE(is_state_changing_tool("MemoryRecall"));
  EXPECT_FALSE(is_state_changing_tool("CampaignDraft"));
  EXPECT_FALSE(is_state_changing_tool("Read"));

  agent::RunContext ctx;
  EXPECT_FALSE(edit_needs_review(ctx, "Edit"));
  ctx.edit_review = true;
  EXPECT_TRUE(edit_needs_review(ctx, "str_replace"));
  EXPECT_FALSE(edit_needs_review(ctx, "Read"));
  ctx.edit_review = false;
  ctx.review_first_edit = true;
  ctx.first_edit_pending = agent::make_shared_flag(true);
  EXPECT_TRUE(edit_needs_review(ctx, "EditSymbol"));
  ctx.first_edit_pending->store(false);  // the first edit was approved
  EXPECT_FALSE(edit_needs_review(ctx, "EditSymbol"));
  ctx.first_edit_pending.reset();
  EXPECT_FALSE(edit_needs_review(ctx, "Write"));
}

TEST(ToolNames, PostureClasses) {
  struct Row {
    const char* tool;
    bool full, docs, read_only, read_web;
  };
  const Row rows[] = {
      {"Read", true, true, true, true},           {"BashOutput", true, false, true, true},
      {"Bash", true, false, false, false},        {"Verify", true, false, false, false},
      {"WebFetch", true, false, false, true},     {"WebSearch", true, false, false, true},
      {"ApplyPatch", true, true, false, false},   {"Edit", true, true, false, false},
      {"GitHubPrCreate", true, true, false, false}, {"ComputerControl", true, true, false, false},
      {"EditSymbol", true, true, false, false},   {"CiWatch", true, true, false, false},
      {"SetSetting", true, true, false, false},   {"OpenProject", true, true, false, false},
      {"RestartVessarin", true, true, false, false}, {"OpenPanel", true, true, true, true},
      {"MemoryRemember", true, true, true, true}, {"mcp__a__write", true, true, true, true},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(posture_permits_tool(ToolPosture::Full, r.tool), r.full) << r.tool;
    EXPECT_EQ(posture_permits_tool(ToolPosture::DocsOnly, r.tool), r.docs) << r.tool;
    EXPECT_EQ(posture_permits_tool(ToolPosture::ReadOnly, r.tool), r.read_only) << r.tool;
    EXPECT_EQ(posture_permits_tool(ToolPosture::ReadWeb, r.tool), r.read_web) << r.tool;
  }
}

TEST(ToolNames, BrainSetsAndMutationRule) {
  const char* lifecycle[] = {"MissionClaim",   "MissionTodos",   "MissionBlock",      "MissionAbort",
                             "MissionResume",  "MissionRelease", "MissionComplete",   "MissionCheckpoint",
                             "CampaignPlan",   "CampaignAbort",  "CampaignStatus",    "CampaignPromote",
                             "CampaignReviewComplete"};
  for (const char* name : lifecycle) {
    EXPECT_TRUE(is_mission_lifecycle_tool(name));
    EXPECT_TRUE(is_brain_tool(name));
    for (auto p : {ToolPosture::Full, ToolPosture::DocsOnly, ToolPosture::ReadOnly, ToolPosture::ReadWeb}) {
      EXPECT_TRUE(posture_permits_brain_mutation(p, name)) << name;
    }
  }
  EXPECT_TRUE(is_brain_tool("HalvicorPrepare"));
  EXPECT_TRUE(is_brain_tool("LoadTools"));
  EXPECT_FALSE(is_brain_tool("memory_remember"));
  EXPECT_FALSE(is_brain_mutating_tool("CampaignDraft"));
  EXPECT_TRUE(is_brain_mutating_tool("McpAdd"));
  EXPECT_FALSE(posture_permits_brain_mutation(ToolPosture::ReadOnly, "MemoryRemember"));
  EXPECT_TRUE(posture_permits_brain_mutation(ToolPosture::DocsOnly, "MemoryRemember"));
  EXPECT_TRUE(posture_permits_brain_mutation(ToolPosture::DocsOnly, "WikiAppendLog"));
  EXPECT_FALSE(posture_permits_brain_mutation(ToolPosture::DocsOnly, "NotesSet"));
  EXPECT_TRUE(posture_permits_brain_mutation(ToolPosture::Full, "ExtInstall"));
}

TEST(ToolNames, ReadShapedMcpTools) {
  EXPECT_TRUE(is_read_shaped_mcp_tool("mcp__browser__take_snapshot", ""));
  EXPECT_FALSE(is_read_shaped_mcp_tool("mcp__browser__click", ""));
  EXPECT_FALSE(is_read_shaped_mcp_tool("mcp__x__summarize", ""));
  EXPECT_TRUE(is_read_shaped_mcp_tool("mcp__x__summarize", "Read-only summary"));
  EXPECT_TRUE(is_read_shaped_mcp_tool("mcp__x__summarize", "READONLY"));
  EXPECT_FALSE(is_read_shaped_mcp_tool("mcp__x__get_or_create", ""));
  EXPECT_TRUE(is_read_shaped_mcp_tool("mcp__x__snapshot_diff", ""));
  EXPECT_TRUE(is_read_shaped_mcp_tool("mcp__GitHub__List_Issues", ""));
  // No second separator: the whole name is the tool part.
  EXPECT_FALSE(is_read_shaped_mcp_tool("mcp__x", ""));
  EXPECT_TRUE(is_read_shaped_mcp_tool("mcp__list", ""));
  // The server part does not count: "get" in the server name is ignored.
  EXPECT_FALSE(is_read_shaped_mcp_tool("mcp__getter__summarize", ""));
}

TEST(ToolNames, SplitMcpName) {
  EXPECT_EQ(split_mcp_tool_name("mcp__github__create_issue"),
            (std::pair<std::string, std::string>{"github", "create_issue"}));
  EXPECT_EQ(split_mcp_tool_name("mcp__a__b__c"), (std::pair<std::string, std::string>{"a", "b__c"}));
  EXPECT_EQ(split_mcp_tool_name("mcp__x"), std::nullopt);
  EXPECT_EQ(split_mcp_tool_name("MCP__a__b"), std::nullopt);
}

TEST(ToolNames, HostedProgramList) {
  for (const char* allowed : {"Read", "Grep", "Symbols", "Callers", "WebFetch"}) EXPECT_TRUE(is_hosted_program_tool(allowed));
  for (const char* denied : {"Callees", "Edit", "Bash", "read", ""}) EXPECT_FALSE(is_hosted_program_tool(denied));
}

}  // namespace
}  // namespace vessarin::tools
