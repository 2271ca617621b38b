// The Help page in headless frames: its three sections and their texts, the
// "Ask how to use Vessarin" request, and the support row's requests handed
// back through the page.
#include "settings_pages/help_page.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <string>

#include "support/headless_ui.hpp"

namespace vessarin::app::settings_pages {
namespace {

using app::testing::has_text;

// The counters add up over all frames of a test, which shows whether a request lasts longer than
// the frame it was made in.
class HelpPageTest : public ::testing::Test {
 protected:
  std::function<void(ui::Context&)> page() {
    return [this](ui::Context& ctx) {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(620, 1200));
      ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration);
      // The support row is drawn by this callback. It sets its flags in the page's own request
      // object, and the test reads them from what the page returns.
      const HelpPageRequests r = draw_help_page(ctx, [this](ui::Context&, HelpPageRequests& asked) {
        if (ImGui::Button("Email support")) asked.mail_support = true;
        // Set in every frame from the member, so the request repeats for as long as `copy_next_`
        // is true.
        asked.copy_diagnostics = copy_next_;
      });
      ask_ += r.ask_for_help ? 1 : 0;
      mail_ += r.mail_support ? 1 : 0;
      copy_ += r.copy_diagnostics ? 1 : 0;
      ImGui::End();
    };
  }
  // Draws exactly one frame, so a call raises each counter by one at most.
  std::vector<std::string> frame() {
    ui_.frame(page());
    return ui_.texts();
  }

  app::testing::HeadlessUi ui_{800, 1200, app::testing::vessarin_fonts()};
  bool copy_next_ = false;
  int ask_ = 0, mail_ = 0, copy_ = 0;
};

TEST_F(HelpPageTest, TheSectionsAndTheGettingStartedEntries) {
  const auto texts = frame();
  for (const char* t : {"Getting started", "Connect a model", "Open a project", "Start safely", "Use the assistant",
                        "Ask Vessarin", "Ask how to use Vessarin", "Support"}) {
    EXPECT_TRUE(has_text(texts, t)) << t;
  }
  // No counter can go below 0, so a sum of 0 means none was raised.
  EXPECT_EQ(ask_ + mail_ + copy_, 0);
}

TEST_F(HelpPageTest, AskHowToUseIsOneRequestOfOneFrame) {
  frame();
  // "Ask" also begins the heading "Ask Vessarin"; the last argument picks the match drawn last,
  // the request below it.
  ASSERT_TRUE(ui_.click_word("Ask", page(), true));
  EXPECT_EQ(ask_, 1);
  // A frame without a click must not repeat the request.
  frame();
  EXPECT_EQ(ask_, 1);
  EXPECT_EQ(mail_, 0);
}

TEST_F(HelpPageTest, TheSupportRowsRequestsComeBackThroughThePage) {
  frame();
  ASSERT_TRUE(ui_.click_word("Email", page()));
  EXPECT_EQ(mail_, 1);
  copy_next_ = true;
  // A single frame with the flag set gives a count of exactly 1.
  frame();
  EXPECT_EQ(copy_, 1);
}

}  // namespace
}  // namespace vessarin::app::settings_pages
