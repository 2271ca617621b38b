/*
 * Registers three settings pages and carries out what the operator asks for on them. The Safety
 * and Editor pages edit a copy of their settings section, and a changed section comes back through
 * a sink that pushes it as a command, so the live settings are only read here. The folder dialog
 * runs on the blocking pool and leaves its answer in a mailbox shared with the job, which
 * draw_safety empties on a later frame.
 */
#include "settings_window/settings_pages_feature.hpp"

#include <utility>

#include "app_start/vendor_service.hpp"

#include "clone_dialog/folder_pick.hpp"
#include "feedback/feedback_form.hpp"
#include "system_open/system_open.hpp"
#include "lsp/servers.hpp"
#include "platform/paths.hpp"
#include "settings_pages/editor_page.hpp"
#include "shell/command_allowlist.hpp"
#include "util/blocking_pool.hpp"
#include "util/text.hpp"

namespace vessarin::app {

// Only builds the list; draw_help carries it out. The requests are independent: with both
// open_feedback and ask_for_help set, CloseSettingsWindow is listed twice, which does no harm
// because its handler just clears a flag.
HelpActions help_actions(const settings_pages::HelpPageRequests& requests, std::string_view support_address) {
  HelpActions out;
  if (requests.copy_diagnostics) out.commands.emplace_back(cmd::CopyDiagnostics{});
  if (requests.mail_support && !text::trim(support_address).empty()) {
    out.mail_link = "mailto:" + std::string(text::trim(support_address));
  }
  if (requests.open_feedback) {
    // A fresh form: what an earlier report left is not this one's.
    out.commands.emplace_back(cmd::OpenFreshReport{});
    out.commands.emplace_back(cmd::CloseSettingsWindow{});
  }
  if (requests.ask_for_help) {
    out.commands.emplace_back(cmd::PutPromptInComposer{std::string(settings_pages::kHelpPrompt)});
    out.commands.emplace_back(cmd::ShowAgentPanel{});
    out.commands.emplace_back(cmd::CloseSettingsWindow{});
  }
  return out;
}

// The engine took the stored grants at start-up; the page hands over each
// changed list.
SettingsPagesFeature::SettingsPagesFeature(Parts parts) : parts_(std::move(parts)) {}

void SettingsPagesFeature::install(FeatureSetup& setup) {
  // The entries capture this, so the feature has to outlive every use the registry makes of them.
  setup.places.add(SettingsPageEntry{SettingsCategory::Safety, [this](ui::Context& ctx) { draw_safety(ctx); }});
  setup.places.add(SettingsPageEntry{SettingsCategory::Editor, [this](ui::Context& ctx) { draw_editor(ctx); }});
  setup.places.add(SettingsPageEntry{SettingsCategory::Help, [this](ui::Context& ctx) { draw_help(ctx); }});
}

// The destructor calls this too, so it can run twice on the same state. An open folder dialog is
// not waited for here: its job owns what it uses.
void SettingsPagesFeature::stop() { settings_pages::wait_for_safety_jobs(state_); }

void SettingsPagesFeature::start_pick() {
  // The picker is tested first so that the gate is not entered when there is nothing to show. Once
  // try_enter succeeds, the entry must be given back, by the job or, if posting throws, by the
  // handler below.
  if (!parts_.picker || !parts_.pickers->try_enter()) return;
  try {
    // Captures shared pointers and a context but not this, so the job can finish after the feature
    // is gone.
    BlockingPool::global().post([gate = parts_.pickers, mailbox = mailbox_, picker = parts_.picker,
                                 ctx = parts_.ctx] {
      const PickerGate::Held held(*gate);
      FolderPicker::Options options;
      options.title = "Grant a folder to the sandbox";
      options.start = platform::home_dir();
      const FolderPicker::Outcome outcome = picker->pick_outcome(gate->closing(), options);
      if (outcome.unavailable) {
        {
          // The lock's scope closes before the repaint request, so the frame it brings about need
          // not wait for this job.
          std::lock_guard lock(mailbox->mu);
          mailbox->unavailable = true;
        }
        ctx.request_repaint("sandbox folder dialog unavailable");
        return;
      }
      // Without a folder from checked_folder the job ends quietly: the mailbox stays as it was and
      // no repaint is asked for.
      const auto folder = checked_folder(outcome.folder);
      if (!folder) return;
      {
        std::lock_guard lock(mailbox->mu);
        mailbox->folder = folder->string();
      }
      ctx.request_repaint("sandbox folder picked");
    });
  } catch (...) {
    // No worker could be had: the dialog never opened.
    parts_.pickers->leave();
  }
}

namespace {

// The pages' sink: each section a page changed as its SetSettings command.
settings_pages::SectionSink command_sink(CommandList& commands) {
  // Keeps a reference to the list, so the sink must not be used after the list is gone.
  return [&commands](settings::SectionValue section) { commands.push(set_settings(std::move(section))); };
}

// The window's grants for the Safety page: the sandbox's, the feature's
// folder dialog, and the grant record's file.
class WindowSafetyGrants final : public settings_pages::SafetyGrants {
 public:
  WindowSafetyGrants(sandbox::SandboxGrants& grants, std::optional<std::string>& grant_status,
                     std::function<void()> start_pick)
      : grants_(grants), grant_status_(grant_status), start_pick_(std::move(start_pick)) {}
  void set_grant_dirs(std::vector<std::filesystem::path> dirs) override { grants_.set_extra_dirs(std::move(dirs)); }
  void pick_folder() override {
    // Drops the message of an earlier attempt, so that it does not stand beside the new dialog.
    grant_status_.reset();
    start_pick_();
  }
  std::string revoke() override {
    return settings_pages::revoke_sandbox_grants(grants_, sandbox::sandbox_grants_file());
  }

 private:
  // References, not copies: the object is handed out in a shared_ptr, and whoever keeps it relies
  // on these still being alive.
  sandbox::SandboxGrants& grants_;
  std::optional<std::string>& grant_status_;
  std::function<void()> start_pick_;
};

}  // namespace

void SettingsPagesFeature::draw_safety(ui::Context& ctx) {
  settings_pages::SafetyPageParts page;
  settings::SafetySettings section = settings::section_of<settings::SafetySettings>(parts_.settings);
  page.settings = &section;
  page.state = &state_;
  page.store = command_sink(parts_.commands);
  page.workspace = parts_.window.workspace();
  page.allowlist_file = shell::command_allowlist_path();
  page.grants = std::make_shared<WindowSafetyGrants>(parts_.grants, state_.grant_status, [this] { start_pick(); });
  {
    // A dialog that could not open says so instead of passing for a cancel.
    std::lock_guard lock(mailbox_->mu);
    // The flag is cleared as it is read, but the message stays in state_ over later frames until
    // the next pick resets it.
    if (mailbox_->unavailable) {
      mailbox_->unavailable = false;
      state_.grant_status = std::string(kNoFileChooserMessage);
    }
  }
  // A folder picked while the mode is not OS-enforced waits for the grant
  // rows to show again.
  if (parts_.settings.sandbox_mode == settings::SandboxMode::Os) {
    std::lock_guard lock(mailbox_->mu);
    // take() empties the mailbox, so a picked folder reaches the page in one frame only.
    page.picked_folder = mailbox_->take();
  }
  settings_pages::draw_safety_page(ctx, page);
}

void SettingsPagesFeature::draw_editor(ui::Context& ctx) {
  settings_pages::EditorPageParts page;
  settings::EditorSection section = settings::section_of<settings::EditorSection>(parts_.settings);
  // Points at a local copy: an edit that is not passed to store is lost when this frame's draw
  // returns.
  page.settings = &section;
  page.store = command_sink(parts_.commands);
  page.servers = lsp::language_server_rows();
  settings_pages::draw_editor_page(ctx, page);
}

void SettingsPagesFeature::draw_help(ui::Context& ctx) {
  const std::string_view address = app_start::support_address();
  const settings_pages::HelpPageRequests requests =
      settings_pages::draw_help_page(ctx, [this, address](ui::Context& c, settings_pages::HelpPageRequests& asked) {
        const SupportLinkRequests links = draw_support_links(c, address, app_start::vendor_website(), parts_.opener);
        // Joined with "or" so that an unused link does not wipe out a request the page has already
        // made.
        asked.open_feedback = asked.open_feedback || links.open_feedback;
        asked.copy_diagnostics = asked.copy_diagnostics || links.copy_diagnostics;
        asked.mail_support = asked.mail_support || links.email_support;
      });
  HelpActions actions = help_actions(requests, address);
  // A mail link that cannot be opened is passed over (told on the
  // diagnostics stream).
  if (actions.mail_link) parts_.opener.open_external_link_reporting(*actions.mail_link);
  for (AppCommand& command : actions.commands) parts_.commands.push(std::move(command));
}

}  // namespace vessarin::app
