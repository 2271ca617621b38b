// The phone's reads of the project the desk has open: the agent roster with
// its portrait URLs, the progression statistics, the agents' portrait images
// and one prompt draft. They change nothing; each copies the current project
// from the workspace slot at the start of the request and reads its files on
// the server's thread. No project open is a normal state (an empty roster,
// all-zero statistics, 404 for images and drafts).
//
// Every one of them answers paired devices only (require_paired_device): the
// roster names the operator's agents and a draft holds prompt text. The
// portrait routes also take the token as the `token` query, for an image
// element that cannot set a header.
//
//   GET /roster                     {"agents":[...]}: per agent the ten keys
//                                   of the phone's agent record, then
//                                   "sigil" and "runs"
//   GET /progress                   {"stats":{...},"achievements":[...]}
//   GET /avatar/{agent_id}          the icon's PNG bytes as stored, else the
//   GET /avatar/{agent_id}/{expr}   built-in JPEG of a default-team agent
//   GET /draft/{id}                 {"id","text","images"}, Cache-Control
//                                   "no-store"; a bad {id} is 400
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "agent/model/events.hpp"
#include "phone/router.hpp"

namespace vessarin {
class NoticeSink;
}

namespace vessarin::agent::roster {
struct Agent;
struct RosterServices;
}  // namespace vessarin::agent::roster

namespace vessarin::avatars {
class AvatarCache;
}

namespace vessarin::brain::rpg {
class QuestStore;
}

namespace vessarin::remote::mod {

class CurrentWorkspaceSlot;
class RemoteDevices;

// What these routes read with: the roster's services (agent levels from the
// skill statistics), the process's portrait cache, and a quest store for the
// progression statistics. All three are needed; without them the routes are
// not mounted.
struct PhoneProjectReads {
  std::shared_ptr<const agent::roster::RosterServices> roster;
  std::shared_ptr<avatars::AvatarCache> avatars;
  std::shared_ptr<brain::rpg::QuestStore> quests;
};

// The reads over the given roster services and portrait cache, with a
// quest store of their own on the system clock (`notices` hears of damaged
// quest files).
std::shared_ptr<const PhoneProjectReads> phone_project_reads(std::shared_ptr<const agent::roster::RosterServices> roster,
                                                             std::shared_ptr<avatars::AvatarCache> avatars,
                                                             const NoticeSink& notices);

// One roster agent as the phone shows it: its icon as `avatarUrl`, and the
// "idle", "execute" and "error" faces (each falling back to the icon, the
// built-in portrait, else the server path of that face).
agent::RosterEntry phone_agent(avatars::AvatarCache& cache, const std::filesystem::path& root,
                               const agent::roster::Agent& agent, const agent::roster::RosterServices& services);

using ProjectRoot = std::optional<std::filesystem::path>;

HttpResponse handle_roster(const PhoneProjectReads& reads, const ProjectRoot& project);
HttpResponse handle_progress(const PhoneProjectReads& reads, const ProjectRoot& project);
// Both portrait routes: the agent must be in the roster; an expression must
// be one of the seven faces; the file is read only inside the project's
// avatars folder, and an id that names no file falls to the built-in
// portrait.
HttpResponse serve_avatar(const ProjectRoot& project, std::string_view agent_id,
                          std::optional<std::string_view> expression);
HttpResponse handle_draft(const ProjectRoot& project, std::string_view id_segment);

// Mounts the five routes, each behind the device-token check.
void add_project_routes(Router& router, const std::shared_ptr<RemoteDevices>& devices,
                        const std::shared_ptr<CurrentWorkspaceSlot>& workspace,
                        const std::shared_ptr<const PhoneProjectReads>& reads);

}  // namespace vessarin::remote::mod
