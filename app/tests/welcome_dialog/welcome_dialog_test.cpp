// The welcome dialog on its own: the presets over the settings pair, a
// choice saved once, the model check asked at most once a second, the Git
// block and the steps as drawn, and the jobs that keep git off the frame.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

#include "support/drawn_glyphs.hpp"
#include "support/files.hpp"
#include "support/headless_ui.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"
#include "util/time.hpp"
#include "welcome_dialog/model_check.hpp"
#include "welcome_dialog/welcome_dialog.hpp"
#include "welcome_dialog/welcome_jobs.hpp"

namespace vessarin::app::welcome_dialog {
namespace {

using vessarin::app::testing::has_text;
using vessarin::app::testing::HeadlessUi;

// Both code points lie in Unicode's private use area, so they have a shape only in a font that
// assigns one. That is why the fixture below uses the app's own atlas.
constexpr char32_t kDone = 0xE184;
constexpr char32_t kTodo = 0xE18A;
// How many times the icon `glyph` was drawn right before "Co" or "Op" (the
// two steps' titles; blanks draw no glyph).
int step_glyphs(char32_t glyph) {
  // Each step adds at most 1, so 2 means that both steps carry the icon and 0 that neither does.
  return (vessarin::app::testing::glyph_centre(glyph, U"Co") ? 1 : 0) +
         (vessarin::app::testing::glyph_centre(glyph, U"Op") ? 1 : 0);
}

TEST(WelcomePresets, TheSettingsPairNamesAtMostOnePreset) {
  struct Case {
    bool command_approval, edit_review;
    std::optional<AutonomyPreset> preset;
  };
  // Two switches give four pairs but there are three presets. Edit review without command approval
  // is a valid setting that no preset describes, so it maps to nullopt.
  for (const Case& c : {Case{true, true, AutonomyPreset::Cautious}, Case{true, false, AutonomyPreset::Balanced},
                        Case{false, false, AutonomyPreset::Autonomous}, Case{false, true, std::nullopt}}) {
    EXPECT_EQ(preset_for(c.command_approval, c.edit_review), c.preset) << c.command_approval << c.edit_review;
  }
  EXPECT_EQ(preset_label(autonomy_presets()[1]), "Balanced · recommended");
  EXPECT_EQ(preset_label(autonomy_presets()[0]), "Cautious");
}

TEST(WelcomePresets, AChoiceSetsThePairAndSavesOnce) {
  settings::Settings s;
  // This start is the pair without a preset, and Balanced differs from it in both fields, so the
  // checks at the end show that both were written.
  s.command_approval = false;
  s.edit_review = true;
  int saves = 0;
  // No choice has to leave the settings alone and must not save, since a dialog frame without a
  // click on a preset carries an empty choice.
  apply_preset_choice(s, std::nullopt, [&] { ++saves; });
  EXPECT_EQ(saves, 0);
  EXPECT_FALSE(s.command_approval);
  apply_preset_choice(s, AutonomyPreset::Balanced, [&] { ++saves; });
  EXPECT_EQ(saves, 1);
  EXPECT_TRUE(s.command_approval);
  EXPECT_FALSE(s.edit_review);
}

TEST(WelcomeModelCheck, TheAccountsAreReadAtMostOnceASecondAndAtOnceAfterAReset) {
  ModelCheck check;
  int loads = 0;
  const auto loader = [&] {
    ++loads;
    // The answer is "not connected" each time, so the counts below also show that a negative
    // answer is kept for the second and not asked for again.
    return false;
  };
  // The last of these frames is at 29/60, about 0.48 s, so the load at 0 still holds. At 1.0 a
  // full second has passed, and the boundary itself counts as due.
  for (int frame = 0; frame < 30; ++frame) EXPECT_FALSE(check.connected(frame / 60.0, loader));
  EXPECT_EQ(loads, 1);
  EXPECT_FALSE(check.connected(1.0, loader));
  EXPECT_EQ(loads, 2);
  check.reset();
  // Only 0.01 s after the last load, so without the reset this call would reuse the answer.
  EXPECT_FALSE(check.connected(1.01, loader));
  EXPECT_EQ(loads, 3);
  // A clock that went back asks again.
  EXPECT_FALSE(check.connected(0.5, loader));
  EXPECT_EQ(loads, 4);
}

// Draws the dialog without a window. A test sets view_, runs frames, then reads the drawn texts
// and choice_, which holds the latest frame's result along with the rectangles of its buttons.
// Those rectangles exist only after a frame has been drawn, so frames() comes before the first
// click.
class WelcomeDrawn : public ::testing::Test {
 protected:
  void frames(int n) {
    for (int i = 0; i < n; ++i) ui_.frame(draw());
  }
  std::function<void(ui::Context&)> draw() {
    return [this](ui::Context& ctx) { choice_ = draw_welcome(ctx, view_); };
  }
  bool drew(const std::string& text) const { return has_text(ui_.texts(), text); }
  // A click on `r`: what the dialog gave back on the frame the button was released.
  WelcomeChoice click(const ui::Rect& r) {
    WelcomeChoice clicked;
    // The caller's `r` often refers into choice_, which the next frame overwrites, so its
    // coordinates are used up before any frame is drawn. Move, press and release then get a frame
    // each.
    ui_.move((r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2);
    frames(1);
    ui_.press();
    frames(1);
    ui_.release();
    // The result goes to a local, not to choice_, which keeps the rectangles from the press frame
    // for the next click.
    ui_.frame([&](ui::Context& ctx) { clicked = draw_welcome(ctx, view_); });
    return clicked;
  }

  // The window's own fonts: the icon font beside each text font.
  static ImFontAtlas* app_atlas() {
    // Built on first use and kept for the whole run, because each HeadlessUi gets only a plain
    // pointer to the atlas and must not outlive it.
    static ui::StartFonts fonts = ui::build_app_fonts();
    return fonts.atlas.get();
  }
  HeadlessUi ui_{1280, 900, app_atlas()};
  WelcomeView view_;
  WelcomeChoice choice_;
};

TEST_F(WelcomeDrawn, AConnectedModelAndAnOpenFolderShowTheirChecksAndNoSentence) {
  view_.model_connected = true;
  view_.workspace_open = true;
  // The git field is an optional inside an optional: the outer one says whether an answer has
  // come, the inner one whether git was found.
  view_.git = std::optional<std::string>("git version 2.39.5");
  frames(3);
  EXPECT_TRUE(drew("Welcome to Vessarin"));
  EXPECT_TRUE(drew("Connect a model"));
  EXPECT_TRUE(drew("Open a folder"));
  EXPECT_EQ(step_glyphs(kDone), 2);
  EXPECT_EQ(step_glyphs(kTodo), 0);
  EXPECT_TRUE(drew("Manage"));
  EXPECT_TRUE(drew("Change"));
  EXPECT_FALSE(drew("No model connected yet."));
  EXPECT_FALSE(drew("Git is not installed"));
  EXPECT_FALSE(choice_.get_git_button);
  // The content starts 16 points inside the dialog and is kWelcomeWidth wide, so this sum is its
  // right edge, met within one point.
  EXPECT_NEAR(choice_.start_button.x1, choice_.dialog.x0 + 16 + kWelcomeWidth, 1.0f) << "right-aligned";
  EXPECT_TRUE(drew("Balanced · recommended"));
}

TEST_F(WelcomeDrawn, NothingConnectedShowsTheOpenStepsAndTheSentence) {
  view_.git = std::optional<std::string>("git version 2.39.5");
  frames(3);
  EXPECT_EQ(step_glyphs(kTodo), 2);
  EXPECT_EQ(step_glyphs(kDone), 0);
  EXPECT_TRUE(drew("Connect"));
  EXPECT_TRUE(drew("Open"));
  EXPECT_TRUE(drew("No model connected yet."));
  EXPECT_TRUE(click(choice_.model_button).manage_model);
  EXPECT_TRUE(click(choice_.folder_button).open_folder);
  EXPECT_TRUE(click(choice_.start_button).start_working);
}

TEST_F(WelcomeDrawn, TheGitBlockWaitsForTheFirstAnswerAndOffersItsButtons) {
  frames(2);
  EXPECT_FALSE(drew("Git is not installed")) << "hidden until git answered";
  // An empty inner optional means "answered, not found". Assigning std::nullopt would clear the
  // outer one and mean "no answer yet", which keeps the block hidden.
  view_.git = std::optional<std::string>();
  frames(2);
  EXPECT_TRUE(drew("Git is not installed"));
  EXPECT_TRUE(drew("sudo apt install git"));
  // Both rectangles are optional and dereferenced next, so the test has to stop here if either is
  // absent.
  ASSERT_TRUE(choice_.get_git_button && choice_.check_again_button);
  EXPECT_TRUE(click(*choice_.check_again_button).check_again);
  EXPECT_TRUE(click(*choice_.get_git_button).get_git);
}

TEST_F(WelcomeDrawn, AClickOnAPresetNameChoosesItAndTheCurrentOneIsMarked) {
  view_.command_approval = false;
  view_.edit_review = true;
  frames(3);
  const WelcomeChoice balanced = click(choice_.preset_rows[1]);
  EXPECT_EQ(balanced.preset, AutonomyPreset::Balanced);
  EXPECT_EQ(click(choice_.preset_rows[2]).preset, AutonomyPreset::Autonomous);
  // click() keeps the release frame's result to itself, so one more frame without a click is drawn
  // to give choice_ a fresh result.
  frames(1);
  EXPECT_FALSE(choice_.preset) << "a choice lasts one frame";
}

TEST_F(WelcomeDrawn, EscapeAndTheBackdropDoNotCloseIt) {
  frames(2);
  ui_.key(ui::Key::Escape);
  frames(1);
  EXPECT_FALSE(choice_.start_working);
  // A point in the window's corner, on the backdrop and outside the dialog.
  ui_.move(2, 2);
  ui_.press();
  frames(1);
  ui_.release();
  frames(1);
  EXPECT_TRUE(choice_.shown);
  EXPECT_FALSE(choice_.start_working);
}

// A git that does not answer: its job waits on the pool, the answer stays
// absent, and "Check again" starts nothing beside it.
TEST(WelcomeJobs, AHangingGitKeepsTheBlockHiddenAndAnAnswerArrivesWhenItReturns) {
  std::mutex mu;
  std::condition_variable cv;
  bool release = false;
  int probes = 0;
  // The probe blocks until the test sets `release`. It runs on another thread, so `mu` guards both
  // the flag and the counter.
  auto cache = std::make_shared<git::GitDetection>([&]() -> std::optional<std::string> {
    std::unique_lock lock(mu);
    ++probes;
    cv.wait(lock, [&] { return release; });
    return std::nullopt;
  });
  vessarin::testing::Signal woke;
  WelcomeJobs jobs(cache, [&] { woke.set(); });
  jobs.ensure_git_checked();
  // Neither this call nor the recheck may start a second probe while the first is held; the count
  // of 1 further down shows it.
  jobs.ensure_git_checked();
  jobs.recheck_git();
  jobs.poll();
  EXPECT_FALSE(jobs.git());
  EXPECT_TRUE(jobs.git_check_running());
  {
    // The flag changes under the mutex, so the probe cannot check it, miss the change and then
    // sleep through the notify.
    std::lock_guard lock(mu);
    release = true;
  }
  cv.notify_all();
  ASSERT_TRUE(woke.wait());
  jobs.poll();
  ASSERT_TRUE(jobs.git());
  // The outer optional is now set and the inner one is empty: git was asked and is not there.
  EXPECT_FALSE(*jobs.git());
  EXPECT_EQ(probes, 1);
  // Check again probes anew and stores the answer where every reader sees it.
  jobs.recheck_git();
  // `release` is still true, so the second probe returns without waiting. The loop polls so that
  // the finished job is picked up.
  ASSERT_TRUE(vessarin::testing::wait_until([&] {
    jobs.poll();
    return !jobs.git_check_running();
  }));
  EXPECT_EQ(probes, 2);
}

TEST(WelcomeJobs, AnOnboardingEntryThatCannotBeWrittenStillFinishes) {
  vessarin::testing::TempDir tmp("welcome-log");
  // The brain folder's place is taken by a file: nothing can be written.
  const std::filesystem::path root = tmp.path() / "proj";
  std::filesystem::create_directories(root);
  vessarin::testing::write_text(root / ".vessarin", "not a folder");
  auto quests = std::make_shared<brain::rpg::QuestStore>(brain::rpg::real_quest_files(system_clock()),
                                                         system_clock(), NoticeSink([](const std::string&) {}));
  WelcomeJobs jobs(std::make_shared<git::GitDetection>([] { return std::optional<std::string>("git"); }), {});
  jobs.log_onboarding(root, quests);
  EXPECT_TRUE(jobs.log_running());
  ASSERT_TRUE(vessarin::testing::wait_until([&] { return jobs.take_logs_finished(); }));
  EXPECT_FALSE(jobs.log_running());
  // The finish is reported once; taking it clears it.
  EXPECT_FALSE(jobs.take_logs_finished());
  EXPECT_FALSE(std::filesystem::exists(brain::rpg::quest_file_path(root)));
}

}  // namespace
}  // namespace vessarin::app::welcome_dialog
