// The phone mirror (the panel pass's `step_phone_mirror`): while a phone listens, the
// panel's mode, model, effort, projects, chats, queue and background jobs
// go to the phones when they changed, and everything in a forced frame (a
// phone connected, the chat was switched from the phone, or it asked for a
// resync), with the file list and the shown chat's mission, question and
// state at the end; then the second half (phone_snapshots.hpp).
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/model/events.hpp"
#include "phone_link/phone_inbox.hpp"
#include "brain/missions/campaign_scheduling.hpp"

namespace vessarin::jobs {
class JobTable;
}
namespace vessarin::git {
struct GitStatusSnapshot;
}

namespace vessarin::phone_link {
class PhoneMirrorHost;
}

namespace vessarin::agent_panel {

struct ChatChannel;
struct ModelListState;
struct PanelServices;
struct ProjectSession;

// The model choices as the phones list them: the Grok, Codex and Copilot
// groups while signed in, then each usable account; the current choice marked.
std::vector<agent::ModelEntry> phone_model_entries(const PanelServices& services, const ModelListState& model_lists,
                                                   std::string_view grok_model);

// "Plan", "Accept edits", "Full access".
std::string_view phone_mode_name(settings::PermissionMode mode);

// The project's background jobs as the phones list them: commands trimmed
// and cut to 159 characters and "…" beyond 160; `awaits_active_session` for
// a running job of the shown chat's session while that chat is parked on it
// and it is not ready yet. No project: none.
std::vector<agent::BgJobEntry> phone_bg_jobs(const jobs::JobTable* table, const ChatChannel& shown,
                                            const std::optional<std::filesystem::path>& workspace);
// The job records as the rows the engine's job-list signature reads: id,
// running, command, exit, readiness, and waiting for the parked chat. Equal
// signatures of two lists count as unchanged.
std::vector<brain::missions::BackgroundJobRow> bg_job_rows(const std::vector<agent::BgJobEntry>& jobs);
// The notification body for a running job's command: secrets redacted, at
// most 120 characters.
std::string bg_job_notice_body(std::string_view command);

// Every frame (the pass's `step_roster`): every chat's open question goes to the hub by its
// ask id (so a phone's answer to a chat in the background waits until that
// chat asks), and the shown chat's run handles while it runs, keyed by its
// session (cleared once it is idle).
void share_run_handles(PanelPhoneState& phone, ProjectSession& shown, PhoneInbox& inbox);

// The source-control summary as the phones show it (paths only), and one
// text per summary: equal texts, unchanged summaries.
agent::ev::SourceControl phone_source_control(const git::GitStatusSnapshot& status);
std::string source_control_signature(const agent::ev::SourceControl& scm);

// The traffic the phones show: the shown chat's admission counts and the
// panel's deferral notices, oldest first.
agent::ev::Traffic traffic_snapshot(const PanelServices& services, const ProjectSession& shown);

// The mirror's step: the events of this frame go out through `inbox`; the
// source-control summary only when the window read one.
// `now`: the UI clock in seconds (phone_snapshots.hpp's 4-second refresh).
void mirror_to_phone(phone_link::PhoneMirrorHost& host, const std::shared_ptr<PhoneInbox>& inbox,
                     const std::optional<std::filesystem::path>& workspace, std::string_view grok_model,
                     const std::vector<agent::ProjectEntry>& projects, double now,
                     std::shared_ptr<const scm::StatusSnapshot> source_control = nullptr);

}  // namespace vessarin::agent_panel
