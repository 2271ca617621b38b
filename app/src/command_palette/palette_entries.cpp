/*
 * Builds the command list the palette filters, as plain entries that pair the displayed text with
 * the window command to push. Fixed entries come first, some of them depending on the offers,
 * followed by the lists the sources supply and finally the commands of extensions that are not
 * disabled. Nothing here runs a command or sorts the result, and the palette keeps this order when
 * it filters, so the order of the calls is the order on screen.
 */
#include "command_palette/palette_entries.hpp"

#include <algorithm>

#include "workspace/local_state.hpp"

namespace vessarin::command_palette {

std::vector<PaletteEntry> build_palette_entries(const PaletteSources& sources) {
  std::vector<PaletteEntry> out;
  out.reserve(kFixedPaletteEntries + sources.settings_pages.size() + sources.views.size() + sources.commands.size() +
              sources.themes.size() + sources.recents.size());
  // Takes its arguments by value and moves them into the entry, so the list owns its strings and
  // does not depend on the sources afterwards.
  const auto add = [&](std::string label, std::string category, PaletteAction action,
                       std::optional<std::string> shortcut = std::nullopt) {
    out.push_back({std::move(label), std::move(category), std::move(shortcut), std::move(action)});
  };
  const PaletteOffers& offers = sources.offers;
  // An entry that is not offered is left out altogether rather than shown disabled. It has no
  // shortcut parameter, so entries added through it show none.
  const auto add_if = [&](bool offered, std::string label, std::string category, PaletteAction action) {
    if (offered) add(std::move(label), std::move(category), std::move(action));
  };
  add("Projects: Home", "File", app::cmd::ShowProjectsHome{});
  add("Open Folder\u2026", "File", app::cmd::PickWorkspace{});
  add_if(offers.clone_repository, "Clone Repository\u2026", "File", app::cmd::OpenDialog{std::string(app::kCloneDialog)});
  add("Open Past Conversation\u2026", "File", app::cmd::OpenPastConversations{});
  add("Open Settings", "Preferences", app::cmd::OpenDialog{std::string(app::kSettingsWindow)});
  add("Open Account Manager\u2026", "Account", app::cmd::OpenAccountManager{});
  add_if(offers.connect_phone, "Connect a Phone\u2026", "Phone",
         app::cmd::OpenDialog{std::string(app::kConnectPhoneDialog)});
  add("Open Themes Folder", "Preferences", app::cmd::OpenThemesFolder{});
  add_if(offers.new_season, "New Season", "Agent", app::cmd::StartNewSeason{});
  add("Agent: Toggle Panel", "Agent", app::cmd::ToggleAgentPanel{});
  add("Agent: Open Run Log", "Agent", app::cmd::OpenRunLog{});
  add_if(offers.generate_agents_md, "Agent: Generate AGENTS.md", "Agent", app::cmd::GenerateAgentsMd{});
  add("Terminal: Toggle Console", "View", app::cmd::ToggleConsole{}, "Ctrl+`");
  add_if(offers.check_for_updates, "Check for Updates\u2026", "Application", app::cmd::CheckForUpdates{});
  add("Reveal Workspace in File Manager", "File", app::cmd::RevealWorkspace{});
  add("Copy Diagnostics", "Application", app::cmd::CopyDiagnostics{});
  // These bring their own title, category and command, and are passed on unchanged.
  for (const NamedCommand& command : sources.commands) {
    add(command.title, command.category, command.command);
  }
  for (const NamedPage& page : sources.settings_pages) {
    // The prefix becomes part of the searched label, so typing "settings:" lists these pages
    // together; the views, tours, themes and recent folders below work the same way.
    add("Settings: " + page.name, "Preferences", app::cmd::OpenSettingsPage{page.page});
  }
  for (const NamedView& view : sources.views) add("View: " + view.name, "View", app::cmd::ShowSideBarView{view.view});
  for (const NamedTour& tour : sources.tours) add("Tour: " + tour.title, "Learning", app::cmd::StartTour{tour.id});
  for (const NamedTheme& theme : sources.themes) {
    add("Theme: " + theme.label, "Preferences", app::cmd::ApplyTheme{theme.slug});
  }
  for (const stdfs::path& recent : sources.recents) {
    // The row shows the project's display name while the command carries the full path, so two
    // folders with the same name still open the right one.
    add("Open Recent: " + workspace::project_display_name(recent), "File", app::cmd::OpenWorkspace{recent});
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
      // The category is part of the searched text, so a command without one can still be found by
      // typing "extension".
      const std::string category = command.category.empty() ? "Extension" : command.category;
      // The command is identified by the extension's id and its position in the manifest's command
      // list, so i must remain the manifest index even if some commands were to be skipped here.
      add(command.title, category, app::cmd::RunExtensionCommand{id, i, command.title});
    }
  }
  return out;
}

}  // namespace vessarin::command_palette
