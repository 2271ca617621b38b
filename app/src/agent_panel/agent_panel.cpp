/*
 * Keeps one session per open project in a single vector, with `shown_index` marking the one on
 * screen; switching, closing and dropping projects all come down to keeping that index valid. Slow
 * work goes to a pool as jobs that carry copies instead of the panel, leave their answer in a
 * shared place and ask for a repaint. For the roster, `refresh_roster` numbers each ask and posts
 * the read, and `take_roster` later applies only the answer bearing the newest number. The other
 * methods sum up the chats' state or prepare folds and kickoffs.
 */
#include "agent_panel/agent_panel.hpp"

#include <algorithm>
#include <atomic>
#include <set>
#include <string>
#include <utility>

#include "agent_panel/parts/avatars.hpp"
#include "agent_panel/parts/channel_tabs.hpp"
#include "agent_panel/parts/panel_upkeep.hpp"
#include "agent_panel/parts/project_start.hpp"
#include "agent/roster/progress.hpp"
#include "agent/roster/roster_services.hpp"
#include "agent_panel/runs/season_fold.hpp"
#include "avatars/avatars.hpp"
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
  // A session must exist before the panel is handed out, because `shown()` and `visible()` index
  // the vector without a check.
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
    // The shown session is skipped because its `folder` may lag behind its chat's
    // `project_folder`, which was tested above.
    if (!is_shown(s) && workspace::paths_equal(s.folder, folder)) return &s;
  }
  return nullptr;
}

ProjectSession* AgentPanel::session_of(const std::filesystem::path& folder) {
  // The cast only removes the const added by `as_const`; the session belongs to this non-const
  // panel.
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
  // Once parked, a session is looked up by `folder`, so it is brought into line with the chat
  // before the switch.
  leaving.folder = *leaving.visible.project_folder;
  leaving.visible.foreground_flag->store(false);
  std::optional<std::size_t> found;
  // The shown session is left out even when it has the same folder: asking for the folder already
  // shown parks it and continues in another session. Should several parked sessions match, the
  // last one wins.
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
  // Fetched anew because the `push_back` above can move the vector's storage, after which
  // `leaving` must not be used.
  ProjectSession& now = shown();
  now.folder = folder;
  // The counter is raised before use, so the first switch stamps 1 and a higher stamp means shown
  // more recently.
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
    // With one chat in the shown project and three in a single parked one, this yields "fleet 4
    // parked 1/3". Drafts are counted per session, outside this loop.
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
  // The totals above are valid with no sessions, but `visible()` would index an empty vector.
  if (sessions.empty()) return;
  const ChatChannel& focused = visible();
  rows.set(app::RetainedRow::FocusedRows,
           "focused turns/history/heights " + n(focused.transcript.entries.size()) + "/" +
               n(focused.transcript.api_messages.size()) + "/" + n(focused.view.conversation.pane_heights.measured.size()));
}

std::vector<std::string> AgentPanel::linked_run_ids() const {
  std::vector<std::string> ids;
  const auto add = [&ids](const std::string& id) {
    // A linear search keeps the ids in the order they were first added, which a set would lose; a
    // chat without a mission id adds nothing.
    if (!id.empty() && std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  };
  for (const std::string& id : shipping.live_campaign_list) add(id);
  const ChatChannel& focused = visible();
  const auto mission_of = [&add](const ChatChannel& chat) {
    if (chat.run.running && chat.mission_focus) add(chat.mission_focus->mission_id);
  };
  mission_of(focused);
  shown().for_each([&](const ChatChannel& chat) {
    // Compared by address: the focused chat is part of its own session and has already been
    // handled.
    if (&chat != &focused) mission_of(chat);
  });
  return ids;
}

void AgentPanel::drop_parked_sessions(const std::filesystem::path& folder) {
  // Walking from the back means an erase shifts only sessions already visited, so none is skipped.
  for (std::size_t i = sessions.size(); i-- > 0;) {
    if (i == shown_index || !workspace::paths_equal(sessions[i].folder, folder)) continue;
    // Its last pause of typing is written all the same.
    sessions[i].drafts_store.flush(sessions[i].folder, sessions[i].prompt_drafts, drafts_pool(services));
    sessions.erase(sessions.begin() + static_cast<std::ptrdiff_t>(i));
    // An erase before the shown session moves it one place down: with `shown_index` 2, dropping
    // session 0 makes it 1, still the same session.
    if (i < shown_index) --shown_index;
  }
}

std::optional<ProjectRunStatus> AgentPanel::project_has_active_run(const std::filesystem::path& folder) const {
  const ProjectSession* s = session_of(folder);
  if (s == nullptr) return std::nullopt;
  bool asks = false;
  s->for_each([&](const ChatChannel& c) { asks = asks || c.run.pending_question.has_value(); });
  // The question is tested before `running()`, so a project with one chat asking and another
  // working reports NeedsInput.
  if (asks) return ProjectRunStatus::NeedsInput;
  return s->running() ? ProjectRunStatus::Working : ProjectRunStatus::Idle;
}

bool AgentPanel::replace_project_chats() {
  if (project_running()) return false;
  // The pending close holds an index into the channels about to be replaced; kept, it could point
  // at a chat of the new session.
  pending_close.reset();
  ProjectSession fresh;
  fresh.visible = new_chat();
  fresh.visible.foreground_flag->store(true);
  // The whole session is overwritten in place, so `shown_index` stays valid, while the folder,
  // drafts and stamp of the old session are not carried over.
  shown() = std::move(fresh);
  return true;
}

void AgentPanel::start_project(const std::optional<std::filesystem::path>& workspace) {
  ChatChannel& chat = visible();
  if (chat.run.running) return;
  // Without a folder there is nothing to test or mark, so the kickoff is set at once instead of
  // through a job.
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
  // The job takes the channel id, not the chat, since the chat may be gone or moved by the time
  // the answer is read.
  pool.post([results = services.jobs.project_start, ctx = services.ctx, id = chat.channel_id, root = *workspace] {
    ProjectStartResult r;
    r.channel_id = id;
    r.workspace = root;
    // The folder is judged before the marker is written into it, so the answer describes it as it
    // was found.
    r.new_folder = workspace::project_looks_new(root, true);
    workspace::write_initialized_marker(root);
    results->send(std::move(r));
    ctx.request_repaint("project start");
  });
}

void AgentPanel::auto_fold_transcript() { auto_fold_chat(services, visible()); }

void AgentPanel::start_fresh_chat() {
  ChatChannel& chat = visible();
  // The plan has to be made while the chat still holds its entries, because the reset below
  // empties it. Without a plan the chat is just emptied, keeping its session id.
  const std::optional<FoldPlan> plan = plan_fold(chat, 0);
  if (plan) keep_folded_turns(chat, plan->folded);
  reset_session(true);
  if (plan) fold_fresh_chat(services, chat, *plan);
}

bool AgentPanel::avatars_cover(const std::filesystem::path& workspace,
                               const std::vector<agent::roster::Agent>& agents) const {
  // An empty cache is refused first; otherwise an empty `agents` list would pass the loop and
  // count as covered.
  if (roster_stale(services, workspace) || roster_cache.agent_avatars.empty()) return false;
  for (const agent::roster::Agent& a : agents) {
    if (roster_cache.agent_avatars.find(a.id) == roster_cache.agent_avatars.end()) return false;
  }
  return true;
}

void AgentPanel::refresh_roster(const ui::Context& ctx, const std::filesystem::path& workspace, bool load_avatars) {
  refresh_roster(ctx, workspace, load_avatars ? RosterAvatars::Reload : RosterAvatars::Keep);
}

void AgentPanel::refresh_roster(const ui::Context& ctx, const std::filesystem::path& workspace,
                                RosterAvatars avatars_mode) {
  // Raising the number here makes an answer still on its way from an earlier ask stale at once.
  const std::uint64_t ask = ++roster_cache.asks;
  roster_cache.reading = workspace;
  // What the read needs of the cache, copied: the ids whose avatars it holds
  // for this folder decide an IfUncovered read.
  std::set<std::string, std::less<>> covered;
  // If the cache belongs to another folder the set stays empty, which makes an IfUncovered read
  // load the avatars.
  if (!roster_stale(services, workspace)) {
    for (const auto& kv : roster_cache.agent_avatars) covered.insert(kv.first);
  }
  // The job runs on another thread, so it captures copies and handles but not `this`; the cache
  // itself is touched only in `take_roster`.
  auto job = [answers = roster_cache.answers, ctx, workspace, ask, avatars_mode, covered = std::move(covered),
              services = roster_cache.roster_services, decode = static_cast<bool>(roster_cache.avatar_uploader)] {
    // Without the window's services the factors come from fresh skill
    // records; notices of a damaged file still reach standard error.
    const agent::roster::RosterServices fallback;
    const agent::roster::RosterServices& roster_svc = services ? *services : fallback;
    RosterCache::Read read;
    read.workspace = workspace;
    read.ask = ask;
    read.agents = agent::roster::load_agents(workspace);
    for (const agent::roster::Agent& a : read.agents) {
      const float reliability = agent::roster::agent_reliability(workspace, a, roster_svc);
      const std::uint32_t level = agent::roster::agent_level(workspace, a, roster_svc);
      read.factors[a.id] = {reliability, agent::roster::level_progress(a.runs).bar};
      read.stats[a.id] = AgentStats{level, reliability};
    }
    switch (avatars_mode) {
      case RosterAvatars::Reload: read.with_avatars = true; break;
      case RosterAvatars::Keep: read.with_avatars = false; break;
      case RosterAvatars::IfUncovered:
        // The avatars are made again unless the cached ones already cover
        // every agent of the re-read roster.
        read.with_avatars = covered.empty() || std::any_of(read.agents.begin(), read.agents.end(), [&](const auto& a) {
                              return !covered.contains(a.id);
                            });
        break;
    }
    // Without an uploader no image could become a texture, so decoding is skipped; `with_avatars`
    // stays set and the old avatars are still cleared on arrival.
    if (read.with_avatars && decode) {
      for (const agent::roster::Agent& a : read.agents) {
        // The agent's icon file, else the default team's built-in icon; an
        // id that cannot name a file probes none.
        std::optional<ui::RgbaImage> image =
            load_avatar_image(avatars::avatar_icon_path(workspace, a.id), a.id + "-icon", &read.opened);
        if (image) read.icons.emplace_back(a.id, std::move(*image));
      }
    }
    {
      // The lock covers only the append, and is released before the repaint request so the frame
      // it causes can find the answer.
      std::lock_guard lock(answers->mu);
      answers->reads.push_back(std::move(read));
    }
    ctx.request_repaint("agent_panel.roster_read");
  };
  try {
    if (roster_cache.post) {
      roster_cache.post(std::move(job));
    } else {
      BlockingPool::global().post(std::move(job));
    }
  } catch (...) {
    // No worker could be had: the next frame's pass asks again.
    roster_cache.reading.reset();
  }
}

bool AgentPanel::roster_reading(const std::optional<std::filesystem::path>& workspace) const {
  if (!roster_cache.reading) return false;
  // Without a folder given, a running read of any project counts.
  return !workspace || workspace::paths_equal(*roster_cache.reading, *workspace);
}

bool AgentPanel::take_roster() {
  std::vector<RosterCache::Read> reads;
  {
    std::lock_guard lock(roster_cache.answers->mu);
    // Swapping empties the shared list in one step, so the lock is not held while textures are
    // made.
    reads.swap(roster_cache.answers->reads);
  }
  bool applied = false;
  for (RosterCache::Read& read : reads) {
    // A later ask supersedes this one (another project, a newer change).
    if (read.ask != roster_cache.asks) continue;
    roster_cache.reading.reset();
    applied = true;
    roster_cache.avatar_file_opens += read.opened;
    services.roster = std::move(read.agents);
    roster_cache.agent_factors = std::move(read.factors);
    roster_cache.agent_stats = std::move(read.stats);
    std::set<std::string, std::less<>> ids;
    for (const agent::roster::Agent& a : services.roster) ids.insert(a.id);
    if (read.with_avatars) {
      roster_cache.agent_avatars.clear();
      roster_cache.avatar_cache.clear();
      // Portraits still being read were asked of the pictures as they were.
      ++roster_cache.avatar_epoch;
      roster_cache.avatar_loading.clear();
      if (roster_cache.avatar_uploader) {
        for (auto& [id, image] : read.icons) {
          std::optional<ui::Texture> tex = roster_cache.avatar_uploader(avatar_texture_name(id), image);
          // An agent whose upload fails, like one without an icon, gets no entry, and
          // `avatars_cover` then answers false for a roster that includes it.
          if (!tex) continue;
          ++roster_cache.avatar_uploads;
          roster_cache.agent_avatars.insert_or_assign(id, std::move(*tex));
        }
      }
    } else {
      // Agents that stayed keep their textures; only entries whose id is no longer in the new
      // roster go.
      std::erase_if(roster_cache.agent_avatars, [&](const auto& kv) { return !ids.contains(kv.first); });
      std::erase_if(roster_cache.avatar_cache, [&](const auto& kv) {
        // Keys start with the agent id up to the first colon: `a1:x` stays while `a1` is in the
        // roster, and a key with no colon is dropped.
        const std::size_t colon = kv.first.find(':');
        return colon == std::string::npos || !ids.contains(std::string_view(kv.first).substr(0, colon));
      });
    }
    services.roster_workspace = read.workspace;
  }
  return applied;
}

}  // namespace vessarin::agent_panel
