// What a command palette entry or file row does when the operator picks it,
// and the entry the window's command list is made of. The palette only hands
// the picked action back; the window carries it out. Plain data, so the
// entry list and the ranking are tested without a window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "extensions/manifest.hpp"
#include "window_api/app_command.hpp"
#include "window_api/view_ids.hpp"

namespace vessarin::command_palette {

namespace stdfs = std::filesystem;

namespace act {
struct OpenFolder {
  bool operator==(const OpenFolder&) const = default;
};
struct CloneRepository {
  bool operator==(const CloneRepository&) const = default;
};
struct OpenSettings {
  bool operator==(const OpenSettings&) const = default;
};
struct SettingsPage {
  app::SettingsCategory page = app::SettingsCategory::General;
  bool operator==(const SettingsPage&) const = default;
};
struct OpenAccountManager {
  bool operator==(const OpenAccountManager&) const = default;
};
struct OpenThemesFolder {
  bool operator==(const OpenThemesFolder&) const = default;
};
struct NewSeason {
  bool operator==(const NewSeason&) const = default;
};
struct ToggleAgentPanel {
  bool operator==(const ToggleAgentPanel&) const = default;
};
struct OpenRunLog {
  bool operator==(const OpenRunLog&) const = default;
};
struct ToggleConsole {
  bool operator==(const ToggleConsole&) const = default;
};
struct ApplyTheme {
  std::string id;
  std::string label;
  bool operator==(const ApplyTheme&) const = default;
};
struct ShowView {
  app::SidebarView view = app::SidebarView::Files;
  bool operator==(const ShowView&) const = default;
};
struct OpenRecent {
  stdfs::path path;
  bool operator==(const OpenRecent&) const = default;
};
struct OpenPastConversation {
  bool operator==(const OpenPastConversation&) const = default;
};
struct ProjectsHome {
  bool operator==(const ProjectsHome&) const = default;
};
struct OpenFile {
  stdfs::path path;
  bool operator==(const OpenFile&) const = default;
};
struct CopyDiagnostics {
  bool operator==(const CopyDiagnostics&) const = default;
};
struct RevealWorkspace {
  bool operator==(const RevealWorkspace&) const = default;
};
// A command a window feature registered for the palette: the window carries
// it out as any pushed command.
struct WindowCommand {
  app::AppCommand command;
  bool operator==(const WindowCommand&) const = default;
};
// A command an extension contributes, run by the extension host; `index` is
// its place in the extension's command list.
struct ExtensionCommand {
  std::string title;
  std::string category;
  extensions::ExtAction action;
  std::string extension_id;
  std::size_t index = 0;
};
}  // namespace act

using PaletteAction =
    std::variant<act::OpenFolder, act::CloneRepository, act::OpenSettings, act::SettingsPage,
                 act::OpenAccountManager, act::OpenThemesFolder, act::NewSeason, act::ToggleAgentPanel,
                 act::OpenRunLog, act::ToggleConsole, act::ApplyTheme, act::ShowView, act::OpenRecent,
                 act::OpenPastConversation, act::ProjectsHome, act::OpenFile, act::CopyDiagnostics,
                 act::RevealWorkspace, act::WindowCommand, act::ExtensionCommand>;

// One entry of the command list: what its row shows and what it does.
struct PaletteEntry {
  std::string label;
  std::string category;
  std::optional<std::string> shortcut;
  PaletteAction action;
};

// One visible row of the palette. `section` is set in file mode only
// ("recently opened" or "file results"); `detail` is a file's folder.
struct PaletteRow {
  std::string label;
  std::string category;
  std::string section;
  std::string detail;
  std::optional<std::string> shortcut;
  char32_t icon = 0;
  PaletteAction action;
};

}  // namespace vessarin::command_palette
