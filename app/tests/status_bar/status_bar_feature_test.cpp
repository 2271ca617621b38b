// The status bar feature over a stand-in window: what it reads into the bar's
// content (a theme colour that does not parse, the caret only with an active
// text tab, the phone's state) and what each click asks of the window.
#include <gtest/gtest.h>

#include "status_bar/status_bar_feature.hpp"
#include "support/fake_window_facts.hpp"

namespace vessarin::app::status_bar {
namespace {

// Answers each question from a public field that the tests set, and records what is asked of it in
// `invalidated` and `opened`.
class StubWindow final : public StatusBarWindow {
 public:
  const scm::SharedStatus& scm_status() const override { return status; }
  bool project_preparing() const override { return preparing; }
  void invalidate_source_control() override { ++invalidated; }
  // Points into the optional, so the result holds only until `tab` is replaced or reset. Null
  // means there is no active text tab.
  const editor::OpenTab* active_tab() const override { return tab ? &*tab : nullptr; }
  std::string_view text_colour() const override { return colour; }
  std::uint8_t phone_server_state() const override { return phone; }
  std::optional<PhoneShared> phone_shared() const override { return shared; }
  const std::vector<extensions::InstalledExtension>& extensions() const override { return list; }
  extensions::WorkbenchSnapshot workbench_snapshot() const override { return {}; }
  // A null pointer stands for a window without a Performance dock.
  perf_panel::PerfSnapshot* perf_snapshot() override { return with_perf ? &snapshot : nullptr; }
  void open_extension_view(const ExtensionViewTarget& target) override { opened.push_back(target.view_id); }

  scm::SharedStatus status;
  bool preparing = false;
  int invalidated = 0;
  std::optional<editor::OpenTab> tab;
  std::string colour = "#102030";
  std::uint8_t phone = 0;
  std::optional<PhoneShared> shared;
  std::vector<extensions::InstalledExtension> list;
  bool with_perf = true;
  perf_panel::PerfSnapshot snapshot;
  std::vector<std::string> opened;
};

// The feature gets the command list and the facts from here, so it is declared last and goes
// first. The settings come before the facts built from them.
class StatusBarFeatureTest : public ::testing::Test {
 protected:
  StatusBarFeatureTest() : facts_(settings_), window_(std::make_shared<StubWindow>()) {
    // The clock is fixed at time 0, which makes the clock text predictable.
    feature_ = std::make_unique<StatusBarFeature>(ui::Context(), commands_, facts_, window_, [] { return 0; });
  }
  settings::Settings settings_;
  testing::FakeWindowFacts facts_;
  CommandList commands_;
  std::shared_ptr<StubWindow> window_;
  std::unique_ptr<StatusBarFeature> feature_;
};

TEST_F(StatusBarFeatureTest, ReadsItsInputs) {
  StatusBarContent c = feature_->content();
  // The default colour "#102030" read as three hex pairs.
  EXPECT_EQ(c.inputs.text_colour, ui::Color32::rgb(0x10, 0x20, 0x30));
  EXPECT_FALSE(c.inputs.scm);
  EXPECT_FALSE(c.inputs.caret);
  // No frame times have been given yet, so the readout shows a plain word instead of a rate.
  EXPECT_EQ(c.readout.text, "perf");
  EXPECT_EQ(c.phone.label, "Phone off");
  EXPECT_EQ(c.clock, clock_text(0));

  // Not a hex colour, so the bar falls back to the fixed colour expected below rather than
  // failing.
  window_->colour = "blue";
  window_->phone = 2;
  window_->preparing = true;
  settings_.phone_transport = settings::PhoneTransport::CloudRelay;
  // Ten frames of 0.04 s each: 1 / 0.04 gives the "25 fps" expected below.
  facts_.times = std::deque<float>(10, 0.04f);
  editor::OpenTab tab;
  tab.file.path = "src/main.RS";
  tab.file.document.set_text("ab\ncd");
  tab.file.selections.selections = {editor::Selection{std::nullopt, 4, 4}};
  window_->tab = std::move(tab);
  c = feature_->content();
  EXPECT_EQ(c.inputs.text_colour, ui::Color32::rgb(0xff, 0x00, 0xc8));
  EXPECT_TRUE(c.preparing);
  EXPECT_EQ(c.phone.label, "Relay setup");
  EXPECT_EQ(c.readout.text, "25 fps");
  ASSERT_TRUE(c.inputs.caret);
  // The language is the file's extension with its case kept.
  EXPECT_EQ(c.inputs.caret->language, "RS");
  EXPECT_EQ(c.inputs.caret->line, 2u);
  EXPECT_EQ(c.inputs.caret->column, 2u);
}

TEST_F(StatusBarFeatureTest, ClicksAskTheWindow) {
  // Three kinds of extension in list order, which is also the index a click carries: 0 has an
  // action, 1 has nothing to do, 2 has two views and no action.
  extensions::InstalledExtension acting;
  acting.manifest.id = "acting";
  acting.manifest.status_bar = extensions::StatusBarContribution{
      "Go", "", "", "", extensions::ExtAction{extensions::ExtAction::OpenUrl{"https://example.invalid"}}};
  extensions::InstalledExtension bare;
  bare.manifest.id = "bare";
  bare.manifest.status_bar = extensions::StatusBarContribution{"Bare", "", "", "", std::nullopt};
  extensions::InstalledExtension viewed = bare;
  viewed.manifest.id = "viewed";
  extensions::ViewContribution view;
  view.id = "first";
  viewed.manifest.views = {view, view};
  // The views need different ids, so that the test can tell which of the two gets opened.
  viewed.manifest.views[1].id = "second";
  window_->list = {acting, bare, viewed};
  const StatusBarContent c = feature_->content();
  ASSERT_EQ(c.items.size(), 3u);

  // One click asks for both the side bar and the centre view, in that order, and refreshes the
  // status directly on the window. The list is emptied after each step so that the next check sees
  // only its own commands.
  feature_->apply({StatusClick::Branch}, c);
  ASSERT_EQ(commands_.size(), 2u);
  EXPECT_EQ(commands_.pending()[0], AppCommand(cmd::ShowSideBarView{SidebarView::SourceControl}));
  EXPECT_EQ(commands_.pending()[1], AppCommand(cmd::ShowCentreView{CentreView::SourceControl}));
  EXPECT_EQ(window_->invalidated, 1);
  (void)commands_.take_all();

  feature_->apply({StatusClick::Readout}, c);
  feature_->apply({StatusClick::Phone}, c);
  ASSERT_EQ(commands_.size(), 2u);
  EXPECT_EQ(commands_.pending()[0], AppCommand(cmd::TogglePerformanceOverlay{}));
  EXPECT_EQ(commands_.pending()[1], AppCommand(cmd::OpenSettingsPage{SettingsCategory::Phone}));
  (void)commands_.take_all();

  feature_->apply({StatusClick::Extension, 0}, c);
  const auto* run = commands_.find<cmd::RunExtensionAction>();
  // Stops the test here if the command is missing, since the next lines read through the pointer.
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(run->extension_id, "acting");
  ASSERT_TRUE(run->action);
  EXPECT_EQ(run->action->type(), "open-url");
  (void)commands_.take_all();

  // Neither view nor action: nothing changes.
  feature_->apply({StatusClick::Extension, 1}, c);
  EXPECT_TRUE(commands_.empty());
  EXPECT_TRUE(window_->opened.empty());
  // A view is opened by calling the window, not through a command, and it is the first one listed.
  feature_->apply({StatusClick::Extension, 2}, c);
  EXPECT_TRUE(commands_.empty());
  EXPECT_EQ(window_->opened, std::vector<std::string>{"first"});
  // There are three items, so index 9 is past the end and must be ignored, as when the list has
  // shrunk since the click was drawn.
  feature_->apply({StatusClick::Extension, 9}, c);
  EXPECT_TRUE(commands_.empty());

  // Without a Performance dock the readout asks for nothing.
  window_->with_perf = false;
  feature_->apply({StatusClick::Readout}, c);
  EXPECT_TRUE(commands_.empty());
}

}  // namespace
}  // namespace vessarin::app::status_bar
