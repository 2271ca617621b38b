// The Grok subscription from the Account Manager in the real window: the
// settings name a loopback issuer (discovery, token, userinfo, revocation)
// and its client id; a stand-in `xdg-open` first on PATH follows the
// issuer's redirect back to the window's listener with curl. The SUBSCRIPTIONS
// entry's Sign in ends with "Signed in as {}", the entry then names the
// account, and Sign out posts the revocation form with the token it had.
// What the window shows is read from its frame report.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "support/files.hpp"
#include "support/frame_watch.hpp"
#include "support/local_issuer.hpp"
#include "support/script_server.hpp"
#include "support/x11_harness.hpp"
#include "util/json.hpp"

namespace vessarin::app::testing {
namespace subscriptions_gui_test {

using vessarin::testing::json_response;
using vessarin::testing::ScriptedResponse;

constexpr const char* kToken = "at-window-51c";

// Points of the 1200 x 800 window, from its top-left corner.
struct At {
  int x, y;
};
constexpr At kConnect{756, 473};

class SubscriptionsGui : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_PEER("Xvfb");
    REQUIRE_PEER("xdotool");
    REQUIRE_PEER("curl");
    x_ = Xvfb::start();
    ASSERT_NE(x_, nullptr) << "Xvfb did not start";
    xdo_ = std::make_unique<XDo>(x_->display());
  }
  // The first frame that draws a run of text equal to `want` (after
  // `after`), with that run.
  std::optional<ReportedText> wait_for_run(const std::string& want, const ui::Rect& within) {
    std::optional<ReportedText> found;
    const auto seen = watch_.wait_for([&](const ReportedFrame& f) {
      for (const ReportedText& t : f.texts) {
        if (t.text == want && t.rect.x0 >= within.x0 && t.rect.x1 <= within.x1) {
          found = t;
          return true;
        }
      }
      return false;
    });
    if (!seen) {
      const auto last = watch_.last();
      ADD_FAILURE() << "no frame drew \"" << want << "\"; the last drew: " << (last ? last->all_text() : "nothing");
    }
    return found;
  }
  bool wait_for_text(const std::string& want) {
    const auto seen =
        watch_.wait_for([&](const ReportedFrame& f) { return f.all_text().find(want) != std::string::npos; });
    if (!seen) {
      const auto last = watch_.last();
      ADD_FAILURE() << "no frame drew \"" << want << "\"; the last drew: " << (last ? last->all_text() : "nothing");
    }
    return seen.has_value();
  }
  bool click_on(const std::string& win, const ReportedText& t) {
    return xdo_->click(win, static_cast<int>((t.rect.x0 + t.rect.x1) / 2),
                       static_cast<int>((t.rect.y0 + t.rect.y1) / 2));
  }
  std::unique_ptr<Xvfb> x_;
  std::unique_ptr<XDo> xdo_;
  TempDir home_{"subscriptions-gui-home"};
  FrameWatch watch_;  // outlives the program, whose output it reads
};

TEST_F(SubscriptionsGui, GrokSignsInAndOutFromItsEntry) {
  vessarin::testing::ScriptServer issuer;
  issuer.add(approving_authorize());
  ScriptedResponse token =
      json_response(200, std::string(R"({"access_token":")") + kToken + R"(","refresh_token":"rt","expires_in":3600})");
  token.method = "POST";
  token.path = "/oauth2/token";
  issuer.add(token);
  ScriptedResponse me = json_response(200, R"({"email":"op@window","sub":"s1"})");
  me.method = "GET";
  me.path = "/oauth2/userinfo";
  issuer.add(me);
  ScriptedResponse revoke = json_response(200, "{}");
  revoke.method = "POST";
  revoke.path = "/oauth2/revoke";
  issuer.add(revoke);

  auto env = isolated_env(home_.path());
  const stdfs::path settings_file = home_.path() / ".config" / "vessarin" / "settings.json";
  Json settings = Json::parse(vessarin::testing::read_text(settings_file));
  settings["xai_oauth_client_id"] = "client-window";
  settings["xai_oauth_issuer"] = issuer.base_url();
  vessarin::testing::write_text(settings_file, settings.dump());
  const stdfs::path bin = home_.path() / "bin";
  stdfs::create_directories(bin);
  vessarin::testing::write_text(bin / "xdg-open",
                                "#!/bin/sh\ncurl -s -L --noproxy '*' --max-time 20 \"$1\" >/dev/null 2>&1 &\n");
  ::chmod((bin / "xdg-open").c_str(), 0755);
  const char* path = std::getenv("PATH");
  env.set["PATH"] = bin.string() + ":" + (path != nullptr ? path : "/usr/bin:/bin");
  env.remove.push_back("DBUS_SESSION_BUS_ADDRESS");
  const auto child = start_vessarin_without_project(*x_, home_.path(), std::move(env), &watch_);
  ASSERT_NE(child, nullptr);
  const auto followed = FrameWatches::follow(child->pid(), watch_);
  auto win = xdo_->window_of_pid(child->pid());
  ASSERT_TRUE(win);
  ASSERT_TRUE(wait_for_text("Connect"));
  ASSERT_TRUE(xdo_->focus(*win));
  ASSERT_TRUE(xdo_->click(*win, kConnect.x, kConnect.y));
  ASSERT_TRUE(wait_for_text("SUBSCRIPTIONS"));
  // The left column lies within the modal's first 240 points.
  const ui::Rect left{0, 0, 470, 800};
  const ui::Rect anywhere{0, 0, 1200, 800};
  auto entry = wait_for_run("Grok  \u00b7  Not connected", left);
  ASSERT_TRUE(entry);
  ASSERT_TRUE(click_on(*win, *entry));
  auto sign_in = wait_for_run("Sign in", anywhere);
  ASSERT_TRUE(sign_in);
  ASSERT_TRUE(click_on(*win, *sign_in));
  EXPECT_TRUE(wait_for_text("Signed in as op@window"));
  EXPECT_TRUE(wait_for_text("Grok  \u00b7  op@window"));

  auto sign_out = wait_for_run("Sign out", anywhere);
  ASSERT_TRUE(sign_out);
  ASSERT_TRUE(click_on(*win, *sign_out));
  EXPECT_TRUE(wait_for_text("Signed out."));
  EXPECT_TRUE(wait_for_text("Grok  \u00b7  Not connected"));
  ASSERT_TRUE(vessarin::testing::wait_until([&] {
    for (const auto& r : issuer.requests()) {
      if (r.path() == "/oauth2/revoke") return true;
    }
    return false;
  }));
  for (const auto& r : issuer.requests()) {
    if (r.path() != "/oauth2/revoke") continue;
    EXPECT_EQ(r.body, std::string("token=") + kToken + "&client_id=client-window");
  }
  child->kill_tree();
  EXPECT_EQ(child->read_stderr().find(kToken), std::string::npos);
  // No file of the home holds the token in clear.
  for (const auto& e : stdfs::recursive_directory_iterator(home_.path())) {
    if (e.is_regular_file()) {
      EXPECT_EQ(vessarin::testing::read_text(e.path()).find(kToken), std::string::npos) << e.path();
    }
  }
}

}  // namespace subscriptions_gui_test
}  // namespace vessarin::app::testing
