// The side bar's Artifacts view in the real program on a private Xvfb: a
// workspace whose brain holds two artifacts with bodies; the view chosen
// from the palette, a word only one body holds typed with xdotool, "Open /
// edit body" opening that body's editor tab, "New artifact" storing a body
// file and its record (read back with jq) and listing its row, and the
// store file deleted emptying the list. Every step waits for drawn frames.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/process.hpp"
#include "recall/artifacts.hpp"
#include "support/artifact_fixture.hpp"
#include "support/panel_screen.hpp"
#include "support/wait.hpp"
#include "util/fs.hpp"

namespace vessarin::app::testing {
namespace {

using ::vessarin::testing::fixture_artifact;

class ArtifactsViewGui : public PanelScreenTest {
 protected:
  stdfs::path project() const { return home_.path() / "shop"; }

  void write_fixture() {
    stdfs::create_directories(recall::artifacts_dir(project()));
    const std::vector<recall::Artifact> artifacts = {
        fixture_artifact("deploy", "Deploy runbook", recall::ArtifactKind::Runbook),
        fixture_artifact("style", "Style guide", recall::ArtifactKind::Guide)};
    ASSERT_TRUE(fs::write_file_atomic(recall::artifacts_json_path(project()), recall::artifact_store_text(artifacts))
                    .ok());
    ASSERT_TRUE(fs::write_file_atomic(recall::artifacts_dir(project()) / "deploy.md",
                                      "# Deploy\n\nRestart the marmoset daemon after every push.\n")
                    .ok());
    ASSERT_TRUE(fs::write_file_atomic(recall::artifacts_dir(project()) / "style.md", "Use tabs.\n").ok());
  }

  void open_artifacts_view() {
    ASSERT_NO_FATAL_FAILURE(wait_ready());
    ASSERT_NO_FATAL_FAILURE(focus_window());
    ASSERT_NO_FATAL_FAILURE(chord("ctrl+shift", "p"));
    ASSERT_TRUE(wait_for_text("Type a command\u2026"));
    ASSERT_NO_FATAL_FAILURE(type("View: Artifacts"));
    ASSERT_TRUE(input().burst({"key", "Return"}));
    ASSERT_TRUE(wait_for_text("2 of 2 artifacts")) << "the Artifacts view did not list the store";
  }


  std::string store_jq(const std::string& filter) const {
    platform::ProcessSpec spec;
    spec.argv = {"jq", "-c", filter, recall::artifacts_json_path(project()).string()};
    auto r = platform::run_process(spec);
    return r && r->success() ? r->stdout_text : "";
  }
};

TEST_F(ArtifactsViewGui, ABodyWordFindsItsRowAndTheLinkOpensTheBody) {
  ASSERT_NO_FATAL_FAILURE(write_fixture());
  ASSERT_NO_FATAL_FAILURE(start(project()));
  ASSERT_NO_FATAL_FAILURE(open_artifacts_view());
  ASSERT_NO_FATAL_FAILURE(click_run("Search title, tags, source, or body..."));
  ASSERT_NO_FATAL_FAILURE(type("marmoset"));
  ASSERT_TRUE(wait_for_text("1 of 2 artifacts")) << "the body word did not narrow the list";
  ASSERT_TRUE(wait_for_text("Deploy runbook"));
  const std::optional<ui::Rect> link = run_starting("Open / edit body");
  ASSERT_TRUE(link);
  ASSERT_NO_FATAL_FAILURE(click_run("Open / edit body"));
  // The editor shows the body beside the side bar.
  const auto opened = watch_.wait_for([&](const ReportedFrame& f) {
    for (const ReportedText& t : f.texts) {
      if (t.text.find("Restart the marmoset daemon") != std::string::npos && t.rect.x0 > link->x1) return true;
    }
    return false;
  });
  EXPECT_TRUE(opened) << "the editor did not open the body";
}

TEST_F(ArtifactsViewGui, NewArtifactStoresItsBodyAndRecordAndDeletingTheStoreEmptiesTheList) {
  ASSERT_NO_FATAL_FAILURE(write_fixture());
  ASSERT_NO_FATAL_FAILURE(start(project()));
  ASSERT_NO_FATAL_FAILURE(open_artifacts_view());
  ASSERT_NO_FATAL_FAILURE(click_run("New artifact"));
  ASSERT_TRUE(wait_for_text("tags, comma separated"));
  // The title field lies just below its label.
  const std::optional<ui::Rect> title = run_starting("Title");
  ASSERT_TRUE(title);
  click(static_cast<int>(title->x0 + 20), static_cast<int>(title->y1 + 12));
  ASSERT_NO_FATAL_FAILURE(type("Gui checklist"));
  ASSERT_NO_FATAL_FAILURE(click_run("tags, comma separated"));
  ASSERT_NO_FATAL_FAILURE(type(" ops , , gui "));
  ASSERT_TRUE(wait_for_text("Gui checklist"));
  ASSERT_NO_FATAL_FAILURE(click_run("Create"));
  ASSERT_TRUE(wait_for_text("3 of 3 artifacts")) << "the new artifact was not listed";
  EXPECT_TRUE(stdfs::exists(recall::artifacts_dir(project()) / "gui-checklist.md"));
  EXPECT_EQ(store_jq("[.artifacts[] | select(.slug == \"gui-checklist\") | .title, .tags]"),
            "[\"Gui checklist\",[\"ops\",\"gui\"]]\n");

  stdfs::remove(recall::artifacts_json_path(project()));
  EXPECT_TRUE(wait_for_text("0 of 0 artifacts")) << "deleting the store did not empty the list";
}

}  // namespace
}  // namespace vessarin::app::testing
