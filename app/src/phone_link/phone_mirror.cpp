/*
 * Turns the panel's live state into events for the listening phones and, outside forced frames,
 * sends a part again only when it changed. mirror_to_phone drives a frame: it decides whether the
 * frame is forced, builds each part with the helpers, compares it with the value or signature kept
 * in PanelPhoneState, publishes it and stores the new one. A part that is sent but not stored
 * would go out again on the next frame. share_run_handles works the other way round, giving the
 * hub what it needs to reach a running chat or an open question.
 */
#include "phone_link/phone_mirror.hpp"

#include <algorithm>
#include <utility>

#include "agent/phone_notify/phone_notify.hpp"
#include "agent/providers/model_rules.hpp"
#include "account_manager/model_picker.hpp"
#include "account_manager/picker_state.hpp"
#include "phone_link/phone_commands.hpp"
#include "phone_link/phone_snapshots.hpp"
#include "chat_parts/panel_services.hpp"
#include "chat_parts/project_session.hpp"
#include "chat_parts/run_services.hpp"
#include "phone_link/phone_link_host.hpp"
#include "jobs/job_table.hpp"
#include "scm/status_snapshot.hpp"
#include "tools/base/redaction.hpp"
#include "util/text.hpp"

namespace vessarin::agent_panel {

namespace stdfs = std::filesystem;
namespace ev = agent::ev;
using settings::ActiveProvider;

namespace {

// Two limits, so that the ellipsis never makes a text longer than one kept whole. With 160 and
// 159, a text of 160 characters stays as it is, while one of 161 becomes 159 characters plus the
// ellipsis, again 160.
std::string mirror_cut(std::string_view text, std::size_t keep_whole, std::size_t cut_to) {
  if (text::char_count(text) <= keep_whole) return std::string(text);
  return std::string(text::take_chars(text, cut_to)) + "\u2026";
}

// The entry is filled by position, so the values must stay in the field order of SessionEntry.
// `active` comes from the caller, because the chat itself does not record whether it is the one
// shown.
agent::SessionEntry mirror_session(const phone_link::PhoneMirrorHost& host, const ChatChannel& chat, bool active) {
  return agent::SessionEntry{chat.channel_id, host.chat_label(chat), chat.run.running,
                             chat.run.pending_question.has_value(), active, chat.is_lead};
}

// One text to compare instead of the whole queue event. 0x1f opens an entry, 0x1e parts its
// fields, and "q" or "d" tells a queued prompt from a draft. A paused queue holding only prompt 7,
// "fix", without images gives P, 0x1f, q7, 0x1e, fix, 0x1e, 0. Images enter by their count, which
// keeps their data out of the text.
std::string mirror_queue_signature(const ChatChannel& chat, const std::vector<files::PromptDraft>& drafts) {
  std::string sig = chat.prompts.queue_paused ? "P" : "R";
  for (const OperatorQueueEntry& e : chat.prompts.operator_queue) {
    sig += "\x1fq" + std::to_string(e.sequence_id) + "\x1e" + e.display + "\x1e" + std::to_string(e.image_data_urls.size());
  }
  for (const files::PromptDraft& d : drafts) {
    // The literal is split before "d" because a hex escape takes in every hex digit that follows:
    // written together, "d" would become part of the escape. The "q" above is no hex digit and
    // needs no split.
    sig += "\x1f" "d" + std::to_string(d.id) + "\x1e" + d.text + "\x1e" + std::to_string(d.images.size());
  }
  return sig;
}

ev::Queue mirror_queue(const ChatChannel& chat, const std::vector<files::PromptDraft>& drafts) {
  ev::Queue q;
  q.paused = chat.prompts.queue_paused;
  for (const OperatorQueueEntry& e : chat.prompts.operator_queue) q.running.push_back({e.sequence_id, e.display, e.image_data_urls});
  for (const files::PromptDraft& d : drafts) q.drafts.push_back({d.id, d.text, d.images});
  return q;
}

// The effort the phones see, repaired for the route first (the repair is
// saved only when it changes the effort).
ev::ReasoningEffort mirror_effort(PanelServices& svc, PanelPhoneState& phone, std::string_view grok_model) {
  const std::vector<agent::ReasoningEffort> allowed = route_efforts(svc.provider_family);
  if (std::find(allowed.begin(), allowed.end(), svc.reasoning_effort) == allowed.end()) {
    const agent::ReasoningEffort fallback = route_effort_fallback(svc.provider_family);
    // The fallback can equal the current effort even when the allowed list lacks it. Without this
    // test the choice file would then be written on every frame.
    if (fallback != svc.reasoning_effort) {
      svc.reasoning_effort = fallback;
      // Folders set in the phone state take precedence over the user's own, so the repaired effort
      // is saved wherever that state points.
      save_reasoning_effort(ChoiceFiles{phone.folders ? *phone.folders : settings::UserFolders::for_user()}, fallback);
    }
  }
  ev::ReasoningEffort e;
  e.effort = std::string(agent::reasoning_effort_name(svc.reasoning_effort));
  e.label = std::string(effort_label(svc.reasoning_effort));
  // The selected account is tested before the route: while one is selected, effort is reported as
  // unsupported even if the provider family is Codex. Only the last branch depends on the model.
  if (svc.selected_account || svc.provider_family == ActiveProvider::Copilot) {
    e.supported = false;
  } else if (svc.provider_family == ActiveProvider::Codex) {
    e.supported = true;
  } else {
    e.supported = agent::providers::grok_model_is_reasoning(grok_model);
  }
  // The options stay empty when effort is unsupported, yet the effort name and label are still
  // sent.
  if (e.supported) {
    for (agent::ReasoningEffort a : allowed) e.options.emplace_back(agent::reasoning_effort_name(a));
  }
  return e;
}

// The label is left out because it comes from the same effort as the name and cannot change alone.
// An effort "high", supported, with the options low and high gives "high|1|low|high".
std::string mirror_effort_signature(const ev::ReasoningEffort& e) {
  std::string sig = e.effort + (e.supported ? "|1" : "|0");
  for (const std::string& o : e.options) sig += "|" + o;
  return sig;
}

}  // namespace

agent::ev::SourceControl phone_source_control(const git::GitStatusSnapshot& status) {
  ev::SourceControl out;
  out.is_repo = status.is_repo;
  out.branch = status.branch;
  out.upstream = status.upstream;
  out.ahead = status.ahead;
  out.behind = status.behind;
  // Keeps only the path of each change, in the order of the snapshot. That order enters the
  // signature too, so the same paths in another order count as a change.
  const auto paths = [](const std::vector<git::GitFileChange>& changes) {
    std::vector<std::string> list;
    list.reserve(changes.size());
    for (const git::GitFileChange& c : changes) list.push_back(c.path);
    return list;
  };
  out.staged = paths(status.staged);
  out.unstaged = paths(status.unstaged);
  out.untracked = paths(status.untracked);
  out.conflicted = paths(status.conflicted);
  out.error = status.error;
  return out;
}

std::string source_control_signature(const agent::ev::SourceControl& scm) {
  // Absent and empty texts differ ("-" against "+"), and every list is
  // counted before its paths, so no two summaries share a signature.
  const auto opt = [](const std::optional<std::string>& v) { return v ? "+" + *v : std::string("-"); };
  std::string sig = scm.is_repo ? "1" : "0";
  sig += "\x1f" + opt(scm.branch) + "\x1f" + opt(scm.upstream) + "\x1f" + std::to_string(scm.ahead) + "\x1f" +
         std::to_string(scm.behind);
  // The fixed order of the four lists tells them apart. With "a" as the only change, the counts
  // and paths read 1, a, 0, 0, 0 while it is staged and 0, 1, a, 0, 0 once it is unstaged.
  for (const std::vector<std::string>* list : {&scm.staged, &scm.unstaged, &scm.untracked, &scm.conflicted}) {
    sig += "\x1f" + std::to_string(list->size());
    for (const std::string& path : *list) sig += "\x1e" + path;
  }
  sig += "\x1f" + opt(scm.error);
  return sig;
}

agent::ev::Traffic traffic_snapshot(const PanelServices& services, const ProjectSession& shown) {
  const agent::run_start::TrafficSnapshot snap = admission_snapshot(services, shown, shown.visible);
  ev::Traffic t;
  t.writers = snap.writers;
  t.writer_limit = snap.writer_limit;
  t.worktrees = snap.worktrees;
  t.worktree_limit = snap.worktree_limit;
  t.pending_merges = snap.pending_merges;
  t.queued_prompts = snap.queued_operator_prompts;
  t.pending_kickoffs = snap.pending_kickoff ? 1 : 0;
  t.pending_dispatches = snap.dispatch_confirmation_pending ? 1 : 0;
  // A count is narrowed to a flag here: three open asks reach the phones as 1, like the two
  // yes-or-no values above.
  t.pending_asks = snap.pending_asks != 0 ? 1 : 0;
  t.background_wakeups = snap.background_wakeups;
  t.conductor_active = snap.conductor_active;
  t.inflight_missions = snap.inflight_missions;
  t.retrying_missions = snap.retrying_missions;
  t.deferrals.assign(services.deferred_notices.begin(), services.deferred_notices.end());
  return t;
}

namespace {

// A Codex model id naming another provider ("xai/…") is not a Codex choice.
bool resync_has_provider_prefix(std::string_view id) { return id.find('/') != std::string_view::npos; }

}  // namespace

// Builds the list from the same model groups as the panel's picker sources, then flattens it: each
// entry carries its group's id and title, so the phones can group the models again.
std::vector<agent::ModelEntry> phone_model_entries(const PanelServices& svc, const ModelListState& model_lists,
                                                   std::string_view grok_model) {
  PickerSources sources;
  // The sign-ins and the accounts' keys as the panel's last read of the
  // credential files found them.
  if (svc.run_services) {
    add_subscription_sessions(sources, svc);
    sources.usable_accounts = keyed_usable_accounts(svc);
  }
  sources.github_login = svc.github.github_login;
  // The current choice: the selected account's, else the route's model.
  std::pair<std::string, std::string> current;
  // The first half of the pair must be a group id as build_model_groups gives it, since it is
  // compared with group.id below. A selected account wins over the route, and its account id
  // serves as the group id.
  if (svc.selected_account) {
    current = {svc.selected_account->account_id, svc.selected_account->model_id};
  } else if (svc.provider_family == ActiveProvider::Codex) {
    current = {"codex", svc.codex_model};
  } else if (svc.provider_family == ActiveProvider::Copilot) {
    current = {"copilot", svc.copilot_model};
  } else {
    current = {"grok", std::string(grok_model)};
  }
  std::vector<agent::ModelEntry> out;
  for (const ModelGroup& group : build_model_groups(svc, model_lists, sources, grok_model)) {
    for (const ModelEntry& e : group.entries) {
      if (group.id == "codex" && resync_has_provider_prefix(e.id)) continue;
      // Group and model must both match. A model id offered by two groups is thus marked only
      // under the one in use.
      out.push_back({group.id, group.title, e.id, current.first == group.id && current.second == e.id});
    }
  }
  return out;
}


std::string_view phone_mode_name(settings::PermissionMode mode) {
  switch (mode) {
    case settings::PermissionMode::Plan: return "Plan";
    case settings::PermissionMode::AcceptEdits: return "Accept edits";
    case settings::PermissionMode::Bypass: return "Full access";
  }
  // Reached only by a value outside the three enumerators. The switch has no default, so a
  // compiler that checks enum switches can still point out a mode added without a name.
  return "Accept edits";
}

std::vector<agent::BgJobEntry> phone_bg_jobs(const jobs::JobTable* table, const ChatChannel& shown,
                                          const std::optional<stdfs::path>& workspace) {
  std::vector<agent::BgJobEntry> out;
  // Without a project there is nothing to match jobs against, and without a table nothing to list;
  // both give an empty list, which the caller signs and compares like any other.
  if (!workspace || table == nullptr) return out;
  for (const jobs::BackgroundJobInfo& job : table->list()) {
    // The same path text is the same folder: the file system is asked only
    // for paths written differently.
    if (job.workspace != *workspace && !jobs::same_path(job.workspace, *workspace)) continue;
    agent::BgJobEntry e;
    e.id = job.job_id;
    // Trimming comes first, so blanks around the command do not use up the 160 characters.
    e.command = mirror_cut(text::trim(job.command), 160, 159);
    if (job.readiness) e.readiness = job.readiness->first;
    e.running = job.status == jobs::JobStatus::Running;
    // The exit code is filled in only once the job no longer runs, so an empty `exit` on a running
    // job is expected.
    if (!e.running) e.exit = job.exit_code;
    e.elapsed_secs = job.elapsed;
    e.started_unix_ms = job.started_at;
    // A job with no readiness recorded counts as not ready, so a parked chat waits for it until it
    // stops running.
    e.awaits_active_session = shown.prompts.parked_on_background && job.owner == shown.session_key && e.running &&
                              e.readiness.value_or("") != "ready";
    out.push_back(std::move(e));
  }
  return out;
}

// Elapsed and start time are left out on purpose of the comparison: elapsed time moves on while a
// job runs, and including it would make an unchanged list look new. The rows are filled by
// position, in the field order of BackgroundJobRow.
std::vector<brain::missions::BackgroundJobRow> bg_job_rows(const std::vector<agent::BgJobEntry>& jobs) {
  std::vector<brain::missions::BackgroundJobRow> rows;
  rows.reserve(jobs.size());
  for (const agent::BgJobEntry& j : jobs) {
    rows.push_back({j.id, j.running, j.command, j.exit, j.readiness, j.awaits_active_session});
  }
  return rows;
}

// Redaction sees the whole command before the cut. Cutting first could leave half a token at the
// end that no longer looks like a secret.
std::string bg_job_notice_body(std::string_view command) {
  // A command line can carry a token; the notification service is told
  // only what is safe to show on a lock screen.
  return std::string(text::take_chars(tools::redact_secrets(command), 120));
}

void share_run_handles(PanelPhoneState& phone, ProjectSession& shown, PhoneInbox& inbox) {
  PhoneAskSlots asks;
  shown.for_each([&](ChatChannel& c) {
    if (c.run.pending_question) asks.emplace(c.run.pending_question->id, c.approval_slot);
  });
  // The hub is updated only when the set of questions or their slots changed. It gets its copy
  // before the local one is moved into the phone state.
  if (phone.asks_shared != asks) {
    inbox.set_asks(asks);
    phone.asks_shared = std::move(asks);
  }
  ChatChannel& chat = shown.visible;
  if (chat.run.running && !chat.session_key.empty()) {
    // Handles are set once per session. While session A runs, later frames return here; if B runs
    // next, its handles replace A's directly; once the shown chat is idle, the branch below clears
    // them a single time.
    if (phone.run_handles_key == chat.session_key) return;
    inbox.set_run_handles(PhoneRunHandles{chat.run.run_cancel, chat.steering, chat.approval_slot});
    phone.run_handles_key = chat.session_key;
  } else if (phone.run_handles_key) {
    inbox.set_run_handles(std::nullopt);
    phone.run_handles_key.reset();
  }
}

void mirror_to_phone(phone_link::PhoneMirrorHost& host, const std::shared_ptr<PhoneInbox>& inbox_ptr,
                     const std::optional<stdfs::path>& workspace, std::string_view grok_model,
                     const std::vector<agent::ProjectEntry>& projects, double now,
                     std::shared_ptr<const scm::StatusSnapshot> source_control) {
  PhoneInbox& inbox = *inbox_ptr;
  PanelPhoneState& phone = host.phone_state();
  PanelServices& svc = host.services();
  ProjectSession& shown = host.shown_project();
  // 1-4: who listens, and whether this frame sends everything.
  const std::size_t phones = inbox.phone_count();
  // The causes are tested in turn and only the one that applies is used up. If a phone connects in
  // the same frame as a chat switch, chat_switched stays set and forces the next frame as well.
  bool forced = false;
  if (phones > phone.phones_seen) {
    forced = true;
  } else if (phone.chat_switched) {
    phone.chat_switched = false;
    forced = true;
  } else {
    forced = std::exchange(phone.resync_asked, false);
  }
  // Stored before the early return so that a drop to zero is remembered. Going from 1 to 0 and
  // back to 1 then counts as a rise and forces a frame, which also replaces whatever was
  // remembered before the phones left.
  phone.phones_seen = phones;
  if (phones == 0) return;

  const auto send = [&](agent::AgentEvent event) { inbox.publish(event); };
  ChatChannel& chat = shown.visible;
  // 1. Mode, 2. model.
  std::string mode(phone_mode_name(svc.agent_mode));
  // A forced frame skips the comparison but still stores what it sent, so the next ordinary frame
  // compares with current values. The send takes a copy first, because the line after it moves the
  // text away.
  if (forced || phone.mode_sent != mode) {
    send(ev::Mode{mode});
    phone.mode_sent = std::move(mode);
  }
  std::string model = effective_model_id(svc, grok_model);
  if (forced || phone.model_sent != model) {
    send(ev::ModelSelected{model});
    phone.model_sent = std::move(model);
  }
  // 3. Effort, repaired for the route.
  ev::ReasoningEffort effort = mirror_effort(svc, phone, grok_model);
  // Taken before the send, which moves the event away.
  std::string effort_sig = mirror_effort_signature(effort);
  if (forced || phone.effort_signature != effort_sig) {
    send(std::move(effort));
    phone.effort_signature = std::move(effort_sig);
  }
  // 4. Projects, 5. chats (the shown one first).
  std::vector<agent::ProjectEntry> listed = projects;
  if (forced || phone.projects_sent != listed) {
    send(ev::Projects{listed});
    phone.projects_sent = std::move(listed);
  }
  // Exactly one entry is active: the visible chat is added apart from shown.channels, and the
  // others are passed as false.
  std::vector<agent::SessionEntry> sessions{mirror_session(host, chat, true)};
  for (const ChatChannel& c : shown.channels) sessions.push_back(mirror_session(host, c, false));
  if (forced || phone.sessions_sent != sessions) {
    send(ev::Sessions{sessions});
    phone.sessions_sent = std::move(sessions);
  }
  // 6. The queue and the drafts.
  const std::vector<files::PromptDraft>& drafts = shown.prompt_drafts;
  // The signature is made from the chat directly, so the event with its copies of the image data
  // is built only when it will be sent.
  std::string queue_sig = mirror_queue_signature(chat, drafts);
  if (forced || phone.queue_signature != queue_sig) {
    send(mirror_queue(chat, drafts));
    phone.queue_signature = std::move(queue_sig);
  }
  // 7. The source-control summary, when the window read one: the same
  // summary as last frame is not looked at again.
  if (source_control && (forced || phone.source_control_seen != source_control)) {
    ev::SourceControl summary = phone_source_control(source_control->git());
    std::string sig = source_control_signature(summary);
    if (forced || phone.source_control_signature != sig) {
      send(std::move(summary));
      phone.source_control_signature = std::move(sig);
    }
    phone.source_control_seen = std::move(source_control);
  }
  // The background jobs: when they changed (with one notification when the
  // first of them starts running), and in every forced frame.
  const PanelRunServices* run = svc.run_services.get();
  std::vector<agent::BgJobEntry> jobs = phone_bg_jobs(run != nullptr ? run->jobs : nullptr, chat, workspace);
  std::string jobs_sig = brain::missions::background_job_signature(bg_job_rows(jobs));
  const auto first_running = std::find_if(jobs.begin(), jobs.end(), [](const agent::BgJobEntry& j) { return j.running; });
  const bool any_running = first_running != jobs.end();
  // Empties `jobs` and `jobs_sig`, so it may run only once per frame, and first_running must not
  // be read after it. any_running is worked out beforehand for that reason.
  const auto remember_jobs = [&] {
    send(ev::BgJobs{std::move(jobs)});
    phone.jobs_signature = std::move(jobs_sig);
    phone.job_running = any_running;
  };
  if (!forced) {
    if (phone.jobs_signature != jobs_sig) {
      // Notifies only on the step from no running job to at least one. A second job started beside
      // the first changes the list but brings no notification.
      if (any_running && !phone.job_running && run != nullptr && run->phone.notify) {
        // The folder name is empty for a path that ends in a separator, and without a project
        // there is none; the title then uses the fixed name.
        std::string name = workspace ? workspace->filename().string() : std::string();
        if (name.empty()) name = "Vessarin";
        agent::phone_notify::classify_phone_notification(*run->phone.notify, name + " \u2014 background task",
                                                         bg_job_notice_body(first_running->command));
      }
      remember_jobs();
    }
  } else {
    // The full resync, then the jobs (no notification) and, while the shown
    // chat is idle with no phone prompt waiting, how its last run ended. A
    // prompt still in the hub (the prompts' step takes it later in this pass) counts
    // as waiting: the phone that sent it is never told the chat is idle.
    host.send_full_resync(grok_model);
    remember_jobs();
    if (!chat.run.running && phone.prompts.empty() && !inbox.prompts_waiting()) {
      // The chat's parked flag alone is not enough: the table must still hold a pending job for
      // this project and session. If the flag is set but no such job is left, the phones are told
      // "idle".
      const bool parked = workspace && chat.prompts.parked_on_background && run != nullptr && run->jobs != nullptr &&
                          run->jobs->has_pending_background_job(*workspace, chat.session_key);
      send(ev::End{parked ? "parked-on-bg" : "idle"});
    }
  }
  // Then the traffic, the campaign cards, the attention list, the memory
  // strength and the board.
  mirror_snapshots(host, inbox_ptr, workspace, now, forced);
}

}  // namespace vessarin::agent_panel
