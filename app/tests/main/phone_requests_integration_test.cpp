// A paired phone's window requests against the whole window (headless, its
// own phone server on a free port, the phone a Beast WebSocket on /watch):
// SetProject opens only one of the operator's own projects and tells the
// phone otherwise, creating nothing; StageAllSourceControl and
// CommitSourceControl stage and commit a modified file of the open
// repository (read back with git); the connect-phone dialog opens from the
// palette's command and closes on Escape, but stays open with its error
// while its save fails; its managed card follows the running server's relay
// presence; closing it on the managed relay reloads the cloud devices.
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "cloud_account/cloud_feature.hpp"
#include "main/connect_phone_host.hpp"
#include "main/paired_phone.hpp"
#include "phone/remote_devices.hpp"
#include "phone_companion/phone_feature.hpp"
#include "remote/event_channel.hpp"
#include "server/hub.hpp"
#include "server/phone_server.hpp"
#include "server/relay.hpp"
#include "server/watch_phone.hpp"
#include "settings/settings.hpp"
#include "support/files.hpp"
#include "support/peers.hpp"
#include "support/project_window.hpp"
#include "support/settings_change.hpp"
#include "support/shell_output.hpp"

namespace vessarin::app::testing {
namespace {

namespace vt = ::vessarin::testing;

class PhoneRequestsWindow : public ProjectWindow {
 protected:
  PhoneFeature& phone() { return app_->feature<PhoneFeature>(); }
  std::string address() { return phone_address(phone()); }
  std::uint16_t port() { return phone_port(phone()); }
  std::string pair() { return pair_phone(phone()); }
  bool frames_until(const std::function<bool()>& holds) {
    return vt::wait_until([&] {
      frame();
      return holds();
    });
  }
  std::optional<std::filesystem::path> shown_project() { return phone().workspace()->current_workspace(); }
  // Frames until the phones were sent a text holding `needle`.
  bool phones_hear(remote::EventSubscription& sub, const std::string& needle) {
    return vt::wait_until([&] {
      frame();
      for (;;) {
        remote::ChannelReceive got = sub.try_receive();
        if (const auto* text = std::get_if<remote::ChannelText>(&got)) {
          if (text->text->find(needle) != std::string::npos) return true;
          continue;
        }
        return false;
      }
    });
  }
  std::string git(const std::string& args) {
    return vt::shell_output("git -C '" + proj_.string() + "' " + args + " 2>/dev/null");
  }
};

TEST_F(PhoneRequestsWindow, SetProjectOpensOnlyTheOperatorsOwnProjects) {
  const std::filesystem::path recent = home_.path() / "recent-site";
  std::filesystem::create_directories(recent);
  change_settings(*app_, [&](settings::Settings& s) { s.recents.push_back(recent); });
  remote::EventSubscription phones = phone().events()->subscribe({});
  remote::mod::PhoneHub& hub = *phone().hub();

  // Neither a folder outside the lists, a missing one, a link to a listed
  // folder's parent, a 10 KB path nor one with a NUL opens or is created.
  const std::filesystem::path stranger = home_.path() / "stranger";
  std::filesystem::create_directories(stranger);
  std::filesystem::create_directory_symlink(recent.parent_path(), home_.path() / "to-parent");
  for (const std::string& path : {stranger.string(), (home_.path() / "nowhere").string(),
                                  (home_.path() / "to-parent").string(), "/" + std::string(10 * 1024, 'p'),
                                  recent.string() + std::string(1, '\0')}) {
    ASSERT_TRUE(remote::mod::dispatch_client_frame(hub, remote::client::SetProject{path}));
    ASSERT_TRUE(phones_hear(phones, "That project is not in this computer's recent projects.")) << path.size();
    EXPECT_EQ(shown_project(), std::optional<std::filesystem::path>(proj_));
  }
  EXPECT_FALSE(std::filesystem::exists(home_.path() / "nowhere"));
  EXPECT_FALSE(std::filesystem::exists(stranger / ".vessarin"));

  // A recent project opens; the open one is switched back to.
  ASSERT_TRUE(remote::mod::dispatch_client_frame(hub, remote::client::SetProject{recent.string()}));
  ASSERT_TRUE(frames_until([&] { return shown_project() == std::optional<std::filesystem::path>(recent); }))
      << (shown_project() ? shown_project()->string() : "none");
  ASSERT_TRUE(remote::mod::dispatch_client_frame(hub, remote::client::SetProject{proj_.string()}));
  ASSERT_TRUE(frames_until([&] { return shown_project() == std::optional<std::filesystem::path>(proj_); }));
}

TEST_F(PhoneRequestsWindow, WithThePanelHiddenAProjectSwitchActsAndAPromptHoldsWhatCameAfterIt) {
  const std::filesystem::path recent = home_.path() / "recent-site";
  std::filesystem::create_directories(recent);
  change_settings(*app_, [&](settings::Settings& s) {
    s.recents.push_back(recent);
    s.agent_panel_visible = false;
  });
  remote::mod::PhoneHub& hub = *phone().hub();

  ASSERT_TRUE(remote::mod::dispatch_client_frame(hub, remote::client::SetProject{recent.string()}));
  ASSERT_TRUE(frames_until([&] { return shown_project() == std::optional<std::filesystem::path>(recent); }));

  // A prompt waits for the panel, and the switch sent after it waits behind it.
  ASSERT_TRUE(remote::mod::dispatch_client_frame(hub, remote::client::Prompt{"look around", {}}));
  ASSERT_TRUE(remote::mod::dispatch_client_frame(hub, remote::client::SetProject{proj_.string()}));
  for (int i = 0; i < 5; ++i) frame();
  EXPECT_EQ(shown_project(), std::optional<std::filesystem::path>(recent));
  EXPECT_TRUE(hub.prompts_waiting());
  EXPECT_EQ(hub.frames()->size(), 2u);

  // Shown, the panel takes both in the order sent.
  change_settings(*app_, [](settings::Settings& s) { s.agent_panel_visible = true; });
  ASSERT_TRUE(frames_until([&] { return shown_project() == std::optional<std::filesystem::path>(proj_); }));
  EXPECT_FALSE(hub.prompts_waiting());
}

TEST_F(PhoneRequestsWindow, APhonesStageAllAndCommitReachTheRepository) {
  REQUIRE_PEER("curl");
  REQUIRE_PEER("git");
  for (const char* step : {"init -q", "config user.email op@example.com", "config user.name Op"}) {
    vt::shell_output("git -C '" + proj_.string() + "' " + step);
  }
  vt::write_text(proj_ / "notes.txt", "one\n");
  git("add -A");
  git("commit -q -m first");
  vt::write_text(proj_ / "notes.txt", "one\ntwo\n");
  // The window reads the repository again (as its Source Control view would).
  const std::string token = pair();
  ASSERT_EQ(token.size(), 64u);
  vt::WatchPhone watch(port(), "/watch?token=" + token);
  ASSERT_TRUE(watch.open());
  ASSERT_TRUE(watch.send(R"({"type":"SyncSourceControl"})"));
  ASSERT_TRUE(watch.send(R"({"type":"StageAllSourceControl"})"));
  ASSERT_TRUE(frames_until([&] { return git("status --porcelain") == "M  notes.txt\n"; })) << git("status --porcelain");
  ASSERT_TRUE(watch.send(R"({"type":"CommitSourceControl","data":{"message":"Notes from the phone"}})"));
  ASSERT_TRUE(frames_until([&] { return git("log -1 --format=%s") == "Notes from the phone\n"; }))
      << git("log -1 --format=%s");
  EXPECT_EQ(git("status --porcelain"), "");
}

TEST_F(PhoneRequestsWindow, ThePalettesCommandOpensTheDialogAndEscapeClosesIt) {
  ASSERT_NE(app_->registry().dialog(kConnectPhoneDialog), nullptr);
  app_->commands().push(cmd::OpenDialog{std::string(kConnectPhoneDialog)});
  ASSERT_TRUE(frames_until_text("Connect a phone"));
  ASSERT_TRUE(frames_until_text("Generate 2-minute pairing QR"));
  EXPECT_TRUE(phone().companion().connect_open);
  ui_->key(ui::Key::Escape);
  ASSERT_TRUE(frames_until([&] { return !phone().companion().connect_open; }));
  frame();
  EXPECT_FALSE(has_text(ui_->texts(), "Generate 2-minute pairing QR"));
}

TEST_F(PhoneRequestsWindow, TheManagedCardFollowsTheRunningServersRelayPresence) {
  ASSERT_NE(phone().server(), nullptr);
  connect_phone::set_managed_link(phone().companion().connect, std::string("https://relay.vessarin.example/p/one"));
  app_->commands().push(cmd::OpenDialog{std::string(kConnectPhoneDialog)});
  ASSERT_TRUE(frames_until_text("Securing the connection"));
  EXPECT_TRUE(has_text(ui_->texts(), "Open your phone camera and scan this code"));
  EXPECT_FALSE(has_text(ui_->texts(), "Tailscale HTTPS URL"));
  // The relay task reports the phone: the next frames show it live.
  ASSERT_TRUE(phone().server()->relay.presence->store(true, std::string("dev-1")));
  ASSERT_TRUE(frames_until_text("Phone connected"));
  EXPECT_TRUE(has_text(ui_->texts(), "Secure relay session is active"));
}

TEST_F(PhoneRequestsWindow, ClosingOnTheManagedRelayReloadsTheCloudDevices) {
  const CloudController& cloud = app_->feature<CloudFeature>().controller();
  const auto open_and_close = [&] {
    app_->commands().push(cmd::OpenDialog{std::string(kConnectPhoneDialog)});
    ASSERT_TRUE(frames_until_text("Connect a phone"));
    ui_->key(ui::Key::Escape);
    ASSERT_TRUE(frames_until([&] { return !phone().companion().connect_open; }));
  };
  // Over Tailscale the dialog's close loads nothing.
  ASSERT_NO_FATAL_FAILURE(open_and_close());
  EXPECT_FALSE(cloud.devices_requested());
  change_settings(*app_, [](settings::Settings& s) { s.phone_transport = settings::PhoneTransport::CloudRelay; });
  ASSERT_NO_FATAL_FAILURE(open_and_close());
  EXPECT_TRUE(cloud.devices_requested());
}

TEST_F(PhoneRequestsWindow, AFailedSaveKeepsTheDialogOpenWithItsErrorUntilASaveWorks) {
  // The settings file's place taken by a folder: every write fails.
  const std::filesystem::path file = *app_->settings_file().path();
  std::filesystem::remove(file);
  std::filesystem::create_directories(file);
  app_->commands().push(cmd::OpenDialog{std::string(kConnectPhoneDialog)});
  ASSERT_TRUE(frames_until_text("https://my-pc.tailnet-name.ts.net"));
  ASSERT_TRUE(ui_->click_word("https://my-pc.tailnet-name.ts.net", draw()));
  ui_->text("https://pc.tailnet.example");
  ASSERT_TRUE(frames_until_text("The phone settings could not be saved"));
  // Out of the field (Escape in it would undo the typing), then Escape.
  ASSERT_TRUE(ui_->click_word("Tailscale", draw()));
  ui_->key(ui::Key::Escape);
  // Escape retries the save on the pool; its failure must answer before the
  // folder goes, or that retry could run against the writable place.
  ASSERT_TRUE(frames_until([&] { return !app_->settings_file().writing(); }));
  frame();
  frame();
  EXPECT_TRUE(phone().companion().connect_open) << "a failed save closed the dialog";
  EXPECT_TRUE(has_text(ui_->texts(), "The phone settings could not be saved"));
  // Writable again: closing saves, then closes.
  std::filesystem::remove(file);
  ui_->key(ui::Key::Escape);
  ASSERT_TRUE(frames_until([&] { return !phone().companion().connect_open; }));
  EXPECT_EQ(app_->settings().remote_public_url, "https://pc.tailnet.example");
  EXPECT_NE(vt::read_text(file).find("https://pc.tailnet.example"), std::string::npos);
}

}  // namespace
}  // namespace vessarin::app::testing
