#include "agent_panel/agent_panel.hpp"

#include <algorithm>
#include <atomic>
#include <string>
#include <utility>

#include "agent_panel/parts/channel_tabs.hpp"
#include "agent_panel/parts/project_start.hpp"
#include "chat_parts/run_services.hpp"
#include "chat_view/queue_window/queue_actions.hpp"
#include "util/blocking_pool.hpp"
#include "workspace/local_state.hpp"
#include "workspace/project_start.hpp"

namespace vessarin::agent_panel {

AgentPanel AgentPanel::create(ui::Context ctx) {
  AgentPanel panel;
  panel.services.ctx = std::move(ctx);
  ProjectSession first;
  first.visible = panel.new_chat();
  first.visible.foreground_flag->store(true);
  panel.sessions.push_back(std::move(first));
  return panel;
}

ChatChannel AgentPanel::new_chat() { return chat_ids_.new_chat(); }

ChatTabParts AgentPanel::chat_tab_parts() { return ChatTabParts{services, shown(), pending_close, chat_ids_}; }

bool AgentPanel::project_running() const { return shown().running(); }

const ProjectSession* AgentPanel::session_of(const std::filesystem::path& folder) const {
  // The shown session first: a project closed and opened again has a fresh
  // shown session while its old one may still be parked.
  const std::optional<std::filesystem::path>& shown_folder = visible().project_folder;
  if (shown_folder && workspace::paths_equal(*shown_folder, folder)) return &shown();
  for (const ProjectSession& s : sessions) {
    if (!is_shown(s) && workspace::paths_equal(s.folder, folder)) return &s;
  }
  return nullptr;
}

ProjectSession* AgentPanel::session_of(const std::filesystem::path& folder) {
  return const_cast<ProjectSession*>(std::as_const(*this).session_of(folder));
}

std::optional<bool> AgentPanel::project_busy(const std::filesystem::path& folder) const {
  const ProjectSession* s = session_of(folder);
  if (s == nullptr) return std::nullopt;
  return s->running();
}

void AgentPanel::show_project(const std::filesystem::path& left, const std::filesystem::path& folder) {
  ProjectSession& leaving = shown();
  if (!leaving.visible.project_folder) leaving.visible.project_folder = left;
  leaving.folder = *leaving.visible.project_folder;
  leaving.visible.foreground_flag->store(false);
  std::optional<std::size_t> found;
  for (std::size_t i = 0; i < sessions.size(); ++i) {
    if (i != shown_index && workspace::paths_equal(sessions[i].folder, folder)) found = i;
  }
  if (!found) {
    ProjectSession fresh;
    fresh.folder = folder;
    fresh.visible = new_chat();
    sessions.push_back(std::move(fresh));
    found = sessions.size() - 1;
  }
  shown_index = *found;
  ProjectSession& now = shown();
  now.folder = folder;
  now.shown_stamp = ++show_counter;
  now.visible.project_folder = folder;
  now.visible.foreground_flag->store(true);
}

void AgentPanel::retained_state_rows(app::RetainedStateRows& rows) const {
  std::size_t turns = 0;
  std::size_t fleet = 0;
  std::size_t parked = 0;
  std::size_t parked_chats = 0;
  std::size_t runs = 0;
  std::size_t queued = 0;
  std::size_t kickoffs = 0;
  std::size_t drafts = 0;
  for (std::size_t i = 0; i < sessions.size(); ++i) {
    const ProjectSession& session = sessions[i];
    const bool is_parked = i != shown_index;
    if (is_parked) ++parked;
    drafts += session.prompt_drafts.size();
    session.for_each([&](const ChatChannel& chat) {
      ++fleet;
      if (is_parked) ++parked_chats;
      turns += chat.transcript.entries.size();
      if (chat.run.running) ++runs;
      queued += chat.prompts.operator_queue.size();
      if (chat.prompts.pending_kickoff) ++kickoffs;
    });
  }
  const auto n = [](std::size_t v) { return std::to_string(v); };
  rows.set(app::RetainedRow::AgentTurns, "agent turns " + n(turns) + " fleet " + n(fleet) + " parked " + n(parked) +
                                             "/" + n(parked_chats) + " runs " + n(runs) + " queues " + n(queued) +
                                             "/" + n(kickoffs) + "/" + n(drafts));
  if (sessions.empty()) return;
  const ChatChannel& focused = visible();
  rows.set(app::RetainedRow::FocusedRows,
           "focused turns/history/heights " + n(focused.transcript.entries.size()) + "/" +
               n(focused.transcript.api_messages.size()) + "/" + n(focused.view.conversation.pane_heights.measured.size()));
}

std::vector<std::string> AgentPanel::linked_run_ids() const {
  std::vector<std::string> ids;
  const auto add = [&ids](const std::string& id) {
    if (!id.empty() && std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  };
  for (const std::string& id : shipping.live_campaign_list) add(id);
  const ChatChannel& focused = visible();
  const auto mission_of = [&add](const ChatChannel& chat) {
    if (chat.run.running && chat.mission_focus) add(chat.mission_focus->mission_id);
  };
  mission_of(focused);
  shown().for_each([&](const ChatChannel& chat) {
    if (&chat != &focused) mission_of(chat);
  });
  return ids;
}

void AgentPanel::drop_parked_sessions(const std::filesystem::path& folder) {
  for (std::size_t i = sessions.size(); i-- > 0;) {
    if (i == shown_index || !workspace::paths_equal(sessions[i].folder, folder)) continue;
    // Its last pause of typing is written all the same.
    sessions[i].drafts_store.flush(sessions[i].folder, sessions[i].prompt_drafts, drafts_pool(services));
    sessions.erase(sessions.begin() + static_cast<std::ptrdiff_t>(i));
    if (i < shown_index) --shown_index;
  }
}

std::optional<ProjectRunStatus> AgentPanel::project_has_active_run(const std::filesystem::path& folder) const {
  const ProjectSession* s = session_of(folder);
  if (s == nullptr) return std::nullopt;
  bool asks = false;
  s->for_each([&](const ChatChannel& c) { asks = asks || c.run.pending_question.has_value(); });
  if (asks) return ProjectRunStatus::NeedsInput;
  return s->running() ? ProjectRunStatus::Working : ProjectRunStatus::Idle;
}

bool AgentPanel::replace_project_chats() {
  if (project_running()) return false;
  pending_close.reset();
  ProjectSession fresh;
  fresh.visible = new_chat();
  fresh.visible.foreground_flag->store(true);
  shown() = std::move(fresh);
  return true;
}

void AgentPanel::start_project(const std::optional<std::filesystem::path>& workspace) {
  ChatChannel& chat = visible();
  if (chat.run.running) return;
  if (!workspace) {
    const ProjectStartTexts& texts = project_start_texts(true);
    chat.prompts.pending_kickoff = PendingKickoff{std::string(texts.run_label), std::string(workspace::start_project_prompt())};
    return;
  }
  // The card goes at once; the folder test and the marker run on the pool
  // and the kickoff follows their answer.
  projects.initialised.mark_initialized(*workspace);
  BlockingPool& pool = services.run_services && services.run_services->start.pool != nullptr
                           ? *services.run_services->start.pool
                           : BlockingPool::global();
  pool.post([results = services.jobs.project_start, ctx = services.ctx, id = chat.channel_id, root = *workspace] {
    ProjectStartResult r;
    r.channel_id = id;
    r.workspace = root;
    r.new_folder = workspace::project_looks_new(root, true);
    workspace::write_initialized_marker(root);
    results->send(std::move(r));
    ctx.request_repaint("project start");
  });
}

}  // namespace vessarin::agent_panel
