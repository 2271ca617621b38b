// The connect-phone dialog's relay address over the whole window and a real
// phone server: an edit restarts the companion once, when the field is left,
// at Enter, or a second after the last keystroke, never at every key (a
// restart drops every phone); an address typed and put back restarts nothing,
// and neither do the home name, the same address again, an address under
// Tailscale or one while the companion is stopped, each still stored; a
// second address while the first restart stops the server ends with one
// server on it.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <set>
#include <string>

#include "main/app.hpp"
#include "phone_companion/companion_run.hpp"
#include "phone_companion/phone_feature.hpp"
#include "server/phone_server.hpp"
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
    s.phone_companion_enabled = companion_enabled_;
    s.phone_transport = transport_;
    s.remote_relay_url = relay_before_;
    ASSERT_TRUE(s.save(file).ok());
    app_ = App::create(ui_.ctx(), LaunchArgs{});
    ASSERT_TRUE(app_);
    const CompanionRunState wanted = companion_enabled_ ? CompanionRunState::Running : CompanionRunState::Stopped;
    ASSERT_TRUE(frames_until([&] { return phone().companion().state() == wanted; })) << int(phone().state());
    for (int i = 0; i < 3; ++i) frame();
    stops_ = 0;
  }

  PhoneFeature& phone() { return app_->feature<PhoneFeature>(); }
  void frame() {
    ui_.frame([&](ui::Context& ctx) {
      app_->logic(ctx);
      app_->ui(ctx);
    });
    // Each server the window ran, told apart by its exit flag.
    if (phone().server() != nullptr) servers_.insert(phone().server()->exited.get());
    const CompanionRunState now = phone().companion().state();
    if (now == CompanionRunState::Stopping && last_state_ != CompanionRunState::Stopping) ++stops_;
    last_state_ = now;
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
  settings::Settings saved_settings() {
    settings::SettingsFile file(home_.config(), nullptr);
    return settings::Settings::load(file).settings;
  }
  // Clicks the ntfy topic field and tabs on to the relay field below it.
  void focus_relay_field() {
    ASSERT_TRUE(ui_.click_word("halvicor-ax9f2", [&](ui::Context& ctx) {
      app_->logic(ctx);
      app_->ui(ctx);
    })) << "the ntfy field was not drawn";
    ui_.key(ui::Key::Tab);
    frame();
    frame();
  }
  // Replaces the focused field's text with `text`, typed in one frame.
  void retype(const std::string& text) {
    ui_.key(ui::Key::A, ui::Mods::ctrl_only());
    frame();
    ui_.text(text);
    frame();
  }

  // What the window starts with.
  bool companion_enabled_ = true;
  settings::PhoneTransport transport_ = settings::PhoneTransport::CloudRelay;
  std::string relay_before_;

  ScopedTempHome home_;
  HeadlessUi ui_{1280, 1400};
  std::unique_ptr<App> app_;
  std::set<const void*> servers_;
  // The times the companion went into Stopping.
  int stops_ = 0;
  CompanionRunState last_state_ = CompanionRunState::Stopped;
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

// Each edit of the dialog, finished with Enter, against what the companion
// did: only a new relay address while the companion runs on the Cloud Relay
// stops it, once, and it runs again; every edit reaches the settings file.
struct EditRow {
  const char* what;
  bool companion_enabled;
  settings::PhoneTransport transport;
  const char* relay_before;
  bool home_name;  // the edit goes to the home name field, else the relay field
  const char* typed;
  int stops;
};

void PrintTo(const EditRow& row, std::ostream* out) { *out << row.what; }

const EditRow kEditRows[] = {
    {"a new relay address", true, settings::PhoneTransport::CloudRelay, "", false, "https://relay.mine.example", 1},
    {"the home name", true, settings::PhoneTransport::CloudRelay, "", true, "Den", 0},
    {"the same address again", true, settings::PhoneTransport::CloudRelay, "https://relay.mine.example", false,
     "https://relay.mine.example", 0},
    {"a relay address under Tailscale", true, settings::PhoneTransport::Tailscale, "", false,
     "https://relay.mine.example", 0},
    {"a relay address with the companion stopped", false, settings::PhoneTransport::CloudRelay, "", false,
     "https://relay.mine.example", 0},
};

class RelayEditRows : public RelayEditRig, public ::testing::WithParamInterface<EditRow> {
 protected:
  RelayEditRows() {
    companion_enabled_ = GetParam().companion_enabled;
    transport_ = GetParam().transport;
    relay_before_ = GetParam().relay_before;
  }
};

TEST_P(RelayEditRows, OnlyANewRelayAddressWhileTheRelayRunsRestartsTheCompanion) {
  const EditRow& row = GetParam();
  phone().companion().connect_open = true;
  frame();
  frame();
  const std::size_t before = servers_.size();
  const auto draw = [&](ui::Context& ctx) {
    app_->logic(ctx);
    app_->ui(ctx);
  };
  if (row.home_name) {
    // The field under its label at the dialog's top.
    const std::vector<ImVec2> label = ui_.word_centres("Home");
    ASSERT_FALSE(label.empty()) << "no home name label";
    ui_.click(label.front().x, label.front().y + 22, draw);
  } else {
    ASSERT_NO_FATAL_FAILURE(focus_relay_field());
  }
  retype(row.typed);
  if (row.home_name) {
    ASSERT_EQ(phone().companion().connect.home_name, row.typed) << "the keys did not reach the home name";
  } else {
    ASSERT_EQ(phone().companion().connect.relay_address, row.typed) << "the keys did not reach the relay field";
  }
  ui_.key(ui::Key::Enter);
  frame();
  // The edit is in the settings file, and the companion did what the row says.
  const std::string typed = row.typed;
  ASSERT_TRUE(frames_until([&] {
    const settings::Settings s = saved_settings();
    const bool stored = row.home_name ? s.phone_home_name == typed : s.remote_relay_url == typed;
    const bool settled = !phone().companion().restart_pending() &&
                         (row.companion_enabled ? settled_running() : phone().companion().state() == CompanionRunState::Stopped);
    return stored && stops_ >= row.stops && settled;
  })) << row.what << ": " << describe() << ", stops " << stops_;
  // Past the relay edit's settling second: nothing more comes.
  ui_.advance(2);
  for (int i = 0; i < 5; ++i) frame();
  EXPECT_EQ(stops_, row.stops) << row.what;
  EXPECT_FALSE(phone().companion().restart_pending()) << row.what;
  EXPECT_EQ(servers_.size(), before + static_cast<std::size_t>(row.stops)) << row.what << ": " << describe();
}

std::string edit_row_name(const ::testing::TestParamInfo<EditRow>& info) {
  const char* names[] = {"NewRelayAddress", "HomeName", "SameAddress", "Tailscale", "CompanionStopped"};
  return names[info.index];
}

INSTANTIATE_TEST_SUITE_P(Edits, RelayEditRows, ::testing::ValuesIn(kEditRows), edit_row_name);

TEST_F(RelayEditRig, ASecondAddressWhileTheFirstStopRunsEndsWithOneServerOnTheLastAddress) {
  phone().companion().connect_open = true;
  frame();
  frame();
  const std::size_t before = servers_.size();
  ASSERT_NO_FATAL_FAILURE(type_into_relay_field("https://one.example"));
  ui_.key(ui::Key::Enter);
  frame();
  ASSERT_TRUE(frames_until([&] { return phone().companion().state() == CompanionRunState::Stopping || stops_ > 0; }))
      << describe();
  // Enter left the field: back into it for the second address.
  ASSERT_NO_FATAL_FAILURE(focus_relay_field());
  retype("https://two.example");
  ASSERT_EQ(phone().companion().connect.relay_address, "https://two.example");
  ui_.key(ui::Key::Enter);
  frame();
  ASSERT_TRUE(frames_until([&] {
    return saved_settings().remote_relay_url == "https://two.example" && settled_running();
  })) << describe();
  ui_.advance(2);
  for (int i = 0; i < 5; ++i) frame();
  ASSERT_TRUE(frames_until([&] { return settled_running(); })) << describe();
  // One server runs at the end, started after the last edit was stored.
  ASSERT_NE(phone().server(), nullptr);
  EXPECT_FALSE(phone().server()->has_exited());
  EXPECT_EQ(phone().companion().connect.relay_address, "https://two.example");
  EXPECT_GE(servers_.size(), before + 1);
  EXPECT_LE(servers_.size(), before + 2);
}

}  // namespace
}  // namespace vessarin::app::testing
