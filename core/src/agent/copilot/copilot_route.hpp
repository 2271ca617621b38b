// The Copilot route: a run served by a session of the Copilot CLI in its
// server mode instead of the program's own turn loop. The route starts the
// CLI, opens a session for the run (the run's model, its system prompt
// appended to the CLI's own, the workspace's accepted MCP servers), sends one
// composed prompt, relays the session's notifications to the run's sink
// while it waits, lets the operator stop the run, and ends with History and
// End.
//
// The CLI works with its own tools, so every permission it asks for passes
// the run's own operator settings (`PlanModePermissionGate`): plan mode lets
// only reads and URL fetches through; otherwise reads and URL fetches pass,
// shell commands follow the run's command approval (risk class, the
// operator's allow-list, "Deny"/"Allow once"), writes follow the edit review,
// and every other kind asks unless the run has full access. A request that
// would ask is denied when no operator can answer.
//
// The MCP servers handed to the CLI come only from a .vessarin/mcp.json whose
// exact content the operator accepted for this workspace
// (mcp_client::load_accepted_mcp_config), and only for those are
// ${secret:NAME} placeholders expanded: a cloned repository's server list
// must not run commands or obtain the operator's stored secrets through the
// CLI. A list that is not accepted is named in a Notice.
//
// What the area holds (core/ARCHITECTURE.md points here):
// A run served by the Copilot CLI's server mode instead of the turn loop (`run_copilot_route`): the CLI's JSON-RPC
// client (`CopilotClient`: a `platform::ChildProcess` in its own group, "Content-Length" frames, requests with
// replies, the session notification queue, the CLI's permission requests answered on threads of their own; a
// malformed frame or an exit closes it), the session's settings, the composed prompt and system note, the wait loop
// (100 ms ticks, the run limit on the `Clock`, "session.abort" on stop), `map_copilot_event`, History and End;
// `PlanModePermissionGate` (plan mode: reads and URLs only; else shell through the risk class, the allow-list and
// `tool_phase::ask_operator`, writes through the edit review, other kinds ask unless full access; nobody to ask:
// denied); `copilot_mcp_servers` only from a `.vessarin/mcp.json` whose content the operator accepted
// (`mcp_client::load_accepted_mcp_config`), its placeholders expanded by `mcp_client::expand_mcp_placeholders` over
// the engine's MCP secrets; the CLI at `VESSARIN_COPILOT_CLI` or `copilot` on PATH; the built-in
// `CopilotModelRow`s. Reached from the run start task's Copilot branch (`run_start::build_copilot_request`,
// `RunStartServices::copilot`, whose MCP secrets `engine/wire_run_start.cpp` sets) and so from the driver's `run
// --provider copilot`. Tests drive it with the scripted fake CLI
// `core/tests/support/fake_copilot/fake_copilot_cli.js`.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/context/attached_files.hpp"
#include "agent/mcp_client/mcp_secrets.hpp"
#include "agent/model/chat_message.hpp"
#include "agent/model/events.hpp"
#include "agent/model/run_context.hpp"
#include "tool_phase/approval_texts.hpp"
#include "tools/base/mcp_services.hpp"
#include "util/cancel.hpp"
#include "util/json.hpp"
#include "util/time.hpp"
#include "workspace/accepted_files.hpp"

namespace vessarin::agent::copilot {

inline constexpr std::string_view kCopilotCliEnv = "VESSARIN_COPILOT_CLI";
inline constexpr std::string_view kPlanModeDeniedText =
    "Vessarin is in Plan mode, so Copilot can inspect but not mutate the workspace.";
inline constexpr std::string_view kCopilotNote =
    "You are on GitHub Copilot's SDK. Vessarin planning tools (PlanningModelCatalog, CampaignDraft, CampaignPlan) "
    "are not available here \u2014 the SDK has no Vessarin tool bridge. Do not invent model routes or claim "
    "campaign-planning parity. Use a Vessarin-hosted Grok, Codex, or account run for those tools, or omit "
    "model_route so a Vessarin-hosted planner inherits the operator default.";
inline constexpr std::int64_t kCopilotRunLimitMs = 600'000;
inline constexpr std::int64_t kCopilotTickMs = 100;

// One choice of Copilot model as the window offers it.
struct CopilotModelRow {
  std::optional<double> input_price;   // per million tokens
  std::optional<double> output_price;  // per million tokens
  std::string id;
  std::string label;
  std::string category;   // "Model", "Lightweight", "Versatile" or "Powerful"
  std::string cost_tier;  // "varies", "low", "medium", "high" or "very high"
  bool operator==(const CopilotModelRow&) const = default;
};

CopilotModelRow new_copilot_model_row(std::string id, std::string label, std::string category, std::string cost_tier,
                                      std::optional<double> input_price, std::optional<double> output_price);
// The seven rows the application state starts with.
std::vector<CopilotModelRow> builtin_copilot_model_rows();

// What the route needs of the run.
struct CopilotRunRequest {
  std::filesystem::path workspace_root;
  std::string model;
  std::string system_prompt;
  Conversation history;
  std::string prompt;
  std::vector<context::AttachedFile> attached_files;
  std::size_t image_count = 0;
  bool read_only = false;
  std::optional<ToolPosture> tool_posture;
  CancelFlag stop;
  EventSink sink;
  // The run's operator settings for the CLI's permission requests: the
  // operator channel, full access, command approval, the edit review flags
  // and the first-edit flag, the ask time-out.
  RunContext approvals;
};

// What the route reaches outside the run.
struct CopilotServices {
  // The CLI command (program and leading arguments); empty: `copilot` at
  // VESSARIN_COPILOT_CLI or on PATH.
  std::vector<std::string> cli_command;
  workspace::AcceptedFiles accepted = workspace::AcceptedFiles::per_user();
  // The MCP secrets ${secret:NAME} reads; null: none stored.
  const mcp_client::McpSecrets* mcp_secrets = nullptr;
  // Environment look-ups for ${env:NAME}; absent: the process environment.
  std::function<std::optional<std::string>(std::string_view name)> read_env;
  tool_phase::AllowListStore allowlist = tool_phase::default_allowlist_store();
  const Clock* clock = nullptr;  // null: the system clock
  std::int64_t limit_ms = kCopilotRunLimitMs;
};

// The CLI to start: VESSARIN_COPILOT_CLI when set, else `copilot` found on
// PATH; an error saying that no Copilot CLI is installed otherwise.
Result<std::vector<std::string>> find_copilot_cli(const std::function<std::optional<std::string>(std::string_view)>& env);

// Plan mode: the run is read-only or its posture is read-only or read+web.
bool copilot_plan_mode(bool read_only, std::optional<ToolPosture> posture);

struct CopilotPermissionDecision {
  bool approved = true;
  std::string message;
  bool operator==(const CopilotPermissionDecision&) const = default;
};

// The session's permission callback.
class PlanModePermissionGate {
 public:
  // `ctx` carries the operator settings; its cancel flag ends a pending question.
  PlanModePermissionGate(bool plan_mode, RunContext ctx, EventSink sink, tool_phase::AllowListStore allowlist,
                         const Clock* clock);
  bool plan_mode() const { return plan_mode_; }
  CopilotPermissionDecision decide(std::string_view session_id, std::string_view request_id,
                                   const Json& request) const;

 private:
  CopilotPermissionDecision ask(std::string_view request_id, std::string question,
                                std::vector<std::string> options, std::string_view approving) const;
  CopilotPermissionDecision shell(std::string_view request_id, const Json& request) const;
  CopilotPermissionDecision write(std::string_view request_id, const Json& request) const;

  bool plan_mode_;
  RunContext ctx_;
  EventSink sink_;
  tool_phase::AllowListStore allowlist_;
  const Clock* clock_;
};

// The reply the CLI gets for a decision.
Json permission_result_json(const CopilotPermissionDecision& decision);

// The servers the session may start: the accepted file's enabled stdio
// entries that have a command, keyed by name (a later entry replaces an
// earlier one), environment placeholders expanded.
Json copilot_mcp_servers(const std::vector<tools::McpServerConfig>& servers,
                         const std::function<std::string(std::string_view)>& expand);

std::string copilot_system_note(std::string_view system_prompt);
std::string copilot_prompt_text(const Conversation& history, std::size_t image_count,
                                const std::vector<context::AttachedFile>& attached, std::string_view prompt);

// Reads a token count: a non-negative integer, capped at 4294967295; any
// other value is 0.
std::uint32_t copilot_token_count(const Json& value);

// Relays one notification to the sink; `reply_text` is the run's reply so far.
void map_copilot_event(std::string_view type, const Json& data, std::string& reply_text, const EventSink& sink);

// Runs the whole route; everything it reports goes through the request's sink,
// ending with End.
void run_copilot_route(CopilotRunRequest request, const CopilotServices& services);

}  // namespace vessarin::agent::copilot
