#include "agent_panel/agent_panel.hpp"
#include "agent_panel/panel_upkeep.hpp"
#include "agent_panel/avatars.hpp"

#include <set>
#include <utility>

#include "agent/roster/progress.hpp"
#include "agent/roster/roster_services.hpp"
#include "avatars/avatars.hpp"
#include "ui/ids.hpp"
#include "workspace/local_state.hpp"

namespace vessarin::agent_panel {

void ensure_chat_workspace(ChatChannel& chat, const std::filesystem::path& root) {
  if (!chat.project_folder) chat.project_folder = root;
}

bool roster_stale(const PanelServices& panel, const std::filesystem::path& root) {
  return !panel.roster_workspace || !workspace::paths_equal(*panel.roster_workspace, root);
}

void publish_suppress_chrome_fx(const ui::Context& ctx, bool suppress) {
  ctx.memory().insert<bool>(ui::text_id(kSuppressChromeFxId), suppress);
}

bool chrome_fx_suppressed(const ui::Context& ctx) {
  const bool* v = ctx.memory().get<bool>(ui::text_id(kSuppressChromeFxId));
  return v && *v;
}

std::uint32_t set_repaint_interval(ChatChannel& chat, bool focused) {
  const std::uint32_t ms = focused ? 50 : 125;
  chat.repaint_interval_ms->store(ms);
  return ms;
}

std::string avatar_texture_name(std::string_view agent_id) { return "agent-avatar-" + std::string(agent_id); }

bool AgentPanel::avatars_cover(const std::filesystem::path& workspace,
                               const std::vector<agent::roster::Agent>& agents) const {
  if (roster_stale(services, workspace) || roster_cache.agent_avatars.empty()) return false;
  for (const agent::roster::Agent& a : agents) {
    if (roster_cache.agent_avatars.find(a.id) == roster_cache.agent_avatars.end()) return false;
  }
  return true;
}

void AgentPanel::refresh_roster(const ui::Context& /*ctx*/, const std::filesystem::path& workspace,
                                bool load_avatars) {
  // Without the window's services the factors come from fresh skill
  // records; notices of a damaged file still reach standard error.
  const agent::roster::RosterServices fallback;
  const agent::roster::RosterServices& roster_svc = roster_cache.roster_services ? *roster_cache.roster_services : fallback;
  services.roster = agent::roster::load_agents(workspace);
  roster_cache.agent_factors.clear();
  roster_cache.agent_stats.clear();
  for (const agent::roster::Agent& a : services.roster) {
    const float reliability = agent::roster::agent_reliability(workspace, a, roster_svc);
    const std::uint32_t level = agent::roster::agent_level(workspace, a, roster_svc);
    roster_cache.agent_factors[a.id] = {reliability, agent::roster::level_progress(a.runs).bar};
    roster_cache.agent_stats[a.id] = AgentStats{level, reliability};
  }
  std::set<std::string, std::less<>> ids;
  for (const agent::roster::Agent& a : services.roster) ids.insert(a.id);
  if (load_avatars) {
    roster_cache.agent_avatars.clear();
    roster_cache.avatar_cache.clear();
    if (roster_cache.avatar_uploader) {
      for (const agent::roster::Agent& a : services.roster) {
        // The agent's icon file, else the default team's built-in icon; an
        // id that cannot name a file probes none.
        std::optional<ui::Texture> tex =
            load_avatar_texture(roster_cache.avatar_uploader, avatars::avatar_icon_path(workspace, a.id),
                                a.id + "-icon", avatar_texture_name(a.id), &roster_cache.avatar_file_opens);
        if (!tex) continue;
        ++roster_cache.avatar_uploads;
        roster_cache.agent_avatars.insert_or_assign(a.id, std::move(*tex));
      }
    }
  } else {
    std::erase_if(roster_cache.agent_avatars, [&](const auto& kv) { return !ids.contains(kv.first); });
    std::erase_if(roster_cache.avatar_cache, [&](const auto& kv) {
      const std::size_t colon = kv.first.find(':');
      return colon == std::string::npos || !ids.contains(std::string_view(kv.first).substr(0, colon));
    });
  }
  services.roster_workspace = workspace;
}

}  // namespace vessarin::agent_panel
