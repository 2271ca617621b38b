#include "engine/brain_services.hpp"

#include "brain/missions/quest_board.hpp"
#include "brain/rpg/memory_use_log.hpp"
#include "brain/rpg/quest_store.hpp"
#include "brain/telemetry/run_perf_report.hpp"
#include "util/time.hpp"

namespace vessarin::engine {

void add_brain_services(EngineOptions& options) {
  const Clock& clock = system_clock();
  auto store = std::make_shared<brain::rpg::QuestStore>(brain::rpg::real_quest_files(clock), clock, options.notices);
  auto board = std::make_shared<brain::missions::QuestBoard>(std::move(store));
  options.claimed_mission_finder = [board](const std::filesystem::path& root, std::string_view session_id) {
    return board->find_claimed_mission(root, session_id);
  };
  options.mission_board = std::move(board);
  options.maintenance.use_log = std::make_shared<brain::rpg::MemoryUseFile>(clock);
  options.maintenance.perf_report = std::make_shared<brain::telemetry::FileRunPerfReport>();
}

}  // namespace vessarin::engine
