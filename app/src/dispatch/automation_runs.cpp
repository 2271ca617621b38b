#include "dispatch/automation_runs.hpp"

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <utility>
#include <vector>

#include "agent/roster/roster_services.hpp"
#include "brain/base/automations.hpp"
#include "chat_parts/run_services.hpp"
#include "chat_text/closing_summary.hpp"
#include "chat_text/text_helpers.hpp"
#include "dispatch/dispatch_host.hpp"
#include "mission_board/agent_router.hpp"
#include "review_queue/review_items.hpp"
#include "util/blocking_pool.hpp"
#include "util/fs.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace vessarin::agent_panel {

namespace rq = review_queue;
namespace rs = agent::run_start;
using sessions::EntryRole;

namespace {

constexpr double kAutomationCheckSeconds = 2.0;
constexpr std::string_view kAutomationPrompt =
    "[scheduled automation: {}]\nYou are running a scheduled automation. Complete the task below, then finish "
    "cleanly (MissionComplete if you claimed a mission). Do not wait for further operator input unless blocked by a "
    "real decision.\n\n{}";

const Clock& automation_clock(const PanelServices& svc) {
  return svc.run_services && svc.run_services->clock ? *svc.run_services->clock : system_clock();
}

const workspace::AcceptedFiles* automation_store(const PanelServices& svc) {
  return svc.run_services && svc.run_services->roster ? &svc.run_services->roster->accepted : nullptr;
}

// The file's bytes as the approval window shows them (empty when it cannot
// be read).
std::string automation_bytes(const std::filesystem::path& ws) {
  auto bytes = fs::read_file(ws / kAutomationsRelative);
  return bytes ? std::move(*bytes) : std::string();
}

void note_in(ChatChannel& chat, std::string text) {
  chat.transcript.entries.push_back(new_transcript_entry(EntryRole::Note, std::move(text)));
}

// Any run of any chat of the panel.
bool any_chat_running(DispatchHost& host) {
  bool running = false;
  host.open_sessions().for_each_chat([&](const ChatChannel& c) { running = running || c.run.running; });
  return running;
}

// Nothing runs and nothing waits to run: the shown chat has no pending
// prompt, dispatch confirmation or queued prompt, no phone prompt waits, and
// no confirmed dispatch is queued or having its worktree made (such a
// dispatch starts as soon as its tree is there, and an automation started
// meanwhile would take the checkout from it).
bool all_idle(DispatchHost& host) {
  const ChatChannel& fg = host.visible();
  const DispatchBoard& board = host.services().dispatches;
  return !any_chat_running(host) && !fg.prompts.pending_kickoff && !fg.pending_dispatch_confirmation &&
         fg.prompts.operator_queue.empty() && !host.phone_prompts_waiting() && board.dispatch_requests.empty() &&
         board.preparing.empty();
}

std::string automation_name(const std::filesystem::path& ws, std::string_view id, const Clock& clock) {
  if (auto loaded = brain::load_automations(ws, clock)) {
    for (const brain::Automation& a : loaded->automations) {
      if (a.id == id && !text::is_blank(a.title)) return a.title;
    }
  }
  return "Automation";
}

// The closing summary of the chat's last assistant entry with text.
std::optional<std::string> last_summary(const ChatChannel& chat) {
  for (auto it = chat.transcript.entries.rbegin(); it != chat.transcript.entries.rend(); ++it) {
    if (it->role == EntryRole::Assistant && !text::is_blank(it->text)) return chat_text::closing_summary(it->text);
  }
  return std::nullopt;
}

std::string cut_chars(std::string_view s, std::size_t n) { return std::string(text::take_chars(s, n)); }

}  // namespace

bool run_automations(DispatchHost& host, const std::optional<std::filesystem::path>& workspace, ui::Context& ctx) {
  if (!workspace) return false;
  AutomationRunState& st = host.automations();
  const double now = ctx.time();
  PanelServices& svc = host.services();
  const Clock& clock = automation_clock(svc);
  const workspace::AcceptedFiles* store = automation_store(svc);
  if (!st.check_job.valid()) {
    if (now - st.checked_at < kAutomationCheckSeconds) return false;
    if (st.finishing()) return false;
    st.checked_at = now;
    // Ids whose chat is gone (closed, handed off) no longer hold the slot.
    std::set<std::string, std::less<>> live;
    host.open_sessions().for_each_chat([&](const ChatChannel& c) {
      if (c.automation_id) live.insert(*c.automation_id);
    });
    std::erase_if(st.running_automation_ids, [&](const std::string& id) { return !live.contains(id); });
    if (!st.running_automation_ids.empty()) return false;
    // The file and its acceptance are read by a job.
    std::optional<workspace::AcceptedFiles> accepted_store;
    if (store != nullptr) accepted_store = *store;
    // The job holds the roster services it routes with: the window can go
    // before it ends.
    std::shared_ptr<const agent::roster::RosterServices> roster;
    if (svc.run_services) {
      roster = svc.run_services->roster_for_jobs;
      if (!roster && svc.run_services->roster) {
        roster = std::shared_ptr<const agent::roster::RosterServices>(std::shared_ptr<void>(), svc.run_services->roster);
      }
    }
    st.check_job = BlockingPool::global().submit([ws = *workspace, accepted_store, &clock, ctx, roster]() mutable {
      AutomationRunState::CheckAnswer answer;
      answer.workspace = ws;
      answer.loaded = brain::load_automations(ws, clock);
      answer.accepted = accepted_store && automations_file_accepted(*accepted_store, ws);
      if (roster && answer.loaded) {
        for (const brain::Automation& a : answer.loaded->automations) {
          if (a.enabled) answer.agents[a.id] = mission_board::route_task_agent(ws, a.prompt, *roster);
        }
      }
      ctx.request_repaint("automations read");
      return answer;
    });
    return false;
  }
  if (st.check_job.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return false;
  AutomationRunState::CheckAnswer checked = st.check_job.get();
  // An answer about a project no longer shown is dropped.
  if (checked.workspace != *workspace) return false;
  auto& loaded = checked.loaded;
  if (!loaded) return false;
  const std::vector<brain::Automation>& list = loaded->automations;
  const bool any_enabled = std::any_of(list.begin(), list.end(), [](const brain::Automation& a) { return a.enabled; });
  // An idle window draws no frames; the next check must still come, or a
  // due automation would wait for the operator to move the mouse.
  if (any_enabled) ctx.request_repaint_after(std::chrono::milliseconds(2100), "automation check");
  // An automations file that came with the project waits for the operator.
  if (any_enabled && (store == nullptr || !checked.accepted)) {
    if (st.approval_waiting != workspace) host.review().drop_cache();
    st.approval_waiting = *workspace;
    if (st.approval_noted.insert(*workspace).second) note_in(host.visible(), std::string(kAutomationsWaitNote));
    return false;
  }
  st.approval_waiting.reset();

  if (!all_idle(host)) return false;
  const std::vector<brain::Automation> due = brain::due_automations(list, clock.now_ms());
  if (due.empty()) return false;
  const brain::Automation& a = due.front();
  const rs::Admission admission =
      rs::check_run_admission(admission_snapshot(svc, host.shown(), host.visible()), rs::RunAdmissionKind::AutomationFire, false);
  if (admission.blocked) {
    push_deferred_notice(svc, "automation fire", admission.reason);
    return false;
  }
  std::optional<agent::roster::Agent> agent;
  if (const auto routed = checked.agents.find(a.id); routed != checked.agents.end()) agent = routed->second;
  const std::string title = text::is_blank(a.title) ? std::string("Automation") : std::string(text::trim(a.title));
  ChatChannel chat = host.new_chat();
  chat.agent = agent;
  chat.automation_id = a.id;
  chat.project_folder = *workspace;
  host.shown().channels.push_back(std::move(chat));
  st.running_automation_ids.insert(a.id);
  host.note_chats_changed();
  note_in(host.visible(), rq::fill_holes("Automation \"{}\" is due \u2014 starting a background run ({}).",
                                          chat_text::ellipsize_middle(title, 80), rq::short_id_label(a.id)));
  RunStartArgs args;
  args.project_folder = *workspace;
  args.run_folder = *workspace;
  args.prompt = rq::fill_holes(kAutomationPrompt, title, a.prompt);
  args.model = current_model_id(svc);
  // Unattended work gets no more than the operator chose.
  args.mode = svc.agent_mode == settings::PermissionMode::Plan ? settings::PermissionMode::Plan
                                                               : settings::PermissionMode::AcceptEdits;
  args.agent = agent;
  ChatChannel& started = host.shown().channels.back();
  host.start_run(started, ctx, std::move(args));
  // A run that could not start is a failed run: its chat closes at the next
  // drain and the automation is paused with the reason, instead of being
  // tried again every two seconds.
  if (!started.run.running && !started.report.last_error) started.report.last_error = "the run did not start";
  ctx.request_repaint("automation started");
  return started.run.running;
}

namespace {

using FinishAnswer = AutomationRunState::FinishAnswer;

// The record of one finished automation run, on the pool: its name as the
// file has it, then the file marked fired (a clean end) or paused with the
// reason (a failed one), kept accepted when it was.
FinishAnswer record_finished_automation(FinishAnswer asked, const std::filesystem::path& ws,
                                        const std::optional<workspace::AcceptedFiles>& store, const Clock& clock) {
  asked.name = automation_name(ws, asked.id, clock);
  const workspace::AcceptedFiles* accepted = store ? &*store : nullptr;
  if (!asked.run_error) {
    const Status marked = write_automations_keeping_acceptance(
        accepted, ws, clock, [&] { return brain::mark_fired(ws, asked.id, clock.now_ms(), clock); });
    if (!marked.ok()) asked.write_error = marked.error().message;
  } else {
    const std::string reason = "run failed: " + cut_chars(*asked.run_error, 160);
    // A failure to record the pause is not reported: the note still tells
    // the operator, and the automation is not due again before its schedule
    // says so.
    (void)write_automations_keeping_acceptance(accepted, ws, clock,
                                               [&] { return brain::pause_automation(ws, asked.id, reason, clock); });
  }
  return asked;
}

void post_finished_automation(DispatchHost& host, const FinishAnswer& f) {
  const std::string& name = f.name;
  if (!f.run_error) {
    if (f.write_error) {
      note_in(host.visible(), rq::fill_holes("Automation \"{}\" finished but mark_fired failed: {}",
                                              chat_text::ellipsize_middle(name, 60), *f.write_error));
      return;
    }
    std::string result = f.summary ? cut_chars(*f.summary, 120) : std::string();
    if (text::is_blank(result)) result = "completed";
    note_in(host.visible(),
            rq::fill_holes("Automation \"{}\" finished: {}", chat_text::ellipsize_middle(name, 60), result));
    rq::ReviewItem item;
    item.kind = rq::ReviewKind::AutomationResult;
    item.id = rq::fill_holes("automation-result:{}:{}", f.id, automation_clock(host.services()).now_ms());
    item.title = rq::fill_holes("{} \u2014 {}", chat_text::ellipsize_middle(name, 48), result);
    item.source = "automation \u00b7 " + rq::short_id_label(f.id);
    item.target = rq::target::Focused{};
    host.review().push_automation_result(std::move(item));
  } else {
    const std::string reason = "run failed: " + cut_chars(*f.run_error, 160);
    note_in(host.visible(), rq::fill_holes("Automation \"{}\" failed and was paused: {}",
                                            chat_text::ellipsize_middle(name, 60), reason));
    host.review().drop_cache();
  }
}

}  // namespace

void finish_automation_runs(DispatchHost& host, ui::Context& ctx) {
  PanelServices& svc = host.services();
  AutomationRunState& st = host.automations();
  const workspace::AcceptedFiles* store = automation_store(svc);
  for (ProjectSession& project : host.open_sessions().sessions) {
    struct Finished {
      std::string id;
      std::optional<std::string> error;
      std::size_t position;
      std::optional<std::string> summary;
    };
    std::vector<Finished> done;
    for (std::size_t i = 0; i < project.channels.size(); ++i) {
      const ChatChannel& c = project.channels[i];
      if (!c.automation_id || c.run.running) continue;
      done.push_back({*c.automation_id, c.report.last_error, i, last_summary(c)});
    }
    // Highest position first: removing one leaves the others in place.
    std::sort(done.begin(), done.end(), [](const Finished& a, const Finished& b) { return a.position > b.position; });
    for (Finished& f : done) {
      const std::filesystem::path ws = project.channels[f.position].project_folder.value_or(project.folder);
      project.channels.erase(project.channels.begin() + static_cast<std::ptrdiff_t>(f.position));
      st.running_automation_ids.erase(f.id);
      host.note_chats_changed();
      FinishAnswer asked;
      asked.seq = ++st.finish_asked;
      asked.id = std::move(f.id);
      asked.run_error = std::move(f.error);
      asked.summary = std::move(f.summary);
      std::optional<workspace::AcceptedFiles> accepted;
      if (store != nullptr) accepted = *store;
      // The run services hold the clock the job reads.
      svc.jobs.brain_lanes->post(ws, [asked = std::move(asked), ws, accepted = std::move(accepted),
                                      run = svc.run_services, answers = st.finish_answers, ctx]() mutable {
        const Clock& clock = run && run->clock ? *run->clock : system_clock();
        (void)answers->send(record_finished_automation(std::move(asked), ws, accepted, clock));
        ctx.request_repaint("automation recorded");
      });
    }
    if (!done.empty()) ctx.request_repaint("automation finished");
  }
  // The records that answered, in the order the runs finished.
  while (std::optional<FinishAnswer> a = st.finish_answers->try_recv()) {
    const std::uint64_t seq = a->seq;
    st.finish_early.emplace(seq, std::move(*a));
  }
  while (!st.finish_early.empty() && st.finish_early.begin()->first == st.finish_applied + 1) {
    FinishAnswer a = std::move(st.finish_early.begin()->second);
    st.finish_early.erase(st.finish_early.begin());
    ++st.finish_applied;
    post_finished_automation(host, a);
  }
}

void draw_automation_approval(ui::Context& ctx, DispatchHost& host) {
  AutomationRunState& st = host.automations();
  if (!st.approval_open || !st.approval_waiting) {
    st.approval_open = false;
    return;
  }
  const std::filesystem::path ws = *st.approval_waiting;
  // The file is read once per opening of the window, on the pool.
  if (!st.approval_bytes && !st.approval_read) {
    st.approval_read = make_channel<std::string>();
    BlockingPool::global().post([ws, done = st.approval_read, ctx] {
      (void)done->send(automation_bytes(ws));
      ctx.request_repaint("automation file read");
    });
  }
  if (st.approval_read) {
    if (auto bytes = st.approval_read->try_recv()) {
      st.approval_bytes = std::move(*bytes);
      st.approval_read.reset();
    }
  }
  // The Allow's record answered.
  if (st.approval_accept) {
    if (auto accepted = st.approval_accept->try_recv()) {
      st.approval_accept.reset();
      if (!accepted->ok()) {
        host.set_notice("Could not record the approval: " + accepted->error().message);
      } else {
        st.approval_waiting.reset();
        st.checked_at = 0;  // look again at the next pass
        host.review().drop_cache();
      }
      st.approval_open = false;
      st.approval_bytes.reset();
      ctx.request_repaint("automation approval closed");
      return;
    }
  }
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  const ImVec2 size(std::min(vp->Size.x - 32, 640.0f), std::min(vp->Size.y - 48, 520.0f));
  ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + (vp->Size.x - size.x) * 0.5f, vp->Pos.y + (vp->Size.y - size.y) * 0.5f));
  ImGui::SetNextWindowSize(size);
  bool open = true;
  if (ImGui::Begin("Automations from this project###automation_approval", &open,
                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoResize)) {
    ImGui::TextWrapped("%s", "These automations came with the project's files. They run their prompts on their own "
                             "schedule, unattended: approve them only when you trust what they ask for.");
    ImGui::Separator();
    ImGui::BeginChild("automation_list", ImVec2(0, size.y - 120), true);
    std::optional<Result<std::vector<brain::Automation>>> parsed;
    if (!st.approval_bytes) {
      ImGui::TextDisabled("Loading\u2026");
    } else {
      parsed = brain::parse_automations_text(*st.approval_bytes);
      if (!*parsed) {
        ImGui::TextWrapped("The automations file cannot be read: %s", parsed->error().message.c_str());
      } else {
        for (const brain::Automation& a : **parsed) {
          if (!a.enabled) continue;
          ImGui::PushID(a.id.c_str());
          ImGui::TextUnformatted(text::is_blank(a.title) ? "Automation" : a.title.c_str());
          ImGui::TextDisabled("%s", brain::describe_schedule(a.schedule).c_str());
          ImGui::TextWrapped("%s", a.prompt.c_str());
          ImGui::Separator();
          ImGui::PopID();
        }
      }
    }
    ImGui::EndChild();
    const workspace::AcceptedFiles* store = automation_store(host.services());
    const bool recording = st.approval_accept != nullptr;
    if (store != nullptr && parsed && *parsed) {
      ImGui::BeginDisabled(recording);
      if (ImGui::Button("Allow on this computer")) {
        // Recorded on the pool: the window stays, its buttons disabled, until
        // the record answers.
        st.approval_accept = make_channel<Status>();
        BlockingPool::global().post([store = *store, ws, hash = workspace::accepted_content_hash(*st.approval_bytes),
                                     clock = &automation_clock(host.services()), done = st.approval_accept, ctx] {
          (void)done->send(workspace::accept_file(store, ws, kAutomationsRelative, hash, *clock));
          ctx.request_repaint("automation approval recorded");
        });
      }
      ImGui::EndDisabled();
    }
    ImGui::SameLine();
    ImGui::BeginDisabled(recording);
    if (ImGui::Button("Not now")) open = false;
    ImGui::EndDisabled();
  }
  ImGui::End();
  if (!open && !st.approval_accept) {
    st.approval_open = false;
    st.approval_bytes.reset();
    // A read still running answers into a channel no one takes.
    st.approval_read.reset();
    ctx.request_repaint("automation approval closed");
  }
}

}  // namespace vessarin::agent_panel
