// A scripted phone answers the question a run asks: the real program on a
// private Xvfb with its phone server on the port it chose, a keyless local
// account on the loopback script server, and a phone paired by its stored
// token digest and connected on /watch (a Beast WebSocket). The model asks
// with AskUser; the phone reads the question from the mirror and answers it,
// and the run goes on with that answer, shown in the window (frame report).
// The same with the asking chat sent to the background by a new chat: the
// answer still reaches it, and the phone switches to it to read the reply.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "main/phone_screen.hpp"
#include "support/chat_stream.hpp"
#include "support/local_account.hpp"
#include "support/peers.hpp"
#include "support/script_server.hpp"
#include "util/json.hpp"

namespace vessarin::app::testing {
namespace {

namespace vt = ::vessarin::testing;

constexpr const char* kAnswerPhoneToken = "3b8e1d0c7a5f4e2b9c6d1a0f8e7b5c3d3b8e1d0c7a5f4e2b9c6d1a0f8e7b5c3d";
constexpr const char* kAnswerQuestion = "Blue or green buttons?";
constexpr const char* kAnswerReply = "Going with the Green buttons.";

vt::ScriptedResponse answer_gui_turn(vt::ScriptedResponse r) {
  r.path = "/v1/chat/completions";
  r.times = 1;
  return r;
}

class PhoneAnswerGui : public PhoneScreenTest {
 protected:
  stdfs::path shop() const { return home_.path() / "shop"; }
  // The rail's "+" (at the agent panel's right edge, under the title strip).
  void click_new_chat() { click(Xvfb::kWidth - 24, 36 + 8 + 14); }
  void send_prompt(const std::string& prompt) {
    ASSERT_NO_FATAL_FAILURE(focus_window());
    click(1500, 960);
    ASSERT_NO_FATAL_FAILURE(type(prompt));
    ASSERT_NO_FATAL_FAILURE(chord("ctrl", "Return"));
  }
  // Whether the model was handed `answer` as the result of its AskUser call.
  static bool model_was_told(const vt::ScriptServer& model, const std::string& answer) {
    for (const vt::RecordedRequest& r : model.requests()) {
      auto body = json::parse(r.body);
      if (!body || !body->contains("messages")) continue;
      for (const Json& m : (*body)["messages"]) {
        if (json::string_or(m, "role") != "tool" || json::string_or(m, "tool_call_id") != "call_ask") continue;
        if (json::string_or(m, "content").find(answer) != std::string::npos) return true;
      }
    }
    return false;
  }
  void script_model(vt::ScriptServer& model) {
    model.add(answer_gui_turn(vt::sse_response(vt::cc_tool_call_reply(
        "call_ask", "AskUser", {{"question", kAnswerQuestion}, {"options", {"Blue", "Green"}}}))));
    model.add(answer_gui_turn(vt::sse_response(vt::cc_reply(kAnswerReply))));
    ASSERT_TRUE(seed_local_account(config_dir(), model.base_url() + "/v1"));
  }
  // Starts the program and connects the phone; gives the phone.
  vt::WatchPhone* start_with_phone() {
    vt::write_text(shop() / "notes.txt", "shop notes\n");
    seed_paired_phone(kAnswerPhoneToken);
    if (HasFatalFailure()) return nullptr;
    start(shop());
    if (HasFatalFailure()) return nullptr;
    wait_ready();
    if (HasFatalFailure()) return nullptr;
    return connect_phone(kAnswerPhoneToken);
  }
  // The question as the phone reads it; gives its id.
  std::optional<std::string> read_question(vt::WatchPhone& phone) {
    const std::optional<PhoneEvent> ask = read_until(
        phone, "AskUser", [](const PhoneEvent& e) { return json::string_or(e.data, "question") == kAnswerQuestion; });
    if (!ask) return std::nullopt;
    EXPECT_EQ(ask->data["options"], *json::parse(R"(["Blue","Green"])"));
    return json::string_or(ask->data, "id");
  }
  static std::string answer_frame(const std::string& id, const std::string& text) {
    Json data = Json::object();
    data["id"] = id;
    data["text"] = text;
    return phone_frame("Answer", std::move(data));
  }
};

TEST_F(PhoneAnswerGui, APhonesAnswerLetsTheRunGoOn) {
  vt::ScriptServer model;
  ASSERT_NO_FATAL_FAILURE(script_model(model));
  vt::WatchPhone* phone = start_with_phone();
  ASSERT_TRUE(phone) << "the phone did not connect";
  ASSERT_NO_FATAL_FAILURE(send_prompt("Restyle the buttons of the shop"));
  const std::optional<std::string> id = read_question(*phone);
  ASSERT_TRUE(id) << "the phone read no question";
  ASSERT_FALSE(id->empty());
  ASSERT_TRUE(wait_for_text(kAnswerQuestion)) << "the desktop shows no question";

  ASSERT_TRUE(phone->send(answer_frame(*id, "Green")));
  EXPECT_TRUE(wait_for_text(kAnswerReply)) << "the run did not go on";
  EXPECT_TRUE(model_was_told(model, "Green"));
  // The mirror tells the phone the chat is idle again.
  EXPECT_TRUE(read_until(*phone, "Sessions", [](const PhoneEvent& e) {
    return e.data.is_array() && !e.data.empty() && e.data[0]["running"] == false && e.data[0]["needs_you"] == false;
  }));
  stop();
}

TEST_F(PhoneAnswerGui, AnAnswerReachesTheAskingChatInTheBackground) {
  vt::ScriptServer model;
  ASSERT_NO_FATAL_FAILURE(script_model(model));
  vt::WatchPhone* phone = start_with_phone();
  ASSERT_TRUE(phone) << "the phone did not connect";
  ASSERT_NO_FATAL_FAILURE(send_prompt("Restyle the buttons of the shop"));
  const std::optional<std::string> id = read_question(*phone);
  ASSERT_TRUE(id) << "the phone read no question";
  ASSERT_TRUE(wait_for_text(kAnswerQuestion)) << "the desktop shows no question";

  // A new chat takes the foreground; the asking one waits behind it.
  const std::optional<PhoneEvent> asking = read_until(*phone, "Sessions", [](const PhoneEvent& e) {
    return e.data.is_array() && !e.data.empty() && e.data[0]["needs_you"] == true;
  });
  ASSERT_TRUE(asking);
  const Json asking_seq = asking->data[0]["seq"];
  ASSERT_NO_FATAL_FAILURE(click_new_chat());
  const std::optional<PhoneEvent> behind = read_until(*phone, "Sessions", [&](const PhoneEvent& e) {
    if (!e.data.is_array() || e.data.size() < 2 || e.data[0]["seq"] == asking_seq) return false;
    for (std::size_t i = 1; i < e.data.size(); ++i) {
      if (e.data[i]["seq"] == asking_seq && e.data[i]["needs_you"] == true) return true;
    }
    return false;
  });
  ASSERT_TRUE(behind) << "the asking chat did not go to the background";

  ASSERT_TRUE(phone->send(answer_frame(*id, "Green")));
  ASSERT_TRUE(model.wait_for_requests(2, 60s));
  // The background chat finishes; the phone brings it to the front.
  ASSERT_TRUE(read_until(*phone, "Sessions", [&](const PhoneEvent& e) {
    if (!e.data.is_array()) return false;
    for (const Json& s : e.data) {
      if (s["seq"] == asking_seq) return s["running"] == false && s["needs_you"] == false;
    }
    return false;
  })) << "the background run did not end";
  EXPECT_TRUE(model_was_told(model, "Green"));
  Json data = Json::object();
  data["seq"] = asking_seq;
  Json frame = Json::object();
  frame["type"] = "SwitchSession";
  frame["data"] = data;
  ASSERT_TRUE(phone->send(json::dump_compact(frame)));
  EXPECT_TRUE(wait_for_text(kAnswerReply)) << "the answered chat shows no reply";
  stop();
}

}  // namespace
}  // namespace vessarin::app::testing
