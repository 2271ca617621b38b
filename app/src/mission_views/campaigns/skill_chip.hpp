// The attached-skill chip above the composer: while a skill is attached to
// the next prompt it shows "/{slug}", "skill attached — type your request"
// and a "×" that detaches it.
#pragma once

#include <optional>
#include <string>

#include "chat_parts/campaign_plan.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"

namespace vessarin::agent_panel::campaigns {

inline constexpr const char* kSkillChipHint = "skill attached \u2014 type your request";

// "/{}" with the skill's name.
std::string skill_chip_label(const SelectedSkill& skill);

// The room the chip takes (0 without a skill).
float skill_chip_height(const std::optional<SelectedSkill>& skill);

// The chip while `skill` is set; "×" clears it. True when it was cleared.
bool draw_skill_chip(ui::Context& ctx, std::optional<SelectedSkill>& skill, ui::Color32 accent);

}  // namespace vessarin::agent_panel::campaigns
