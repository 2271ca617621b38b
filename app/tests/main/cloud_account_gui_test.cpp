// The Account & Cloud card under a private Xvfb, through the probe scene
// "account_cloud" (the real card, controller and client) speaking to the
// loopback stand-in of the account service, with a stub xdg-open first on
// PATH: signed out, a click on the sign-in button, the pending sign-in with
// its code while the poll hangs (the window keeps drawing frames for the
// pointer meanwhile), then signed in once the poll answers. tesseract reads
// each state from the picture.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

#include "cloud/cloud_stand_in.hpp"
#include "cloud/cloud_client.hpp"
#include "credentials/secret_store.hpp"
#include "platform/process.hpp"
#include "support/files.hpp"
#include "support/peers.hpp"
#include "support/probe_fixture.hpp"
#include "support/wait.hpp"

namespace vessarin::app::testing {
namespace {

namespace vt = ::vessarin::testing;
using namespace ::vessarin::cloud::cloud_test;

class AccountCloudGui : public ProbeFixture {
 protected:
  void TearDown() override {
    stand_in_.server.release();
    p_.reset();
  }
  nlohmann::json last_card() const {
    const auto lines = p_->of_type("cloud_card");
    return lines.empty() ? nlohmann::json::object() : lines.back().json;
  }
  bool wait_state(const std::string& state) {
    return p_->wait_for(
        [&](const std::vector<ProbeProcess::Line>& ls) {
          for (auto it = ls.rbegin(); it != ls.rend(); ++it) {
            if (it->json.value("type", "") == "cloud_card") return it->json.value("state", "") == state;
          }
          return false;
        },
        30s);
  }
  void click_rect(const nlohmann::json& r) {
    ASSERT_TRUE(r.is_array()) << last_card().dump();
    const int x = static_cast<int>((r[0].get<float>() + r[2].get<float>()) / 2);
    const int y = static_cast<int>((r[1].get<float>() + r[3].get<float>()) / 2);
    ASSERT_TRUE(xdo_->click(win_, x, y));
  }
  // What tesseract reads in the window's picture (a few grabs: a read of
  // small text can miss once).
  bool picture_reads(const std::vector<std::string>& words, const std::string& tag, std::string& read) {
    for (int i = 0; i < 5; ++i) {
      (void)xdo_->pointer_to(win_, 600 - i, 450);
      const std::string png = name() + "-" + tag + ".png";
      const stdfs::path grey = artifacts_dir() / (name() + "-" + tag + "-ocr.png");
      if (!grab_window(x_->display(), win_, png)) continue;
      // Enlarged, in grey with the contrast stretched and turned dark on
      // light: tesseract then reads the labels on the grey buttons too.
      platform::ProcessSpec convert;
      convert.argv = {"convert",   (artifacts_dir() / png).string(), "-resize", "300%", "-colorspace", "Gray",
                      "-level",    "25%,75%",                        "-negate", grey.string()};
      convert.timeout = 20s;
      if (auto c = platform::run_process(convert); !c.ok() || !c->success()) continue;
      platform::ProcessSpec ocr;
      ocr.argv = {"tesseract", grey.string(), "stdout", "--psm", "11"};
      ocr.env.set["OMP_THREAD_LIMIT"] = "1";
      ocr.timeout = 120s;  // a guard against a hang: a loaded machine reads slowly
      auto r = platform::run_process(ocr);
      if (!r.ok()) continue;
      read = r->stdout_text;
      // Word gaps are where tesseract errs most ("Sign into"): compared
      // without blanks.
      const auto bare = [](std::string t) {
        std::erase_if(t, [](char c) { return c == ' ' || c == '\n'; });
        return t;
      };
      bool all = true;
      for (const auto& w : words) all = all && bare(read).find(bare(w)) != std::string::npos;
      if (all) return true;
    }
    return false;
  }

  CloudStandIn stand_in_;
  std::unique_ptr<ProbeProcess> p_;
  std::string win_;
};

TEST_F(AccountCloudGui, SignsInThroughTheCardWhileFramesKeepComing) {
  REQUIRE_PEER("tesseract");
  REQUIRE_PEER("convert");
  stand_in_.add("/v1/auth/device/start", 200,
                R"({"device_code":"dc-9","user_code":"WXYZ-2468","verification_uri":"https://verify.test/device",)"
                R"("expires_in":600,"interval":2})");
  vt::ScriptedResponse poll = vt::json_response(
      200, R"({"status":"complete","refresh_token":")" + std::string(kToken) + R"(","account":)" + kAccountJson + "}");
  poll.method = "POST";
  poll.path = "/v1/auth/device/poll";
  poll.delay_before_headers = vt::kHold;
  stand_in_.server.add(std::move(poll));
  // Signed in, the card lists the account's devices.
  vt::ScriptedResponse devices = vt::json_response(200, R"({"devices":[]})");
  devices.method = "GET";
  devices.path = "/v1/account/devices";
  stand_in_.server.add(std::move(devices));

  const stdfs::path bin = home_.path() / "bin";
  const stdfs::path opened = home_.path() / "opened.txt";
  stdfs::create_directories(bin);
  // Written aside and moved into place: the test waits for the file, and a
  // file the shell has only created yet would read as empty.
  vt::write_text(bin / "xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > '" + opened.string() + ".part'\nmv '" +
                                       opened.string() + ".part' '" + opened.string() + "'\n");
  stdfs::permissions(bin / "xdg-open", stdfs::perms::owner_all);
  const nlohmann::json fixture = {{"host", stand_in_.host()},
                                  {"ca_file", stand_in_.front.ca_file()},
                                  {"config", (home_.path() / "cloud-config").string()}};
  p_ = probe({"--scene", "account_cloud", "--fixture", fixture_file(fixture, "account").string(), "--size",
              "700x500", "--clock", "live", "--hold"},
             {{"PATH", bin.string() + ":/usr/local/bin:/usr/bin:/bin"}});
  ASSERT_TRUE(p_);
  ASSERT_TRUE(wait_state("signed_out")) << probe_lines_text(*p_) << p_->stderr_text();
  win_ = window_of(*p_);
  ASSERT_FALSE(win_.empty());
  std::string read;
  EXPECT_TRUE(picture_reads({"Vessarin Cloud", "Sign in to Vessarin Cloud"}, "signed-out", read)) << read;

  ASSERT_NO_FATAL_FAILURE(click_rect(last_card()["sign_in"]));
  ASSERT_TRUE(wait_state("pending")) << probe_lines_text(*p_) << p_->stderr_text();
  ASSERT_TRUE(vt::wait_for_file(opened));
  EXPECT_EQ(vt::read_text(opened), "https://verify.test/device");
  // The poll comes due and hangs at the service.
  ASSERT_TRUE(stand_in_.server.wait_for_requests(2, vt::kWaitLimit));
  ASSERT_TRUE(p_->wait_for(
      [](const std::vector<ProbeProcess::Line>& ls) {
        return !ls.empty() && ls.back().json.value("type", "") == "cloud_card" && ls.back().json.value("busy", false);
      },
      30s));
  // The window still answers the pointer while the request hangs.
  const std::uint64_t before = p_->frames().input();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(xdo_->pointer_to(win_, 100 + 20 * i, 300));
  EXPECT_TRUE(p_->frames().wait_for([&](const ReportedFrame& f) { return f.input > before; }, 30s))
      << "no frame while the cloud request hung";
  EXPECT_TRUE(picture_reads({"Confirmation code", "Copy", "Open confirmation", "Cancel sign-in"}, "pending", read))
      << read;
  EXPECT_NE(read.find("WXYZ"), std::string::npos) << read;

  stand_in_.server.release();
  ASSERT_TRUE(wait_state("signed_in")) << probe_lines_text(*p_) << p_->stderr_text();
  EXPECT_TRUE(picture_reads({"Cloud account connected", "Sign out"}, "signed-in", read)) << read;
  ASSERT_TRUE(p_->wait_for(
      [](const std::vector<ProbeProcess::Line>& ls) {
        return !ls.empty() && ls.back().json.value("type", "") == "cloud_card" &&
               !ls.back().json.value("devices_busy", true);
      },
      30s));
  EXPECT_TRUE(last_card()["status"].is_null()) << last_card().dump();
}

TEST_F(AccountCloudGui, ListsTheAccountsDevicesAndRevokesAPhone) {
  REQUIRE_PEER("tesseract");
  REQUIRE_PEER("convert");
  const stdfs::path config = home_.path() / "cloud-config";
  {
    // Signed in already: the credential in the same private store.
    credentials::SecretStore secrets(
        credentials::SecretStoreOptions{config, nullptr, nullptr, NoticeSink::standard_error()});
    ASSERT_TRUE(secrets.set(cloud::kCloudRefreshSecret, kToken));
  }
  vt::ScriptedResponse list = vt::json_response(
      200, R"({"devices":[{"id":"phone:pixel/7","kind":"phone","label":"Pixel Seven","createdAt":1,"expiresAt":2,)"
           R"("lastSeenAt":0},{"id":"desktop:den","kind":"desktop","label":"","createdAt":1,"expiresAt":2},)"
           R"({"id":"desktop:me","kind":"desktop","label":"Studio","createdAt":1,"expiresAt":2,"current":true}]})");
  list.method = "GET";
  list.path = "/v1/account/devices";
  stand_in_.server.add(std::move(list));
  vt::ScriptedResponse revoke = vt::json_response(200, "{}");
  revoke.method = "POST";
  revoke.delay_before_headers = vt::kHold;
  stand_in_.server.add(std::move(revoke));

  const nlohmann::json fixture = {{"host", stand_in_.host()},
                                  {"ca_file", stand_in_.front.ca_file()},
                                  {"config", config.string()}};
  p_ = probe({"--scene", "account_cloud", "--fixture", fixture_file(fixture, "devices").string(), "--size",
              "700x600", "--clock", "live", "--hold"});
  ASSERT_TRUE(p_);
  const auto rows_are = [&](std::size_t n, bool busy) {
    return p_->wait_for(
        [&](const std::vector<ProbeProcess::Line>& ls) {
          for (auto it = ls.rbegin(); it != ls.rend(); ++it) {
            if (it->json.value("type", "") != "cloud_card") continue;
            return it->json["devices"].size() == n && it->json.value("devices_busy", !busy) == busy;
          }
          return false;
        },
        30s);
  };
  ASSERT_TRUE(rows_are(3, false)) << probe_lines_text(*p_) << p_->stderr_text();
  win_ = window_of(*p_);
  ASSERT_FALSE(win_.empty());
  const nlohmann::json rows = last_card()["devices"];
  EXPECT_EQ(rows[0]["name"], "Pixel Seven");
  EXPECT_EQ(rows[0]["detail"], "Last active 1970-01-01");
  EXPECT_EQ(rows[1]["name"], "Unnamed desktop");
  EXPECT_EQ(rows[1]["detail"], "Last active Not yet active");
  EXPECT_EQ(rows[2]["detail"], "This desktop");
  EXPECT_TRUE(rows[2]["revoke"].is_null());
  std::string read;
  EXPECT_TRUE(picture_reads({"Account devices", "Pixel Seven", "Unnamed desktop", "THIS DESKTOP", "Revoke"}, "devices",
                            read))
      << read;

  // The revoke hangs at the service: every Revoke waits for it.
  ASSERT_NO_FATAL_FAILURE(click_rect(rows[0]["revoke"]));
  ASSERT_TRUE(rows_are(3, true)) << probe_lines_text(*p_);
  EXPECT_EQ(last_card()["status"], "Revoking Cloud account device...");
  ASSERT_TRUE(stand_in_.server.wait_for_requests(2, vt::kWaitLimit));
  const std::size_t before = stand_in_.server.requests().size();
  const std::uint64_t input = p_->frames().input();
  ASSERT_NO_FATAL_FAILURE(click_rect(last_card()["devices"][1]["revoke"]));  // disabled: no second request
  ASSERT_TRUE(p_->frames().wait_for([&](const ReportedFrame& f) { return f.input > input; }, 30s));
  stand_in_.server.release();
  ASSERT_TRUE(rows_are(2, false)) << probe_lines_text(*p_);
  EXPECT_EQ(last_card()["devices"][0]["id"], "desktop:den");
  EXPECT_EQ(last_card()["status"], "Cloud account device revoked.");
  const auto requests = stand_in_.server.requests();
  ASSERT_EQ(requests.size(), before);
  EXPECT_EQ(requests.back().target, "/v1/account/devices/phone:pixel%2F7");
}

}  // namespace
}  // namespace vessarin::app::testing
