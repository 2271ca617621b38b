#include "demo_mode/demo_request.hpp"

#include <array>
#include <utility>

#include "util/env.hpp"
#include "util/text.hpp"

namespace vessarin::app::demo_mode {

namespace {

constexpr std::array<std::pair<SidebarView, std::string_view>, 9> kDemoTabLabels{{
    {SidebarView::Files, "Explorer"},
    {SidebarView::Search, "Search"},
    {SidebarView::SourceControl, "Source Control"},
    {SidebarView::Memory, "Memory"},
    {SidebarView::Artifacts, "Artifacts"},
    {SidebarView::Skills, "Skills"},
    {SidebarView::Agents, "Agents"},
    {SidebarView::Missions, "Missions"},
    {SidebarView::Extensions, "Extensions"},
}};

constexpr std::array<std::pair<std::string_view, DemoCentre>, 9> kDemoCentreWords{{
    {"editor", DemoCentre::Editor},
    {"welcome", DemoCentre::Welcome},
    {"projects", DemoCentre::Projects},
    {"progress", DemoCentre::Progress},
    {"backup", DemoCentre::Backup},
    {"export", DemoCentre::Export},
    {"import", DemoCentre::Import},
    {"clone", DemoCentre::Clone},
    {"console_preview", DemoCentre::ConsolePreview},
}};

}  // namespace

std::optional<SidebarView> match_side_bar_tab(std::string_view value) {
  const std::string_view wanted = text::trim(value);
  for (const auto& [tab, label] : kDemoTabLabels) {
    if (text::equals_ignore_ascii_case(wanted, label)) return tab;
  }
  return std::nullopt;
}

std::uint8_t skills_section_number(std::string_view word) {
  const std::string lower = text::to_lower_ascii(word);
  if (lower == "mcp" || lower == "servers") return 1;
  if (lower == "secrets") return 2;
  if (lower == "hooks" || lower == "envelope") return 3;
  return 0;
}

std::optional<DemoCentre> parse_demo_centre(std::string_view value) {
  for (const auto& [word, centre] : kDemoCentreWords) {
    if (text::equals_ignore_ascii_case(value, word)) return centre;
  }
  return std::nullopt;
}

EnvLookup process_env() {
  return [](std::string_view name) { return env::text(name); };
}

std::optional<DemoRequest> read_demo_request(const EnvLookup& env) {
  const std::optional<std::string> shot = env("VESSARIN_SHOT");
  if (!shot || shot->empty()) return std::nullopt;
  DemoRequest out;
  out.brain_demo = env("VESSARIN_BRAIN_DEMO").has_value();
  if (auto tab = env("VESSARIN_SHOT_TAB")) out.tab = match_side_bar_tab(*tab);
  out.section = env("VESSARIN_SHOT_SECTION").value_or("");
  out.select = env("VESSARIN_SHOT_SELECT");
  if (auto centre = env("VESSARIN_SHOT_CENTER")) out.centre = parse_demo_centre(*centre);
  return out;
}

}  // namespace vessarin::app::demo_mode
