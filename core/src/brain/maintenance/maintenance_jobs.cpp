/*
 * Forwards each job to the free function that does it, handing over the one stored context; only
 * the rewrite's result is reshaped on the way out, from change records to plain texts.
 */
#include "brain/maintenance/maintenance_jobs.hpp"

#include "brain/maintenance/consolidate_brain.hpp"
#include "brain/maintenance/extraction.hpp"
#include "brain/maintenance/sleep_rewrite.hpp"

namespace vessarin::brain::maintenance {

Result<ConsolidationOutcome> MaintenanceJobs::consolidate_brain(const std::filesystem::path& workspace) {
  // The namespace qualifier is needed: inside the class the bare name finds this one-argument
  // member first and the call would not compile.
  return maintenance::consolidate_brain(ctx_, workspace);
}

std::optional<std::vector<std::string>> MaintenanceJobs::consolidate_memories(const std::filesystem::path& project_root,
                                                                              std::optional<std::string> transcript) {
  auto changes = sleep_rewrite_memories(ctx_, project_root, transcript);
  // None passes through unchanged, so a list that is returned holds at least one text.
  if (!changes) return std::nullopt;
  std::vector<std::string> texts;
  texts.reserve(changes->size());
  for (const SleepChange& c : *changes) texts.push_back(sleep_change_text(c));
  return texts;
}

std::vector<std::string> MaintenanceJobs::extract_run_knowledge(const std::filesystem::path& project_root,
                                                                std::string transcript) {
  return maintenance::extract_run_knowledge(ctx_, project_root, transcript);
}

}  // namespace vessarin::brain::maintenance
