#include "engine/brain_tool_state.hpp"

namespace vessarin::engine {

agent::vessarin::BrainActivityFeed& activity_feed(Engine& engine) { return engine.brain_tool_state().feed; }

agent::vessarin::RecallSignalServices recall_signals(Engine& engine) {
  agent::vessarin::RecallSignalServices services;
  services.maintenance = &engine.maintenance();
  services.global_brain = engine.global_brain();
  services.board = engine.mission_board().get();
  services.feed = &activity_feed(engine);
  return services;
}

prompt::SystemPromptServices system_prompt_services(Engine& engine) {
  prompt::SystemPromptServices services;
  services.briefing = engine.briefing_services();
  services.roster = &engine.roster();
  services.board = engine.mission_board().get();
  services.maintenance = &engine.maintenance();
  services.signals = recall_signals(engine);
  services.throttle = &engine.brain_tool_state().board_tidy;
  services.usage = &engine.brain_tool_state().prompt_usage;
  services.withheld_tools = engine.withheld_tools();
  return services;
}

prompt::PromptUsageSlot& prompt_usage_slot(Engine& engine) { return engine.brain_tool_state().prompt_usage; }

}  // namespace vessarin::engine
