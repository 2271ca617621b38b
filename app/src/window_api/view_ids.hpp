// The names of the window's places that features fill: the views of the
// centre region and of the side bar, and the settings window's categories.
// A view is offered only once something registered it
// (window_api/registry.hpp).
#pragma once

#include <cstdint>

#include "settings/settings.hpp"

namespace vessarin::app {

// The side bar's view: the stored `tab` setting.
using SidebarView = settings::SidebarTab;

// The built-in side-bar item's icon glyph (of the icon font).
char32_t activity_item_icon(SidebarView view);

// The view of the central region.
enum class CentreView : std::uint8_t { SourceControl, Editor, Board, MemoryCentre, Skills, Projects, Agents };

// The settings window's categories, in their enumeration order (its list
// shows Account & Cloud before Phone).
enum class SettingsCategory : std::uint8_t {
  General,
  Phone,
  AccountCloud,
  AgentsMissions,
  Safety,
  Editor,
  DataBackup,
  Help,
  About,
};

}  // namespace vessarin::app
