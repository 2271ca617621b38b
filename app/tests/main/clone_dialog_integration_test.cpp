// The clone dialog in the real App over real git and a stub `gh`: a
// repository served by `git daemon` on loopback clones and opens as the
// active project (the previous one warm, the clone first in the recents); a
// missing repository and a URL git would read as an option come back on the
// error line; the listing fills the picker, and a listing that fails leaves
// no picker and no message; Cancel while a silent remote holds the clone
// closes at once and nothing opens later.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "main/app.hpp"
#include "main/projects/project_host.hpp"
#include "clone_dialog/clone_feature.hpp"
#include "main/held_folder_picker.hpp"
#include "platform/process.hpp"
#include "support/fake_gh.hpp"
#include "support/files.hpp"
#include "support/headless_ui.hpp"
#include "support/loopback_git.hpp"
#include "support/peers.hpp"
#include "support/temp_home.hpp"
#include "support/wait.hpp"

namespace vessarin::app::testing {
namespace {

namespace stdfs = std::filesystem;
using vessarin::testing::FakeGh;

constexpr const char* kThreeRepos = R"([
  {"nameWithOwner":"acme/widgets","url":"https://github.com/acme/widgets","sshUrl":"git@github.com:acme/widgets.git","description":"Widgets for all","isPrivate":false},
  {"nameWithOwner":"acme/vault","url":"https://github.com/acme/vault","sshUrl":"git@github.com:acme/vault.git","description":"","isPrivate":true},
  {"nameWithOwner":"octo/tools","url":"https://github.com/octo/tools","sshUrl":"git@github.com:octo/tools.git","description":null,"isPrivate":false}
])";

// A folder picker that answers what the test set.
class SetPicker : public FolderPicker {
 public:
  explicit SetPicker(std::optional<stdfs::path>& answer) : answer_(answer) {}
  std::optional<stdfs::path> pick(const CancelFlag&) override { return answer_; }

 private:
  std::optional<stdfs::path>& answer_;
};

// A folder picker with no dialog to show.
class NoDialogPicker : public FolderPicker {
 public:
  std::optional<stdfs::path> pick(const CancelFlag&) override { return std::nullopt; }
  Outcome pick_outcome(const CancelFlag&, const Options&) override { return Outcome{std::nullopt, true}; }
};

class CloneDialogApp : public ::testing::Test {
 protected:
  void SetUp() override {
    gh_.ready();
    ui_.emplace(1280, 800, vessarin_fonts());
    project_ = home_.path() / "proj";
    stdfs::create_directories(project_);
    app_ = App::create(ui_->ctx(), LaunchArgs{{project_.string()}});
    ASSERT_TRUE(app_);
    frames(2);
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) ui_->frame(draw());
  }
  std::function<void(ui::Context&)> draw() {
    return [this](ui::Context& ctx) {
      app_->logic(ctx);
      app_->ui(ctx);
    };
  }
  void click(const ui::Rect& r) { ui_->click((r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2, draw()); }
  bool drew(const std::string& text) const { return has_text(ui_->texts(), text); }
  clone_dialog::CloneDialog& dialog() { return app_->feature<CloneFeature>().clone_dialog(); }
  // Frames until `done` holds.
  template <class Done>
  bool frames_until(Done&& done) {
    return vessarin::testing::wait_until([&] {
      frames(1);
      return done();
    });
  }
  void open_and_list() {
    app_->commands().push(cmd::OpenDialog{std::string(kCloneDialog)});
    frames(1);
    ASSERT_TRUE(dialog().is_open());
    ASSERT_TRUE(frames_until([&] { return !dialog().listing_running(); }));
    frames(1);
  }
  void clone(const std::string& url, const stdfs::path& destination) {
    dialog().state()->url = url;
    dialog().state()->destination = destination.string();
    frames(1);
    click(dialog().layout().clone);
  }
  std::string first_recent() const {
    platform::ProcessSpec jq;
    jq.argv = {"jq", "-r", ".recents[0]", (home_.config() / "settings.json").string()};
    auto ran = platform::run_process(jq);
    if (!ran.ok() || !ran->success()) return "(jq failed)";
    return std::string(text::trim(ran->stdout_text));
  }

  ScopedTempHome home_;
  FakeGh gh_;
  std::optional<HeadlessUi> ui_;
  stdfs::path project_;
  std::unique_ptr<App> app_;
};

TEST_F(CloneDialogApp, ARepositoryClonesAndOpensAsTheActiveProject) {
  REQUIRE_PEER("git");
  REQUIRE_PEER("jq");
  const stdfs::path served = home_.path() / "served";
  ASSERT_TRUE(vessarin::testing::make_served_repo(served / "widgets.git"));
  vessarin::testing::GitDaemon daemon(served);
  ASSERT_TRUE(daemon.up()) << "git daemon did not start";

  open_and_list();
  EXPECT_TRUE(drew("Clone a repository"));
  // A missing repository: git's own words, trimmed, on the error line.
  clone(daemon.url("missing.git"), home_.path() / "dev" / "missing");
  ASSERT_TRUE(dialog().state()->cloning);
  ASSERT_TRUE(frames_until([&] { return !dialog().clone_running(); }));
  ASSERT_TRUE(dialog().is_open());
  ASSERT_TRUE(dialog().state()->error);
  const std::string error = *dialog().state()->error;
  EXPECT_NE(error.find("missing.git"), std::string::npos) << error;
  EXPECT_EQ(error, std::string(text::trim(error)));
  EXPECT_FALSE(dialog().state()->cloning);
  frames(1);
  EXPECT_TRUE(drew("missing.git"));
  EXPECT_EQ(app_->projects().workspace(), project_);

  // "~/dev/widgets" is under the home folder; the clone opens, the previous
  // project goes warm and the clone heads the recents.
  clone(daemon.url("widgets.git"), "~/dev/widgets");
  const stdfs::path dest = home_.path() / "dev" / "widgets";
  ASSERT_TRUE(frames_until([&] { return app_->projects().workspace() == dest; }));
  EXPECT_FALSE(dialog().is_open());
  EXPECT_TRUE(stdfs::exists(dest / ".git"));
  ASSERT_EQ(app_->projects().warm_projects().size(), 1u);
  EXPECT_EQ(app_->projects().warm_projects().front().workspace, project_);
  frames(2);
  EXPECT_EQ(first_recent(), dest.string());
}

TEST_F(CloneDialogApp, AUrlGitWouldReadAsAnOptionIsRefusedBeforeGitStarts) {
  REQUIRE_PEER("git");
  open_and_list();
  const stdfs::path marker = home_.path() / "M";
  clone("--upload-pack=touch " + marker.string(), home_.path() / "dev" / "x");
  ASSERT_TRUE(frames_until([&] { return !dialog().clone_running(); }));
  ASSERT_TRUE(dialog().state()->error);
  EXPECT_TRUE(dialog().state()->error->starts_with("Repository URL must be")) << *dialog().state()->error;
  EXPECT_FALSE(stdfs::exists(marker));
  EXPECT_FALSE(stdfs::exists(home_.path() / "dev" / "x"));
  // The checks before any job: nothing starts.
  dialog().state()->url = "https://host/a/b";
  dialog().state()->destination = project_.string();
  frames(1);
  click(dialog().layout().clone);
  EXPECT_FALSE(dialog().clone_running());
  EXPECT_EQ(dialog().state()->error, project_.string() + " already exists.");
}

TEST_F(CloneDialogApp, TheListingFillsThePickerWithTheAccountsRepositories) {
  gh_.answer("repo_list", "out", kThreeRepos);
  open_and_list();
  ASSERT_EQ(dialog().state()->repos.size(), 3u);
  EXPECT_FALSE(dialog().state()->loading);
  EXPECT_TRUE(drew("From your GitHub account"));
  EXPECT_TRUE(drew("Select a repository\u2026"));
  click(dialog().layout().picker);
  frames(1);
  EXPECT_TRUE(drew("acme/widgets"));
  EXPECT_TRUE(drew("\uE308  acme/vault"));
  EXPECT_TRUE(drew("octo/tools"));
  // The window's own account check asks gh too, at a time of its own: the
  // listing's call is one of the calls, not always the last.
  const std::vector<std::vector<std::string>> calls = gh_.calls();
  const std::vector<std::string> listing{"repo", "list", "--limit", "200", "--json",
                                         "nameWithOwner,url,sshUrl,description,isPrivate"};
  EXPECT_EQ(std::count(calls.begin(), calls.end(), listing), 1) << calls.size() << " calls";
}

TEST_F(CloneDialogApp, AFailedListingLeavesNoPickerAndNoMessage) {
  struct Case {
    const char* out;
    const char* err;
    const char* rc;
  };
  for (const Case& c : {Case{"not json", "", "0"}, Case{"", "HTTP 401: Bad credentials\n", "1"}}) {
    gh_.answer("repo_list", "out", c.out);
    gh_.answer("repo_list", "err", c.err);
    gh_.answer("repo_list", "rc", c.rc);
    open_and_list();
    EXPECT_TRUE(dialog().state()->repos.empty());
    EXPECT_FALSE(dialog().state()->loading);
    EXPECT_FALSE(dialog().state()->error);
    EXPECT_FALSE(drew("From your GitHub account"));
    EXPECT_FALSE(drew("Bad credentials"));
    EXPECT_FALSE(drew("could not parse"));
    EXPECT_TRUE(drew("Repository URL"));
    click(dialog().layout().cancel);
    EXPECT_FALSE(dialog().is_open());
  }
}

TEST_F(CloneDialogApp, CancelWhileASilentRemoteHoldsTheCloneClosesAtOnce) {
  REQUIRE_PEER("git");
  vessarin::testing::SilentListener silent;
  open_and_list();
  const stdfs::path dest = home_.path() / "dev" / "never";
  clone("git://127.0.0.1:" + std::to_string(silent.port) + "/r", dest);
  ASSERT_TRUE(dialog().clone_running());
  frames(1);
  EXPECT_TRUE(drew("Cloning\u2026"));
  ASSERT_TRUE(vessarin::testing::wait_until([&] { return silent.has_caller(); }));
  click(dialog().layout().cancel);
  EXPECT_FALSE(dialog().is_open());
  EXPECT_FALSE(dialog().clone_running());
  frames(2);
  EXPECT_FALSE(drew("Cloning\u2026"));
  EXPECT_EQ(app_->projects().workspace(), project_);
  // Opened again: fresh fields, a new listing.
  app_->commands().push(cmd::OpenDialog{std::string(kCloneDialog)});
  frames(1);
  ASSERT_TRUE(dialog().is_open());
  EXPECT_TRUE(dialog().state()->url.empty());
  EXPECT_FALSE(dialog().state()->cloning);
  EXPECT_TRUE(dialog().state()->loading);
}

TEST_F(CloneDialogApp, BrowseJoinsThePickedFolderWithTheNameAndOnlyCancelCloses) {
  std::optional<stdfs::path> picked;
  app_->feature<CloneFeature>().set_folder_picker(std::make_unique<SetPicker>(picked));
  open_and_list();
  dialog().state()->url = "https://host/acme/widgets.git/";
  dialog().state()->destination = "kept";
  frames(1);
  // The picker cancelled: nothing changes.
  click(dialog().layout().browse);
  ASSERT_TRUE(frames_until([&] { return !app_->file_dialog_open(); }));
  frames(1);
  EXPECT_EQ(dialog().state()->destination, "kept");
  picked = home_.path() / "src";
  stdfs::create_directories(*picked);
  click(dialog().layout().browse);
  ASSERT_TRUE(frames_until(
      [&] { return dialog().state()->destination == (home_.path() / "src" / "widgets").string(); }));
  frames(1);
  EXPECT_TRUE(drew((home_.path() / "src" / "widgets").string()));

  // Neither Escape nor a click on the backdrop closes it.
  ui_->key(ui::Key::Escape);
  frames(2);
  EXPECT_TRUE(dialog().is_open());
  click(ui::Rect{4, 780, 6, 782});
  frames(1);
  EXPECT_TRUE(dialog().is_open());
  click(dialog().layout().cancel);
  EXPECT_FALSE(dialog().is_open());
}

TEST_F(CloneDialogApp, BrowseWithoutAFolderDialogSaysSoInTheDialog) {
  app_->feature<CloneFeature>().set_folder_picker(std::make_unique<NoDialogPicker>());
  open_and_list();
  dialog().state()->url = "https://host/acme/widgets.git/";
  dialog().state()->destination = "kept";
  frames(1);
  click(dialog().layout().browse);
  ASSERT_TRUE(frames_until([&] { return !app_->file_dialog_open(); }));
  frames(2);
  EXPECT_EQ(dialog().state()->error, std::optional<std::string>("No file chooser is available (install zenity)."));
  EXPECT_TRUE(drew("No file chooser is available (install zenity)."));
  EXPECT_EQ(dialog().state()->destination, "kept");
  EXPECT_TRUE(dialog().is_open());
}

// The folder dialog is open while frames go on: the dialog stays drawn, a
// second Browse starts nothing, and the answer fills the field of the opening
// that asked, never a later one.
TEST_F(CloneDialogApp, BrowseWaitsForTheFolderDialogInLaterFrames) {
  auto picker = std::make_shared<HeldFolderPicker>();
  app_->feature<CloneFeature>().set_folder_picker(picker);
  const stdfs::path src = home_.path() / "src";
  stdfs::create_directories(src);
  open_and_list();
  dialog().state()->url = "https://host/acme/widgets.git";
  frames(1);
  click(dialog().layout().browse);
  ASSERT_TRUE(vessarin::testing::wait_until([&] { return picker->asked == 1; }));
  click(dialog().layout().browse);
  frames(3);
  EXPECT_TRUE(dialog().is_open());
  EXPECT_TRUE(drew("Clone a repository"));
  EXPECT_EQ(app_->feature<CloneFeature>().folder_dialogs_started(), 1u);
  EXPECT_EQ(picker->asked, 1);
  picker->release(src);
  ASSERT_TRUE(frames_until([&] { return dialog().state()->destination == (src / "widgets").string(); }));

  // Closed before the answer: the answer is dropped, and the dialog opened
  // again keeps its fresh field.
  click(dialog().layout().browse);
  ASSERT_TRUE(vessarin::testing::wait_until([&] { return picker->asked == 2; }));
  click(dialog().layout().cancel);
  ASSERT_FALSE(dialog().is_open());
  open_and_list();
  const std::string fresh = dialog().state()->destination;
  picker->release(src);
  ASSERT_TRUE(frames_until([&] { return !app_->file_dialog_open(); }));
  frames(2);
  EXPECT_EQ(dialog().state()->destination, fresh);
  // The gate is free again: Browse opens the next dialog.
  click(dialog().layout().browse);
  ASSERT_TRUE(vessarin::testing::wait_until([&] { return picker->asked == 3; }));
  picker->release(std::nullopt);
  ASSERT_TRUE(frames_until([&] { return !app_->file_dialog_open(); }));
}

}  // namespace
}  // namespace vessarin::app::testing
