#include "agent_panel/run_start/operator_queue.hpp"

#include <algorithm>

#include "agent/roster/agent_class.hpp"
#include "agent_panel/run_start/panel_run.hpp"
#include "chat_view/composer/prompt_mentions.hpp"
#include "jobs/job_table.hpp"
#include "util/blocking_pool.hpp"
#include "util/text.hpp"
#include "workspace/local_state.hpp"

namespace vessarin::agent_panel {

namespace rs = agent::run_start;

bool operator_queue_ready(const ChatChannel& chat) {
  if (chat.run.running || chat.prompts.parked_on_background || chat.prompts.holding) return false;
  if (chat.record.restore_pending || chat.prompts.routing) return false;
  if (chat.prompts.pending_kickoff || chat.pending_dispatch_confirmation) return false;
  if (chat.prompts.operator_queue.empty()) return false;
  if (chat.prompts.queue_paused && !chat.prompts.operator_queue.front().cross_project_origin) return false;
  return true;
}

std::optional<std::filesystem::path> run_folder(const ChatChannel& chat) {
  if (chat.record.run_folder_override) return chat.record.run_folder_override;
  return chat.project_folder;
}

bool run_operator_queue(PanelServices& panel, ProjectSession& project, ChatChannel& chat,
                        const std::filesystem::path& chat_folder, const ui::Context& ctx, const std::string& model_id,
                        settings::PermissionMode mode) {
  // A prompt whose pick is in goes on first; the queue waits for it.
  if (settle_routed_prompt(panel, project, chat, ctx)) return true;
  if (panel.closing_for_restart || !operator_queue_ready(chat)) return false;
  const rs::Admission admission = rs::check_run_admission(admission_snapshot(panel, project, chat),
                                                          rs::RunAdmissionKind::OperatorQueue, chat.isolated);
  if (admission.blocked) {
    push_deferred_notice(panel, rs::admission_caller_label(rs::RunAdmissionKind::OperatorQueue), admission.reason);
    return false;
  }
  // The prompt leaves the queue only once its send is through: a send that
  // fails before a run starts (the prompt router, the file reads) leaves
  // the queue as it was.
  const OperatorQueueEntry& entry = chat.prompts.operator_queue.front();
  const bool had_origin = entry.cross_project_origin.has_value();
  OperatorPrompt prompt;
  prompt.display = entry.display;
  prompt.prompt = entry.prompt;
  prompt.image_data_urls = entry.image_data_urls;
  prompt.documents = entry.documents;
  prompt.file_contexts = entry.file_contexts;
  const std::optional<CrossProjectOrigin> origin_before = chat.run.cross_project_origin;
  chat.run.cross_project_origin = entry.cross_project_origin;
  OperatorQueueEntry taken = std::move(chat.prompts.operator_queue.front());
  chat.prompts.operator_queue.erase(chat.prompts.operator_queue.begin());
  try {
    send_operator_prompt(panel, project, chat, chat_folder, ctx, std::move(prompt), model_id, mode);
  } catch (...) {
    if (!chat.run.running) {
      chat.run.cross_project_origin = origin_before;
      chat.prompts.operator_queue.insert(chat.prompts.operator_queue.begin(), std::move(taken));
    }
    throw;
  }
  // A deferred send put the prompt back at the end of the queue: its origin
  // follows it there. A started run keeps the origin on the chat: its end
  // reports back there.
  if (!chat.run.running && had_origin && !chat.pending_dispatch_confirmation && !chat.prompts.routing) {
    if (!chat.prompts.operator_queue.empty()) chat.prompts.operator_queue.back().cross_project_origin = chat.run.cross_project_origin;
    chat.run.cross_project_origin.reset();
  }
  return true;
}

namespace {

void fill_documents(std::vector<sessions::AttachedDocument>& documents,
                    const std::vector<sessions::FileContext>& contexts) {
  for (sessions::AttachedDocument& d : documents) {
    if (d.text) continue;
    for (const auto& [path, contents, truncated] : contexts) {
      if (path != d.context_path) continue;
      d.text = std::make_shared<const std::string>(contents);
      d.char_count = text::char_count(contents);
      d.line_count = contents.empty() ? 0 : static_cast<std::uint64_t>(std::count(contents.begin(), contents.end(), '\n')) +
                                                (contents.back() == '\n' ? 0 : 1);
      break;
    }
  }
}

std::string class_name(const agent::roster::Agent& a) { return std::string(agent::roster::agent_class_word(a.agent_class)); }

}  // namespace

namespace {

// The prompt as a queue entry, at the back or at the front.
void queue_prompt(PanelServices& panel, ChatChannel& chat, OperatorPrompt prompt, bool front) {
  OperatorQueueEntry entry;
  entry.display = std::move(prompt.display);
  entry.prompt = std::move(prompt.prompt);
  entry.image_data_urls = std::move(prompt.image_data_urls);
  entry.documents = std::move(prompt.documents);
  entry.file_contexts = std::move(prompt.file_contexts);
  entry.sequence_id = panel.next_queue_sequence();
  auto& queue = chat.prompts.operator_queue;
  queue.insert(front ? queue.begin() : queue.end(), std::move(entry));
}

// A prompt the run admission refuses goes to the back of the queue with a
// note; true when it was refused.
bool defer_refused_prompt(PanelServices& panel, ProjectSession& project, ChatChannel& chat, OperatorPrompt& prompt) {
  const rs::Admission admission = rs::check_run_admission(admission_snapshot(panel, project, chat),
                                                          rs::RunAdmissionKind::OperatorPrompt, chat.isolated);
  if (!admission.blocked) return false;
  push_deferred_notice(panel, rs::admission_caller_label(rs::RunAdmissionKind::OperatorPrompt), admission.reason);
  chat.prompts.queue_paused = false;
  chat.transcript.entries.push_back(new_transcript_entry(
      sessions::EntryRole::Note, "Queued in this chat \u2014 " + std::string(rs::deferral_reason_text(admission.reason)) +
                                     ". It will start automatically when the lane is free."));
  queue_prompt(panel, chat, std::move(prompt), false);
  return true;
}

// Asks the router for the prompt's agent on the pool; the prompt waits on
// the chat until the answer is in. For a pick the operator confirms, the
// posture of each roster agent the router did not rank is read there too.
void post_route(PanelServices& panel, ChatChannel& chat, const std::filesystem::path& chat_folder,
                const ui::Context& ctx, OperatorPrompt prompt, const std::string& model_id,
                settings::PermissionMode mode) {
  auto pending = std::make_shared<PendingRoute>();
  pending->folder = chat_folder;
  pending->model_id = model_id;
  pending->mode = mode;
  pending->manual_pick = panel.settings_mirror.manual_agent_pick;
  if (pending->manual_pick) pending->roster = panel.roster;
  const std::string text = prompt.prompt;
  pending->prompt = std::move(prompt);
  chat.prompts.routing = pending;
  BlockingPool::global().post([pending, text, route = panel.run_services->route_prompt,
                               roster_services = panel.run_services->roster_for_jobs, ui = ctx] {
    std::optional<mission_board::AgentAssignment> routed;
    std::exception_ptr failure;
    std::vector<agent::ToolPosture> postures;
    try {
      routed = route(pending->folder, text);
    } catch (...) {
      failure = std::current_exception();
    }
    if (routed && pending->manual_pick && routed->candidates.size() > 1) {
      std::optional<agent::roster::RosterSnapshot> snapshot;
      for (const agent::roster::Agent& a : pending->roster) {
        const auto ranked = std::find_if(routed->candidates.begin(), routed->candidates.end(),
                                         [&](const mission_board::RankedCandidate& c) { return c.agent.id == a.id; });
        if (ranked != routed->candidates.end()) {
          postures.push_back(ranked->posture);
        } else if (roster_services) {
          if (!snapshot) snapshot = agent::roster::load_roster_snapshot(pending->folder, *roster_services);
          postures.push_back(agent::roster::agent_tool_posture(pending->folder, *snapshot, a, *roster_services));
        } else {
          postures.push_back(agent::roster::default_class_config(a.agent_class).tool_posture);
        }
      }
    }
    {
      std::lock_guard<std::mutex> lock(pending->mu);
      pending->routed = std::move(routed);
      pending->roster_postures = std::move(postures);
      pending->failure = failure;
      pending->done = true;
    }
    ui.request_repaint("prompt routed");
  });
}

// The prompt's run once its agent is known: the user entry (with the
// router's note, or held for the operator's pick) and the run.
void start_operator_run(PanelServices& panel, ChatChannel& chat, const std::filesystem::path& chat_folder,
                        const ui::Context& ctx, OperatorPrompt prompt, const std::string& model_id,
                        settings::PermissionMode mode, PendingRoute* route) {
  bool user_entry_pushed = false;
  if (route != nullptr) {
    std::optional<mission_board::AgentAssignment>& routed = route->routed;
    if (routed) {
      // The operator's setting as the window copied it at the send: a
      // change in Settings holds (or stops holding) the very next prompt.
      if (route->manual_pick && routed->candidates.size() > 1) {
        PendingDispatchConfirmation held;
        static_cast<OperatorPrompt&>(held) = std::move(prompt);
        held.project_folder = chat_folder;
        held.run_folder = chat.isolated && chat.isolation_worktree ? *chat.isolation_worktree : chat_folder;
        held.model = model_id;
        held.mode = mode;
        held.candidates = routed->candidates;
        held.chosen_agent_id = routed->agent.id;
        // The project's roster as the panel held it at the send, with the
        // posture each could run with (read on the pool); else the ranked
        // candidates with the router's postures.
        held.roster = std::move(route->roster);
        held.roster_postures = std::move(route->roster_postures);
        if (held.roster.empty()) {
          for (const auto& c : routed->candidates) {
            held.roster.push_back(c.agent);
            held.roster_postures.push_back(c.posture);
          }
        }
        held.confident = routed->confident;
        chat.pending_dispatch_confirmation = std::move(held);
        return;
      }
      chat.transcript.entries.push_back(
          compose_run_request(chat, chat_folder, prompt.display, prompt.image_data_urls, prompt.documents));
      user_entry_pushed = true;
      if (routed->candidates.size() > 1) {
        const agent::roster::Agent& a = routed->agent;
        const std::string& second = routed->candidates[1].agent.display_name;
        std::string text = "\u2192 Assigned to " + a.display_name + " (" + class_name(a) + ") \u2014 best fit";
        text += second.empty() ? "." : " over " + second + ".";
        chat.transcript.entries.push_back(new_transcript_entry(sessions::EntryRole::Note, std::move(text)));
      }
      chat.agent = routed->agent;
      chat.record.assigned_agent = routed->agent;
    }
  }
  if (!user_entry_pushed) {
    chat.transcript.entries.push_back(
        compose_run_request(chat, chat_folder, prompt.display, prompt.image_data_urls, prompt.documents));
  }

  RunStartArgs args;
  args.project_folder = chat_folder;
  args.run_folder = chat.isolated && chat.isolation_worktree ? *chat.isolation_worktree : chat_folder;
  args.model = model_id;
  args.mode = mode;
  static_cast<PromptContent&>(args) = std::move(prompt);
  if (chat.record.assigned_agent) args.agent = *chat.record.assigned_agent;
  start_run_from_panel(panel, chat, ctx, std::move(args));
  // The session is saved at the pass's end, which writes every chat that
  // asked (the run start asked).
  chat.record.save_requested = true;
}

}  // namespace

void send_operator_prompt(PanelServices& panel, ProjectSession& project, ChatChannel& chat,
                          const std::filesystem::path& chat_folder, const ui::Context& ctx, OperatorPrompt prompt,
                          const std::string& model_id, settings::PermissionMode mode) {
  fill_documents(prompt.documents, prompt.file_contexts);

  if (defer_refused_prompt(panel, project, chat, prompt)) return;
  // A prompt sent while another waits for its pick goes behind it.
  if (chat.prompts.routing) {
    queue_prompt(panel, chat, std::move(prompt), false);
    return;
  }
  if (!chat.record.assigned_agent && panel.run_services && panel.run_services->route_prompt) {
    post_route(panel, chat, chat_folder, ctx, std::move(prompt), model_id, mode);
    return;
  }
  start_operator_run(panel, chat, chat_folder, ctx, std::move(prompt), model_id, mode, nullptr);
}

bool settle_routed_prompt(PanelServices& panel, ProjectSession& project, ChatChannel& chat, const ui::Context& ctx) {
  const std::shared_ptr<PendingRoute> pending = chat.prompts.routing;
  if (!pending) return false;
  {
    std::lock_guard<std::mutex> lock(pending->mu);
    if (!pending->done) return false;
  }
  chat.prompts.routing.reset();
  // Another run started in the chat meanwhile (a kickoff, a wake-up): the
  // prompt goes first in the queue and is sent when the chat is free. A
  // router that failed leaves it there too, and its failure goes on up as
  // a failed send does.
  if (chat.run.running || panel.closing_for_restart || pending->failure) {
    queue_prompt(panel, chat, std::move(pending->prompt), true);
    if (pending->failure) std::rethrow_exception(pending->failure);
    return true;
  }
  if (defer_refused_prompt(panel, project, chat, pending->prompt)) return true;
  // An agent assigned meanwhile (the operator picked one) takes the prompt.
  PendingRoute* route = chat.record.assigned_agent ? nullptr : pending.get();
  start_operator_run(panel, chat, pending->folder, ctx, std::move(pending->prompt), pending->model_id, pending->mode,
                     route);
  chat.record.save_requested = true;
  return true;
}

std::pair<std::string, std::string> wakeup_prompt(const std::vector<std::string>& job_lines) {
  std::string display;
  std::string prompt;
  for (std::size_t i = 0; i < job_lines.size(); ++i) {
    if (i > 0) {
      display += '\n';
      prompt += '\n';
    }
    const std::string& line = job_lines[i];
    const std::size_t cut = line.find(" \u2014 collect");
    display += cut == std::string::npos ? line : line.substr(0, cut);
    prompt += line;
  }
  prompt +=
      "\n\n[automatic wakeup] A background task you started finished while you were idle. Collect its output with "
      "BashOutput, judge the result, and continue or wrap up accordingly.";
  return {display, prompt};
}

namespace {

// One chat's turn of the idle pass. `shown_visible`: the chat is on screen.
void advance_chat(PanelServices& panel, ProjectSession& chats, ChatChannel& chat, const ui::Context& ctx,
                  bool shown_visible) {
  if (!chat.project_folder) return;
  const std::filesystem::path project = *chat.project_folder;
  const std::filesystem::path job_folder = chat.worktree_folder.value_or(project);
  const std::optional<agent::roster::Agent> agent = chat.record.assigned_agent;

  if (chat.prompts.kickoff_requested && !chat.run.running && !chat.pending_dispatch_confirmation &&
      !(chat.prompts.pending_kickoff && shown_visible)) {
    const rs::Admission admission =
        rs::check_run_admission(admission_snapshot(panel, chats, chat), rs::RunAdmissionKind::PendingKickoff, false);
    // The files the prompt names go with it, read from the project folder
    // on the pool first.
    std::optional<std::vector<sessions::FileContext>> contexts;
    if (!admission.blocked && chat.prompts.pending_kickoff) {
      contexts = kickoff_file_contexts(chat.prompts, project, chat.prompts.pending_kickoff->prompt, BlockingPool::global(),
                                       [ctx] { ctx.request_repaint("kickoff files read"); });
    }
    if (contexts) {
      PendingKickoff kickoff = std::move(*chat.prompts.pending_kickoff);
      chat.prompts.pending_kickoff.reset();
      chat.prompts.kickoff_requested = false;
      chat.prompts.wakeup_pending = false;
      RunStartArgs args;
      args.project_folder = project;
      args.run_folder = project;
      args.prompt = std::move(kickoff.prompt);
      args.model = current_model_id(panel);
      args.mode = panel.agent_mode;
      add_mention_documents(args.documents, *contexts);
      args.agent = agent;
      start_run_from_panel(panel, chat, ctx, std::move(args));
      ctx.request_repaint("kickoff started");
    }
  }

  if (chat.run.running || chat.prompts.pending_kickoff || chat.pending_dispatch_confirmation) return;
  if (!panel.run_services || !panel.run_services->jobs) return;
  const rs::Admission admission =
      rs::check_run_admission(admission_snapshot(panel, chats, chat), rs::RunAdmissionKind::BackgroundWakeup, false);
  if (admission.blocked) return;  // the jobs stay unreported; the next frame tries again
  const std::vector<std::string> lines =
      panel.run_services->jobs->take_finished_job_notices(job_folder, chat.session_key);
  if (lines.empty()) return;
  auto [display, prompt] = wakeup_prompt(lines);
  if (shown_visible) {
    chat.prompts.wakeup_pending = true;
    chat.prompts.pending_kickoff = PendingKickoff{std::move(display), std::move(prompt)};
    ctx.request_repaint("background job finished");
    return;
  }
  chat.transcript.entries.push_back(new_transcript_entry(sessions::EntryRole::Note, display));
  chat.prompts.parked_on_background = false;
  RunStartArgs args;
  args.project_folder = project;
  args.run_folder = project;
  args.prompt = std::move(prompt);
  args.model = current_model_id(panel);
  args.mode = panel.agent_mode;
  args.agent = agent;
  start_run_from_panel(panel, chat, ctx, std::move(args));
  ctx.request_repaint("wakeup started");
}

}  // namespace

void advance_idle_chats(PanelServices& panel, ProjectSession& project, const ui::Context& ctx, bool parked) {
  advance_chat(panel, project, project.visible, ctx, !parked);
  for (ChatChannel& other : project.channels) advance_chat(panel, project, other, ctx, false);
}

}  // namespace vessarin::agent_panel
