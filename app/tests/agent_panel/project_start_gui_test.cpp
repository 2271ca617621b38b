// The project start offer through the real program on a private Xvfb, with
// a keyless local model on the loopback script server: an empty folder
// offers "Start this project"; a click on its button writes the brain's
// marker, the model's first request carries the start prompt as its user
// message, byte for byte, and the card is gone, also after a restart. A
// folder with Rust sources offers "Initialize this project" instead, and the
// palette's "Memory: Initialize Project" shows the Memory view and sends the
// initialise prompt.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "support/chat_stream.hpp"
#include "support/local_account.hpp"
#include "support/panel_screen.hpp"
#include "support/script_server.hpp"
#include "support/wait.hpp"
#include "workspace/project_start.hpp"

namespace vessarin::app::testing {
namespace {

namespace vt = ::vessarin::testing;

// The first user message of the first chat request, its parts joined.
std::optional<std::string> first_user_message(const vt::ScriptServer& server) {
  for (const vt::RecordedRequest& r : server.requests()) {
    if (r.path() != "/v1/chat/completions") continue;
    const auto body = nlohmann::json::parse(r.body, nullptr, false);
    if (!body.is_object() || !body.contains("messages") || !body["messages"].is_array()) return std::nullopt;
    for (const nlohmann::json& m : body["messages"]) {
      if (!m.is_object() || m.value("role", "") != "user" || !m.contains("content")) continue;
      const nlohmann::json& content = m["content"];
      if (content.is_string()) return content.get<std::string>();
      std::string joined;
      if (content.is_array()) {
        for (const nlohmann::json& part : content) {
          if (part.is_object() && part.value("type", "") == "text") joined += part.value("text", "");
        }
      }
      return joined;
    }
    return std::nullopt;
  }
  return std::nullopt;
}

class ProjectStartGui : public PanelScreenTest {
 protected:
  // A local model that answers every chat request with a short reply.
  void serve_model() {
    vt::ScriptedResponse reply = vt::sse_response(vt::cc_reply("Noted."));
    reply.path = "/v1/chat/completions";
    server_.add(reply);
    ASSERT_TRUE(seed_local_account(config_dir(), server_.base_url() + "/v1"));
  }
  // Waits for the model's first chat request and gives its user message.
  std::optional<std::string> kickoff_message() {
    if (!vt::wait_until([&] {
          nudge();
          return first_user_message(server_).has_value();
        }, std::chrono::seconds(60))) {
      return std::nullopt;
    }
    return first_user_message(server_);
  }
  vt::ScriptServer server_;

  // The button's label run: the glyph, two spaces and the action word.
  std::optional<ui::Rect> button_run(const std::string& word) const {
    const auto last = watch_.last();
    if (!last) return std::nullopt;
    for (const ReportedText& t : last->texts) {
      if (t.text.size() > word.size() && t.text.ends_with(word) && t.text.find("this project") == std::string::npos) {
        return t.rect;
      }
    }
    return std::nullopt;
  }
};

TEST_F(ProjectStartGui, AnEmptyFolderStartsOnceAndTheOfferNeverReturns) {
  const stdfs::path ws = home_.path() / "fresh";
  stdfs::create_directories(ws);
  ASSERT_NO_FATAL_FAILURE(serve_model());
  start(ws);
  wait_ready();
  ASSERT_TRUE(wait_for_text("Start this project")) << "no start offer";
  ASSERT_TRUE(wait_for_text("tell the agent what you're building"));
  const std::optional<ui::Rect> button = button_run("Start");
  ASSERT_TRUE(button) << "no Start button";
  click(static_cast<int>((button->x0 + button->x1) / 2), static_cast<int>((button->y0 + button->y1) / 2));
  const stdfs::path marker = ws / ".vessarin" / "brain" / "initialized.json";
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!stdfs::exists(marker) && std::chrono::steady_clock::now() < until) nudge();
  ASSERT_TRUE(stdfs::exists(marker));
  EXPECT_EQ(stdfs::file_size(marker), 21u);
  const std::optional<std::string> sent = kickoff_message();
  ASSERT_TRUE(sent) << "the kickoff did not reach the model";
  EXPECT_EQ(*sent, workspace::start_project_prompt());
  nudge();
  nudge();
  // The kickoff's label may show in the chat; the card's subtitle is the card's own.
  EXPECT_EQ(watch_.last()->all_text().find("what you're building"), std::string::npos);
  stop();
  start(ws);
  wait_ready();
  nudge();
  nudge();
  ASSERT_TRUE(watch_.last());
  EXPECT_EQ(watch_.last()->all_text().find("what you're building"), std::string::npos);
  stop();
}

TEST_F(ProjectStartGui, ARustFolderOffersToInitialize) {
  const stdfs::path ws = home_.path() / "crate";
  stdfs::create_directories(ws / "src");
  std::ofstream(ws / "src" / "main.rs") << "fn main() {}\n";
  start(ws);
  wait_ready();
  ASSERT_TRUE(wait_for_text("Initialize this project")) << "no initialise offer";
  EXPECT_TRUE(button_run("Initialize"));
  stop();
}

// The palette's row shows the Memory view and then starts the initialise
// kickoff, which reaches the model as it is written.
TEST_F(ProjectStartGui, ThePalettesInitializeRowShowsMemoryAndSendsTheInitialisePrompt) {
  const stdfs::path ws = home_.path() / "crate";
  stdfs::create_directories(ws / "src");
  std::ofstream(ws / "src" / "main.rs") << "fn main() {}\n";
  ASSERT_NO_FATAL_FAILURE(serve_model());
  start(ws);
  wait_ready();
  ASSERT_NO_FATAL_FAILURE(focus_window());
  ASSERT_TRUE(wait_for_text("Initialize this project")) << "no initialise offer";
  EXPECT_FALSE(run_starting("Filter memories")) << "the Memory view shows before the row is picked";
  ASSERT_NO_FATAL_FAILURE(chord("ctrl+shift", "p"));
  ASSERT_TRUE(wait_for_text("Type a command\u2026")) << "the palette did not open";
  ASSERT_NO_FATAL_FAILURE(type("Initialize"));
  ASSERT_TRUE(wait_for_text("Memory: Initialize Project"));
  ASSERT_TRUE(input().burst({"key", "Return"}));
  ASSERT_TRUE(wait_for_text("Filter memories")) << "the Memory view did not show";
  const stdfs::path marker = ws / ".vessarin" / "brain" / "initialized.json";
  ASSERT_TRUE(vt::wait_until([&] {
    nudge();
    return stdfs::exists(marker);
  }, std::chrono::seconds(30)));
  const std::optional<std::string> sent = kickoff_message();
  ASSERT_TRUE(sent) << "the kickoff did not reach the model";
  EXPECT_EQ(*sent, workspace::initialize_project_prompt());
  stop();
}

}  // namespace
}  // namespace vessarin::app::testing
