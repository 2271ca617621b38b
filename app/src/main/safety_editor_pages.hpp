// The Safety and Editor pages of the settings window, as a feature: the
// pages over the operator's settings (saved at once), the sandbox's grant
// list handed over at start-up and at every change, the "Grant a folder…"
// dialog behind the window's one-dialog gate, and the revoke's status.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "sandbox/sandbox_grants.hpp"
#include "settings/settings.hpp"
#include "settings_pages/safety_page.hpp"
#include "window_api/feature.hpp"
#include "window_api/folder_picker.hpp"
#include "window_api/picker_gate.hpp"

namespace vessarin::app {

class SafetyEditorPagesFeature final : public Feature {
 public:
  struct Parts {
    ui::Context ctx;
    const WindowFacts& window;
    settings::Settings& settings;
    settings::SettingsFile& settings_file;
    sandbox::SandboxGrants& grants;
    std::shared_ptr<FolderPicker> picker;
    std::shared_ptr<PickerGate> pickers;
  };
  explicit SafetyEditorPagesFeature(Parts parts);
  std::string_view name() const override { return "safety and editor pages"; }
  void install(FeatureSetup& setup) override;

 private:
  struct Mailbox {
    std::mutex mu;
    std::optional<std::string> folder;
  };
  void draw_safety(ui::Context& ctx);
  void draw_editor(ui::Context& ctx);
  void start_pick();
  void save();

  Parts parts_;
  settings_pages::SafetyPageState state_;
  std::shared_ptr<Mailbox> mailbox_ = std::make_shared<Mailbox>();
};

}  // namespace vessarin::app
