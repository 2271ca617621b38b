// The window's side of a paired phone's frames: each burst the phone hub
// queued (remote/client_frame.hpp) is taken once per pass of the agent panel
// and every frame is mapped, in the order the phone sent it, onto a window
// command (`cmd::OpenWorkspace`, `cmd::PhoneSourceControl`) or an action of
// the chats through the panel's host (phone_link_host.hpp). One case per
// frame kind, in `apply_phone_frames`; a new phone command is a new frame in
// core/src/remote and its case here.
//
// What this area holds (app/ARCHITECTURE.md points here): `apply_phone_frames`, the hosts it reaches the panel
// through (`PhoneLinkHost`, `PhoneMirrorHost`, `PhoneReplies`, `DraftOp`), and the checks of what a phone names:
// `phone_mode_from_text` and `phone_project_folder` with `kPhoneProjectRefused`; the inbox the window fills and the
// panel's phone state (phone_inbox.hpp); what the commands do (phone_commands.hpp, the prompts in phone_prompts.cpp,
// phone_project_commands.hpp, the MCP page in phone_mcp.hpp); the mirror (phone_mirror.hpp, its second half in
// phone_snapshots.hpp, its full resync in phone_resync.hpp); and the window's notices to the phones
// (panel_phone_notices.hpp). The panel's side is agent_panel/phone/panel_phone_link_host.hpp and agent_panel/phone/.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "phone_link/phone_link_host.hpp"
#include "remote/client_frame.hpp"
#include "settings/settings.hpp"

namespace vessarin::phone_link {

// "plan"; "auto", "acceptedits", "accept edits", "accept-edits"; "yolo",
// "bypass", "fullaccess", "full access", "full-access" (trimmed, any case).
std::optional<settings::PermissionMode> phone_mode_from_text(std::string_view text);

// What a phone is told when it names a project that is not the operator's.
inline constexpr std::string_view kPhoneProjectRefused = "That project is not in this computer's recent projects.";

// The folder a phone's SetProject may open: `requested` when it is an
// existing folder that is (by its resolved path) one of `known`, the recent
// projects and the open one, the phone's own list; none otherwise (an
// empty, over-long or NUL-holding text, a missing path, a file, a folder not
// listed, a link that leads elsewhere). Nothing is created.
std::optional<std::filesystem::path> phone_project_folder(std::string_view requested,
                                                          const std::vector<std::filesystem::path>& known);

// Whether `frame` acts on the window rather than a chat: SetProject,
// Reauthenticate and the source-control frames, which a phone may send while
// the panel is hidden.
bool acts_on_the_window(const remote::ClientFrame& frame);

// Acts on one burst of frames, first to last. A prompt followed in the same
// burst by a mode change keeps the mode in force where it stood (the run
// it waits for starts with that mode); the burst's replies are asked for
// after its last frame, and draft operations held for the drafts' read go on
// when the burst had none. Answer, Steer and Cancel never come here: the hub
// hands them to the run at once.
void apply_phone_frames(PhoneLinkHost& host, std::vector<remote::ClientFrame> frames);

}  // namespace vessarin::phone_link
