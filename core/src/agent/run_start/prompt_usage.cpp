#include "agent/run_start/prompt_usage.hpp"

#include <pthread.h>

#include <utility>

#include "brain/base/maintenance_services.hpp"
#include "brain/base/write_lock.hpp"
#include "relaunch/mission_board.hpp"

namespace vessarin::agent::run_start {

namespace sig = agent::vessarin;

void record_prompt_usage(const PromptUsageServices& services, const prompt::PromptUsage& usage) {
  const std::filesystem::path& workspace = usage.workspace;
  // 1-2. One recall stamp per memory, in the store it came from.
  std::vector<sig::UsedMemory> used;
  used.reserve(usage.memories.size());
  for (const auto& [origin, id] : usage.memories) used.push_back(sig::UsedMemory{id, origin, {}});
  if (!used.empty()) sig::stamp_recalled_memories(services.signals, workspace, used);

  // 3. The memory-use event.
  const brain::MaintenanceServices* maintenance = services.signals.maintenance;
  if (maintenance != nullptr && maintenance->use_log) {
    brain::MemoryUse use;
    use.kind = brain::MemoryUseKind::Surfaced;
    use.memory_ids = usage.project_memory_ids;
    use.mission_id = usage.mission_id;
    use.query = usage.query;
    use.source = std::string(kPromptBriefSource);
    maintenance->use_log->record_memory_use(workspace, use);
  }

  // 4. The mission remembers what its briefings recalled.
  if (services.board != nullptr && usage.mission_id && !usage.project_memory_ids.empty()) {
    if (auto lock = brain::BrainWriteLock::acquire(workspace, services.signals.clock_ref())) {
      (void)services.board->add_mission_memory_links(workspace, *usage.mission_id, usage.project_memory_ids);
    }
  }

  // 5. One use per artifact.
  if (!usage.artifact_ids.empty()) sig::bump_artifact_usage(workspace, usage.artifact_ids, services.signals.clock_ref());
}

PromptUsageWorker::PromptUsageWorker(PromptUsageServices services)
    : services_(std::move(services)), jobs_(make_channel<prompt::PromptUsage>()) {}

PromptUsageWorker::~PromptUsageWorker() { finish(); }

void PromptUsageWorker::finish() {
  jobs_->mark_closed();
  // Waits for a start under way (or rules out a later one).
  std::call_once(started_, [] {});
  std::lock_guard lock(join_mu_);
  if (thread_.joinable()) thread_.join();
}

void PromptUsageWorker::start_prompt_usage_worker() {
  thread_ = std::thread([this] {
    // Linux thread names hold 15 bytes.
    pthread_setname_np(pthread_self(), "vessarin-prompt");
    while (auto job = jobs_->recv()) {
      try {
        record_prompt_usage(services_, *job);
      } catch (...) {
        // One record that could not be written must not end the recorder.
      }
    }
  });
}

bool PromptUsageWorker::send(const prompt::PromptUsage& usage) {
  // The thread starts before the first record is queued, so a record that
  // was queued always has a thread to take it.
  std::call_once(started_, [this] {
    if (!jobs_->is_closed()) start_prompt_usage_worker();
  });
  return jobs_->send(usage);
}

void register_prompt_usage_worker(prompt::PromptUsageSlot& slot, const std::shared_ptr<PromptUsageWorker>& worker) {
  std::weak_ptr<PromptUsageWorker> weak = worker;
  slot.register_sender([weak](const prompt::PromptUsage& usage) {
    const auto alive = weak.lock();
    return alive != nullptr && alive->send(usage);
  });
}

}  // namespace vessarin::agent::run_start
