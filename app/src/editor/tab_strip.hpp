// The row of tabs above the editor: per tab its mark (pin, unsaved dot or
// space) and name (strong when active, weak otherwise, slanted for a preview
// tab), the buttons of its file type, a close button unless pinned, and a
// context menu. The strip changes nothing itself: each action is reported in
// a request slot (a later one of a kind in a frame replaces an earlier one)
// that the editor carries out after the strip is drawn.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "editor/open_tab.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"

namespace vessarin::editor {

namespace stdfs = std::filesystem;

inline constexpr ui::Color32 kPinColour = ui::Color32::rgb(255, 180, 84);

struct TabStripInput {
  std::span<const OpenTab> tabs;
  std::size_t active = 0;
  std::span<const stdfs::path> preview_windows;
  ui::Color32 pin_colour = kPinColour;
  // The Markdown preview's button is offered only once the preview window is
  // part of the build.
  bool previews_offered = false;
};

struct TabStripRequests {
  std::optional<std::size_t> select_tab;
  std::optional<std::size_t> close_tab;
  std::optional<std::size_t> close_other_tabs;
  std::optional<std::size_t> toggle_pin;
  std::optional<std::size_t> keep_open;
  std::optional<std::size_t> open_externally;
  std::optional<std::size_t> toggle_preview;
  std::optional<std::size_t> drag_tab;
};

struct TabRect {
  std::size_t index = 0;
  ui::Rect rect;
};

// The buttons a tab of `path` carries after its label.
struct TabButtons {
  bool preview = false;   // Markdown: the eye
  bool browser = false;   // html, htm: the globe
  bool external = false;  // the system's document types: the arrow out of a square
};
TabButtons tab_buttons_for(const stdfs::path& path);

// Draws every tab (one point apart) and fills `rects` with each tab's frame.
void show_editor_tab_strip(ui::Context& ctx, const TabStripInput& input, TabStripRequests& requests,
                           std::vector<TabRect>& rects);

// The context menu's entries for a tab, in order ("" is the separator).
std::vector<std::string> tab_menu_items(const OpenTab& tab);

}  // namespace vessarin::editor
