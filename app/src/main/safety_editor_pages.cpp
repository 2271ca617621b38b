/*
 * Registers the Safety and Editor settings pages and, on each draw, fills a fresh parts struct
 * with the shared settings and callbacks into the feature. Folder picking leaves the UI thread: a
 * blocking-pool worker runs the dialog, puts the choice in a mutex-guarded mailbox and asks for a
 * repaint, and a later Safety draw takes it out. The worker shares ownership of gate, picker and
 * mailbox and does not capture the feature, so it can finish after the feature is gone.
 */
#include "main/safety_editor_pages.hpp"

#include <utility>

#include "clone_dialog/folder_pick.hpp"
#include "lsp/servers.hpp"
#include "platform/paths.hpp"
#include "settings_pages/editor_page.hpp"
#include "shell/command_allowlist.hpp"
#include "util/blocking_pool.hpp"

namespace vessarin::app {

SafetyEditorPagesFeature::SafetyEditorPagesFeature(Parts parts) : parts_(std::move(parts)) {
  // The sandbox starts without the operator's folders: they hold from the
  // first contained command on.
  parts_.grants.set_extra_dirs(settings_pages::grant_paths(parts_.settings.sandbox_grant_dirs));
}

void SafetyEditorPagesFeature::install(FeatureSetup& setup) {
  // Both entries capture `this`, so the feature must stay alive and in place while they can be
  // drawn.
  setup.places.add(SettingsPageEntry{SettingsCategory::Safety, [this](ui::Context& ctx) { draw_safety(ctx); }});
  setup.places.add(SettingsPageEntry{SettingsCategory::Editor, [this](ui::Context& ctx) { draw_editor(ctx); }});
}

void SafetyEditorPagesFeature::save() { (void)parts_.settings.save(parts_.settings_file); }

void SafetyEditorPagesFeature::start_pick() {
  // The picker is tested first, so returning for a missing one never leaves the gate entered.
  if (!parts_.picker || !parts_.pickers->try_enter()) return;
  try {
    BlockingPool::global().post([gate = parts_.pickers, mailbox = mailbox_, picker = parts_.picker,
                                 ctx = parts_.ctx] {
      const PickerGate::Held held(*gate);
      FolderPicker::Options options;
      options.title = "Grant a folder to the sandbox";
      options.start = platform::home_dir();
      const auto folder = checked_folder(picker->pick_with(gate->closing(), options));
      // Without a folder the mailbox keeps whatever it already held.
      if (!folder) return;
      {
        std::lock_guard lock(mailbox->mu);
        // An unread earlier pick is overwritten; only the latest one reaches the page.
        mailbox->folder = folder->string();
      }
      ctx.request_repaint("sandbox folder picked");
    });
  } catch (...) {
    // No worker could be had: the dialog never opened.
    parts_.pickers->leave();
  }
}

void SafetyEditorPagesFeature::draw_safety(ui::Context& ctx) {
  settings_pages::SafetyPageParts page;
  page.settings = &parts_.settings;
  page.state = &state_;
  page.save = [this] { save(); };
  page.workspace = parts_.window.workspace();
  page.allowlist_file = shell::command_allowlist_path();
  page.set_grant_dirs = [this](std::vector<std::filesystem::path> dirs) {
    parts_.grants.set_extra_dirs(std::move(dirs));
  };
  page.pick_folder = [this] { start_pick(); };
  // A folder picked while the mode is not OS-enforced waits for the grant
  // rows to show again.
  if (parts_.settings.sandbox_mode == settings::SandboxMode::Os) {
    std::lock_guard lock(mailbox_->mu);
    // Taking the folder out hands each pick to a single draw.
    page.picked_folder = std::exchange(mailbox_->folder, std::nullopt);
  }
  page.revoke = [this] { return settings_pages::revoke_sandbox_grants(parts_.grants, sandbox::sandbox_grants_file()); };
  settings_pages::draw_safety_page(ctx, page);
}

void SafetyEditorPagesFeature::draw_editor(ui::Context& ctx) {
  settings_pages::EditorPageParts page;
  page.settings = &parts_.settings;
  page.save = [this] { save(); };
  page.servers = lsp::language_server_rows();
  settings_pages::draw_editor_page(ctx, page);
}

}  // namespace vessarin::app
