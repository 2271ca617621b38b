// Run start wiring: the run start task reads the system prompt through this
// engine's services, checks missions on its board, finds the sign-ins in its
// sessions, warms its recall index cache and hands the run to the turn loop
// with this engine's seams; the Copilot route reads the MCP secrets of an
// accepted mcp.json through the engine's MCP secrets. The prompt-usage
// recorder writes back through the same recorders as the brain tools.
#include "agent/mcp_client/mcp_connections.hpp"
#include "brain/index/recall_service.hpp"
#include "engine/brain_tool_state.hpp"

namespace vessarin::engine {

void wire_prompt_usage_recorder(Engine& engine) {
  agent::run_start::PromptUsageServices services;
  services.signals = recall_signals(engine);
  services.board = engine.mission_board().get();
  BrainToolState& state = engine.brain_tool_state();
  state.prompt_usage_worker = std::make_shared<agent::run_start::PromptUsageWorker>(std::move(services));
  agent::run_start::register_prompt_usage_worker(state.prompt_usage, state.prompt_usage_worker);
}

agent::run_start::RunStartServices run_start_services(Engine& engine) {
  agent::run_start::RunStartServices services;
  services.prompt = system_prompt_services(engine);
  services.board = engine.mission_board().get();
  services.grok = &engine.grok_sign_in();
  services.codex = &engine.codex_sign_in();
  services.seams = engine.run_seams();
  brain::index::RecallService* recall = &engine.recall();
  services.warm_index = [recall](const std::filesystem::path& root, const NoticeSink&) { (void)recall->indexes().get(root); };
  // ${secret:NAME} of an accepted mcp.json is the engine's MCP secret NAME.
  services.copilot.mcp_secrets = &engine.mcp_secrets();
  // A run's workspace is the one whose MCP servers the window then acts on.
  services.mcp_workspace = &engine.mcp_connections().active_workspace();
  return services;
}

}  // namespace vessarin::engine
