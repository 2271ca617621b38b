// The operator's undo of a finished maintenance job: the memory records the
// job named in its reversibleIds get back what its work changed, read from
// the keys the work left on them (tidy: archived back to active; distill:
// "originalEpisodeText" back as the text; consolidate: "preMergeText" back on
// the keepers, the merge keys gone, the retired records active again). Then
// the job is marked undone with the summary "Undid {} ({} restored).".
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "brain/base/maintenance_services.hpp"
#include "util/result.hpp"

namespace vessarin {
class Clock;
}

namespace vessarin::brain::scheduler {

// Under the brain write lock. Only a succeeded job that is not undone can be
// undone; an unknown, unfinished, failed or undone job is an error and
// nothing changes. The new summary on success. `services` (may be null)
// refreshes the inferred edges after the memory store is saved.
Result<std::string> undo_maintenance_job(const std::filesystem::path& workspace, std::string_view job_id,
                                         const Clock& clock, const MaintenanceServices* services = nullptr);

}  // namespace vessarin::brain::scheduler
