// The Safety page in headless frames over real settings, a real grant record
// and a real allow-list file: the mode drop-down, the grant rows and their
// hand-over to the sandbox, the revoke's status, the allow-list rows read by
// the file's stamp, and the review switches.
#include "settings_pages/safety_page.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "shell/command_allowlist.hpp"
#include "support/files.hpp"
#include "support/headless_ui.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"
#include "util/blocking_pool.hpp"

namespace vessarin::app::settings_pages {
namespace {

namespace stdfs = std::filesystem;
using app::testing::has_text;
using settings::SandboxMode;
using vessarin::testing::TempDir;

class SafetyPageTest : public ::testing::Test {
 protected:
  // Saves go to the writer job, as in the window: no frame writes the file.
  SafetyPageTest() {
    file_.write_in_jobs([](std::function<void()> job) { BlockingPool::global().post(std::move(job)); });
  }
  // The real grants, with the hand-overs, the dialogs asked and the revokes
  // counted, and a revoke held while `hold_revoke_` is armed.
  class CountedGrants final : public SafetyGrants {
   public:
    explicit CountedGrants(SafetyPageTest& test) : test_(test) {}
    void set_grant_dirs(std::vector<stdfs::path> dirs) override {
      ++test_.handovers_;
      test_.grants_.set_extra_dirs(std::move(dirs));
    }
    void pick_folder() override { ++test_.picks_; }
    std::string revoke() override {
      ++test_.revokes_;
      if (test_.hold_revoke_) test_.hold_revoke_->wait();
      return revoke_sandbox_grants(test_.grants_, test_.record_);
    }

   private:
    SafetyPageTest& test_;
  };

  std::function<void(ui::Context&)> page() {
    return [this](ui::Context& ctx) {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(620, 1400));
      ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration);
      controls_.clear();
      SafetyPageParts parts;
      parts.settings = &settings_;
      parts.state = &state_;
      parts.store = [this](settings::SectionValue section) {
        ++saves_;
        EXPECT_TRUE(std::holds_alternative<settings::SafetySettings>(section));
        settings::store_section(settings_, section);
        (void)settings_.save(file_);
      };
      parts.workspace = workspace_;
      parts.allowlist_file = allowlist_;
      parts.grants = counted_grants_;
      parts.picked_folder = std::exchange(picked_, std::nullopt);
      parts.controls = &controls_;
      draw_safety_page(ctx, parts);
      ImGui::End();
    };
  }
  ~SafetyPageTest() override {
    if (hold_revoke_) hold_revoke_->set();
    wait_for_safety_jobs(state_);
  }
  std::vector<std::string> frame() {
    ui_.frame(page());
    return ui_.texts();
  }
  // Draws frames until `text` shows (the page's jobs answer at a later frame).
  bool frames_until_text(std::string_view text) {
    return vessarin::testing::wait_until([&] { return has_text(frame(), text); });
  }
  bool click(std::string_view word) { return ui_.click_word(word, page()); }
  std::optional<ui::Rect> control(std::string_view name) const {
    for (const auto& [n, r] : controls_) {
      if (n == name) return r;
    }
    return std::nullopt;
  }
  void click_control(std::string_view name) {
    frame();
    const auto r = control(name);
    ASSERT_TRUE(r) << name;
    ui_.click((r->x0 + r->x1) / 2, (r->y0 + r->y1) / 2, page());
  }
  std::string settings_text() {
    file_.flush();
    return vessarin::testing::read_text(tmp_.path() / "config" / "settings.json");
  }

  // What the file holds once the writer job has written the last save, read
  // outside any frame.
  settings::Settings on_disk() {
    file_.flush();
    settings::SettingsFile reader{tmp_.path() / "config", nullptr};
    return settings::Settings::load(reader).settings;
  }

  app::testing::HeadlessUi ui_{800, 1400, app::testing::vessarin_fonts()};
  TempDir tmp_{"safety-page"};
  settings::SettingsFile file_{tmp_.path() / "config", nullptr};
  settings::Settings settings_ = settings::Settings::defaults();
  SafetyPageState state_;
  stdfs::path record_ = tmp_.path() / "config" / "sandbox-grants.json";
  sandbox::SandboxGrants grants_{record_};
  std::optional<stdfs::path> workspace_;
  stdfs::path allowlist_ = tmp_.path() / "config" / "command-allowlist.json";
  std::optional<std::string> picked_;
  ControlRects controls_;
  int saves_ = 0;
  int handovers_ = 0;
  int picks_ = 0;
  std::atomic<int> revokes_ = 0;
  std::optional<vessarin::testing::Signal> hold_revoke_;  // set: the revoke's job waits for it
  std::shared_ptr<CountedGrants> counted_grants_ = std::make_shared<CountedGrants>(*this);
};

TEST_F(SafetyPageTest, OsToAdvisoryHidesTheGrantRowsAndSavesAdvisory) {
  settings_.sandbox_mode = SandboxMode::Os;
  settings_.sandbox_grant_dirs = {(tmp_.path() / "tools").string()};
  auto texts = frame();
  EXPECT_TRUE(has_text(texts, "OS-enforced \xE2\x80\x94 bubblewrap isolation"));
  EXPECT_TRUE(has_text(texts, "Grant a folder"));
  EXPECT_TRUE(has_text(texts, (tmp_.path() / "tools").string()));
  ASSERT_NO_FATAL_FAILURE(click_control("mode"));
  // The list shows from the frame after the click.
  frame();
  ASSERT_TRUE(has_text(ui_.texts(), "Advisory \xE2\x80\x94 refuse network commands"));
  // The list's item, drawn last (after the closed face).
  ASSERT_TRUE(ui_.click_word("refuse", page(), true));
  EXPECT_EQ(settings_.sandbox_mode, SandboxMode::Advisory);
  EXPECT_EQ(saves_, 1);
  EXPECT_NE(settings_text().find("\"advisory\""), std::string::npos);
  EXPECT_FALSE(has_text(ui_.texts(), "Grant a folder"));
  EXPECT_FALSE(control("grant row 0").has_value());
  // The list itself is kept for the next time the mode is OS-enforced.
  EXPECT_EQ(settings_.sandbox_grant_dirs.size(), 1u);
}

TEST_F(SafetyPageTest, APickedFolderIsAppendedOnceAndHandedToTheSandbox) {
  settings_.sandbox_mode = SandboxMode::Os;
  const std::string folder = (tmp_.path() / "cargo").string();
  stdfs::create_directories(folder);
  frame();
  ASSERT_TRUE(click("Grant"));
  EXPECT_EQ(picks_, 1);
  EXPECT_EQ(saves_, 0);
  picked_ = folder;
  frame();
  EXPECT_EQ(settings_.sandbox_grant_dirs, std::vector<std::string>{folder});
  EXPECT_EQ(on_disk().sandbox_grant_dirs, std::vector<std::string>{folder});
  EXPECT_EQ(grants_.extra_dirs(), std::vector<stdfs::path>{folder});
  EXPECT_EQ(saves_, 1);
  // The same folder again changes nothing and saves nothing.
  picked_ = folder;
  frame();
  EXPECT_EQ(settings_.sandbox_grant_dirs.size(), 1u);
  EXPECT_EQ(saves_, 1);
  EXPECT_EQ(handovers_, 1);
}

TEST_F(SafetyPageTest, RemovingTheOnlyGrantEmptiesTheListAndTheSandboxs) {
  settings_.sandbox_mode = SandboxMode::Os;
  settings_.sandbox_grant_dirs = {"/opt/toolchain"};
  grants_.set_extra_dirs({"/opt/toolchain"});
  ASSERT_NO_FATAL_FAILURE(click_control("grant row 0"));
  EXPECT_TRUE(settings_.sandbox_grant_dirs.empty());
  EXPECT_TRUE(on_disk().sandbox_grant_dirs.empty());
  EXPECT_TRUE(grants_.extra_dirs().empty());
  EXPECT_EQ(saves_, 1);
  EXPECT_FALSE(has_text(frame(), "/opt/toolchain"));
}

TEST_F(SafetyPageTest, OddGrantEntriesAreShownAndOnlyAbsoluteOnesHandedOver) {
  settings_.sandbox_mode = SandboxMode::Os;
  const stdfs::path file = tmp_.path() / "a-file";
  std::ofstream(file) << "x";
  const std::string long_path = "/" + std::string(4096, 'p');
  settings_.sandbox_grant_dirs = {file.string(), (tmp_.path() / "gone").string(), "relative/dir", long_path};
  frame();
  for (std::size_t i = 0; i < 4; ++i) EXPECT_TRUE(control("grant row " + std::to_string(i))) << i;
  // The long one is cut on its line, not wrapped down the page.
  const auto last = control("grant row 3");
  const auto first = control("grant row 0");
  ASSERT_TRUE(last && first);
  EXPECT_LT(last->y0 - first->y0, 200);
  ASSERT_NO_FATAL_FAILURE(click_control("grant row 1"));
  // The relative one is shown but not granted.
  EXPECT_EQ(grants_.extra_dirs(), (std::vector<stdfs::path>{file, long_path}));
}

TEST_F(SafetyPageTest, RevokeCountsAGoneFolderAndEmptiesTheRecord) {
  settings_.sandbox_mode = SandboxMode::Os;
  ASSERT_TRUE(sandbox::save_sandbox_grants(record_, {(tmp_.path() / "deleted").string()}));
  frame();
  ASSERT_TRUE(click("Revoke"));
  ASSERT_TRUE(frames_until_text("revoked 1 grant(s)"));
  EXPECT_TRUE(sandbox::load_sandbox_grants(record_).empty());
  EXPECT_EQ(saves_, 0);
  // The status outlives the frame; the next revoke replaces it.
  EXPECT_TRUE(has_text(frame(), "revoked 1 grant(s)"));
  ASSERT_TRUE(click("Revoke"));
  ASSERT_TRUE(frames_until_text("revoked 0 grant(s)"));
  EXPECT_EQ(revokes_.load(), 2);
}

TEST_F(SafetyPageTest, RevokeRunsOffTheFrameAndItsButtonWaitsForTheAnswer) {
  settings_.sandbox_mode = SandboxMode::Os;
  ASSERT_TRUE(sandbox::save_sandbox_grants(record_, {(tmp_.path() / "a").string(), (tmp_.path() / "b").string()}));
  hold_revoke_.emplace();
  frame();
  ASSERT_TRUE(click("Revoke"));
  ASSERT_TRUE(vessarin::testing::wait_until([&] { return revokes_.load() == 1; }));
  // The job is held: frames go on without a status, and the button does not
  // start a second revoke.
  EXPECT_FALSE(has_text(frame(), "grant(s)"));
  ASSERT_TRUE(click("Revoke"));
  frame();
  EXPECT_EQ(revokes_.load(), 1);
  EXPECT_EQ(sandbox::load_sandbox_grants(record_).size(), 2u);
  hold_revoke_->set();
  ASSERT_TRUE(frames_until_text("revoked 2 grant(s)"));
  EXPECT_TRUE(sandbox::load_sandbox_grants(record_).empty());
  ASSERT_TRUE(click("Revoke"));
  ASSERT_TRUE(frames_until_text("revoked 0 grant(s)"));
  EXPECT_EQ(revokes_.load(), 2);
}

TEST_F(SafetyPageTest, RevokeWithoutARecordOrWithAnUnwritableOne) {
  sandbox::SandboxGrants none{std::nullopt};
  EXPECT_EQ(revoke_sandbox_grants(none, std::nullopt), "revoked 0 grant(s)");
  // The record's folder is a file: nothing can be written under it.
  const stdfs::path blocker = tmp_.path() / "blocker";
  std::ofstream(blocker) << "x";
  const stdfs::path record = blocker / "sandbox-grants.json";
  sandbox::SandboxGrants grants{record};
  ASSERT_TRUE(grants.grant_folder(tmp_.path()));
  const std::string text = revoke_sandbox_grants(grants, record);
  // Nothing was recorded (the record could not be written), so nothing is
  // counted, and the forgotten grants are made again by the next command.
  EXPECT_EQ(text, "revoked 0 grant(s)");
}

TEST_F(SafetyPageTest, ApprovalsWithoutAProjectReadNoFile) {
  ASSERT_TRUE(settings_.command_approval);
  frame();
  frame();
  EXPECT_EQ(state_.allowlist.reads, 0u);
  EXPECT_FALSE(control("allow row 0").has_value());
}

TEST_F(SafetyPageTest, AllowListRowsShowTheWorkspacesEntriesAndRemoveOne) {
  workspace_ = tmp_.path() / "proj";
  stdfs::create_directories(*workspace_);
  ASSERT_TRUE(shell::save_command_allowlist(allowlist_, *workspace_, {"cargo test", "npm run build"}));
  // The first frame asks a job for the file and shows that it is loading.
  EXPECT_TRUE(has_text(frame(), "Loading\xE2\x80\xA6"));
  ASSERT_TRUE(frames_until_text("cargo test"));
  EXPECT_TRUE(has_text(ui_.texts(), "npm run build"));
  EXPECT_FALSE(has_text(ui_.texts(), "Loading\xE2\x80\xA6"));
  frame();
  // Read once while the file's stamp stays the same.
  EXPECT_EQ(state_.allowlist.reads, 1u);
  ASSERT_NO_FATAL_FAILURE(click_control("allow row 0"));
  ASSERT_TRUE(vessarin::testing::wait_until([&] {
    frame();
    return !state_.allowlist.removing;
  }));
  EXPECT_EQ(shell::load_command_allowlist(allowlist_, *workspace_), std::vector<std::string>{"npm run build"});
  auto texts = frame();
  EXPECT_FALSE(has_text(texts, "cargo test"));
  EXPECT_TRUE(has_text(texts, "npm run build"));
  // Approvals off: no rows.
  settings_.command_approval = false;
  frame();
  EXPECT_FALSE(control("allow row 0").has_value());
}

TEST_F(SafetyPageTest, AnEntryAddedElsewhereShowsAtALaterCheck) {
  workspace_ = tmp_.path() / "proj";
  stdfs::create_directories(*workspace_);
  ASSERT_TRUE(shell::save_command_allowlist(allowlist_, *workspace_, {"cargo test"}));
  ASSERT_TRUE(frames_until_text("cargo test"));
  // Another entry, as the chat's "Always allow" stores it; another
  // project's rows are not shown.
  ASSERT_TRUE(shell::save_command_allowlist(allowlist_, *workspace_, {"cargo test", "make check"}));
  ASSERT_TRUE(shell::save_command_allowlist(allowlist_, tmp_.path() / "other", {"rm -rf build"}));
  ASSERT_TRUE(frames_until_text("make check"));
  EXPECT_FALSE(has_text(ui_.texts(), "rm -rf build"));
  EXPECT_EQ(state_.allowlist.reads, 2u);
}

TEST_F(SafetyPageTest, ABrokenAllowListShowsNoRows) {
  workspace_ = tmp_.path() / "proj";
  stdfs::create_directories(allowlist_.parent_path());
  std::ofstream(allowlist_) << "{not json";
  ASSERT_TRUE(vessarin::testing::wait_until([&] {
    frame();
    return state_.allowlist.reads == 1;
  }));
  frame();
  EXPECT_FALSE(has_text(ui_.texts(), "Loading\xE2\x80\xA6"));
  EXPECT_FALSE(control("allow row 0").has_value());
}

TEST_F(SafetyPageTest, EditReviewClearsAndDisablesFirstEditReview) {
  ASSERT_TRUE(settings_.review_first_edit);
  frame();
  ASSERT_TRUE(click("each"));
  EXPECT_TRUE(settings_.edit_review);
  EXPECT_FALSE(settings_.review_first_edit);
  EXPECT_TRUE(on_disk().edit_review);
  EXPECT_FALSE(on_disk().review_first_edit);
  const int saves = saves_;
  // Disabled: a click does nothing.
  ASSERT_TRUE(click("first"));
  EXPECT_FALSE(settings_.review_first_edit);
  EXPECT_EQ(saves_, saves);
  // Edit review off: the box is enabled again, still cleared.
  ASSERT_TRUE(click("each"));
  EXPECT_FALSE(settings_.edit_review);
  EXPECT_FALSE(settings_.review_first_edit);
  ASSERT_TRUE(click("first"));
  EXPECT_TRUE(settings_.review_first_edit);
  EXPECT_TRUE(on_disk().review_first_edit);
}

TEST_F(SafetyPageTest, ApprovalAndQualityGateSaveAtOnce) {
  frame();
  ASSERT_TRUE(click("risky"));
  EXPECT_FALSE(on_disk().command_approval);
  ASSERT_TRUE(click("gate"));
  EXPECT_TRUE(on_disk().quality_gate);
  EXPECT_EQ(saves_, 2);
}

}  // namespace
}  // namespace vessarin::app::settings_pages
