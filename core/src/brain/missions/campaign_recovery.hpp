// The campaign a relaunch owes a continuation, recovered when its project
// opens. RestartVessarin arms the campaign it stopped in the middle of
// (`restartResumePending`); the next open clears every armed flag, so the
// owed continuation is taken at most once, and resumes the campaign only
// when the arming is unambiguous and the campaign can still move.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace vessarin::brain::missions {

class MissionEngine;

// Under the brain write lock of `workspace` (nothing is done, and none is
// answered, when it cannot be taken): every campaign's restart flag is
// cleared and saved (a failed save ends the recovery). When exactly one
// campaign was armed, runs on its own, is planning or running, still has a
// mission not completed and none blocked, its failed missions become active
// again and it is advanced; its id is answered unless the advancement
// halted it.
std::optional<std::string> recover_campaigns_at_open(const std::shared_ptr<MissionEngine>& missions,
                                                     const std::filesystem::path& workspace);

}  // namespace vessarin::brain::missions
