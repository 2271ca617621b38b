// What the campaign conductor asks of the brain and the checkout besides
// advancement: the checkout's fingerprint (whether a continued mission's
// run changed anything), the roster lookup of a mission's agent, whether a
// campaign's missions have all settled, and whether a mission's claim may
// be taken over. They read files and run git, so the window calls them from
// its blocking-pool jobs, never from a frame.
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "agent/roster/roster.hpp"
#include "brain/rpg/quest_records.hpp"
#include "util/time.hpp"

namespace vessarin::brain::rpg {
class QuestStore;
}

namespace vessarin::brain::missions {

namespace stdfs = std::filesystem;

enum class WorkspaceChange : std::uint8_t { NoBaseline, Unchanged, Changed };

// The fingerprint taken when a mission is continued, and its mission.
struct SerialBaseline {
  std::string mission_id;
  std::string fingerprint;
  bool operator==(const SerialBaseline&) const = default;
};

// The trimmed outputs of `git rev-parse HEAD` and `git status --porcelain`
// in `folder`, joined by "|". A failing git gives that command's (possibly
// empty) output, so a folder without git still has a fingerprint.
std::string workspace_fingerprint(const stdfs::path& folder, const Clock& clock);

// NoBaseline without a baseline; Unchanged when the folder's fingerprint is
// the baseline's byte for byte; else Changed.
WorkspaceChange compare_workspace_fingerprint(const std::optional<SerialBaseline>& baseline, const stdfs::path& folder,
                                              const Clock& clock);

// The first agent of `roster` whose id is `id` exactly.
std::optional<agent::roster::Agent> take_agent_by_id(std::vector<agent::roster::Agent> roster, std::string_view id);

// The campaign exists and each of its missions is completed or failed.
bool campaign_missions_settled(rpg::QuestStore& store, const stdfs::path& workspace, std::string_view campaign_id,
                               const Clock& clock);

// Who holds a mission's claim, as the conductor sees it before it claims
// the mission for its next run.
struct ClaimHolders {
  std::string campaign_id;                           // the conductor's own claims name it
  std::string session_id;                            // the session the conductor claims for
  std::set<std::string, std::less<>> idle_sessions;  // this window's chats that run nothing
};

// Whether the conductor may take the mission's claim: it has none, its
// lease is over (or unreadable), it is the conductor's own ("conductor:"
// and the campaign id), the claiming session's, or a chat's of this window
// with no run. A live lease of another process's session or of a running
// chat means a run may still be working the mission.
bool claim_may_be_taken(const rpg::Quest& mission, const ClaimHolders& holders, const Clock& clock);

}  // namespace vessarin::brain::missions
