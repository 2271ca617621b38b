// The prompt-usage recorder: what a run's briefing placed in the prompt is
// written back into the brain off the run's path. One worker thread takes the
// system prompt builder's usage records one at a time, in arrival order, and
// for each stamps the recalled memories, logs the memory use, links the
// memories to the briefing's mission and counts a use of each artifact.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "agent/vessarin/recall_signals.hpp"
#include "prompt/system_prompt.hpp"
#include "util/channel.hpp"

namespace vessarin::relaunch {
class MissionBoard;
}

namespace vessarin::agent::run_start {

// The memory-use log's source of a briefing's recall.
inline constexpr std::string_view kPromptBriefSource = "prompt-brief";

struct PromptUsageServices {
  // Stamps, memory-use log, clock and global brain (its maintenance and board
  // may be null: that step is then skipped).
  agent::vessarin::RecallSignalServices signals;
  relaunch::MissionBoard* board = nullptr;  // null: no mission links
};

// One record, in order: one recall stamp per memory (in its own store), the
// memory-use event, the mission's memory links under the brain write lock (a
// lock that cannot be taken skips only this step) and one use per artifact.
void record_prompt_usage(const PromptUsageServices& services, const prompt::PromptUsage& usage);

// The worker. Its thread ("vessarin-prompt-usage", shortened to the
// platform's 15-byte thread names) starts with the first record sent; the
// destructor closes the queue, lets the records already queued finish and
// joins it.
class PromptUsageWorker {
 public:
  explicit PromptUsageWorker(PromptUsageServices services);
  ~PromptUsageWorker();
  PromptUsageWorker(const PromptUsageWorker&) = delete;
  PromptUsageWorker& operator=(const PromptUsageWorker&) = delete;

  // Queues the record (starting the worker the first time); false once the
  // worker is closing.
  bool send(const prompt::PromptUsage& usage);

 private:
  void start_prompt_usage_worker();

  PromptUsageServices services_;
  ChannelPtr<prompt::PromptUsage> jobs_;
  std::once_flag started_;
  std::thread thread_;
};

// Registers the worker as the slot's listener (the worker must outlive the
// registration or be cleared from the slot first).
void register_prompt_usage_worker(prompt::PromptUsageSlot& slot, const std::shared_ptr<PromptUsageWorker>& worker);

}  // namespace vessarin::agent::run_start
