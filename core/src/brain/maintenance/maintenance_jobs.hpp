// The engine's model-assisted maintenance: the consolidation pass behind
// MemoryConsolidate and the sleep-time memory work a lead run starts in the
// background (the rewrite after a local compaction, the knowledge extraction
// at the end of a run that changed files). One per engine, over its
// maintenance model.
#pragma once

#include "brain/maintenance/context.hpp"

namespace vessarin::brain::maintenance {

class MaintenanceJobs final : public BrainConsolidation, public SleepTimeMemory {
 public:
  explicit MaintenanceJobs(MaintenanceContext ctx) : ctx_(std::move(ctx)) {}

  Result<ConsolidationOutcome> consolidate_brain(const std::filesystem::path& workspace) override;
  std::optional<std::vector<std::string>> consolidate_memories(const std::filesystem::path& project_root,
                                                               std::optional<std::string> transcript) override;
  std::vector<std::string> extract_run_knowledge(const std::filesystem::path& project_root,
                                                 std::string transcript) override;

 private:
  MaintenanceContext ctx_;
};

}  // namespace vessarin::brain::maintenance
