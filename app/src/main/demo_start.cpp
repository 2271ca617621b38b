#include "main/demo_start.hpp"

#include <iostream>
#include <system_error>

#include "backup_dialogs/backup_feature.hpp"
#include "clone_dialog/clone_feature.hpp"
#include "demo_mode/brain_demo.hpp"
#include "demo_mode/demo_fixtures.hpp"
#include "demo_mode/sample_transcripts.hpp"
#include "main/agent_side/agent_side.hpp"
#include "main/app.hpp"
#include "main/projects/project_host.hpp"
#include "settings_window/settings_window_feature.hpp"
#include "memory_views/memory_feature.hpp"
#include "skills/skills_feature.hpp"

namespace vessarin::app {

namespace {

using demo_mode::DemoCentre;

void show_demo_centre(App& app, settings::ProjectsSettings& projects, DemoCentre centre) {
  ShellState& shell = app.shell();
  switch (centre) {
    case DemoCentre::Editor: shell.centre_view = CentreView::Editor; break;
    case DemoCentre::Welcome:
      app.projects().close_project_keeping_settings();
      projects.recents = demo_mode::demo_recent_projects(false);
      break;
    case DemoCentre::Projects:
      shell.centre_view = CentreView::Projects;
      shell.sidebar_view = SidebarView::Files;
      projects.recents = demo_mode::demo_recent_projects(true);
      break;
    case DemoCentre::Progress:
      app.feature<memory_views::MemoryViewsFeature>().views().progress.open(app.projects().workspace());
      break;
    case DemoCentre::Backup:
      app.feature<SettingsWindowFeature>().open_settings_page(SettingsCategory::DataBackup);
      projects.recents = demo_mode::demo_recent_projects(false);
      break;
    case DemoCentre::Export:
      if (const WindowEntry* dialog = app.registry().dialog(backup_dialogs::kExportDialog); dialog && dialog->open) {
        dialog->open();
      }
      break;
    case DemoCentre::Import:
      app.feature<backup_dialogs::BackupFeature>().state().import_dialog = demo_mode::sample_import_dialog();
      break;
    case DemoCentre::Clone:
      app.projects().close_project_keeping_settings();
      app.feature<CloneFeature>().clone_dialog().open_with_suggestions(demo_mode::clone_suggestions());
      break;
    case DemoCentre::ConsolePreview:
      app.agent_side().panel().visible().transcript.entries = demo_mode::console_preview();
      // The picture is of the two dispatches; the lead chat's banner, which a
      // user dismisses once, would push the first of them out of it.
      app.agent_side().panel().windows.lead_banner_dismissed = true;
      break;
  }
}

}  // namespace

void apply_demo_fixtures(App& app, const demo_mode::DemoRequest& request,
                         const std::optional<std::filesystem::path>& tmp) {
  // The brain demo opens its project first: the opening may give the
  // project a fresh chat, and the sample conversation belongs in the chat
  // the picture shows.
  if (request.brain_demo && tmp) {
    auto project = demo_mode::build_brain_demo(*tmp, demo_mode::engine_brain_demo_services(app.engine()));
    if (project) {
      app.projects().open_workspace_without_remembering(*project);
    } else {
      std::cerr << "[vessarin] demo brain skipped: " << project.error().message << "\n";
    }
  }
  agent_panel::ChatChannel& chat = app.agent_side().panel().visible();
  // A fixture, not the operator's conversation: kept out of the project's
  // saved sessions.
  chat.record.never_saved = true;
  auto& entries = chat.transcript.entries;
  for (sessions::TranscriptEntry& entry : demo_mode::sample_conversation()) entries.push_back(std::move(entry));

  if (request.tab && app.registry().offers_side_bar_view(*request.tab)) app.shell().sidebar_view = *request.tab;
  if (app.shell().sidebar_view == SidebarView::Skills) {
    skills_tab::SkillsTab& tab = app.feature<skills_tab::SkillsFeature>().tab();
    tab.form.skill_from_source = true;
    tab.form.source = std::string(demo_mode::kDemoSkillSource);
    // The add-capability dialog's text: what an operator would ask for.
    tab.add_dialog_text = std::string(demo_mode::kDemoCapabilityPrompt);
    tab.add_dialog_failed = false;
    tab.active_section = static_cast<skills_tab::Section>(demo_mode::skills_section_number(request.section));
    if (request.select) tab.selected = skills_tab::CapabilityId{tab.active_section, *request.select};
  }
  if (request.centre) {
    // The fixture's recent projects are stored as the window stores every
    // section (the settings file keeps them in memory).
    settings::ProjectsSettings projects = settings::section_of<settings::ProjectsSettings>(app.settings());
    show_demo_centre(app, projects, *request.centre);
    if (projects != settings::section_of<settings::ProjectsSettings>(app.settings())) {
      app.run_command(cmd::SetSettings<settings::ProjectsSettings>{std::move(projects)});
    }
  }
}

}  // namespace vessarin::app
