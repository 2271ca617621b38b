#include "tools/base/tool_names.hpp"

#include <algorithm>
#include <array>

#include "tools/base/tool_table.hpp"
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

constexpr std::string_view kMcpMutatingWords[] = {
    "write", "create", "update", "delete",   "remove", "edit",   "patch", "set_",   "put_",
    "post_", "send",   "click",  "type",     "navigate", "fill", "select", "drag",  "drop",
    "upload", "close", "evaluate", "press",  "hover",  "reload", "resize", "exec",  "apply",
    "commit", "push",  "merge",  "install",  "enable", "disable"};

constexpr std::string_view kMcpReadWords[] = {
    "get",  "list",  "read",   "search", "find",  "describe", "inspect", "status",   "show",
    "fetch", "query", "lookup", "browse", "snapshot", "console", "network", "diff", "log"};

// The descriptor of a canonical name, or null.
const ToolDescriptor* tool(std::string_view canonical) { return find_tool(canonical); }

const ToolDescriptor* brain_tool(std::string_view name) {
  const ToolDescriptor* found = find_tool(current_tool_name(name));
  return found != nullptr && found->group == ToolGroup::Brain ? found : nullptr;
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
  if (find_tool(name) != nullptr) return std::string(name);
  const std::string key = normalize_tool_name(name);
  for (const ToolAlias& alias : kAliases) {
    if (alias.key == key) return std::string(alias.canonical);
  }
  return std::string(name);
}

bool is_state_changing_tool(std::string_view name) {
  const ToolDescriptor* called = tool(canonical_tool_name(name));
  if (called != nullptr && called->is_builtin() && risk_changes_state(called->risk)) return true;
  return is_brain_mutating_tool(name);
}

bool is_edit_review_tool(std::string_view name) {
  const ToolDescriptor* called = tool(canonical_tool_name(name));
  return called != nullptr && called->risk == ToolRisk::EditsFiles;
}

bool edit_needs_review(const RunContext& ctx, std::string_view name) {
  if (!is_edit_review_tool(name)) return false;
  if (ctx.edit_review) return true;
  if (ctx.review_first_edit) return agent::flag_is_set(ctx.first_edit_pending);
  return false;
}

bool posture_permits_tool(ToolPosture posture, std::string_view canonical_name) {
  const ToolDescriptor* called = tool(canonical_name);
  // Brain tools and names outside the table are judged elsewhere.
  if (called == nullptr || !called->is_builtin()) return true;
  const bool web = called->group == ToolGroup::Web;
  const bool mutating = risk_stopped_by_read_only_posture(called->risk);
  switch (posture) {
    case ToolPosture::Full:
      return true;
    case ToolPosture::DocsOnly:
      return called->group != ToolGroup::Shell && !web;
    case ToolPosture::ReadOnly:
      return !mutating && !web;
    case ToolPosture::ReadWeb:
      return !mutating;
  }
  return false;
}

bool is_brain_tool(std::string_view name) { return brain_tool(name) != nullptr; }

bool is_brain_mutating_tool(std::string_view name) {
  const ToolDescriptor* called = tool(name);
  return called != nullptr && called->group == ToolGroup::Brain && called->risk == ToolRisk::ChangesBrain;
}

bool is_mission_lifecycle_tool(std::string_view name) {
  const ToolDescriptor* called = tool(name);
  return called != nullptr && called->has(kMissionLifecycle);
}

bool posture_permits_brain_mutation(ToolPosture posture, std::string_view name) {
  if (is_mission_lifecycle_tool(name)) return true;
  switch (posture) {
    case ToolPosture::ReadOnly:
    case ToolPosture::ReadWeb:
      return false;
    case ToolPosture::Full:
      return true;
    case ToolPosture::DocsOnly:
      return tool(name) != nullptr && tool(name)->has(kDocsPostureWrite);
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

bool is_hosted_program_tool(std::string_view canonical_name) {
  const ToolDescriptor* called = tool(canonical_name);
  return called != nullptr && called->has(kHostedProgram);
}

}  // namespace vessarin::tools
