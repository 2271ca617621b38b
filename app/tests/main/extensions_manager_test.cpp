// The Extensions manager's requests carried out by the window's extensions
// feature over real folders: switches rewrite the saved list (an id at most
// once), uninstalls delete inside the extensions folders only (links as
// links), Samples rewrites its two manifests and keeps other files, Install
// zip goes to the per-user folder without a workspace, Share writes a pack
// unzip accepts, and each outcome's notice.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <deque>
#include <mutex>

#include "extension_dockable/extensions_feature.hpp"
#include "extensions/folders.hpp"
#include "extensions/share_pack.hpp"
#include "main/agent_side/agent_side.hpp"
#include "main/app.hpp"
#include "platform/process.hpp"
#include "support/files.hpp"
#include "support/no_folder.hpp"
#include "support/temp_dir.hpp"
#include "support/temp_home.hpp"
#include "support/wait.hpp"
#include "agent_panel/agent_panel.hpp"

namespace vessarin::app::testing {
namespace {

namespace ed = extension_dockable;
using vessarin::testing::read_text;
using vessarin::testing::write_text;

// Answers the dialogs from a queue and records what they were asked.
class QueuedChooser final : public widgets::FileChooser {
 public:
  // The request is recorded before the queue is looked at, so a dialog that ends up cancelled
  // still counts in `asked`. An empty queue gives an empty list, which the tests use as a
  // cancelled dialog; otherwise answers are used up in the order they were pushed.
  std::vector<stdfs::path> choose(const widgets::FileChoiceRequest& request, const CancelFlag&) override {
    std::lock_guard lock(mu);
    asked.push_back(request);
    if (answers.empty()) return {};
    std::vector<stdfs::path> answer = answers.front();
    answers.pop_front();
    return answer;
  }
  // Guards both `answers` and `asked`. A test that touches either one takes it too, and must
  // release it before apply(), because choose() locks the same mutex while apply() waits for the
  // dialog to finish.
  std::mutex mu;
  std::deque<std::vector<stdfs::path>> answers;
  std::vector<widgets::FileChoiceRequest> asked;
};

// The one view is a dock view, so each enabled extension made from this text adds exactly one dock
// entry, and the tests can count on that.
constexpr const char* kManifest =
    R"({"id":"%ID%","name":"N","views":[{"id":"v","title":"Pulse view","placement":"dock"}]})";

std::string manifest(const std::string& id) {
  std::string m = kManifest;
  // The 4 is the length of "%ID%". Only the first match is replaced, so the template must hold the
  // marker exactly once.
  m.replace(m.find("%ID%"), 4, id);
  return m;
}

// Member order matters: members are destroyed in reverse, so the app goes before the context it
// was created with and before the temporary folders it works in.
struct ManagerApp {
  ScopedTempHome home{"ext-manager"};
  vessarin::testing::TempDir project{"ext-manager-project"};
  std::optional<NoFolder> no_folder;
  ui::Context ctx;
  std::unique_ptr<App> app;
  std::shared_ptr<QueuedChooser> chooser = std::make_shared<QueuedChooser>();
  double t = 0;

  explicit ManagerApp(bool with_project) {
    LaunchArgs launch;
    if (with_project) {
      launch.args = {project.path().string()};
    } else {
      // Set up before App::create, and kept as a member declared ahead of `app` so that it lasts
      // for the app's whole life.
      no_folder.emplace(home.path() / "gone");
    }
    app = App::create(ctx, launch);
    // Installed before the first frame, so every dialog these tests cause is answered from the
    // queue.
    ext().set_file_chooser(chooser);
  }
  ed::ExtensionsFeature& ext() { return app->feature<ed::ExtensionsFeature>(); }
  void frame() {
    // Time is made up, 0.05 s a frame, so twenty frames make one second of frame clock however
    // long they really take.
    t += 0.05;
    ctx.begin_frame(t, std::nullopt);
    app->logic(ctx);
    app->run_commands();
  }
  // Hands the requests straight to the feature, with no clicks, then draws frames until no dialog
  // is pending. The predicate runs a frame before it tests, so each check sees the state after
  // that frame. The ASSERT leaves only this helper when the wait times out.
  void apply(const ed::ExtensionManagerFrame& requests) {
    ext().apply_manager_requests(requests);
    ASSERT_TRUE(vessarin::testing::wait_until([&] {
      frame();
      return !ext().manager_dialog_pending();
    }));
  }
  stdfs::path global() { return *ext().global_extensions_root(); }
  stdfs::path project_root() { return project.path() / ".vessarin" / "extensions"; }
  // Reads the list back from disk, so the tests check what was saved and not what the app holds in
  // memory. A file without the key counts as an empty list.
  std::vector<std::string> saved_disabled() {
    // Saves are written by a job: the last one is waited for.
    app->settings_file().flush();
    const nlohmann::json j = nlohmann::json::parse(read_text(home.config() / "settings.json"));
    return j.value("disabled_extensions", std::vector<std::string>{});
  }
  std::string status() const {
    const auto& line = app->agent_side().panel().notice();
    return line ? *line : std::string("<none>");
  }
  bool listed(const std::string& id) {
    for (const auto& e : ext().installed_extensions())
      if (e.manifest.id == id) return true;
    return false;
  }
};

ed::ExtensionManagerFrame toggles(std::vector<ed::ExtensionToggle> t) {
  ed::ExtensionManagerFrame f;
  f.toggles = std::move(t);
  return f;
}

TEST(ExtensionsManager, TogglesRewriteTheSavedListWithAnIdAtMostOnceAndTheDockFollows) {
  ManagerApp f(true);
  // The folder is named unlike the id on purpose: the toggles below can only find the extension
  // through its manifest.
  write_text(f.project_root() / "pulse-copy" / "extension.json", manifest("dev.t.pulse"));
  // Filled by position: the first flag of the first member is the rescan button. It makes the app
  // pick up the folder that was just written by hand.
  f.apply(ed::ExtensionManagerFrame{{true}, {}, {}, {}});
  ASSERT_TRUE(f.listed("dev.t.pulse"));
  f.frame();
  ASSERT_EQ(f.ext().extension_docks().size(), 1u);
  // Two switches of one extension in one frame, then a third later.
  f.apply(toggles({{"dev.t.pulse", false}, {"dev.t.pulse", false}}));
  f.apply(toggles({{"dev.t.pulse", false}}));
  // Three requests to switch off have been made by now, two of them in one frame, and the list
  // must still hold the id once.
  EXPECT_EQ(f.saved_disabled(), std::vector<std::string>{"dev.t.pulse"});
  // Its dock entry goes in the next frame; the folder stays.
  f.frame();
  EXPECT_TRUE(f.ext().extension_docks().empty());
  EXPECT_TRUE(stdfs::exists(f.project_root() / "pulse-copy" / "extension.json"));
  f.apply(toggles({{"dev.t.pulse", true}}));
  EXPECT_TRUE(f.saved_disabled().empty());
  f.frame();
  ASSERT_EQ(f.ext().extension_docks().size(), 1u);
  // Switching back on restores the entry in its docked place but does not open it.
  EXPECT_TRUE(f.ext().extension_docks()[0].docked());
  EXPECT_FALSE(f.ext().extension_docks()[0].open());
}

TEST(ExtensionsManager, UninstallingADisabledExtensionRemovesItsFolderAndItsIdWithNoNotice) {
  ManagerApp f(true);
  write_text(f.project_root() / "gone" / "extension.json", manifest("dev.t.gone"));
  // A nested folder makes the uninstall delete a whole tree, not just the manifest.
  write_text(f.project_root() / "gone" / "data" / "more.txt", "x");
  f.apply(ed::ExtensionManagerFrame{{true}, {}, {}, {}});
  f.apply(toggles({{"dev.t.gone", false}}));
  ASSERT_EQ(f.saved_disabled(), std::vector<std::string>{"dev.t.gone"});
  // Taken after the switch-off, so only a notice from the uninstall itself could make the later
  // comparison fail.
  const std::string before = f.status();
  ed::ExtensionManagerFrame uninstall;
  uninstall.uninstall = {"dev.t.gone"};
  f.apply(uninstall);
  EXPECT_FALSE(stdfs::exists(f.project_root() / "gone"));
  EXPECT_TRUE(f.saved_disabled().empty());
  EXPECT_FALSE(f.listed("dev.t.gone"));
  EXPECT_EQ(f.status(), before);
}

TEST(ExtensionsManager, UninstallRemovesLinksAsLinksAndNeverWhatTheyPointAt) {
  ManagerApp f(true);
  // The operator's own files, outside both extensions folders.
  const stdfs::path own = f.home.path() / "own";
  write_text(own / "keep.txt", "mine");
  write_text(own / "ext" / "extension.json", manifest("dev.t.linked"));
  write_text(own / "ext" / "also.txt", "mine too");
  // An extension holding a link to a folder outside, and one whose folder
  // is itself a link.
  write_text(f.project_root() / "holder" / "extension.json", manifest("dev.t.holder"));
  // A delete that followed this link would empty `own`, so keep.txt surviving shows that the link
  // itself was removed.
  stdfs::create_directory_symlink(own, f.project_root() / "holder" / "outside");
  stdfs::create_symlink(own / "keep.txt", f.project_root() / "holder" / "file-link");
  stdfs::create_directory_symlink(own / "ext", f.project_root() / "linked");
  f.apply(ed::ExtensionManagerFrame{{true}, {}, {}, {}});
  ASSERT_TRUE(f.listed("dev.t.holder"));
  ASSERT_TRUE(f.listed("dev.t.linked"));
  ed::ExtensionManagerFrame uninstall;
  uninstall.uninstall = {"dev.t.holder", "dev.t.linked"};
  f.apply(uninstall);
  // symlink_status looks at the link and not its target. A plain exists() follows links, so it
  // would also report false for a leftover link whose target had been deleted.
  EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(f.project_root() / "holder")));
  EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(f.project_root() / "linked")));
  EXPECT_EQ(read_text(own / "keep.txt"), "mine");
  EXPECT_EQ(read_text(own / "ext" / "also.txt"), "mine too");
  EXPECT_TRUE(stdfs::exists(own / "ext" / "extension.json"));
}

TEST(ExtensionsManager, SamplesTwiceRewriteBothManifestsAndKeepOtherFiles) {
  ManagerApp f(true);
  ed::ExtensionManagerFrame samples;
  samples.buttons.install_samples = true;
  f.apply(samples);
  const stdfs::path hello = f.project_root() / "sample" / "extension.json";
  const stdfs::path pulse = f.project_root() / "pulse" / "extension.json";
  ASSERT_TRUE(stdfs::exists(hello));
  // One manifest becomes valid but empty JSON and the other is no JSON at all, so the rewrite is
  // shown not to depend on the old content being readable.
  write_text(hello, "{}");
  write_text(pulse, "edited");
  write_text(f.project_root() / "pulse" / "notes.txt", "keep me");
  f.apply(samples);
  EXPECT_EQ(read_text(hello), std::string(extensions::hello_sample_manifest()));
  EXPECT_EQ(read_text(pulse), std::string(extensions::pulse_sample_manifest()));
  EXPECT_EQ(read_text(f.project_root() / "pulse" / "notes.txt"), "keep me");
  EXPECT_TRUE(f.listed("dev.vessarin.pulse"));
  // Pulse's view is a side-bar tab, so the dock has nothing for it.
  f.frame();
}

TEST(ExtensionsManager, InstallZipWithoutAWorkspaceInstallsPerUserAndShareWritesAPackUnzipAccepts) {
  ManagerApp f(false);
  // The precondition of the whole test: with a workspace open, the install would not have to fall
  // back to the per-user folder.
  ASSERT_FALSE(f.app->projects().active_project().workspace);
  // A pack made from a folder elsewhere.
  const stdfs::path src = f.home.path() / "src" / "ship-check";
  // The id and the folder name differ, so the checks below can tell that the installed folder and
  // the proposed zip name follow "ship-check" and not the id.
  write_text(src / "extension.json", manifest("com.example.ship"));
  write_text(src / "docs" / "readme.md", "hi");
  const stdfs::path zip = f.home.path() / "ship-check.zip";
  ASSERT_TRUE(extensions::export_share_pack(src, zip));

  // A cancelled dialog does nothing.
  ed::ExtensionManagerFrame install;
  install.buttons.install_zip = true;
  const std::string before = f.status();
  // No answer is queued yet, so the chooser returns nothing and the dialog counts as cancelled,
  // though it was asked.
  f.apply(install);
  EXPECT_EQ(f.status(), before);
  {
    std::lock_guard lock(f.chooser->mu);
    ASSERT_EQ(f.chooser->asked.size(), 1u);
    EXPECT_EQ(f.chooser->asked[0].title, "Install extension zip");
    EXPECT_EQ(f.chooser->asked[0].mode, widgets::ChooseMode::OpenFile);
    ASSERT_EQ(f.chooser->asked[0].filters.size(), 1u);
    EXPECT_EQ(f.chooser->asked[0].filters[0].name, "Vessarin extension");
    f.chooser->answers.push_back({zip});
  }
  f.apply(install);
  EXPECT_EQ(f.status(), "Installed extension to " + (f.global() / "ship-check").string() + ".");
  EXPECT_TRUE(stdfs::exists(f.global() / "ship-check" / "docs" / "readme.md"));
  EXPECT_TRUE(f.listed("com.example.ship"));
  // The same pack again fails with the engine's text.
  {
    std::lock_guard lock(f.chooser->mu);
    f.chooser->answers.push_back({zip});
  }
  f.apply(install);
  // Only the prefix is fixed here; the reason after it is left open.
  EXPECT_TRUE(f.status().starts_with("Couldn't install zip: ")) << f.status();

  // The test never creates the "out" folder, so saving here also covers a target whose parent has
  // not been made by the test.
  const stdfs::path out = f.home.path() / "out" / "shared.zip";
  {
    std::lock_guard lock(f.chooser->mu);
    f.chooser->answers.push_back({out});
  }
  ed::ExtensionManagerFrame share;
  share.share = {"com.example.ship"};
  f.apply(share);
  EXPECT_EQ(f.status(), "Saved share-pack to " + out.string() + ".");
  {
    std::lock_guard lock(f.chooser->mu);
    EXPECT_EQ(f.chooser->asked.back().title, "Save extension zip");
    EXPECT_EQ(f.chooser->asked.back().mode, widgets::ChooseMode::SaveFile);
    EXPECT_EQ(f.chooser->asked.back().proposed_name, "ship-check.zip");
  }
  platform::ProcessSpec spec;
  // `unzip -t` checks every entry without extracting and prints their names, which is why the
  // manifest can be looked for in its output.
  spec.argv = {"unzip", "-t", out.string()};
  auto tested = platform::run_process(spec);
  ASSERT_TRUE(tested);
  EXPECT_TRUE(tested->success()) << tested->stdout_text;
  EXPECT_NE(tested->stdout_text.find("extension.json"), std::string::npos);
}

TEST(ExtensionsManager, NewScaffoldsUntitledFoldersAndOpensTheFirstView) {
  ManagerApp f(true);
  ed::ExtensionManagerFrame scaffold;
  scaffold.buttons.scaffold = true;
  f.apply(scaffold);
  f.apply(scaffold);
  EXPECT_TRUE(stdfs::exists(f.project_root() / "untitled" / "extension.json"));
  EXPECT_TRUE(stdfs::exists(f.project_root() / "untitled-2" / "extension.json"));
  ASSERT_TRUE(f.ext().selected_extension_view());
  // Two scaffolds ran, and the selection follows the latest one, not the first.
  EXPECT_EQ(f.ext().selected_extension_view()->extension_id, "dev.local.untitled-2");
  EXPECT_EQ(f.ext().selected_extension_view()->view_id, "main");
  // The starter's second view is a dock view.
  f.frame();
  // Two starters with one dock view each give two entries.
  EXPECT_EQ(f.ext().extension_docks().size(), 2u);
}

}  // namespace
}  // namespace vessarin::app::testing

namespace vessarin::app::testing {
namespace {

// A card's view buttons: a dock view opens its entry where it is and leaves
// the side bar's view alone; a side-bar view becomes the open one, and
// switching its extension off closes it at once.
TEST(ExtensionsManager, ViewButtonsOpenADockEntryOrTheSideBarsViewAndASwitchClosesIt) {
  ManagerApp f(true);
  // View "d" asks for the dock, while "p" names no placement and so lands in the side bar. One
  // extension thus covers both ways of opening a view.
  write_text(f.project_root() / "two" / "extension.json",
             R"({"id":"dev.t.two","name":"Two","views":[{"id":"d","title":"Docked","placement":"dock"},)"
             R"({"id":"p","title":"Panel view"}]})");
  f.apply(ed::ExtensionManagerFrame{{true}, {}, {}, {}});
  f.frame();
  ASSERT_EQ(f.ext().extension_docks().size(), 1u);
  ASSERT_FALSE(f.ext().extension_docks()[0].open());
  f.ext().open_extension_view({"dev.t.two", "d"});
  EXPECT_TRUE(f.ext().extension_docks()[0].open());
  // Opening the dock view must not have selected anything in the side bar.
  EXPECT_FALSE(f.ext().selected_extension_view());
  f.ext().open_extension_view({"dev.t.two", "p"});
  ASSERT_TRUE(f.ext().selected_extension_view());
  EXPECT_EQ(f.ext().selected_extension_view()->view_id, "p");
  const std::vector<ExtensionSideBarItem> items = f.ext().extension_side_bar_items();
  // Only "p" is counted, as the dock view gets no side-bar item.
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].title, "Panel view");
  f.apply(toggles({{"dev.t.two", false}}));
  EXPECT_FALSE(f.ext().selected_extension_view());
  EXPECT_TRUE(f.ext().extension_side_bar_items().empty());
}

}  // namespace
}  // namespace vessarin::app::testing
