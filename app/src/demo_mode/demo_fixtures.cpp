/*
 * Returns fixed sample values for the views to show; nothing here reads the disk or the network,
 * so the paths and repositories need not exist.
 */
#include "demo_mode/demo_fixtures.hpp"

#include <string>

namespace vessarin::app::demo_mode {

std::vector<stdfs::path> demo_recent_projects(bool three) {
  // The longer list starts with the same two projects, so both views agree on them.
  std::vector<stdfs::path> out = {"/home/me/projects/acme-web", "/home/me/projects/payments-api"};
  if (three) out.emplace_back("/home/me/projects/mobile-app");
  return out;
}

backup_dialogs::BackupImportDialog sample_import_dialog() {
  backup_dialogs::BackupImportDialog d;
  d.bundle = "/home/me/Desktop/Vessarin Backup 2026-07-06 2104";
  // The manifest says what the bundle holds, while the dialog's own fields below hold the matching
  // choices, all switched on. Each part is set in both places.
  brain::BackupManifest& m = d.manifest;
  m.format = std::string(brain::BackupManifest::kFormat);
  m.created_display = "2026-07-06 21:04";
  m.machine = "DESKTOP-OLD";
  m.app_version = "0.1.0";
  m.categories = {"memory", "skills", "agents", "artifacts", "progress"};
  m.has_settings = true;
  m.has_themes = true;
  m.theme_count = 3;
  m.has_global_agents = true;
  m.has_global_brain = true;
  m.global_summary = brain::BrainSummary{120, 8, 4, 30};
  m.projects.push_back({"acme-web", "/home/me/projects/acme-web", "acme-web", brain::BrainSummary{64, 5, 3, 12}});
  // Five marks for the five category names above; keep the two counts equal.
  d.categories = {true, true, true, true, true};
  d.settings = true;
  d.themes = true;
  d.global_agents = true;
  d.global_brain = true;
  // Repeats the name and path of the manifest's single project, so change them together.
  d.rows.push_back({"acme-web", "acme-web", "/home/me/projects/acme-web", std::nullopt, false});
  return d;
}

std::vector<clone_dialog::GhRepo> clone_suggestions() {
  // Both clone addresses are built from the owner and repository name, so the three can't
  // disagree.
  const auto repo = [](std::string_view name, std::string_view label) {
    clone_dialog::GhRepo r;
    r.name_with_owner = std::string(name);
    r.url = "https://github.com/" + std::string(name);
    r.ssh_url = "git@github.com:" + std::string(name) + ".git";
    r.description = std::string(label);
    return r;
  };
  return {repo("vessarin/vessarin", "The app itself"), repo("vessarin/vessarin-site", "Marketing site"),
          repo("octocat/hello-world", "Sample repo")};
}

}  // namespace vessarin::app::demo_mode
