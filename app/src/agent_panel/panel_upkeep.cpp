/*
 * Re-reads a project's agent roster away from the panel's own state and applies the result later.
 * `refresh_roster` numbers the request and posts a job that loads agents, factors, stats and, if
 * wanted, decoded icons, then queues them under a lock. `take_roster` must be called afterwards to
 * collect the queue; it applies only the answer to the newest request and makes the textures. The
 * smaller functions decide whether the cache fits a folder and set the chat's folder and repaint
 * rate.
 */
#include "agent_panel/agent_panel.hpp"
#include "agent_panel/parts/avatars.hpp"
#include "agent_panel/panel_upkeep.hpp"

#include <algorithm>
#include <set>
#include <utility>

#include "agent/roster/progress.hpp"
#include "agent/roster/roster_services.hpp"
#include "avatars/avatars.hpp"
#include "ui/ids.hpp"
#include "util/blocking_pool.hpp"
#include "workspace/local_state.hpp"

namespace vessarin::agent_panel {

void ensure_chat_workspace(ChatChannel& chat, const std::filesystem::path& root) {
  if (!chat.project_folder) chat.project_folder = root;
}

bool roster_stale(const PanelServices& panel, const std::filesystem::path& root) {
  return !panel.roster_workspace || !workspace::paths_equal(*panel.roster_workspace, root);
}

std::uint32_t set_repaint_interval(ChatChannel& chat, bool focused) {
  const std::uint32_t ms = focused ? 50 : 125;
  chat.repaint_interval_ms->store(ms);
  return ms;
}

std::string avatar_texture_name(std::string_view agent_id) { return "agent-avatar-" + std::string(agent_id); }

// False for a cache of another folder and for an empty cache, even when `agents` is empty too. An
// agent without an icon texture has no entry, so it also makes the answer false.
bool AgentPanel::avatars_cover(const std::filesystem::path& workspace,
                               const std::vector<agent::roster::Agent>& agents) const {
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
  // Every request gets a new number, which makes the earlier ones out of date. If requests 4 and 5
  // are both under way, `take_roster` drops the answer to 4 whichever comes first.
  const std::uint64_t ask = ++roster_cache.asks;
  // Stays set until the matching answer is applied or posting fails; `roster_reading` reports it.
  roster_cache.reading = workspace;
  // What the read needs of the cache, copied: the ids whose avatars it holds
  // for this folder decide an IfUncovered read.
  std::set<std::string, std::less<>> covered;
  // Avatars cached for another folder count as none, so an IfUncovered read then loads them all.
  if (!roster_stale(services, workspace)) {
    for (const auto& kv : roster_cache.agent_avatars) covered.insert(kv.first);
  }
  // The job captures copies and not the panel, whose fields may change while it runs. Whether an
  // uploader exists is settled here for the same reason.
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
    // Without an uploader no texture could be made, so the image files aren't opened.
    // `with_avatars` stays true, and the old textures are still cleared when the answer is
    // applied.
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
      // `take_roster` locks the same mutex. The lock ends with this block, before the repaint is
      // requested, so the frame that follows can find the answer queued and the lock free.
      std::lock_guard lock(answers->mu);
      answers->reads.push_back(std::move(read));
    }
    ctx.request_repaint("agent_panel.roster_read");
  };
  try {
    // A `post` function set on the cache takes the job in place of the global pool.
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

// Without a folder this asks whether any read is pending; with one, whether the pending read is
// for that folder.
bool AgentPanel::roster_reading(const std::optional<std::filesystem::path>& workspace) const {
  if (!roster_cache.reading) return false;
  return !workspace || workspace::paths_equal(*roster_cache.reading, *workspace);
}

bool AgentPanel::take_roster() {
  std::vector<RosterCache::Read> reads;
  {
    std::lock_guard lock(roster_cache.answers->mu);
    // Swapping the whole queue out keeps the lock short; jobs can add answers while these are
    // applied.
    reads.swap(roster_cache.answers->reads);
  }
  bool applied = false;
  for (RosterCache::Read& read : reads) {
    // A later ask supersedes this one (another project, a newer change).
    if (read.ask != roster_cache.asks) continue;
    // Reached only for the newest request, so dropping an outdated answer leaves the pending mark
    // in place.
    roster_cache.reading.reset();
    applied = true;
    roster_cache.avatar_file_opens += read.opened;
    services.roster = std::move(read.agents);
    roster_cache.agent_factors = std::move(read.factors);
    roster_cache.agent_stats = std::move(read.stats);
    std::set<std::string, std::less<>> ids;
    // Built from `services.roster`, because `read.agents` has already been moved from.
    for (const agent::roster::Agent& a : services.roster) ids.insert(a.id);
    if (read.with_avatars) {
      // A full reload starts from nothing, so an agent whose icon is gone or fails to upload ends
      // without a texture.
      roster_cache.agent_avatars.clear();
      roster_cache.avatar_cache.clear();
      // Portraits still being read were asked of the pictures as they were.
      ++roster_cache.avatar_epoch;
      roster_cache.avatar_loading.clear();
      if (roster_cache.avatar_uploader) {
        for (auto& [id, image] : read.icons) {
          // Textures are made here and not in the job, which only decodes the pixels.
          std::optional<ui::Texture> tex = roster_cache.avatar_uploader(avatar_texture_name(id), image);
          if (!tex) continue;
          ++roster_cache.avatar_uploads;
          roster_cache.agent_avatars.insert_or_assign(id, std::move(*tex));
        }
      }
    } else {
      // Without new avatars the cached textures stay, except those of agents that have left the
      // roster.
      std::erase_if(roster_cache.agent_avatars, [&](const auto& kv) { return !ids.contains(kv.first); });
      std::erase_if(roster_cache.avatar_cache, [&](const auto& kv) {
        // The part of the key before the first colon is taken as the agent id: "scout:64" stays
        // while "scout" is in the roster. A key without a colon is removed.
        const std::size_t colon = kv.first.find(':');
        return colon == std::string::npos || !ids.contains(std::string_view(kv.first).substr(0, colon));
      });
    }
    // From here on `roster_stale` answers false for this folder, after the agents and their
    // avatars are in place.
    services.roster_workspace = read.workspace;
  }
  return applied;
}

}  // namespace vessarin::agent_panel
