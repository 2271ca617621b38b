// The report window's and the toasts' rules as plain values: the form and
// window heights, the thumbnail and preview scales, the attachment's shown
// name, the toasts' fade and expiry, the achievement glyphs, the hint line
// and when a report can be sent.
#include "feedback/feedback_state.hpp"

#include <gtest/gtest.h>

#include "feedback/feedback_form.hpp"

namespace vessarin::app {
namespace {

TEST(FeedbackSizes, FormAndWindowHeightsFollowTheScreen) {
  const struct {
    float screen;
    float form;
    float default_height;
    float max_height;
  } cases[] = {
      {600, 430, 542, 584},
      {400, 300, 384, 400},
      {1200, 520, 632, 1184},
  };
  for (const auto& c : cases) {
    EXPECT_FLOAT_EQ(feedback_form_height(c.screen), c.form) << c.screen;
    const FeedbackWindowSize size = feedback_window_size(feedback_form_height(c.screen), c.screen);
    EXPECT_FLOAT_EQ(size.default_height, c.default_height) << c.screen;
    EXPECT_FLOAT_EQ(size.max_height, c.max_height) << c.screen;
    EXPECT_FLOAT_EQ(size.default_width, 600);
    EXPECT_FLOAT_EQ(size.max_width, 640);
  }
}

TEST(FeedbackSizes, ThumbnailAndPreviewScales) {
  EXPECT_FLOAT_EQ(thumbnail_scale(3840, 2160), 0.1f);
  EXPECT_FLOAT_EQ(thumbnail_scale(100, 50), 1.0f);
  EXPECT_FLOAT_EQ(thumbnail_scale(360, 104), 0.5f);
  EXPECT_FLOAT_EQ(preview_scale(700, 500, 1280, 800), 0.546875f);
  EXPECT_FLOAT_EQ(preview_scale(2000, 2000, 300, 200), 1.0f);
  EXPECT_FLOAT_EQ(preview_scale(10, 10, 4000, 4000), 0.1f);
  EXPECT_FLOAT_EQ(preview_default_height(700), 620);
  EXPECT_FLOAT_EQ(preview_default_height(350), 360);
  EXPECT_FLOAT_EQ(preview_max_height(350), 340);
  EXPECT_FLOAT_EQ(preview_max_width(300), 360);
}

TEST(FeedbackSizes, TheAttachmentsShownName) {
  EXPECT_EQ(attachment_file_name("/home/o/.config/vessarin/screenshots/vessarin-17.png"), "vessarin-17.png");
  EXPECT_EQ(attachment_file_name("/"), "vessarin-screenshot.png");
  EXPECT_EQ(attachment_file_name("/tmp/bad\xff.png"), "vessarin-screenshot.png");
}

TEST(AchievementToasts, FadeInHoldAndFadeOut) {
  const struct {
    double age;
    float alpha;
  } cases[] = {{0, 0}, {0.125, 0.5f}, {0.25, 1}, {2, 1}, {4.2, 1}, {4.6, 0.5f}, {5, 0}, {6, 0}};
  for (const auto& c : cases) EXPECT_NEAR(achievement_toast_alpha(c.age), c.alpha, 1e-5) << c.age;
  EXPECT_FLOAT_EQ(achievement_toast_fill_alpha(0), 0.05f);
  EXPECT_FLOAT_EQ(achievement_toast_fill_alpha(4.99), 0.05f);
  EXPECT_FLOAT_EQ(achievement_toast_fill_alpha(2), 1.0f);
}

TEST(AchievementToasts, ExpireAtFiveSecondsKeepingTheOrder) {
  std::vector<AchievementToast> toasts{{"a", "", "", 0}, {"b", "", "", 1}, {"c", "", "", 2}};
  expire_achievement_toasts(toasts, 4.999);
  EXPECT_EQ(toasts.size(), 3u);
  expire_achievement_toasts(toasts, 6);
  ASSERT_EQ(toasts.size(), 1u);
  EXPECT_EQ(toasts[0].title, "c");
  expire_achievement_toasts(toasts, 7);
  EXPECT_TRUE(toasts.empty());
}

TEST(AchievementToasts, IconGlyphs) {
  EXPECT_EQ(achievement_icon_glyph("bug"), "\xEE\x97\xB4");      // U+E5F4
  EXPECT_EQ(achievement_icon_glyph("trend-up"), "\xEE\x92\xAE");  // U+E4AE
  EXPECT_EQ(achievement_icon_glyph("rocket"), "\xEE\x8F\xBE");    // U+E3FE
  EXPECT_EQ(achievement_icon_glyph("broom"), "\xEE\xB1\x94");     // U+EC54
  EXPECT_EQ(achievement_icon_glyph("unknown"), "\xEE\x99\xBE");   // U+E67E
  EXPECT_EQ(achievement_icon_glyph(""), "\xEE\x99\xBE");
}

TEST(FeedbackForm, SendNeedsSummaryAndDetailsAndNoSendInFlight) {
  FeedbackState state;
  EXPECT_FALSE(feedback_can_send(state));
  EXPECT_EQ(feedback_hint_line(state, "s@x"), "Add a summary and description to enable sending");
  state.form.summary = "   ";
  state.form.details = "filled";
  EXPECT_FALSE(feedback_can_send(state));
  state.form.summary = "Crash";
  EXPECT_TRUE(feedback_can_send(state));
  EXPECT_EQ(feedback_hint_line(state, "s@x"), "Ready to send to s@x");
  state.sending = true;
  state.form = {};
  EXPECT_FALSE(feedback_can_send(state));
  EXPECT_EQ(feedback_hint_line(state, "s@x"), "Sending securely to Vessarin support...");
}

}  // namespace
}  // namespace vessarin::app
