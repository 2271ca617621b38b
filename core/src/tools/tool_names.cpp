#include "tools/tool_names.hpp"

#include <algorithm>
#include <array>

#include "util/text.hpp"

namespace vessarin::tools {

namespace {

using namespace std::string_view_literals;

constexpr ToolAlias kAliases[] = {
    {"patch", "ApplyPatch"}, {"applydiff", "ApplyPatch"}, {"diffapply", "ApplyPatch"},
    {"patchfile", "ApplyPatch"}, {"applypatch", "ApplyPatch"}, {"applyunifieddiff", "ApplyPatch"},

    {"sh", "Bash"}, {"bash", "Bash"}, {"shell", "Bash"}, {"runbash", "Bash"}, {"runshell", "Bash"},
    {"terminal", "Bash"}, {"runcommand", "Bash"}, {"shellcommand", "Bash"}, {"executecommand", "Bash"},

    {"killjob", "BashKill"}, {"stopjob", "BashKill"}, {"bashkill", "BashKill"}, {"taskstop", "BashKill"},
    {"canceljob", "BashKill"},

    {"polljob", "BashOutput"}, {"checkjob", "BashOutput"}, {"joboutput", "BashOutput"},
    {"jobstatus", "BashOutput"}, {"bashoutput", "BashOutput"}, {"taskoutput", "BashOutput"},

    {"callees", "Callees"}, {"calledby", "Callees"}, {"findcallees", "Callees"}, {"outgoingcalls", "Callees"},

    {"callers", "Callers"}, {"whocalls", "Callers"}, {"findcallers", "Callers"}, {"incomingcalls", "Callers"},

    {"impact", "ChangeImpact"}, {"affectedby", "ChangeImpact"}, {"blastradius", "ChangeImpact"},
    {"changeimpact", "ChangeImpact"}, {"impactofchange", "ChangeImpact"},

    {"ciwait", "CiWatch"}, {"waitci", "CiWatch"}, {"ciwatch", "CiWatch"}, {"ghwatch", "CiWatch"},
    {"watchci", "CiWatch"}, {"watchrun", "CiWatch"}, {"watchcicd", "CiWatch"}, {"watchbuild", "CiWatch"},
    {"watchactions", "CiWatch"}, {"watchworkflow", "CiWatch"},

    {"nnsearch", "CodeSearch"}, {"semantic", "CodeSearch"}, {"codeembed", "CodeSearch"},
    {"codesearch", "CodeSearch"}, {"embedsearch", "CodeSearch"}, {"vectorsearch", "CodeSearch"},
    {"searchsemantic", "CodeSearch"}, {"semanticsearch", "CodeSearch"}, {"semanticcodesearch", "CodeSearch"},

    {"defof", "Definition"}, {"godef", "Definition"}, {"gotodef", "Definition"}, {"definition", "Definition"},
    {"definitionof", "Definition"}, {"finddefinition", "Definition"}, {"gotodefinition", "Definition"},
    {"whereisdefined", "Definition"}, {"jumptodefinition", "Definition"},

    {"errors", "Diagnostics"}, {"problems", "Diagnostics"}, {"diagnostics", "Diagnostics"},
    {"lspdiagnostics", "Diagnostics"}, {"editordiagnostics", "Diagnostics"},

    {"documentsymbol", "DocumentSymbols"}, {"outlinesymbols", "DocumentSymbols"},
    {"documentoutline", "DocumentSymbols"}, {"documentsymbols", "DocumentSymbols"},

    {"edit", "Edit"}, {"editfile", "Edit"}, {"applyedit", "Edit"}, {"editstring", "Edit"},
    {"strreplace", "Edit"}, {"findreplace", "Edit"}, {"replaceinfile", "Edit"}, {"replacestring", "Edit"},
    {"searchreplace", "Edit"}, {"stringreplace", "Edit"}, {"strreplaceeditor", "Edit"},

    {"editsymbol", "EditSymbol"}, {"replacesymbol", "EditSymbol"}, {"rewritesymbol", "EditSymbol"},

    {"openpr", "GitHubPrCreate"}, {"createpr", "GitHubPrCreate"}, {"prcreate", "GitHubPrCreate"},
    {"ghprcreate", "GitHubPrCreate"}, {"githubprcreate", "GitHubPrCreate"},
    {"pullrequestcreate", "GitHubPrCreate"}, {"githubpullrequestcreate", "GitHubPrCreate"},

    {"listpr", "GitHubPrList"}, {"prlist", "GitHubPrList"}, {"listprs", "GitHubPrList"},
    {"ghprlist", "GitHubPrList"}, {"githubprs", "GitHubPrList"}, {"githubprlist", "GitHubPrList"},
    {"pullrequestlist", "GitHubPrList"}, {"githubpullrequestlist", "GitHubPrList"},

    {"prview", "GitHubPrView"}, {"showpr", "GitHubPrView"}, {"viewpr", "GitHubPrView"},
    {"ghprview", "GitHubPrView"}, {"githubprview", "GitHubPrView"}, {"pullrequestview", "GitHubPrView"},
    {"githubpullrequestview", "GitHubPrView"},

    {"glob", "Glob"}, {"lsfiles", "Glob"}, {"findfiles", "Glob"}, {"globfiles", "Glob"},
    {"listfiles", "Glob"}, {"globsearch", "Glob"},

    {"rg", "Grep"}, {"grep", "Grep"}, {"ripgrep", "Grep"}, {"grepsearch", "Grep"}, {"searchcode", "Grep"},
    {"searchtext", "Grep"}, {"findinfiles", "Grep"}, {"searchfiles", "Grep"},

    {"batchedit", "MultiEdit"}, {"multiedit", "MultiEdit"}, {"applyedits", "MultiEdit"},
    {"multiedits", "MultiEdit"}, {"editmultiple", "MultiEdit"}, {"multiedittool", "MultiEdit"},
    {"multiplestredit", "MultiEdit"},

    {"cat", "Read"}, {"read", "Read"}, {"view", "Read"}, {"getfile", "Read"}, {"openfile", "Read"},
    {"readfile", "Read"}, {"showfile", "Read"}, {"viewfile", "Read"},

    {"loadimage", "ReadImage"}, {"openimage", "ReadImage"}, {"readimage", "ReadImage"},
    {"showimage", "ReadImage"}, {"viewimage", "ReadImage"},

    {"zoom", "ReadSymbol"}, {"readsym", "ReadSymbol"}, {"readsymbol", "ReadSymbol"},
    {"symbolsource", "ReadSymbol"},

    {"refs", "References"}, {"usages", "References"}, {"whouses", "References"}, {"findrefs", "References"},
    {"findusages", "References"}, {"references", "References"}, {"findreferences", "References"},

    {"codemap", "RepoMap"}, {"maprepo", "RepoMap"}, {"outline", "RepoMap"}, {"repomap", "RepoMap"},
    {"codebasemap", "RepoMap"}, {"mapcodebase", "RepoMap"}, {"repooutline", "RepoMap"},

    {"undo", "Restore"}, {"revert", "Restore"}, {"rewind", "Restore"}, {"restore", "Restore"},
    {"rollback", "Restore"}, {"undoedit", "Restore"}, {"restorefile", "Restore"},

    {"symbols", "Symbols"}, {"rustsymbols", "Symbols"}, {"sourcesymbols", "Symbols"},

    {"verify", "Verify"}, {"runtest", "Verify"}, {"runcheck", "Verify"}, {"runtests", "Verify"},
    {"checkmission", "Verify"}, {"verifymission", "Verify"}, {"runverification", "Verify"},

    {"fetch", "WebFetch"}, {"browse", "WebFetch"}, {"geturl", "WebFetch"}, {"httpget", "WebFetch"},
    {"loadurl", "WebFetch"}, {"openurl", "WebFetch"}, {"readurl", "WebFetch"}, {"fetchurl", "WebFetch"},
    {"openpage", "WebFetch"}, {"visiturl", "WebFetch"}, {"webfetch", "WebFetch"}, {"browseurl", "WebFetch"},
    {"fetchpage", "WebFetch"},

    {"ddg", "WebSearch"}, {"bing", "WebSearch"}, {"google", "WebSearch"}, {"search", "WebSearch"},
    {"webquery", "WebSearch"}, {"searchweb", "WebSearch"}, {"websearch", "WebSearch"},
    {"duckduckgo", "WebSearch"}, {"googlesearch", "WebSearch"}, {"searchengine", "WebSearch"},
    {"internetsearch", "WebSearch"}, {"searchinternet", "WebSearch"},

    {"lspsymbols", "WorkspaceSymbols"}, {"symbolsearch", "WorkspaceSymbols"},
    {"editorsymbols", "WorkspaceSymbols"}, {"workspacesymbol", "WorkspaceSymbols"},
    {"workspacesymbols", "WorkspaceSymbols"}, {"treesittersymbols", "WorkspaceSymbols"},

    {"write", "Write"}, {"create", "Write"}, {"newfile", "Write"}, {"putfile", "Write"},
    {"savefile", "Write"}, {"filewrite", "Write"}, {"writefile", "Write"}, {"createfile", "Write"},
    {"writetofile", "Write"},
};

constexpr std::string_view kAliasedNames[] = {
    "Read",          "Edit",         "Glob",         "Grep",           "Bash",         "Write",
    "Verify",        "CiWatch",      "RepoMap",      "Restore",        "Callers",      "Callees",
    "Symbols",       "BashKill",     "WebFetch",     "ReadImage",      "MultiEdit",    "WebSearch",
    "ApplyPatch",    "BashOutput",   "Definition",   "References",     "CodeSearch",   "ReadSymbol",
    "EditSymbol",    "Diagnostics",  "GitHubPrView", "GitHubPrList",   "ChangeImpact", "GitHubPrCreate",
    "DocumentSymbols", "WorkspaceSymbols"};

// Canonical names returned at once, before any normalisation.
constexpr std::string_view kCanonicalShortcut[] = {
    "Read",        "Edit",        "Glob",         "Grep",         "Bash",           "Write",
    "Verify",      "CiWatch",     "RepoMap",      "Restore",      "Callers",        "Callees",
    "BashKill",    "WebFetch",    "ReadImage",    "MultiEdit",    "WebSearch",      "ApplyPatch",
    "BashOutput",  "Definition",  "References",   "CodeSearch",   "Diagnostics",    "GitHubPrView",
    "GitHubPrList", "GitHubPrCreate", "DocumentSymbols", "WorkspaceSymbols"};

constexpr std::string_view kStateChanging[] = {
    "Edit",      "Bash",      "Write",      "Verify",     "Restore",        "AskUser",         "BashKill",
    "MultiEdit", "OpenPanel", "ApplyPatch", "EditSymbol", "SetSetting",     "GitHubPrCreate",  "ComputerControl",
    "RestartVessarin"};

constexpr std::string_view kEditReview[] = {"Edit", "Write", "MultiEdit", "ApplyPatch", "EditSymbol"};

constexpr std::string_view kShellClass[] = {"Bash", "Verify", "BashKill", "BashOutput"};

// Everything a read-only posture must stop: the tools that change files,
// run commands or change remote state, plus the tools that change settings,
// start watchers or rebuild and restart the application.
constexpr std::string_view kMutatingClass[] = {
    "Edit",           "Bash",            "Write",      "Verify",   "Restore",    "BashKill",
    "MultiEdit",      "ApplyPatch",      "GitHubPrCreate", "ComputerControl",
    "EditSymbol",     "CiWatch",         "SetSetting", "OpenProject", "RestartVessarin"};

constexpr std::string_view kWebClass[] = {"WebFetch", "WebSearch"};

constexpr std::string_view kBrainTools[] = {
    "VessarinPrepare",   "CloneRepo",          "Dispatch",          "MemoryRecall",
    "MemoryList",        "BrainSearch",        "MemoryRemember",    "NotesSet",
    "ProjectEvents",     "WikiAppendLog",      "SkillsList",        "SkillRead",
    "SkillCreate",       "SkillPromoteTeam",   "MemoryReviewCandidates", "MemoryConsolidate",
    "MemoryScorecard",   "MemoryArchive",      "MemoryRestore",     "MemoryPromoteGlobal",
    "MemoryPromoteTeam", "MemoryPublishTeam",  "MemorySupersede",   "MemoryMerge",
    "SkillDeprecate",    "SkillPreview",       "ExtCreate",         "ExtInstall",
    "SkillInstall",      "McpProbe",           "McpAdd",            "McpList",
    "McpEnable",         "McpDisable",         "McpRemove",         "AutomationCreate",
    "AutomationList",    "MissionScan",        "MissionClaim",      "MissionResume",
    "MissionCheckpoint", "MissionTodos",       "MissionBlock",      "MissionRelease",
    "MissionAbort",      "MissionComplete",    "PlanningModelCatalog", "CampaignDraft",
    "CampaignPlan",      "CampaignStatus",     "CampaignPromote",   "CampaignReviewComplete",
    "CampaignAbort",     "LoadTools"};

constexpr std::string_view kBrainMutating[] = {
    "AutomationCreate",  "CampaignAbort",     "CampaignPlan",        "CampaignPromote",
    "CampaignReviewComplete", "CloneRepo",    "Dispatch",            "ExtCreate",
    "ExtInstall",        "McpAdd",            "McpDisable",          "McpEnable",
    "McpRemove",         "MemoryArchive",     "MemoryConsolidate",   "MemoryMerge",
    "MemoryPromoteGlobal", "MemoryPromoteTeam", "MemoryPublishTeam", "MemoryRemember",
    "MemoryRestore",     "MemorySupersede",   "MissionAbort",        "MissionBlock",
    "MissionCheckpoint", "MissionClaim",      "MissionComplete",     "MissionRelease",
    "MissionResume",     "MissionTodos",      "NotesSet",            "SkillCreate",
    "SkillDeprecate",    "SkillInstall",      "SkillPromoteTeam",    "WikiAppendLog"};

constexpr std::string_view kMissionLifecycle[] = {
    "MissionClaim",  "MissionTodos",   "MissionBlock",   "MissionAbort",    "MissionResume",
    "MissionRelease", "MissionComplete", "MissionCheckpoint", "CampaignPlan", "CampaignAbort",
    "CampaignStatus", "CampaignPromote", "CampaignReviewComplete"};

constexpr std::string_view kHostedProgramTools[] = {"Read", "Grep", "Symbols", "Callers", "WebFetch"};

constexpr std::string_view kMcpMutatingWords[] = {
    "write", "create", "update", "delete",   "remove", "edit",   "patch", "set_",   "put_",
    "post_", "send",   "click",  "type",     "navigate", "fill", "select", "drag",  "drop",
    "upload", "close", "evaluate", "press",  "hover",  "reload", "resize", "exec",  "apply",
    "commit", "push",  "merge",  "install",  "enable", "disable"};

constexpr std::string_view kMcpReadWords[] = {
    "get",  "list",  "read",   "search", "find",  "describe", "inspect", "status",   "show",
    "fetch", "query", "lookup", "browse", "snapshot", "console", "network", "diff", "log"};

template <std::size_t N>
bool in(const std::string_view (&set)[N], std::string_view name) {
  return std::find(std::begin(set), std::end(set), name) != std::end(set);
}


}  // namespace

std::span<const ToolAlias> tool_alias_table() { return kAliases; }

std::span<const std::string_view> aliased_tool_names() { return kAliasedNames; }

std::string normalize_tool_name(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (char c : name) {
    if (c >= 'A' && c <= 'Z') {
      out.push_back(static_cast<char>(c - 'A' + 'a'));
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      out.push_back(c);
    }
  }
  return out;
}

std::string canonical_tool_name(std::string_view name) {
  if (in(kCanonicalShortcut, name)) return std::string(name);
  const std::string key = normalize_tool_name(name);
  for (const ToolAlias& alias : kAliases) {
    if (alias.key == key) return std::string(alias.canonical);
  }
  return std::string(name);
}

bool is_state_changing_tool(std::string_view name) {
  if (in(kStateChanging, canonical_tool_name(name))) return true;
  return is_brain_mutating_tool(name);
}

bool is_edit_review_tool(std::string_view name) { return in(kEditReview, canonical_tool_name(name)); }

bool edit_needs_review(const RunContext& ctx, std::string_view name) {
  if (!is_edit_review_tool(name)) return false;
  if (ctx.edit_review) return true;
  if (ctx.review_first_edit) return agent::flag_is_set(ctx.first_edit_pending);
  return false;
}

bool posture_permits_tool(ToolPosture posture, std::string_view canonical_name) {
  switch (posture) {
    case ToolPosture::Full:
      return true;
    case ToolPosture::DocsOnly:
      return !in(kShellClass, canonical_name) && !in(kWebClass, canonical_name);
    case ToolPosture::ReadOnly:
      return !in(kMutatingClass, canonical_name) && !in(kWebClass, canonical_name);
    case ToolPosture::ReadWeb:
      return !in(kMutatingClass, canonical_name);
  }
  return false;
}

bool is_brain_tool(std::string_view name) {
  if (name == "HalvicorPrepare") name = "VessarinPrepare";
  return in(kBrainTools, name);
}

bool is_brain_mutating_tool(std::string_view name) { return in(kBrainMutating, name); }

bool is_mission_lifecycle_tool(std::string_view name) { return in(kMissionLifecycle, name); }

bool posture_permits_brain_mutation(ToolPosture posture, std::string_view name) {
  if (is_mission_lifecycle_tool(name)) return true;
  switch (posture) {
    case ToolPosture::ReadOnly:
    case ToolPosture::ReadWeb:
      return false;
    case ToolPosture::Full:
      return true;
    case ToolPosture::DocsOnly:
      return name == "WikiAppendLog" || name == "MemoryRemember";
  }
  return false;
}

std::optional<std::pair<std::string, std::string>> split_mcp_tool_name(std::string_view name) {
  constexpr std::string_view kPrefix = "mcp__";
  if (!name.starts_with(kPrefix)) return std::nullopt;
  const std::string_view rest = name.substr(kPrefix.size());
  const std::size_t sep = rest.find("__");
  if (sep == std::string_view::npos) return std::nullopt;
  return std::make_pair(std::string(rest.substr(0, sep)), std::string(rest.substr(sep + 2)));
}

bool is_read_shaped_mcp_tool(std::string_view name, std::string_view hint) {
  std::string part;
  if (auto split = split_mcp_tool_name(name)) {
    part = text::to_lower_ascii(split->second);
  } else {
    part = text::to_lower_ascii(name);
  }
  for (std::string_view word : kMcpMutatingWords) {
    if (part.find(word) != std::string::npos) return false;
  }
  for (std::string_view word : kMcpReadWords) {
    if (part.find(word) != std::string::npos) return true;
  }
  const std::string h = text::to_lower_ascii(hint);
  return h.find("read-only") != std::string::npos || h.find("readonly") != std::string::npos;
}

bool is_hosted_program_tool(std::string_view canonical_name) { return in(kHostedProgramTools, canonical_name); }

}  // namespace vessarin::tools
