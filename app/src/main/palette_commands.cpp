// The window's side of the command palette: the two shortcuts and the
// command pill that open and close it, the keys it takes before any field,
// the command list it is drawn with (rebuilt every frame it is open, inside
// "main.commands"), and what each picked command does. The features' own
// commands come from the registry and are carried out as pushed commands.
#include <imgui.h>

#include <system_error>

#include "git/detect.hpp"
#include "main/app.hpp"
#include "main/sidebar/activity_button.hpp"
#include "perf/perf_recorder.hpp"
#include "platform/paths.hpp"
#include "util/overloaded.hpp"
#include "workspace/local_state.hpp"

namespace vessarin::app {

namespace {

// Starting text for a run log that does not exist yet, so that opening it shows an explanation.
constexpr std::string_view kRunLogStarter =
    "No agent runs logged yet. Send a message in the agent panel and this file will fill with the run timeline.\n";

}  // namespace

// Each shortcut toggles its own mode: it closes the palette when that mode is showing and
// otherwise opens it or switches to it. With the file list open, Ctrl+Shift+P changes to commands,
// and a second press closes. The shortcuts are consumed before `take_keys`, so the palette
// receives the remaining keys in its new state.
void App::palette_shortcuts(ui::Context& ctx) {
  if (ctx.consume_key(ui::Key::P, ui::Mods::ctrl_shift())) {
    if (palette_.open() && !palette_.file_mode()) {
      palette_.close();
    } else {
      palette_.open_commands();
    }
    ctx.request_repaint("palette shortcut");
  }
  if (ctx.consume_key(ui::Key::P, ui::Mods::ctrl_only())) {
    if (palette_.open() && palette_.file_mode()) {
      palette_.close();
    } else {
      // The file list works from a snapshot taken at this moment, unlike the command list, whose
      // entries are gathered anew for each frame.
      palette_.open_files(palette_file_snapshot(), workspace::paths_equal);
    }
    ctx.request_repaint("palette shortcut");
  }
  // Taken before any field of the frame can see them.
  palette_.take_keys(ctx);
}

// Must run on the press, while the palette's state is still the one the user saw; by the time of
// the click the palette may have closed itself.
void App::palette_pill_pressed() { shell_.pill_press_saw_commands = palette_.open() && !palette_.file_mode(); }

void App::palette_pill_clicked() {
  // A press outside the open palette closed it already: when it showed the
  // command list that press was the toggle's close.
  if (shell_.pill_press_saw_commands) {
    palette_.close();
  } else {
    palette_.open_commands();
  }
  // Cleared so that the answer from this press cannot decide a later click.
  shell_.pill_press_saw_commands = false;
  ctx_.request_repaint("command pill");
}

command_palette::FileSnapshot App::palette_file_snapshot() const {
  command_palette::FileSnapshot snap;
  const FileIndex& index = active_project_.file_index;
  snap.entries = index.entries();
  snap.revision = index.revision();
  snap.indexing = index.indexing();
  snap.error = index.error();
  // Without an editor the recent files stay empty, and the index part of the snapshot is still
  // filled.
  if (active_project_.editor) {
    const auto& recent = active_project_.editor->recent_files();
    snap.recent_files.assign(recent.begin(), recent.end());
  }
  return snap;
}

// Collects what the window can offer at this moment and leaves turning it into rows to
// `build_palette_entries`. Being const, it can run on each open frame without changing the App's
// state.
std::vector<command_palette::PaletteEntry> App::palette_entries() const {
  namespace cp = command_palette;
  cp::PaletteSources sources;
  // The other rows of subsystems this window does not hold yet stay off.
  sources.offers.clone_repository = registry_.dialog(kCloneDialog) != nullptr;
  sources.offers.new_season = agent_panel_.has_value();
  for (const PaletteCommand& command : registry_.palette_commands()) {
    if (offered(command.shown)) sources.commands.push_back({command.title, command.category, command.command});
  }
  for (const SettingsCategoryRow& row : settings_category_rows()) {
    // A category without a registered page is left out, since picking it would lead to a settings
    // page that is not there.
    if (registry_.settings_page(row.category) != nullptr) {
      sources.settings_pages.push_back({row.category, std::string(row.label)});
    }
  }
  // Relies on the SidebarView values running from 0 without gaps and ending with Extensions; a
  // view added after Extensions would be missing here.
  for (int v = 0; v <= static_cast<int>(SidebarView::Extensions); ++v) {
    const auto view = static_cast<SidebarView>(v);
    sources.views.push_back({view, activity_item_hover(view, 0)});
  }
  for (const themes::ThemeSpec& theme : themes_.registry.themes) sources.themes.push_back({theme.slug, theme.label});
  sources.recents = settings_.recents;
  sources.extensions = extensions_.extensions;
  sources.disabled_extensions = settings_.disabled_extensions;
  return cp::build_palette_entries(sources);
}

void App::palette_step(ui::Context& ctx) {
  if (!palette_.open()) {
    (void)palette_.show(ctx, {});
    // The closed palette is still shown once with no entries, which spares building the list on
    // frames that do not need it.
    return;
  }
  std::optional<command_palette::PaletteAction> picked;
  {
    perf::PerfScope scope("main.commands");
    const std::vector<command_palette::PaletteEntry> entries = palette_entries();
    // The pick is kept and carried out after this block, so the command's own time is not counted
    // under "main.commands" and the entry list is already released when it runs.
    picked = palette_.show(ctx, entries);
  }
  if (picked) run_palette_action(*picked);
}

void App::copy_diagnostics() {
  FeedbackServices services = feedback_services();
  // Git is looked up when the user asks for the text, and just if the services supply a way to run
  // it; otherwise the facts go out as they came.
  if (services.git) services.facts.git = git::detect_git(*services.git);
  const std::string text = app_start::diagnostics_text(services.facts);
  ImGui::SetClipboardText(text.c_str());
}

// Dispatches on the action's type with one handler per alternative, so an alternative without a
// handler does not compile. A `return` inside a handler leaves that lambda alone, and the repaint
// request at the end still follows.
void App::run_palette_action(const command_palette::PaletteAction& action) {
  namespace act = command_palette::act;
  std::visit(
      Overloaded{
          [&](const act::OpenFolder&) { apply_command(cmd::PickWorkspace{}); },
          [&](const act::CloneRepository&) { apply_command(cmd::OpenDialog{std::string(kCloneDialog)}); },
          [&](const act::OpenSettings&) { window_.settings_open = true; },
          [&](const act::SettingsPage& page) {
            // Both fields are set because opening the window by itself keeps the category chosen
            // before.
            window_.settings_open = true;
            window_.settings_category = page.page;
          },
          [&](const act::OpenAccountManager&) { open_account_manager(); },
          [&](const act::OpenThemesFolder&) {
            if (!themes_.registry.dir) {
              push_toast("Could not resolve the themes directory on this OS.");
              return;
            }
            std::error_code ec;
            // The error_code form reports a failure through `ec` instead of throwing out of the
            // frame; an existing folder is no error.
            stdfs::create_directories(*themes_.registry.dir, ec);
            (void)open_with_system(*themes_.registry.dir);
          },
          [&](const act::NewSeason&) {
            // The panel is optional and is dereferenced below, so its absence has to end the
            // handler first.
            if (!agent_panel_) return;
            // The run's events go on writing into the rail the season would
            // empty under it.
            if (agent_panel_->visible().run.running) {
              push_toast("A new season starts once this chat's run has ended.");
              return;
            }
            // A fold still writing would be folded again: its entries logged
            // twice and a second episode memory stored.
            if (agent_panel_->visible().transcript.fold_in_flight) {
              push_toast("A new season starts once this chat's last fold is saved.");
              return;
            }
            agent_panel_->start_fresh_chat();
          },
          [&](const act::ToggleAgentPanel&) { toggle_agent_panel(); },
          [&](const act::OpenRunLog&) {
            if (!active_project_.workspace) return;
            // The log's path is derived from the open workspace, hence the return above when there
            // is none.
            const stdfs::path log = platform::WorkspacePaths{*active_project_.workspace}.agent_log();
            workspace::write_file_if_missing(log, kRunLogStarter);
            (void)open_with_system(log);
          },
          [&](const act::ToggleConsole&) {
            // With the console disabled in the settings, the command leaves `console_open`
            // untouched.
            if (!settings_.console_dockable_enabled) return;
            shell_.console_open = !shell_.console_open;
            ctx_.request_repaint("console toggled");
          },
          [&](const act::ApplyTheme& theme) { theme::select_theme(themes_, settings_, *settings_file_, ctx_, theme.id); },
          [&](const act::ShowView& show) {
            // The extension's view is deselected before the built-in one is asked for, so the two
            // selections do not stand side by side.
            selected_extension_view_.reset();
            apply_command(cmd::ShowSideBarView{show.view});
          },
          [&](const act::OpenRecent& recent) { open_workspace(recent.path); },
          [&](const act::OpenPastConversation&) {
            // Rebuilt before the flag is set, so the list opens with its present contents.
            rebuild_past_conversations();
            past_conversations_open_ = true;
          },
          [&](const act::ProjectsHome&) {
            // Side bar and centre are separate choices in the shell, and this command has to set
            // both.
            shell_.sidebar_view = SidebarView::Files;
            shell_.centre_view = CentreView::Projects;
          },
          [&](const act::OpenFile& open) { apply_command(cmd::OpenFile{open.path, std::nullopt, std::nullopt}); },
          [&](const act::CopyDiagnostics&) { copy_diagnostics(); },
          [&](const act::RevealWorkspace&) {
            if (active_project_.workspace) (void)open_with_system(*active_project_.workspace);
          },
          [&](const act::WindowCommand& command) { apply_command(command.command); },
          [&](const act::ExtensionCommand& command) {
            run_extension_action(command.action, command.extension_id, std::nullopt);
          },
      },
      action);
  // Requested for all actions, including those that just changed a flag and have no repaint of
  // their own.
  ctx_.request_repaint("palette command");
}

}  // namespace vessarin::app
