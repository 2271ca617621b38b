// The rail's column, 40 points wide along the agent panel's right edge: the
// open projects as chips (to switch projects), the "+" button for a new
// chat, and one tile per chat of the shown project. Drawing only records
// what was clicked; the panel applies it after the rail.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "agent_panel/parts/channel_tabs.hpp"
#include "chat_parts/project_session.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"

namespace vessarin::app {
class CommandList;
}

namespace vessarin::agent_panel {

// One project of the window as the panel lists it (to the rail and the phone).
struct ProjectEntry {
  std::string name;
  std::string root;
  bool active = false;
  std::optional<bool> running;  // absent: only a recent project
};

struct ProjectChip {
  std::string name;
  std::string root;
  bool active = false;
  // 0 idle, 1 working, 2 needs input, 255 not open in the panel.
  std::uint8_t activity = 255;
};

// The run status of the open project in a folder; none when no chat of the
// panel is of that project (`AgentPanel::project_has_active_run`).
using ProjectRunLookup = std::function<std::optional<ProjectRunStatus>(const std::filesystem::path&)>;

// The chips of the rail (entries that are active or open), sorted by rank
// and root when there are two or more; fewer than two: none.
std::vector<ProjectChip> rail_project_chips(const ProjectRunLookup& run_status,
                                            const std::vector<ProjectEntry>& projects);
// 0 needs input, 1 working, 2 the active project, 3 idle other, 4 not open.
int chip_rank(const ProjectChip& chip);
// " · idle", " · working", " · needs input"; " · open" on the active chip not
// open in the panel, else empty.
std::string chip_suffix(const ProjectChip& chip);
// The unread badge's text: the count, "9+" above nine.
std::string unread_badge_text(std::uint32_t unread);
// The part of a texture shown in a w × h box: the centre, cut equally on
// both ends of the longer side. Texture coordinates (u0, v0, u1, v1).
std::array<float, 4> cover_crop(float tex_w, float tex_h, float box_w, float box_h);

struct RailInputs {
  std::vector<ProjectEntry> projects;
  ui::Color32 accent;
  ProjectRunLookup run_status;
};

// The whole column; clicks go to `out`, a project chip's to `commands`.
void draw_agent_rail(ui::Context& ctx, app::CommandList& commands, const RailInputs& inputs,
                     const std::vector<ChannelTab>& tabs, RailOutcomes& out);
void draw_project_chips(ui::Context& ctx, app::CommandList& commands, const std::vector<ProjectChip>& chips,
                        ui::Color32 accent);
void draw_channel_tiles(ui::Context& ctx, const std::vector<ChannelTab>& tabs, RailOutcomes& out);

}  // namespace vessarin::agent_panel
