// The fixture values of screenshot mode's views and dialogs: the recent
// projects of the welcome and the Projects home, the sample bundle of the
// import dialog, the clone dialog's three suggestions and the skills tab's
// sample fields. Values only; the App puts them into the views' states.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "backup_dialogs/backup_state.hpp"
#include "clone_dialog/clone_dialog.hpp"

namespace vessarin::app::demo_mode {

namespace stdfs = std::filesystem;

// The welcome's two recent projects; with `three` the Projects home's three.
std::vector<stdfs::path> demo_recent_projects(bool three);

// The import dialog over a sample bundle made on another machine.
backup_dialogs::BackupImportDialog sample_import_dialog();

// The clone dialog's suggestions: the program's own two repositories and
// GitHub's sample repository, each labelled.
std::vector<clone_dialog::GhRepo> clone_suggestions();

// The skills tab's add-capability fields.
inline constexpr std::string_view kDemoSkillSource = "https://docs.example.com/code-review/SKILL.md";
inline constexpr std::string_view kDemoCapabilityPrompt =
    "I want Grok to use the GitHub MCP server and a code-review skill in this workspace.";

}  // namespace vessarin::app::demo_mode
