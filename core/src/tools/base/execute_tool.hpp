// The one door through which every tool call is carried out: built-in tools,
// brain tools, tools of configured MCP servers and tools of project
// extensions. `execute_tool` resolves the called name, applies the gates
// (hosted program, plan mode, edit review without an operator, the agent's
// tool posture), hands the call to its handler and bounds a successful result
// through the overflow store.
//
// The tool bodies live in their own areas and reach the entry through a
// `ToolRegistry`, which the engine owns and fills at start-up (each area
// registers its handlers; the brain dispatcher, and the MCP client, the
// extension host and the mission claims the engine holds, are set on it).
// Tests build a registry of their own with fakes.
#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "agent/model/run_context.hpp"
#include "agent/model/tool_run_result.hpp"
#include "tools/base/extension_services.hpp"
#include "tools/base/mcp_services.hpp"
#include "tools/base/tool_call.hpp"
#include "tools/base/tool_labels.hpp"
#include "util/cancel.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace vessarin::tools {

using agent::RunContext;

// The budget of every successful result the entry returns, in characters.
inline constexpr std::size_t kToolResultBudgetChars = 60000;

// What one tool produced: a success text or an error text (refusals are
// errors). The model sees the text either way.
struct ToolOutput {
  bool ok = false;
  std::string text;

  static ToolOutput success(std::string text) { return {true, std::move(text)}; }
  static ToolOutput error(std::string text) { return {false, std::move(text)}; }
  // As the turn loop records it: an error becomes ran = false with "[error] ".
  agent::ToolRunResult to_run_result() const {
    return ok ? agent::ToolRunResult::success(text) : agent::ToolRunResult::failure(text);
  }
  bool operator==(const ToolOutput&) const = default;
};

// A built-in tool's body. It receives the entry's copy of the arguments (any
// JSON value; normally an object) and the call context: the call's run
// context (workspace root, sandbox mode, image outbox, ...) and the run the
// call belongs to (sink, operator questions, sub-runs).
using ToolHandler = std::function<ToolOutput(const Json& args, const ToolCallContext& call)>;

// Adapts a body that needs only the run context.
template <typename Body>
ToolHandler context_body(Body body) {
  return [body = std::move(body)](const Json& args, const ToolCallContext& call) { return body(args, call.ctx); };
}

// The brain dispatcher: every name of the brain-tool set.
using BrainToolDispatcher =
    std::function<ToolOutput(std::string_view name, const Json& args, const ToolCallContext& call)>;

// Which mission a session holds a live claim on. The engine's mission board
// answers it where the board takes claims; a registry without one gives no
// claim reminder.
class MissionClaims {
 public:
  virtual ~MissionClaims() = default;
  virtual std::optional<std::string> claimed_mission(const std::filesystem::path& project_root,
                                                     std::string_view session_id) const = 0;
};

// Whether a path a docs-only agent wants to write is a docs or artifact file;
// an error text when the path cannot be resolved inside the workspace.
using DocsPathCheck = std::function<Result<bool>(const std::filesystem::path& workspace_root, std::string_view path)>;

// Handlers and neighbour services by name. Safe to read from many tool
// workers at once; registration normally happens once at start-up.
class ToolRegistry {
 public:
  ToolRegistry();

  // Registers (or replaces) the handler of a canonical built-in tool name.
  void register_handler(std::string canonical_name, ToolHandler handler);
  void remove_handler(std::string_view canonical_name);
  std::optional<ToolHandler> handler(std::string_view canonical_name) const;
  std::vector<std::string> handler_names() const;

  void set_brain_dispatcher(BrainToolDispatcher dispatcher);
  // The MCP client "mcp__" calls go to and the extension host whose agent
  // tools "ext__" calls name; null: such a call is an unknown tool.
  void set_mcp_client(std::shared_ptr<const McpClient> client);
  void set_extension_host(std::shared_ptr<const ExtensionHost> host);
  void set_mission_claims(std::shared_ptr<const MissionClaims> claims);
  // Replaces the built-in docs-path test (the file tools may install their own
  // resolver; it must decide on the resolved path).
  void set_docs_path_check(DocsPathCheck check);
  void set_brain_label(BrainToolLabel label);

  BrainToolDispatcher brain_dispatcher() const;
  std::shared_ptr<const McpClient> mcp_client() const;
  std::shared_ptr<const ExtensionHost> extension_host() const;
  std::shared_ptr<const MissionClaims> mission_claims() const;
  DocsPathCheck docs_path_check() const;
  BrainToolLabel brain_label() const;

 private:
  mutable std::shared_mutex mu_;
  std::map<std::string, ToolHandler, std::less<>> handlers_;
  BrainToolDispatcher brain_;
  std::shared_ptr<const McpClient> mcp_;
  std::shared_ptr<const ExtensionHost> extensions_;
  std::shared_ptr<const MissionClaims> missions_;
  DocsPathCheck docs_path_;
  BrainToolLabel brain_label_;
};

// Carries out one tool call. `name` is the name exactly as the model (or an
// outside MCP client) wrote it; `arguments` any JSON value. Never throws and
// never ends the process on bad input: every refusal is an error text.
ToolOutput execute_tool(std::string_view name, const Json& arguments, const ToolCallContext& call,
                        const ToolRegistry& registry);
// A call from outside any run.
ToolOutput execute_tool(std::string_view name, const Json& arguments, const RunContext& ctx,
                        const ToolRegistry& registry);

// The reminder appended to a workspace-changing result when the session holds
// no mission claim.
inline constexpr std::string_view kMissionClaimReminder =
    "[mission] No mission is claimed for this session. If this continues work tracked on the board, claim it "
    "with MissionClaim so progress, evidence, and the handoff are recorded against it; if it's genuinely new "
    "work, consider broadcasting a mission. (Advisory \u2014 not blocking.)";

}  // namespace vessarin::tools
