// The window's runs push to a subscribed phone: the real program on a
// private Xvfb, a keyless local account on the loopback script server, and a
// loopback push service over TLS (the program trusts its certificate and
// lets loopback endpoints through by the two push overrides). A run that
// ends and one that fails arrive as "shop — run finished" and "shop — run
// error"; a question the model asks arrives as an answerable ask with its
// options. The phone's side is npm http_ece, which decrypts each push.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "support/chat_stream.hpp"
#include "support/local_account.hpp"
#include "support/panel_screen.hpp"
#include "support/peers.hpp"
#include "support/push_phone.hpp"
#include "support/script_server.hpp"
#include "support/tls_front.hpp"
#include "util/encoding.hpp"
#include "webpush/push_sender.hpp"
#include "webpush/vapid_keys.hpp"

namespace vessarin::app::testing {
namespace {

namespace vt = ::vessarin::testing;

vt::ScriptedResponse push_gui_model_turn(vt::ScriptedResponse r) {
  r.path = "/v1/chat/completions";
  r.times = 1;
  return r;
}

class PhonePushGui : public PanelScreenTest {
 protected:
  stdfs::path shop() const { return home_.path() / "shop"; }
  // No session bus: the push key pair's secret stays in the test's home.
  platform::EnvChanges push_env() const {
    platform::EnvChanges e = isolated_env(home_.path());
    e.remove.push_back("DBUS_SESSION_BUS_ADDRESS");
    e.set[std::string(remote::webpush::kPushCaFileVariable)] = front_.ca_file();
    e.set[std::string(remote::webpush::kPushAllowLoopbackVariable)] = "1";
    return e;
  }
  void send_prompt(const std::string& prompt) {
    ASSERT_NO_FATAL_FAILURE(focus_window());
    click(1500, 960);
    ASSERT_NO_FATAL_FAILURE(type(prompt));
    ASSERT_NO_FATAL_FAILURE(chord("ctrl", "Return"));
  }
  // The program's own store, with this test's phone subscribed to it.
  void subscribe_phone() {
    const stdfs::path file = config_dir() / "webpush.json";
    auto text = fs::read_file(file);
    ASSERT_TRUE(text.ok()) << "the first start wrote no webpush.json";
    nlohmann::ordered_json store = nlohmann::ordered_json::parse(*text);
    ASSERT_EQ(store["vapid_pub"].get<std::string>().size(), 87u);
    store["subs"] = nlohmann::ordered_json::array(
        {{{"endpoint", "https://127.0.0.1:" + std::to_string(front_.port()) + "/phone"},
          {"p256dh", encoding::base64url_encode(browser_.public_key)},
          {"auth", encoding::base64url_encode(auth_)}}});
    ASSERT_TRUE(fs::write_file_atomic(file, store.dump(2)).ok());
  }
  // Every push the phone received so far, decrypted.
  std::vector<nlohmann::json> phone_reads() {
    std::vector<std::string> bodies;
    for (const vt::RecordedRequest& r : push_.requests()) bodies.push_back(r.body);
    return vt::phone_decrypts(browser_.private_key, auth_, bodies).value_or(std::vector<nlohmann::json>{});
  }
  // Waits for a push whose title is `title`; gives it, or null.
  std::optional<nlohmann::json> wait_for_push(const std::string& title) {
    std::optional<nlohmann::json> found;
    std::size_t read_up_to = 0;
    eventually([&] {
      if (push_.request_count() == read_up_to) return false;
      read_up_to = push_.request_count();
      for (const nlohmann::json& p : phone_reads()) {
        if (p.value("title", "") == title) found = p;
      }
      return found.has_value();
    }, 90s);
    return found;
  }

  vt::ScriptServer push_;
  vt::TlsFront front_{push_.port(), {}};
  remote::webpush::VapidKeys browser_ = remote::webpush::generate_vapid_keys().value();
  std::string auth_ = encoding::random_bytes(16);
};

TEST_F(PhonePushGui, RunEndsErrorsAndQuestionsReachTheSubscribedPhone) {
  if (auto why = vt::missing_push_phone()) PEER_UNAVAILABLE(*why);
  push_.add(vt::push_service_answer("/phone"));

  vt::ScriptServer model;
  model.add(push_gui_model_turn(vt::sse_response(vt::cc_reply("Done."))));
  model.add(push_gui_model_turn(vt::json_response(400, R"({"error":{"message":"bad request"}})")));
  model.add(push_gui_model_turn(vt::sse_response(vt::cc_tool_call_reply(
      "call_ask", "AskUser", {{"question", "Blue or green buttons?"}, {"options", {"Blue", "Green"}}}))));
  ASSERT_TRUE(seed_local_account(config_dir(), model.base_url() + "/v1"));
  vt::write_text(shop() / "notes.txt", "These notes are a draft.\n");

  // The first start makes the key pair; the phone subscribes to it.
  ASSERT_NO_FATAL_FAILURE(start(shop(), push_env()));
  ASSERT_NO_FATAL_FAILURE(wait_ready());
  stop();
  ASSERT_NO_FATAL_FAILURE(subscribe_phone());

  ASSERT_NO_FATAL_FAILURE(start(shop(), push_env()));
  ASSERT_NO_FATAL_FAILURE(wait_ready());
  ASSERT_NO_FATAL_FAILURE(send_prompt("Write the release notes"));
  auto finished = wait_for_push("shop \u2014 run finished");
  ASSERT_TRUE(finished) << push_.request_count() << " pushes";
  EXPECT_FALSE(finished->contains("ask"));

  ASSERT_NO_FATAL_FAILURE(send_prompt("Try again"));
  auto failed = wait_for_push("shop \u2014 run error");
  ASSERT_TRUE(failed) << push_.request_count() << " pushes";

  ASSERT_NO_FATAL_FAILURE(send_prompt("Restyle the buttons of the shop"));
  auto asked = wait_for_push("shop is asking you");
  ASSERT_TRUE(asked) << push_.request_count() << " pushes";
  EXPECT_EQ((*asked)["body"], "Blue or green buttons? \u2014 Blue \u00b7 Green");
  EXPECT_EQ((*asked)["ask"]["options"], nlohmann::json::array({"Blue", "Green"}));
  EXPECT_EQ((*asked)["ask"]["token"].get<std::string>().size(), 22u);
  stop();
}

}  // namespace
}  // namespace vessarin::app::testing
