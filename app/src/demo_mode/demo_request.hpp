// What screenshot mode was asked to show: the environment's fixture choices,
// read once when the App has been built and only when VESSARIN_SHOT names a
// picture. Plain rules, so each choice is tested without a window.
// The demo project brain is `brain_demo.hpp`; main/demo_start.hpp applies the choices.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "window_api/view_ids.hpp"

namespace vessarin::app::demo_mode {

// The first side-bar tab whose label ("Explorer" … "Extensions", in tab
// order) equals the trimmed value, ignoring ASCII case.
std::optional<SidebarView> match_side_bar_tab(std::string_view value);

// The skills tab's section for a section word, lower-cased: "mcp" or
// "servers" 1, "secrets" 2, "hooks" or "envelope" 3, anything else 0.
std::uint8_t skills_section_number(std::string_view word);

// The centre fixtures, by their words.
enum class DemoCentre : std::uint8_t {
  Editor,
  Welcome,
  Projects,
  Progress,
  Backup,
  Export,
  Import,
  Clone,
  ConsolePreview,
};
// The whole value compared ignoring ASCII case ("Welcome" is "welcome",
// " welcome" is nothing).
std::optional<DemoCentre> parse_demo_centre(std::string_view value);

struct DemoRequest {
  bool brain_demo = false;                // VESSARIN_BRAIN_DEMO, any value
  std::optional<SidebarView> tab;         // VESSARIN_SHOT_TAB matched
  std::string section;                    // VESSARIN_SHOT_SECTION as given
  std::optional<std::string> select;      // VESSARIN_SHOT_SELECT
  std::optional<DemoCentre> centre;       // VESSARIN_SHOT_CENTER matched
};

// A variable's value (none: unset). Tests hand their own table.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;
// The process's environment.
EnvLookup process_env();

// Nothing unless VESSARIN_SHOT is set to a non-empty path: without it the
// fixture variables change nothing.
std::optional<DemoRequest> read_demo_request(const EnvLookup& env);

}  // namespace vessarin::app::demo_mode
