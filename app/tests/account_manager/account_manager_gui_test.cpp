// The whole road in the real window: no project, a fresh home and no session
// bus; the welcome's "Connect…" opens the Account Manager, the operator types
// a loopback model server's URL and a key (xdotool), Test lists its two
// models, Save keeps the account, its key in the enciphered secrets file and
// the selection; the key is in no file and not on standard error, and the
// welcome's "Connect a model" card is gone. What the window shows is read
// from its frame report.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/files.hpp"
#include "support/frame_watch.hpp"
#include "support/script_server.hpp"
#include "support/x11_harness.hpp"
#include "util/json.hpp"

namespace vessarin::app::testing {
namespace account_manager_gui_test {

const std::string kTypedKey = "sk-typed-4c2e9a";

// Points of the 1200 x 800 window, from its top-left corner.
struct At {
  int x, y;
};
constexpr At kConnect{756, 473};
constexpr At kBaseUrl{587, 387};
constexpr At kKey{587, 423};
constexpr At kTest{821, 423};
constexpr At kSave{571, 579};
constexpr At kDone{952, 171};

class AccountManagerGui : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_PEER("Xvfb");
    REQUIRE_PEER("xdotool");
    x_ = Xvfb::start();
    ASSERT_NE(x_, nullptr) << "Xvfb did not start";
    xdo_ = std::make_unique<XDo>(x_->display());
  }
  // Waits for a frame whose text in the rectangle (window points) holds
  // `want`; the window is kept as `tag` when none does (the bound only ends
  // a broken run).
  bool wait_for_text(const std::string& win, int x, int y, int w, int h, const std::string& want,
                     const std::string& tag) {
    const ui::Rect block{static_cast<float>(x), static_cast<float>(y), static_cast<float>(x + w),
                         static_cast<float>(y + h)};
    const auto seen =
        watch_.wait_for([&](const ReportedFrame& f) { return f.text_in(block).find(want) != std::string::npos; });
    if (!seen) {
      (void)grab_window(x_->display(), win, tag + ".png");
      const auto last = watch_.last();
      ADD_FAILURE() << "no frame drew \"" << want << "\" in " << x << "," << y << " " << w << "x" << h
                    << "; the last drew there: " << (last ? last->text_in(block) : "nothing");
    }
    return seen.has_value();
  }
  std::string name() const { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }
  std::unique_ptr<Xvfb> x_;
  std::unique_ptr<XDo> xdo_;
  TempDir home_{"account-gui-home"};
  FrameWatch watch_;  // outlives the program, whose output it reads
};

TEST_F(AccountManagerGui, ConnectTestSaveFromTheWelcome) {
  vessarin::testing::ScriptServer server;
  server.add(vessarin::testing::json_response(200, R"({"data":[{"id":"alpha-coder"},{"id":"beta-chat"}]})"));
  auto env = isolated_env(home_.path());
  env.remove.push_back("DBUS_SESSION_BUS_ADDRESS");
  const auto child = start_vessarin_without_project(*x_, home_.path(), std::move(env), &watch_);
  ASSERT_NE(child, nullptr);
  const auto followed = FrameWatches::follow(child->pid(), watch_);
  auto win = xdo_->window_of_pid(child->pid());
  ASSERT_TRUE(win);
  auto geo = xdo_->geometry(*win);
  ASSERT_TRUE(geo);
  ASSERT_EQ(geo->width, 1200);
  ASSERT_EQ(geo->height, 800);
  ASSERT_TRUE(wait_for_text(*win, 700, 455, 130, 36, "Connect", name() + "-welcome"));
  ASSERT_TRUE(xdo_->focus(*win));

  // Every click and every text typed returns after the frame that handled it.
  ASSERT_TRUE(xdo_->click(*win, kConnect.x, kConnect.y));
  ASSERT_TRUE(wait_for_text(*win, 230, 155, 240, 30, "Account Manager", name() + "-modal"));
  ASSERT_TRUE(xdo_->click(*win, kBaseUrl.x, kBaseUrl.y));
  ASSERT_TRUE(xdo_->type(server.base_url() + "/v1"));
  ASSERT_TRUE(xdo_->click(*win, kKey.x, kKey.y));
  ASSERT_TRUE(xdo_->type(kTypedKey));
  ASSERT_TRUE(xdo_->click(*win, kTest.x, kTest.y));
  EXPECT_TRUE(wait_for_text(*win, 430, 596, 620, 30, "found 2 models (2 new, checked)", name() + "-tested"));
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].header("authorization"), "Bearer " + kTypedKey);

  ASSERT_TRUE(xdo_->click(*win, kSave.x, kSave.y));
  const stdfs::path config = home_.path() / ".config" / "vessarin";
  ASSERT_TRUE(vessarin::testing::wait_for_file(config / "selected-account.txt"));
  const Json doc = Json::parse(vessarin::testing::read_text(config / "accounts.json"));
  ASSERT_EQ(doc["accounts"].size(), 1u);
  const std::string id = doc["accounts"][0]["id"];
  EXPECT_EQ(doc["accounts"][0]["base_url"], server.base_url() + "/v1");
  EXPECT_EQ(doc["accounts"][0]["models"], Json::parse(R"(["alpha-coder","beta-chat"])"));
  EXPECT_EQ(vessarin::testing::read_text(config / "selected-account.txt"), id + "\talpha-coder");
  EXPECT_TRUE(stdfs::exists(config / "account-secrets.enc"));

  // The welcome, back without the manager, no longer asks to connect a model.
  ASSERT_TRUE(xdo_->click(*win, kDone.x, kDone.y));
  const auto after = watch_.wait_for([](const ReportedFrame& f) {
    const std::string text = f.all_text();
    return text.find("Account Manager") == std::string::npos && text.find("Welcome to Vessarin") != std::string::npos;
  });
  ASSERT_TRUE(after) << "the Account Manager did not close onto the welcome";

  EXPECT_EQ(after->all_text().find("Connect a model"), std::string::npos) << after->all_text();
  child->kill_tree();
  for (const auto& e : stdfs::recursive_directory_iterator(home_.path())) {
    if (e.is_regular_file()) {
      EXPECT_EQ(vessarin::testing::read_text(e.path()).find(kTypedKey), std::string::npos) << e.path();
    }
  }
  EXPECT_EQ(child->read_stderr().find(kTypedKey), std::string::npos);
}

}  // namespace account_manager_gui_test
}  // namespace vessarin::app::testing
