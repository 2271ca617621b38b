// The composer's command completion: while the prompt is a slash command
// being typed (it begins with "/", holds no line break and no skill is
// attached), a popup above the box offers the built-in commands and the
// project's skills that match the typed word. The arrows move the
// selection (wrapping), Enter or Tab picks, Escape empties the prompt; a
// picked command runs at once, a picked skill is attached to the next
// prompt as the composer's `selected_skill`.
#pragma once

#include <imgui.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <vector>

#include "composer_tools/slash_commands.hpp"
#include "chat_parts/campaign_plan.hpp"
#include "ui/context.hpp"

namespace vessarin::agent_panel {

class ComposerToolsHost;
struct ChatChannel;

inline constexpr float kSlashPopupWidth = 420;

// One suggestion: "/{name}" in green and a pill holding the kind (amber with
// black text for exactly "skill", green otherwise), the description below.
void draw_slash_suggestion_row(ui::Context& ctx, const SlashCatalogEntry& entry);

// The rows, each in a frame filled when selected; hovering selects, a click
// sets `picked`. Then the key hint.
void draw_slash_popup_list(ui::Context& ctx, const std::vector<SlashCatalogEntry>& entries, std::size_t& selected,
                           std::optional<std::size_t>& picked);

// The candidates of the workspace: the built-ins (naming the newest
// runnable campaign), then the installed skills. Listed by a job when
// command mode begins, the last answer kept meanwhile (the built-ins alone
// before the first), so neither the frame nor a keystroke lists the skills'
// folders.
const std::vector<SlashCatalogEntry>& slash_candidates(ComposerToolsHost& host, const std::optional<std::filesystem::path>& workspace);

// A picked entry carried out on the visible chat; the composer is emptied.
// A skill's file is read by a job: attached when it lands.
void apply_slash_pick(ComposerToolsHost& host, const SlashCatalogEntry& entry,
                      const std::optional<std::filesystem::path>& workspace);

// The attached skill of a skill entry: read from its file, none when the
// file cannot be read.
std::optional<SelectedSkill> read_slash_skill(const std::filesystem::path& workspace, const SlashCatalogEntry& entry);

// The completion step of `draw_composer`, before the box (its keys go
// before the field's). `box_top`: where the box will start.
void slash_completion_step(ComposerToolsHost& host, ui::Context& ctx, const std::optional<std::filesystem::path>& workspace,
                           ImVec2 box_top);

}  // namespace vessarin::agent_panel
