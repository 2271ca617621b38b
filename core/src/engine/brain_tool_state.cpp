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

agent::BrainActivityStateUpdate brain_activity_update(Engine& engine) {
  agent::vessarin::BrainActivityFeed* feed = &activity_feed(engine);
  return [feed](const std::filesystem::path& workspace, std::string_view session,
                const std::optional<std::string>& mission, std::uint8_t kind,
                const std::vector<agent::BrainActivityRecord>& records) {
    std::vector<agent::vessarin::UsedMemory> used;
    used.reserve(records.size());
    for (const agent::BrainActivityRecord& record : records) {
      used.push_back({record.name, record.flag ? memory::MemoryOrigin::Global : memory::MemoryOrigin::Project,
                      record.texts});
    }
    const auto event_kind = kind <= 2 ? static_cast<agent::vessarin::ActivityKind>(kind)
                                      : agent::vessarin::ActivityKind::PromptPlacement;
    agent::vessarin::record_brain_activity(feed, workspace, event_kind, used, session, mission);
  };
}

}  // namespace vessarin::engine
