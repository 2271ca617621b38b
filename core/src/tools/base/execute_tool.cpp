#include "tools/base/execute_tool.hpp"

#include <algorithm>
#include <mutex>

#include "tools/base/docs_path.hpp"
#include "tools/base/overflow_store.hpp"
#include "tools/base/redaction.hpp"
#include "tools/base/tool_args.hpp"
#include "tools/base/tool_names.hpp"
#include "tools/base/tool_table.hpp"
#include "util/text.hpp"

namespace vessarin::tools {

namespace {

constexpr std::string_view kMcpSourceLabel = "MCP tool";

std::string posture_text(agent::ToolPosture posture) { return std::string(agent::tool_posture_label(posture)); }

bool read_only_posture(const RunContext& ctx) {
  return ctx.tool_posture == agent::ToolPosture::ReadOnly || ctx.tool_posture == agent::ToolPosture::ReadWeb;
}

ToolOutput refuse_posture(agent::ToolPosture posture, std::string_view tool) {
  return ToolOutput::error("Refused: this agent's tool posture (" + posture_text(posture) + ") does not permit " +
                           std::string(tool) + ".");
}

ToolOutput refuse_mutating_mcp(const RunContext& ctx) {
  return ToolOutput::error("Refused: this agent's tool posture (" + posture_text(*ctx.tool_posture) +
                           ") does not permit mutating MCP tools.");
}

ToolOutput unknown_tool(std::string_view c) { return ToolOutput::error("Unknown tool: " + std::string(c)); }

// An MCP server is outside code: its result reaches the model with secrets
// masked, and inside the untrusted-content fence when it looks like
// instructions.
ToolOutput call_mcp(const ToolRegistry& registry, const RunContext& ctx, std::string_view mcp_name,
                    const Json& args, std::string_view shown_name) {
  const std::shared_ptr<const McpClient> client = registry.mcp_client();
  if (!client) return unknown_tool(shown_name);
  Result<std::string> out = client->call_tool(ctx.workspace_root, mcp_name, args, ctx.cancel);
  if (!out) return ToolOutput::error(std::move(out.error().message));
  return ToolOutput::success(wrap_untrusted_content(kMcpSourceLabel, redact_secrets(*out)));
}

ToolOutput run_mcp_tool(const ToolRegistry& registry, const RunContext& ctx, const std::string& c, const Json& args) {
  const bool read_shaped = is_read_shaped_mcp_tool(c, "");
  if (ctx.plan_mode && !read_shaped) {
    return ToolOutput::error("Refused: " + c +
                             " (MCP tool) looks mutating and is blocked in plan (read-only) mode. Read-shaped MCP "
                             "tools (get/list/search/\u2026) are allowed.");
  }
  if (!ctx.plan_mode && !read_shaped && read_only_posture(ctx)) return refuse_mutating_mcp(ctx);
  return call_mcp(registry, ctx, c, args, c);
}

ToolOutput run_bash_handler(const ToolRegistry& registry, const Json& args, const ToolCallContext& call) {
  auto bash = registry.handler("Bash");
  if (!bash) return unknown_tool("Bash");
  return (*bash)(args, call);
}

ToolOutput run_extension_tool(const ToolRegistry& registry, const ToolCallContext& call, std::string_view called,
                              const Json& args) {
  const RunContext& ctx = call.ctx;
  const std::string c(text::trim(called));
  const std::shared_ptr<const ExtensionHost> host = registry.extension_host();
  const std::optional<ExtensionAgentTool> tool = host ? host->find_agent_tool(ctx.workspace_root, c) : std::nullopt;
  if (!tool) {
    return ToolOutput::error("Unknown tool: " + c +
                             ". Project extensions contribute `ext__<id>__<name>` only from `.vessarin/extensions`.");
  }

  if (const auto* run = std::get_if<ExtensionRunCommand>(&tool->action)) {
    if (ctx.plan_mode) {
      return ToolOutput::error("Refused: " + c + " runs a shell command and is blocked in plan (read-only) mode.");
    }
    if (ctx.tool_posture && !posture_permits_tool(*ctx.tool_posture, "Bash")) return refuse_posture(*ctx.tool_posture, c);
    // Through the Bash handler, so the command passes every guard of Bash.
    Json command = Json::object();
    command["command"] = run->command;
    return run_bash_handler(registry, command, call);
  }

  if (const auto* invoke = std::get_if<ExtensionInvokeMcp>(&tool->action)) {
    const std::string_view server = text::trim(invoke->server);
    const std::string_view tool = text::trim(invoke->tool);
    if (server.empty() || tool.empty()) return ToolOutput::error("Refused: " + c + " has a blank MCP server or tool.");
    const std::string mcp_name = "mcp__" + std::string(server) + "__" + std::string(tool);
    Json sent = Json::object();
    std::optional<Json> own;
    if (invoke->arguments) {
      if (auto parsed = json::parse(*invoke->arguments)) own = std::move(*parsed);
    }
    if (own && own->is_object()) {
      sent = std::move(*own);
    } else if (args.is_object()) {
      sent = args;
    }
    const bool read_shaped = is_read_shaped_mcp_tool(mcp_name, "");
    if (ctx.plan_mode && !read_shaped) {
      return ToolOutput::error("Refused: " + c + " (MCP proxy) looks mutating and is blocked in plan (read-only) mode.");
    }
    if (!ctx.plan_mode && !read_shaped && read_only_posture(ctx)) return refuse_mutating_mcp(ctx);
    return call_mcp(registry, ctx, mcp_name, sent, c);
  }

  return ToolOutput::error("Refused: " + c + " is not an agent tool (only run-command and invoke-mcp).");
}

// -- The docs-only gate -------------------------------------------------------------

// The end-trimmed header lines of a patch envelope name files after these
// markers; CRLF patches are read the same as LF ones.
void collect_patch_paths(std::string_view patch, std::vector<std::string>& out) {
  static constexpr std::string_view kHeaders[] = {"*** Add File: ", "*** Update File: ", "*** Delete File: "};
  std::size_t pos = 0;
  while (pos <= patch.size()) {
    const std::size_t nl = patch.find('\n', pos);
    std::string_view line = patch.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    line = text::trim_end(line);
    for (std::string_view header : kHeaders) {
      if (line.starts_with(header)) {
        const std::string_view path = text::trim(line.substr(header.size()));
        if (!path.empty()) out.emplace_back(path);
        break;
      }
    }
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
}

// Every non-empty path the call names under any of the path keys, the one the
// tool itself reads first: a call cannot show the gate one path and the tool
// another.
std::vector<std::string> named_write_paths(const Json& args) {
  std::vector<std::string> out;
  for (std::string_view key : kFilePathKeys) {
    std::string v = arg_string(args, key);
    if (!v.empty()) out.push_back(std::move(v));
  }
  return out;
}

std::optional<ToolOutput> docs_only_gate(const ToolRegistry& registry, const RunContext& ctx, const std::string& c,
                                         const Json& args) {
  const ToolDescriptor* called = find_tool(c);
  if (called == nullptr || !risk_writes_files(called->risk)) return std::nullopt;
  const auto posture = agent::ToolPosture::DocsOnly;

  std::vector<std::string> paths;
  if (c == "EditSymbol") return refuse_posture(posture, c);  // it names no file, only an item
  if (c == "Restore") {
    // A checkpoint number names a file the gate cannot see; listing changes
    // nothing but is refused as well, so Restore needs a docs path.
    if (arg_i64(args, "seq", 0) >= 1) return refuse_posture(posture, c);
    paths = named_write_paths(args);
    if (arg_string(args, "path").empty()) return refuse_posture(posture, c);
  } else if (c == "ApplyPatch") {
    if (args.is_object()) {
      for (std::string_view key : {"patch", "input", "diff"}) {
        auto it = args.find(key);
        if (it != args.end() && it->is_string()) collect_patch_paths(it->get_ref<const std::string&>(), paths);
      }
    }
  } else {
    paths = named_write_paths(args);
  }

  auto check = registry.docs_path_check();
  for (const std::string& path : paths) {
    Result<bool> docs = check ? check(ctx.workspace_root, path) : is_docs_or_artifact_path(ctx.workspace_root, path);
    if (!docs) return ToolOutput::error(docs.error().message);
    if (!*docs) {
      return ToolOutput::error("Refused: this agent's tool posture (docs-only) may only write docs or artifact files, not " +
                               path + ".");
    }
  }
  return std::nullopt;
}

// -- Gates of the built-in and brain tools ------------------------------------------

std::optional<std::string_view> lasting_change_reason(std::string_view c) {
  if (tool_approval(c) != ToolApproval::LastingChange) return std::nullopt;
  if (c == "SkillInstall") return "installs a skill whose instructions later runs follow";
  if (c == "McpRemove") return "removes a saved MCP server that later runs use";
  if (c == "ExtInstall") return "installs extension commands that become agent tools";
  if (c == "AutomationCreate") return "schedules a prompt that later runs unattended";
  return std::nullopt;
}

std::optional<ToolOutput> builtin_gates(const ToolRegistry& registry, const RunContext& ctx, const std::string& c,
                                        const Json& args) {
  // A team-brain publication without "confirm": true is only a preview.
  const bool preview = (c == "MemoryPromoteTeam" || c == "MemoryPublishTeam") && !arg_is_true(args, "confirm");

  if (ctx.plan_mode && is_state_changing_tool(c) && !preview) {
    return ToolOutput::error("Refused: " + c + " is a mutating tool and the agent is in plan (read-only) mode.");
  }
  if (edit_needs_review(ctx, c) && !ctx.can_ask_operator()) {
    return ToolOutput::error("Refused: edit review is on and there is no operator here to review this " + c +
                             " (sub-agent/non-interactive context). Propose the change in text instead.");
  }
  const ToolApproval approval = tool_approval(c);
  if (!ctx.can_ask_operator() && (approval == ToolApproval::McpLaunch || approval == ToolApproval::McpEnable)) {
    return ToolOutput::error("Refused: " + c +
                             " requires an operator approval channel because it can launch or enable an external MCP "
                             "process.");
  }
  if (!ctx.can_ask_operator()) {
    // Changes that later runs act on; the approval gate asks for them, and
    // with nobody to ask they do not happen.
    if (auto reason = lasting_change_reason(c)) {
      return ToolOutput::error("Refused: " + c + " requires an operator approval channel because it " +
                               std::string(*reason) + ".");
    }
  }
  if (!ctx.tool_posture) return std::nullopt;
  const agent::ToolPosture posture = *ctx.tool_posture;
  if (!posture_permits_tool(posture, c)) {
    if (!preview) return refuse_posture(posture, c);
  } else if (is_brain_mutating_tool(c) && !preview && !posture_permits_brain_mutation(posture, c)) {
    return ToolOutput::error("Refused: this agent's tool posture (" + posture_text(posture) +
                             ") does not permit mutating Vessarin state with " + c + ".");
  }
  if (posture == agent::ToolPosture::DocsOnly) return docs_only_gate(registry, ctx, c, args);
  return std::nullopt;
}

ToolOutput dispatch(const ToolRegistry& registry, const ToolCallContext& call, const std::string& c, const Json& args) {
  if (is_brain_tool(c)) {
    auto brain = registry.brain_dispatcher();
    if (!brain) return unknown_tool(c);
    return brain(current_tool_name(c), args, call);
  }
  if (auto handler = registry.handler(c)) return (*handler)(args, call);
  return unknown_tool(c);
}

void set_run_mark(const RunContext& ctx, std::string_view c) {
  if (!ctx.marks) return;
  if (c == "MemoryRemember") {
    ctx.marks->remembered.store(true);
  } else if (c == "MissionCheckpoint" || c == "MissionAbort" || c == "MissionRelease" || c == "MissionComplete") {
    ctx.marks->mission_closed.store(true);
  } else if (c == "NotesSet") {
    ctx.marks->notes_set.store(true);
  } else if (c == "WikiAppendLog") {
    ctx.marks->wiki_logged.store(true);
  }
}

bool wants_mission_reminder(const RunContext& ctx, std::string_view c) {
  if (ctx.plan_mode || ctx.session_id.empty()) return false;
  if (c.starts_with("mcp__")) return true;
  const ToolDescriptor* called = find_tool(c);
  return called != nullptr && called->has(kFileEdit);
}

ToolOutput after_success(const ToolRegistry& registry, const RunContext& ctx, const std::string& c, ToolOutput out) {
  if (!out.ok) return out;
  set_run_mark(ctx, c);
  out.text = spill_tool_result(ctx.workspace_root, c, std::move(out.text), kToolResultBudgetChars);
  if (wants_mission_reminder(ctx, c)) {
    // Without a mission board to ask, there is nothing to remind about.
    if (auto claims = registry.mission_claims(); claims && !claims->claimed_mission(ctx.project_root, ctx.session_id)) {
      out.text += "\n\n";
      out.text += kMissionClaimReminder;
    }
  }
  return out;
}

}  // namespace

// -- The registry -----------------------------------------------------------------------

ToolRegistry::ToolRegistry() = default;

void ToolRegistry::register_handler(std::string canonical_name, ToolHandler handler) {
  std::unique_lock lock(mu_);
  handlers_[std::move(canonical_name)] = std::move(handler);
}

void ToolRegistry::remove_handler(std::string_view canonical_name) {
  std::unique_lock lock(mu_);
  if (auto it = handlers_.find(canonical_name); it != handlers_.end()) handlers_.erase(it);
}

std::optional<ToolHandler> ToolRegistry::handler(std::string_view canonical_name) const {
  std::shared_lock lock(mu_);
  auto it = handlers_.find(canonical_name);
  if (it == handlers_.end() || !it->second) return std::nullopt;
  return it->second;
}

std::vector<std::string> ToolRegistry::handler_names() const {
  std::shared_lock lock(mu_);
  std::vector<std::string> names;
  for (const auto& [name, _] : handlers_) names.push_back(name);
  return names;
}

#define VESSARIN_REGISTRY_SLOT(setter, getter, type, member) \
  void ToolRegistry::setter(type value) {                     \
    std::unique_lock lock(mu_);                               \
    member = std::move(value);                                \
  }                                                           \
  type ToolRegistry::getter() const {                         \
    std::shared_lock lock(mu_);                               \
    return member;                                            \
  }

VESSARIN_REGISTRY_SLOT(set_brain_dispatcher, brain_dispatcher, BrainToolDispatcher, brain_)
VESSARIN_REGISTRY_SLOT(set_mcp_client, mcp_client, std::shared_ptr<const McpClient>, mcp_)
VESSARIN_REGISTRY_SLOT(set_extension_host, extension_host, std::shared_ptr<const ExtensionHost>, extensions_)
VESSARIN_REGISTRY_SLOT(set_mission_claims, mission_claims, std::shared_ptr<const MissionClaims>, missions_)
VESSARIN_REGISTRY_SLOT(set_docs_path_check, docs_path_check, DocsPathCheck, docs_path_)
VESSARIN_REGISTRY_SLOT(set_brain_label, brain_label, BrainToolLabel, brain_label_)

#undef VESSARIN_REGISTRY_SLOT

// -- The entry ----------------------------------------------------------------------------

ToolOutput execute_tool(std::string_view name, const Json& arguments, const RunContext& ctx,
                        const ToolRegistry& registry) {
  return execute_tool(name, arguments, call_context_without_run(ctx), registry);
}

ToolOutput execute_tool(std::string_view name, const Json& arguments, const ToolCallContext& call,
                        const ToolRegistry& registry) {
  const RunContext& ctx = call.ctx;
  if (ctx.cancel.is_cancelled()) return ToolOutput::error("cancelled: the operator stopped the run.");

  const std::string c = canonical_tool_name(name);
  const Json args = arguments;

  // A caller object means a hosted program (code the model runs on the
  // provider's side) made this call; it gets a fixed short list of tools,
  // whatever the posture, plan mode or access level.
  if (args.is_object()) {
    auto caller = args.find("caller");
    if (caller != args.end() && caller->is_object() && !is_hosted_program_tool(c)) {
      return ToolOutput::error("Hard deny: " + c +
                               " cannot be called from inside a hosted program. Only Read, Grep, Symbols, Callers, and "
                               "WebFetch are permitted. This denial wins over permission_mode, read-only mode, and any "
                               "agent posture (including Full/bypass).");
    }
  }

  if (c.size() >= 5 && c.starts_with("mcp__")) return after_success(registry, ctx, c, run_mcp_tool(registry, ctx, c, args));
  if (c.size() >= 5 && c.starts_with("ext__")) {
    return after_success(registry, ctx, std::string(text::trim(c)), run_extension_tool(registry, call, c, args));
  }

  if (auto refusal = builtin_gates(registry, ctx, c, args)) return *refusal;
  return after_success(registry, ctx, c, dispatch(registry, call, c, args));
}

}  // namespace vessarin::tools
