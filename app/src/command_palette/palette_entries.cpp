#include "command_palette/palette_entries.hpp"

#include <algorithm>

#include "workspace/local_state.hpp"

namespace vessarin::command_palette {

std::vector<PaletteEntry> build_palette_entries(const PaletteSources& sources) {
  std::vector<PaletteEntry> out;
  out.reserve(kFixedPaletteEntries + sources.settings_pages.size() + sources.views.size() + sources.commands.size() +
              sources.themes.size() + sources.recents.size());
  const auto add = [&](std::string label, std::string category, PaletteAction action,
                       std::optional<std::string> shortcut = std::nullopt) {
    out.push_back({std::move(label), std::move(category), std::move(shortcut), std::move(action)});
  };
  const PaletteOffers& offers = sources.offers;
  const auto add_if = [&](bool offered, std::string label, std::string category, PaletteAction action) {
    if (offered) add(std::move(label), std::move(category), std::move(action));
  };
  add("Projects: Home", "File", act::ProjectsHome{});
  add("Open Folder\u2026", "File", act::OpenFolder{});
  add_if(offers.clone_repository, "Clone Repository\u2026", "File", act::CloneRepository{});
  add("Open Past Conversation\u2026", "File", act::OpenPastConversation{});
  add("Open Settings", "Preferences", act::OpenSettings{});
  add("Open Account Manager\u2026", "Account", act::OpenAccountManager{});
  add("Open Themes Folder", "Preferences", act::OpenThemesFolder{});
  add_if(offers.new_season, "New Season", "Agent", act::NewSeason{});
  add("Agent: Toggle Panel", "Agent", act::ToggleAgentPanel{});
  add("Agent: Open Run Log", "Agent", act::OpenRunLog{});
  add("Terminal: Toggle Console", "View", act::ToggleConsole{}, "Ctrl+`");
  add("Reveal Workspace in File Manager", "File", act::RevealWorkspace{});
  add("Copy Diagnostics", "Application", act::CopyDiagnostics{});
  for (const NamedCommand& command : sources.commands) {
    add(command.title, command.category, act::WindowCommand{command.command});
  }
  for (const NamedPage& page : sources.settings_pages) {
    add("Settings: " + page.name, "Preferences", act::SettingsPage{page.page});
  }
  for (const NamedView& view : sources.views) add("View: " + view.name, "View", act::ShowView{view.view});
  for (const NamedTheme& theme : sources.themes) {
    add("Theme: " + theme.label, "Preferences", act::ApplyTheme{theme.slug, theme.label});
  }
  for (const stdfs::path& recent : sources.recents) {
    add("Open Recent: " + workspace::project_display_name(recent), "File", act::OpenRecent{recent});
  }
  for (const extensions::InstalledExtension& ext : sources.extensions) {
    const std::string& id = ext.manifest.id;
    // The settings list disabled extensions by their exact id.
    if (std::find(sources.disabled_extensions.begin(), sources.disabled_extensions.end(), id) !=
        sources.disabled_extensions.end()) {
      continue;
    }
    for (std::size_t i = 0; i < ext.manifest.commands.size(); ++i) {
      const extensions::CommandContribution& command = ext.manifest.commands[i];
      const std::string category = command.category.empty() ? "Extension" : command.category;
      add(command.title, category, act::ExtensionCommand{command.title, category, command.action, id, i});
    }
  }
  return out;
}

}  // namespace vessarin::command_palette
