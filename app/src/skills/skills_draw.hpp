// The skills views drawn: the side bar's capabilities view, its pieces (the
// section row, the MCP servers' introduction, the list of a section), the
// add-capability dialog and the skills centre.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "settings/settings.hpp"
#include "skills/skills_tab.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"
#include "window_api/view_ids.hpp"

namespace vessarin::app::skills_tab {

// The accent the capabilities view gives the MCP servers' box.
inline constexpr ui::Color32 kMcpAccent = ui::Color32::rgb(0x5a, 0xd1, 0xe6);
// The MCP box's stroke.
inline constexpr ui::Color32 kMcpBoxStroke = ui::Color32::rgba(36, 84, 92, 102);
inline constexpr std::string_view kAddCapabilityDialog = "add-capability";

// The sandbox mode's stored name and the permission mode's label.
std::string_view sandbox_mode_name(settings::SandboxMode mode);
std::string_view permission_mode_label(settings::PermissionMode mode);
// A colour at half strength: every channel (alpha too) times 0.5, rounded.
ui::Color32 half_alpha(ui::Color32 color);

// Side-bar view 5: "No folder open." without a workspace; else the heading,
// the section row, the filter, "+ Add capability", the MCP box with its
// running line, and the list of the active section. Sets `centre` to the
// skills centre either way.
void draw_capabilities_view(ui::Context& ctx, SkillsTab& tab, const std::optional<std::filesystem::path>& workspace,
                            const settings::Settings& settings, CentreView& centre);

// "Skills {}", "MCP {}", "Secrets {}", "Envelope {}"; a section change
// clears the selection.
void draw_skills_section_row(ui::Context& ctx, SkillsTab& tab);
// "{}  Agent MCP tools" in the accent, and what the servers are for.
void draw_mcp_servers_intro(ui::Context& ctx, ui::Color32 accent);
// The rows of the active section under the lower-cased query; only the rows
// in sight are laid out.
ListOutcome draw_skills_tab(ui::Context& ctx, SkillsTab& tab, std::string_view query);

// The height of an MCP server's row, from the style's line and frame heights.
float mcp_row_height();
// An MCP server's row: name, transport, an HTTP server's sign-in state, the
// switch, Reconnect (a server that is on), Sign out (a stored token) and the
// last action's line.
void draw_mcp_server_row(ui::Context& ctx, SkillsTab& tab, const ListedRow& row, bool selected, bool& clicked);
// A secret's row: its name, Remove and the last action's line.
void draw_secret_row(ui::Context& ctx, SkillsTab& tab, const ListedRow& row, bool selected, bool& clicked,
                     float height);
// While the list is not accepted and a server of it is on: the notice, the
// question and "Accept"; then the acceptance's last outcome.
void draw_mcp_acceptance(ui::Context& ctx, SkillsTab& tab);

// The add-capability dialog while the tab's flag is up.
void draw_add_capability_dialog(ui::Context& ctx, SkillsTab& tab, const std::optional<std::filesystem::path>& workspace);

// The skills centre: the selected capability.
void draw_skills_work_panel(ui::Context& ctx, const std::optional<std::filesystem::path>& workspace,
                            const SkillsTab& tab);

}  // namespace vessarin::app::skills_tab
