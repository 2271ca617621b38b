// The Safety, Editor and Help pages of the settings window, as a feature:
// the pages over the operator's settings (each page's section handed back to
// the window at once), the sandbox's grant
// list handed over at start-up and at every change, the "Grant a folder…"
// dialog behind the window's one-dialog gate, the revoke's status, and the
// Help page's requests carried out as the window's commands.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sandbox/sandbox_grants.hpp"
#include "settings/settings.hpp"
#include "settings_pages/help_page.hpp"
#include "settings_pages/safety_page.hpp"
#include "system_open/system_open.hpp"
#include "window_api/feature.hpp"
#include "window_api/folder_picker.hpp"
#include "window_api/picker_gate.hpp"

namespace vessarin::app {

// The Help page's requests in the order they are carried out: diagnostics to
// the clipboard, the mail link to `support_address` (none when it is blank),
// the report window with an empty form (settings closed), the starter
// question in the composer with the agent panel shown (settings closed; no
// run starts).
struct HelpActions {
  std::vector<AppCommand> commands;
  std::optional<std::string> mail_link;
};
HelpActions help_actions(const settings_pages::HelpPageRequests& requests, std::string_view support_address);

class SettingsPagesFeature final : public Feature {
 public:
  struct Parts {
    ui::Context ctx;
    CommandList& commands;
    const WindowFacts& window;
    // The pages edit copies of their sections and hand them back as
    // SetSettings commands on `commands`.
    const settings::Settings& settings;
    sandbox::SandboxGrants& grants;
    std::shared_ptr<FolderPicker> picker;
    std::shared_ptr<PickerGate> pickers;
    SystemOpener opener;  // the Help page's mail and website links
  };
  explicit SettingsPagesFeature(Parts parts);
  ~SettingsPagesFeature() override { stop(); }
  std::string_view name() const override { return "safety and editor pages"; }
  void install(FeatureSetup& setup) override;
  // Waits for the Safety page's jobs (a revoke holds the sandbox's grants).
  void stop() override;

 private:
  // The folder dialog's answer, from the pool to the page.
  struct Mailbox {
    std::mutex mu;
    std::optional<std::string> folder;
    bool unavailable = false;  // no folder dialog could be shown
    // The answer, once (the caller holds `mu`).
    std::optional<std::string> take() {
      std::optional<std::string> out;
      out.swap(folder);
      return out;
    }
  };
  void draw_safety(ui::Context& ctx);
  void draw_editor(ui::Context& ctx);
  void draw_help(ui::Context& ctx);
  void start_pick();

  Parts parts_;
  settings_pages::SafetyPageState state_;
  std::shared_ptr<Mailbox> mailbox_ = std::make_shared<Mailbox>();
};

}  // namespace vessarin::app
