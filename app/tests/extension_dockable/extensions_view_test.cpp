// The side bar's Extensions view on headless frames over real manifests: a
// project and a global card with what each manifest gives (no version or
// author for one, a status-bar item with only an icon as "chip", a tool's
// hover text), a view button's request, and the empty state under the
// loader's problems.
#include "extension_dockable/extensions_view.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>

#include "support/headless_ui.hpp"

namespace vessarin::app::extension_dockable {
namespace {

using testing::has_text;
using testing::HeadlessUi;

// Runs the view on headless frames and reads back the text it drew. Manifests go through the real
// parser here; a parse failure is recorded against the test and an empty manifest is returned, so
// drawing can still go on. ViewRig holds the lists the view reads and keeps what the view asked
// for, while HeadlessUi is given the rig's drawer for its frames and clicks. Status bar labels are
// checked by a direct call, without a frame.
extensions::InstalledExtension installed(std::string_view json, bool in_project) {
  Result<extensions::Manifest> m = extensions::parse_manifest(json);
  EXPECT_TRUE(m.ok()) << json;
  return extensions::InstalledExtension{m.ok() ? m.value() : extensions::Manifest{}, "/x", in_project};
}

// The drawer captures this, so the rig must outlive the returned function and stay where it is in
// memory. The lists are read anew on each call, so a test may fill them before or after taking the
// drawer.
struct ViewRig {
  std::vector<extensions::InstalledExtension> extensions;
  std::vector<extensions::ExtensionLoadError> problems;
  std::vector<std::string> disabled;
  ExtensionsViewRequests last;
  std::optional<extensions::ExtensionViewSelection> opened;  // by any frame
  std::function<void(ui::Context&)> drawer() {
    return [this](ui::Context& ctx) {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(420, 680));
      ImGui::Begin("side", nullptr, ImGuiWindowFlags_NoDecoration);
      last = draw_extensions_view(ctx, ExtensionsViewScene{extensions, problems, disabled});
      // last is overwritten by each frame, so a request made in one frame would be lost in the
      // next; opened keeps it until the test looks.
      if (last.open_view) opened = last.open_view;
      ImGui::End();
    };
  }
};

TEST(ExtensionsView, CardsShowWhatEachManifestGives) {
  ViewRig rig;
  rig.extensions.push_back(installed(
      R"({"id":"dev.t.proj","name":"Proj Tools","version":"1.2.0","author":"Ann","description":"Does things.",
          "views":[{"id":"board","title":"Board","placement":"dock"},{"id":"notes","title":"Notes"}],
          "statusBar":{"icon":"lightning"},
          "commands":[{"title":"Say hi","action":{"type":"open-url","url":"https://example.com"}}],
          "tools":[{"name":"lint","description":"Lints the tree",
                    "action":{"type":"run-command","command":"make lint"}}]})",
      true));
  rig.extensions.push_back(installed(R"({"id":"dev.t.glob","name":"Glob Only"})", false));
  HeadlessUi ui(1000, 700, testing::vessarin_fonts());
  const auto draw = rig.drawer();
  ui.frame(draw);
  const std::vector<std::string> texts = ui.texts();
  for (const char* want : {"Reload", "Install zip", "Proj Tools", "v1.2.0", "project", "by Ann", "Does things.",
                           "Dockable: Board", "View: Notes", "Status bar: chip", "Say hi", "Tool: lint", "Glob Only",
                           "global", "Share", "Uninstall"}) {
    EXPECT_TRUE(has_text(texts, want)) << want;
  }
  // The global card has no version and no author line.
  EXPECT_EQ(std::count_if(texts.begin(), texts.end(),
                          [](const std::string& t) { return t.find("by ") != std::string::npos; }),
            1);
  EXPECT_FALSE(has_text(texts, "No extensions installed"));

  // The click leaves the pointer on the word, so the frame drawn next shows its hover text.
  ASSERT_TRUE(ui.click_word("lint", draw));
  ui.frame(draw);
  EXPECT_TRUE(has_text(ui.texts(), "Lints the tree \u2014 agent tool (project extensions only)"));

  // The switch sits at the card's right edge on the name's row.
  const std::vector<ImVec2> name = ui.word_centres("Tools");
  ASSERT_FALSE(name.empty());
  // -1 means not found. The sweep steps right by 8 from the centre of the word towards the side
  // window's width of 420 and stops at the first hit; with no hit, -1 fails the check against 360.
  float tip_at = -1;
  for (float x = name[0].x; x < 420 && tip_at < 0; x += 8) {
    ui.move(x, name[0].y);
    ui.frame(draw);
    ui.frame(draw);
    if (has_text(ui.texts(), "Disable this extension")) tip_at = x;
  }
  EXPECT_GT(tip_at, 360) << tip_at;
  ASSERT_TRUE(ui.click_word("Notes", draw));
  ASSERT_TRUE(rig.opened);
  EXPECT_EQ(*rig.opened, (extensions::ExtensionViewSelection{"dev.t.proj", "notes"}));
}

TEST(ExtensionsView, NoExtensionsGiveTheEmptyStateUnderTheProblems) {
  ViewRig rig;
  rig.problems.push_back({"broken", "extension.json: not JSON"});
  HeadlessUi ui(1000, 700, testing::vessarin_fonts());
  ui.frame(rig.drawer());
  const std::vector<std::string> texts = ui.texts();
  const auto problem = std::find_if(texts.begin(), texts.end(), [](const std::string& t) {
    return t.find("broken: extension.json: not JSON") != std::string::npos;
  });
  const auto empty = std::find_if(texts.begin(), texts.end(), [](const std::string& t) {
    return t.find("No extensions installed") != std::string::npos;
  });
  // Both must be found before their positions are compared: a missing empty state would be
  // texts.end(), which lies after any problem line and would pass the order check.
  ASSERT_NE(problem, texts.end());
  ASSERT_NE(empty, texts.end());
  EXPECT_LT(problem - texts.begin(), empty - texts.begin());
}

TEST(ExtensionsView, TheStatusBarLineTakesTextThenSourceThenChip) {
  // Text and source are trimmed before they are tested for being empty, so two spaces fall through
  // to missions.summary. The icon's name is not used as the label: with text and source empty,
  // lightning gives chip.
  const std::pair<extensions::StatusBarContribution, const char*> cases[] = {
      {{" Hello ", "lightning", "missions.summary", "", {}}, "Hello"},
      {{"  ", "heartbeat", " missions.summary ", "", {}}, "missions.summary"},
      {{"", "lightning", "", "", {}}, "chip"},
  };
  for (const auto& [item, want] : cases) EXPECT_EQ(status_bar_label(item), want);
}

}  // namespace
}  // namespace vessarin::app::extension_dockable
