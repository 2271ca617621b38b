#include "agent_panel/phone/phone_slash_catalog.hpp"

#include <iterator>
#include <utility>
#include <vector>

#include "composer_tools/slash_commands.hpp"
#include "skills/skills_library.hpp"

namespace vessarin::agent_panel {

namespace stdfs = std::filesystem;
namespace ev = agent::ev;

agent::ev::SlashCatalog phone_slash_catalog(brain::missions::MissionEngine* missions, const stdfs::path& workspace) {
  std::vector<SlashCatalogEntry> rows = builtin_slash_catalog(newest_runnable_campaign(missions, workspace));
  std::vector<SlashCatalogEntry> skill_rows = skill_slash_entries(skills::list_skills(workspace));
  rows.insert(rows.end(), std::make_move_iterator(skill_rows.begin()), std::make_move_iterator(skill_rows.end()));
  ev::SlashCatalog out;
  out.commands.reserve(rows.size());
  for (SlashCatalogEntry& row : rows) {
    out.commands.push_back(agent::SlashCommandEntry{std::move(row.name), std::move(row.kind), std::move(row.description)});
  }
  return out;
}

}  // namespace vessarin::agent_panel
