// The card of a preparation brief: the task as the summary of a titled card,
// then one block per section: memories as recalled-memory rows, skills as
// chips with their description (green when relevant to the task), anything
// else as icon rows with an optional bold lead.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "ui/context.hpp"

namespace vessarin::tool_cards {

inline constexpr std::size_t kBriefItemsShown = 8;
inline constexpr std::size_t kBriefSubjectChars = 70;

struct BriefItem {
  std::string_view text;
  std::vector<std::string_view> extra_lines;
};

struct BriefSection {
  std::string_view name;
  std::optional<std::uint64_t> count;
  std::vector<BriefItem> items;
  bool empty = false;  // it said "_none_"
};

struct BriefView {
  std::optional<std::string_view> subject;
  std::vector<BriefSection> sections;
};

BriefView parse_brief(std::string_view text);

enum class BriefRowKind { Memory, Skill, Lead };
BriefRowKind brief_row_kind(std::string_view section_name);

struct BriefSkill {
  std::string_view name;
  std::string_view description;
  bool relevant = false;
};
BriefSkill brief_skill(const BriefItem& item);

struct BriefLead {
  std::string_view lead;
  std::string_view rest;
};
BriefLead brief_lead(std::string_view item_text);

void draw_brief_card(ui::Context& ctx, std::string_view result_text);

}  // namespace vessarin::tool_cards
