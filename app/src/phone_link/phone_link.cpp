/*
 * Turns a burst of phone frames into calls on the panel's host and commands for the window.
 * `apply_phone_frames` scans the burst for the last frame that really changes the mode, then
 * visits the frames in order with one `FrameCase`. Its overloads act on the host at once or note a
 * reply the phone wants. What must outlast a single frame gathers in that visitor and is settled
 * after the loop. Text that names a mode or a project folder is checked here before the host or
 * the window gets it.
 */
#include "phone_link/phone_link.hpp"

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <system_error>
#include <utility>

#include "util/text.hpp"
#include "window_api/app_command.hpp"

namespace vessarin::phone_link {

namespace client = remote::client;
namespace stdfs = std::filesystem;

namespace {

bool phone_word_in(std::string_view word, std::initializer_list<std::string_view> words) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

// One case per frame kind, each frame acted on once where it stands in the
// burst.
struct FrameCase {
  PhoneLinkHost& host;
  // A mode change comes later in this burst: a prompt before it keeps the
  // mode in force now.
  bool mode_changes_later = false;
  // Set by the first draft operation; while it stays false, the end of the burst still owes the
  // host one empty `change_drafts` call.
  bool drafts_changed = false;
  PhoneReplies replies;

  using Scm = app::cmd::PhoneSourceControl;

  void operator()(client::Prompt& f) {
    std::optional<settings::PermissionMode> mode;
    // Read here, after the earlier frames of the burst have taken effect: for plan, prompt, auto
    // the prompt is bound to plan. With no later change the mode stays empty and the host uses the
    // one in force when the prompt starts.
    if (mode_changes_later) mode = host.mode();
    host.wait_prompt(std::move(f), mode);
  }
  // The hub gave these to the run at once; they are never queued.
  void operator()(client::Answer&) {}
  void operator()(client::Steer&) {}
  void operator()(client::Cancel&) {}
  void operator()(client::SetMode& f) {
    // Text that names no mode is dropped without a word to the phone.
    if (const auto mode = phone_mode_from_text(f.mode)) host.set_mode(*mode);
  }
  void operator()(client::SetModel& f) { host.set_model(f); }
  void operator()(client::SetProject& f) {
    // Only a project the operator already has: opening a folder creates its
    // project files, so a phone must not name arbitrary places.
    if (const std::optional<stdfs::path> folder = phone_project_folder(f.root, host.own_projects())) {
      // Opens the path as the operator's list spells it, not as the phone wrote it.
      host.commands().push(app::cmd::OpenWorkspace{*folder});
    } else {
      host.tell_phone(std::string(kPhoneProjectRefused));
    }
  }
  void operator()(client::SetReasoningEffort& f) { host.set_effort(f.effort); }
  void operator()(client::Reauthenticate& f) { host.sign_in(f.provider); }
  void operator()(client::FocusMission& f) { host.focus_mission(f.id); }
  void operator()(client::ResumeMission& f) { host.resume_mission(f.id); }
  void operator()(client::CampaignMerge& f) { host.merge_campaign(f.id); }
  void operator()(client::StartCampaign& f) { host.start_campaign(f.id); }
  void operator()(client::FocusCampaign& f) { host.focus_campaign(f.id); }
  void operator()(client::CampaignLaunchTest& f) { host.launch_test(f.id); }
  void operator()(client::CampaignDraftPr& f) { host.draft_pr(f.id); }
  void operator()(client::AbortCampaign& f) { host.abort_campaign(f.id); }
  void operator()(client::Resync&) { host.resync(); }
  void operator()(client::SwitchSession& f) { host.switch_chat(f.seq); }
  void operator()(client::QueuePrompt& f) { host.queue_prompt(std::move(f)); }
  void operator()(client::Dequeue& f) { host.dequeue(f.id); }
  void operator()(client::SetQueuePaused& f) { host.pause_queue(f.paused); }
  void operator()(client::DraftAdd& f) { draft(std::move(f)); }
  void operator()(client::DraftEdit& f) { draft(std::move(f)); }
  void operator()(client::DraftRemove& f) { draft(f); }
  void operator()(client::DraftMove& f) { draft(f); }
  void operator()(client::DraftRun& f) { draft(f); }
  void operator()(client::SyncSourceControl&) { host.commands().push(Scm{Scm::Action::Sync, {}}); }
  void operator()(client::StageAllSourceControl&) { host.commands().push(Scm{Scm::Action::StageAll, {}}); }
  void operator()(client::CommitSourceControl& f) {
    host.commands().push(Scm{Scm::Action::Commit, std::move(f.message)});
  }
  void operator()(client::GetFileDiff& f) { replies.file_diff = std::move(f.path); }
  void operator()(client::KillBgJob& f) { host.kill_job(f.id); }
  void operator()(client::GetProgress&) { replies.progress = true; }
  void operator()(client::GetDraft& f) { replies.draft = f.id; }
  void operator()(client::GetMcpHub&) { replies.mcp_hub = true; }
  void operator()(client::SetMcpSecret& f) { replies.mcp_secret = std::move(f); }
  void operator()(client::AddMcpServer& f) { replies.add_mcp_server = std::move(f); }

  // Each operation goes to the host as a list of one, at its own place in the burst, so its order
  // against the other frames holds. The list is never empty here, since an empty one only releases
  // held operations.
  void draft(DraftOp op) {
    drafts_changed = true;
    std::vector<DraftOp> ops;
    ops.push_back(std::move(op));
    host.change_drafts(std::move(ops));
  }
};

// Uses the same parser as the `SetMode` case, so a text that will be ignored there does not bind
// the prompts before it to a mode.
bool changes_mode(const remote::ClientFrame& frame) {
  const auto* set = std::get_if<client::SetMode>(&frame);
  return set != nullptr && phone_mode_from_text(set->mode).has_value();
}

}  // namespace

std::optional<settings::PermissionMode> phone_mode_from_text(std::string_view text) {
  // The whole word must match after trimming and lowering: " Accept-Edits " gives AcceptEdits,
  // while "planning" gives none.
  const std::string v = text::to_lower_ascii(text::trim(text));
  if (v == "plan") return settings::PermissionMode::Plan;
  if (phone_word_in(v, {"auto", "acceptedits", "accept edits", "accept-edits"})) return settings::PermissionMode::AcceptEdits;
  if (phone_word_in(v, {"yolo", "bypass", "fullaccess", "full access", "full-access"})) return settings::PermissionMode::Bypass;
  return std::nullopt;
}

std::optional<stdfs::path> phone_project_folder(std::string_view requested, const std::vector<stdfs::path>& known) {
  // A path longer than any the system resolves, or one a NUL would cut
  // short, names nothing the operator listed.
  constexpr std::size_t kLongestPhonePath = 4096;
  if (requested.empty() || requested.size() > kLongestPhonePath || requested.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  const stdfs::path asked(requested);
  // A relative path would be resolved against this process's working directory, which says nothing
  // about the phone's choice.
  if (!asked.is_absolute()) return std::nullopt;
  std::error_code ec;
  if (!stdfs::is_directory(asked, ec)) return std::nullopt;
  // Resolves links and dot parts, so two spellings of one folder compare equal; without links,
  // "/work/a/../b" becomes "/work/b".
  const stdfs::path resolved = stdfs::canonical(asked, ec);
  if (ec) return std::nullopt;
  for (const stdfs::path& folder : known) {
    // Each listed folder has its own error code: a project that has since been deleted or
    // unmounted is passed over and the search goes on.
    std::error_code kec;
    const stdfs::path mine = stdfs::canonical(folder, kec);
    if (!kec && mine == resolved) return folder;
  }
  return std::nullopt;
}

// Looks only at the frame's kind, not its content. The compiler does not notice a kind left out
// here, so a new frame that acts on the window must be added by hand.
bool acts_on_the_window(const remote::ClientFrame& frame) {
  return std::holds_alternative<client::SetProject>(frame) || std::holds_alternative<client::Reauthenticate>(frame) ||
         std::holds_alternative<client::SyncSourceControl>(frame) ||
         std::holds_alternative<client::StageAllSourceControl>(frame) ||
         std::holds_alternative<client::CommitSourceControl>(frame);
}

void apply_phone_frames(PhoneLinkHost& host, std::vector<remote::ClientFrame> frames) {
  // The last frame of the burst that changes the mode: the prompts before it
  // keep the mode they were sent under.
  std::size_t last_mode_change = 0;
  bool any_mode_change = false;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    if (changes_mode(frames[i])) {
      last_mode_change = i;
      any_mode_change = true;
    }
  }
  FrameCase acts{host};
  for (std::size_t i = 0; i < frames.size(); ++i) {
    // With prompt, mode, prompt, mode, prompt at 0 to 4 the last change is 3: the prompts at 0 and
    // 2 are bound to the mode at their place, and the one at 4 is not.
    acts.mode_changes_later = any_mode_change && i < last_mode_change;
    // The visitor is passed as an lvalue, so its flags and replies build up over the burst. A
    // frame kind without an overload does not compile here.
    std::visit(acts, frames[i]);
  }
  // Runs for a burst with no frames too, so held operations do not depend on the phone sending
  // something more.
  if (!acts.drafts_changed) host.change_drafts({});
  if (!acts.replies.empty()) host.reply(std::move(acts.replies));
}

}  // namespace vessarin::phone_link
