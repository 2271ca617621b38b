// Scheduled automations on the real program: a project whose automations
// file came with it says so and lists the approval in the review queue
// without running anything; the queue's row opens the approval window, and
// once allowed the automation runs in a background chat against the
// loopback script server, its end is noted and its lastRun recorded; an
// accepted automation whose run fails is paused with the reason.
#include <gtest/gtest.h>

#include <string>

#include "support/chat_stream.hpp"
#include "support/panel_screen.hpp"
#include "support/script_server.hpp"
#include "workspace/accepted_files.hpp"

namespace vessarin::app::testing {
namespace {

namespace vt = ::vessarin::testing;

constexpr const char* kAutomationKey = "sk-automation-9f02e1";

class AutomationApproval : public PanelScreenTest {
 protected:
  stdfs::path clone() const { return home_.path() / "clone"; }
  std::string jq_file(const std::string& filter, const stdfs::path& file) {
    platform::ProcessSpec spec;
    spec.argv = {"jq", "-r", filter, file.string()};
    auto r = platform::run_process(spec);
    return r && r->success() ? r->stdout_text : "";
  }
  bool shows(const std::string& text) {
    // An idle window still checks its automations every two seconds.
    return wait_for_text(text, 90s).has_value();
  }
};

TEST_F(AutomationApproval, ACopiedInAutomationWaitsAndRunsOnceAllowed) {
  REQUIRE_PEER("jq");
  vt::ScriptServer server;
  vt::ScriptedResponse reply = vt::sse_response(vt::cc_reply("Nightly summary written."));
  reply.path = "/v1/chat/completions";
  server.add(reply);
  ASSERT_NO_FATAL_FAILURE(add_scripted_account(server.base_url() + "/v1", "AUTOMATION_KEY", kAutomationKey));
  vt::write_text(clone() / ".vessarin" / "brain" / "initialized.json", "{\"initialized\":true}\n");
  const stdfs::path file = clone() / ".vessarin" / "brain" / "automations.json";
  vt::write_text(file, R"({"automations": [{"id": "auto_nightly_report", "title": "Nightly",
    "prompt": "Write the nightly summary", "schedule": {"kind": "every", "secs": 3600}, "enabled": true,
    "pausedReason": null, "createdAt": "2026-01-01T00:00:00.000Z", "lastRun": null}]})");
  ASSERT_NO_FATAL_FAILURE(start(clone(), scripted_env("AUTOMATION_KEY")));
  ASSERT_NO_FATAL_FAILURE(wait_ready());

  ASSERT_TRUE(shows("Automations in this project's files wait for your approval before they run."));
  ASSERT_TRUE(wait_for_block(0, 0, Xvfb::kWidth, 34, {"1 Review"}, "approval-chip"));
  EXPECT_EQ(jq_file(".automations[0].lastRun", file), "null\n");

  ASSERT_TRUE(click_word_in_block(0, 0, Xvfb::kWidth, 34, "Review")) << "no Review chip";
  ASSERT_TRUE(shows("Review Queue"));
  const int cx = Xvfb::kWidth / 2, cy = Xvfb::kHeight / 2;
  ASSERT_TRUE(click_word_in_block(cx - 280, cy - 280, cx + 280, cy + 280, "approval")) << "no approval row";
  ASSERT_TRUE(shows("Write the nightly summary")) << "the approval window did not open";
  ASSERT_TRUE(click_word_in_block(0, 0, Xvfb::kWidth, Xvfb::kHeight, "Allow", "on")) << "no Allow";

  ASSERT_TRUE(shows("Automation \"Nightly\" is due"));
  ASSERT_TRUE(shows("Automation \"Nightly\" finished: Nightly summary written."));
  EXPECT_NE(jq_file(".automations[0].lastRun", file), "null\n");
  EXPECT_EQ(jq_file(".automations[0].enabled", file), "true\n");
  stop();
}

// An accepted automation whose run fails is paused with the reason.
TEST_F(AutomationApproval, AFailedRunPausesTheAutomation) {
  REQUIRE_PEER("jq");
  vt::ScriptServer server;
  vt::ScriptedResponse refused =
      vt::json_response(400, R"({"error": {"message": "the model refused the request", "type": "invalid_request_error"}})");
  refused.path = "/v1/chat/completions";
  server.add(refused);
  ASSERT_NO_FATAL_FAILURE(add_scripted_account(server.base_url() + "/v1", "AUTOMATION_KEY", kAutomationKey));
  vt::write_text(clone() / ".vessarin" / "brain" / "initialized.json", "{\"initialized\":true}\n");
  // The operator accepted these bytes earlier (as Allow does).
  const stdfs::path file = clone() / ".vessarin" / "brain" / "automations.json";
  const std::string text = R"({"automations": [{"id": "auto_nightly_report", "title": "Nightly",
    "prompt": "Write the nightly summary", "schedule": {"kind": "every", "secs": 3600}, "enabled": true,
    "pausedReason": null, "createdAt": "2026-01-01T00:00:00.000Z", "lastRun": null}]})";
  vt::write_text(file, text);
  ASSERT_TRUE(workspace::accept_file(workspace::AcceptedFiles::in_folder(config_dir()), clone(),
                                     ".vessarin/brain/automations.json", workspace::accepted_content_hash(text))
                  .ok());
  ASSERT_NO_FATAL_FAILURE(start(clone(), scripted_env("AUTOMATION_KEY")));
  ASSERT_NO_FATAL_FAILURE(wait_ready());
  ASSERT_TRUE(shows("Automation \"Nightly\" is due"));
  ASSERT_TRUE(shows("Automation \"Nightly\" failed and was paused: run failed:"));
  EXPECT_EQ(jq_file(".automations[0].enabled", file), "false\n");
  EXPECT_EQ(jq_file(".automations[0].pausedReason | startswith(\"run failed: \")", file), "true\n");
  stop();
}

}  // namespace
}  // namespace vessarin::app::testing
