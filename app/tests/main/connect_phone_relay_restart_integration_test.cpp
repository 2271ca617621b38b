// The connect-phone dialog's relay address over the whole window and a real
// phone server: an edit restarts the companion once, when the field is left,
// at Enter, or a second after the last keystroke, never at every key (a
// restart drops every phone); an address typed and put back restarts nothing.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "main/app.hpp"
#include "main/companion_run.hpp"
#include "main/phone_feature.hpp"
#include "remote/mod/phone_server.hpp"
#include "settings/settings.hpp"
#include "support/headless_ui.hpp"
#include "support/temp_home.hpp"
#include "support/wait.hpp"

namespace vessarin::app::testing {
namespace {

namespace vt = ::vessarin::testing;

class RelayEditRig : public ::testing::Test {
 protected:
  void SetUp() override {
    settings::SettingsFile file(home_.config(), nullptr);
    settings::Settings s = settings::Settings::load(file).settings;
    s.phone_companion_enabled = true;
    s.phone_transport = settings::PhoneTransport::CloudRelay;
    s.remote_relay_url.clear();
    ASSERT_TRUE(s.save(file).ok());
    app_ = App::create(ui_.ctx(), LaunchArgs{});
    ASSERT_TRUE(app_);
    ASSERT_TRUE(frames_until([&] { return phone().state() == 2; })) << int(phone().state());
  }

  PhoneFeature& phone() { return app_->feature<PhoneFeature>(); }
  void frame() {
    ui_.frame([&](ui::Context& ctx) {
      app_->logic(ctx);
      app_->ui(ctx);
    });
    // Each server the window ran, told apart by its exit flag.
    if (phone().server() != nullptr) servers_.insert(phone().server()->exited.get());
  }
  template <typename F>
  bool frames_until(F done) {
    return vt::wait_until([&] {
      frame();
      return done();
    });
  }
  // Clicks the ntfy topic field (in view when the dialog opens), tabs on to
  // the relay field below it, and types `text` a key a frame.
  void type_into_relay_field(const std::string& text) {
    ASSERT_TRUE(ui_.click_word("halvicor-ax9f2", [&](ui::Context& ctx) {
      app_->logic(ctx);
      app_->ui(ctx);
    })) << "the ntfy field was not drawn";
    ui_.key(ui::Key::Tab);
    frame();
    frame();
    for (char c : text) {
      ui_.text(std::string(1, c));
      frame();
    }
    ASSERT_EQ(phone().companion().connect.relay_address, text) << "the keys did not reach the relay field";
    EXPECT_TRUE(phone().companion().connect.ntfy_topic.empty());
  }
  std::string describe() {
    return "servers " + std::to_string(servers_.size()) + ", state " + std::to_string(int(phone().state())) +
           ", restart pending " + std::to_string(phone().companion().restart_pending()) + ", field \"" +
           phone().companion().connect.relay_address + "\", setting \"" + app_settings_relay() + "\"";
  }
  std::string app_settings_relay() {
    settings::SettingsFile file(home_.config(), nullptr);
    return settings::Settings::load(file).settings.remote_relay_url;
  }
  bool settled_running() { return phone().state() == 2 && !phone().companion().restart_pending(); }

  ScopedTempHome home_;
  HeadlessUi ui_{1280, 1400};
  std::unique_ptr<App> app_;
  std::set<const void*> servers_;
};

TEST_F(RelayEditRig, ATypedAddressRestartsOnceAtEnterAndAPutBackOneNotAtAll) {
  phone().companion().connect_open = true;
  frame();
  frame();
  const std::size_t before = servers_.size();
  ASSERT_EQ(before, 1u);

  // Thirty keys, each in its own frame: no restart while typing.
  const std::string address = "https://relay.mine.example/abc";
  ASSERT_EQ(address.size(), 30u);
  ASSERT_NO_FATAL_FAILURE(type_into_relay_field(address));
  EXPECT_FALSE(phone().companion().restart_pending());
  EXPECT_EQ(servers_.size(), before);

  // Enter ends the edit: one restart, then a running server again.
  ui_.key(ui::Key::Enter);
  frame();
  ASSERT_TRUE(frames_until([&] { return servers_.size() == before + 1 && settled_running(); })) << describe();
  for (int i = 0; i < 5; ++i) frame();
  EXPECT_EQ(servers_.size(), before + 1);
  EXPECT_EQ(phone().companion().connect.relay_address, address);

  // A key typed and taken back, then Enter: the address is as the server
  // has it, so nothing restarts.
  ui_.text("x");
  frame();
  ui_.key(ui::Key::Backspace);
  frame();
  ui_.key(ui::Key::Enter);
  for (int i = 0; i < 5; ++i) frame();
  EXPECT_FALSE(phone().companion().restart_pending());
  EXPECT_EQ(servers_.size(), before + 1);
}

TEST_F(RelayEditRig, AnEditLeftAloneRestartsASecondAfterItsLastKey) {
  phone().companion().connect_open = true;
  frame();
  frame();
  ASSERT_NO_FATAL_FAILURE(type_into_relay_field("https://relay.example.net"));
  EXPECT_EQ(servers_.size(), 1u);
  // No Enter, the field still focused: the restart comes by itself.
  ASSERT_TRUE(frames_until([&] { return servers_.size() == 2 && settled_running(); })) << describe();
}

}  // namespace
}  // namespace vessarin::app::testing
