// The settings window's feature over its own registry and handler table: its
// dialog entry and commands open it on a page, close it and reopen it on the
// category last shown, and it draws only the pages registered (after it was
// installed), falling back to the first listed one.
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <string>
#include <vector>

#include "settings_window/settings_window_feature.hpp"
#include "support/headless_ui.hpp"

namespace vessarin::app::testing {
namespace {

class SettingsWindowFeatureTest : public ::testing::Test {
 protected:
  void install() {
    FeatureSetup setup{places_, handlers_};
    feature_.install(setup);
    // Pages join after the window's entry, as the features' do.
    for (SettingsCategory category : {SettingsCategory::General, SettingsCategory::Safety}) {
      places_.add(SettingsPageEntry{category, [this, category](ui::Context&) {
                                      drawn_.push_back(category);
                                      ImGui::TextUnformatted("page body");
                                    }});
    }
  }
  // One frame of the registered dialog while it is shown; what it drew.
  std::vector<SettingsCategory> frame() {
    drawn_.clear();
    const WindowEntry* dialog = places_.dialog(kSettingsWindow);
    EXPECT_NE(dialog, nullptr);
    ui_.frame([&](ui::Context& ctx) {
      if (dialog != nullptr && dialog->shown()) dialog->draw(ctx);
    });
    return drawn_;
  }

  HeadlessUi ui_{1280, 800, vessarin_fonts()};
  Registry places_;
  CommandHandlers handlers_;
  SettingsWindowFeature feature_{ui_.ctx()};
  std::vector<SettingsCategory> drawn_;
};

TEST_F(SettingsWindowFeatureTest, CommandsOpenOnAPageCloseAndReopenWhereLeft) {
  install();
  EXPECT_FALSE(feature_.settings_open());
  EXPECT_TRUE(frame().empty());
  ASSERT_TRUE(handlers_.run(cmd::OpenSettingsPage{SettingsCategory::Safety}));
  EXPECT_TRUE(feature_.settings_open());
  EXPECT_EQ(feature_.settings_category(), SettingsCategory::Safety);
  EXPECT_EQ(frame(), std::vector<SettingsCategory>{SettingsCategory::Safety});
  EXPECT_TRUE(feature_.settings_window_layout().shown);

  ASSERT_TRUE(handlers_.run(cmd::CloseSettingsWindow{}));
  EXPECT_FALSE(feature_.settings_open());
  EXPECT_TRUE(frame().empty());
  // The dialog's own open (what cmd::OpenDialog runs) keeps the category.
  places_.dialog(kSettingsWindow)->open();
  EXPECT_TRUE(feature_.settings_open());
  EXPECT_EQ(frame(), std::vector<SettingsCategory>{SettingsCategory::Safety});
}

TEST_F(SettingsWindowFeatureTest, ACategoryWithoutAPageShowsTheFirstListedOne) {
  install();
  feature_.open_settings_page(SettingsCategory::AccountCloud);
  EXPECT_EQ(frame(), std::vector<SettingsCategory>{SettingsCategory::General});
  EXPECT_EQ(feature_.settings_category(), SettingsCategory::General);
}

TEST_F(SettingsWindowFeatureTest, PagesHaveTheirHeadingExceptPhone) {
  install();
  places_.add(SettingsPageEntry{SettingsCategory::Phone, [](ui::Context&) { ImGui::TextUnformatted("phone body"); }});
  const auto count = [&](std::string_view text) {
    const auto texts = ui_.texts();
    return std::count_if(texts.begin(), texts.end(), [&](const std::string& t) {
      return t.size() >= text.size() && t.compare(t.size() - text.size(), text.size(), text) == 0;
    });
  };
  // The page's scroll area shows from its second frame.
  feature_.open_settings_page(SettingsCategory::General);
  frame();
  frame();
  // The list's row and the heading (strong text: drawn twice).
  EXPECT_EQ(count("General"), 3);
  feature_.open_settings_page(SettingsCategory::Phone);
  frame();
  frame();
  EXPECT_TRUE(has_text(ui_.texts(), "phone body"));
  EXPECT_EQ(count("Phone"), 1);
  EXPECT_EQ(count("General"), 1);
}

TEST_F(SettingsWindowFeatureTest, APagesRequestIsCarriedOutInItsFrameAndNotAfterASwitch) {
  FeatureSetup setup{places_, handlers_};
  feature_.install(setup);
  // A page whose button asks for something the page carries out after its
  // section, as the pages do with their one-frame requests.
  int carried_out = 0;
  std::vector<SettingsCategory> asked_on;
  places_.add(SettingsPageEntry{SettingsCategory::General, [&](ui::Context&) {
                                  bool asked = false;
                                  if (ImGui::Button("Ask")) asked = true;
                                  if (asked) {
                                    ++carried_out;
                                    asked_on.push_back(feature_.settings_category());
                                  }
                                }});
  places_.add(SettingsPageEntry{SettingsCategory::Safety, [](ui::Context&) { ImGui::TextUnformatted("safety"); }});
  feature_.open_settings_page(SettingsCategory::General);
  frame();
  frame();
  const auto draw = [&](ui::Context& ctx) {
    drawn_.clear();
    const WindowEntry* dialog = places_.dialog(kSettingsWindow);
    if (dialog != nullptr && dialog->shown()) dialog->draw(ctx);
  };
  ASSERT_TRUE(ui_.click_word("Ask", draw));
  EXPECT_EQ(carried_out, 1);
  // The page switches before anything else is drawn: nothing of General's
  // request is left to act on the new page.
  ASSERT_TRUE(handlers_.run(cmd::OpenSettingsPage{SettingsCategory::Safety}));
  frame();
  frame();
  EXPECT_TRUE(has_text(ui_.texts(), "safety"));
  EXPECT_EQ(carried_out, 1);
  EXPECT_EQ(asked_on, std::vector<SettingsCategory>{SettingsCategory::General});
}

}  // namespace
}  // namespace vessarin::app::testing
