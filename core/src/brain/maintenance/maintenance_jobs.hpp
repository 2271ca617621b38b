// The engine's model-assisted maintenance: the consolidation pass behind
// MemoryConsolidate and the sleep-time memory work a lead run starts in the
// background (the rewrite after a local compaction, the knowledge extraction
// at the end of a run that changed files). One per engine, over its
// maintenance model.
//
// What the area holds (core/ARCHITECTURE.md points here):
// The maintenance model and the checks of what it wrote (`model.hpp`: `FileMaintenanceModel`,
// `maintenance_endpoint`, `cut_json_array`, `is_grounded_in`, `record_unchanged`, `maintenance_timestamp`); the
// consolidation pass (`consolidate_brain.hpp`: model merges of similarity clusters, else the review's dedup;
// supersession; unused skills archived); the sleep-time rewrite (`sleep_rewrite.hpp`: `sleep_rewrite_memories` with
// its one-per-process guard, `parse_sleep_op`, `sleep_changes_notice`); the knowledge extraction (`extraction.hpp`:
// `extract_run_knowledge`, `parse_knowledge_candidate`); episode distillation (`distill.hpp`); and these jobs, set
// by `engine::add_brain_services` with the model, whose account key comes through the engine's
// `credentials::SecretStoreLink`.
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
