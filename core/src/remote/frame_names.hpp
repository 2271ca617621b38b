// The wire names of every frame, both directions in one table: first the
// frames the desktop sends (`ServerFrame`, frames.hpp), then those a phone
// sends (`ClientFrame`, client_frame.hpp), each run in its variant's order.
// A frame's "type" is its entry here, so a name is spelled in one place and
// a name cannot stand for two frames.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

namespace vessarin::remote {

inline constexpr std::size_t kServerFrameKinds = 2;
inline constexpr std::size_t kClientFrameKinds = 37;

inline constexpr std::array<std::string_view, kServerFrameKinds + kClientFrameKinds> kFrameNames = {
    // To a phone.
    "Hello", "Event",
    // From a phone.
    "Prompt", "Answer", "Steer", "Cancel", "SetMode", "SetModel", "SetProject", "SetReasoningEffort",
    "Reauthenticate", "FocusMission", "ResumeMission", "CampaignMerge", "StartCampaign", "FocusCampaign",
    "CampaignLaunchTest", "CampaignDraftPr", "AbortCampaign", "Resync", "SwitchSession", "QueuePrompt", "Dequeue",
    "SetQueuePaused", "DraftAdd", "DraftEdit", "DraftRemove", "DraftMove", "DraftRun", "SyncSourceControl",
    "StageAllSourceControl", "CommitSourceControl", "GetFileDiff", "KillBgJob", "GetProgress", "GetDraft",
    "GetMcpHub", "SetMcpSecret", "AddMcpServer"};

// The names of one direction, each at its variant's index.
inline constexpr std::span<const std::string_view, kServerFrameKinds> kServerFrameNames{kFrameNames.data(),
                                                                                        kServerFrameKinds};
inline constexpr std::span<const std::string_view, kClientFrameKinds> kClientFrameNames{
    kFrameNames.data() + kServerFrameKinds, kClientFrameKinds};

}  // namespace vessarin::remote
