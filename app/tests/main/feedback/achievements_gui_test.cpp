// Achievements in the real program under a private Xvfb: a project whose
// change log reaches "First Blood" shows its toast on the first evaluation
// (read from the frame report, and once by tesseract from the window's
// pixels), and the brain's achievements.json holds the tier (read by jq).
#include <gtest/gtest.h>

#include <csignal>

#include "brain/base/layout.hpp"
#include "brain/progress/progress_fixture.hpp"
#include "support/files.hpp"
#include "support/frame_watch.hpp"
#include "support/probe_fixture.hpp"
#include "support/window_test_support.hpp"

namespace vessarin::app::testing {
namespace {

using AchievementsGui = ProbeFixture;

// Returns standard output, or an empty string when the program can't be run or exits with an
// error. Callers therefore notice a failure only through the text or file they expect.
// OMP_THREAD_LIMIT keeps tesseract's OpenMP work on one thread.
std::string run_text(const std::vector<std::string>& argv) {
  platform::ProcessSpec spec;
  spec.argv = argv;
  spec.timeout = std::chrono::seconds(60);
  spec.env.set["OMP_THREAD_LIMIT"] = "1";
  auto r = platform::run_process(spec);
  return r.ok() && r->success() ? r->stdout_text : std::string();
}

TEST_F(AchievementsGui, AShippedChangeShowsTheFirstBloodToastAndIsStored) {
  REQUIRE_PEER("tesseract");
  REQUIRE_PEER("convert");
  REQUIRE_PEER("jq");
  const stdfs::path proj = home_.path() / "proj";
  stdfs::create_directories(proj);
  // Written before the program starts, so the first evaluation already finds the change.
  brain::progress::testing_fixture::write_changes(proj, {{brain::missions::ChangeType::Fix, "2026-01-01T09:00:00.000Z"}});
  FrameWatch watch;
  auto app = start_vessarin_on(*x_, proj, isolated_env(home_.path()), &watch);
  ASSERT_TRUE(app);
  const auto toast = watch.wait_for(shows("First Blood"));
  ASSERT_TRUE(toast) << "no achievement toast; stderr: " << app->read_stderr();
  const ReportedText* run = nullptr;
  for (const ReportedText& t : toast->texts) {
    // Points into `toast`, which must stay alive while `run` is used. Without a break, the last
    // matching text wins.
    if (t.text.find("First Blood") != std::string::npos) run = &t;
  }
  ASSERT_NE(run, nullptr);
  EXPECT_TRUE(toast->all_text().find("Ship your first change.") != std::string::npos) << toast->all_text();

  // The pixels say it too.
  const auto win = xdo_->window_of_pid(app->pid());
  ASSERT_TRUE(win);
  const auto shot = grab_window(x_->display(), *win, name() + ".png");
  ASSERT_TRUE(shot);
  const stdfs::path whole = artifacts_dir() / (name() + "-whole.png");
  const stdfs::path crop = artifacts_dir() / (name() + "-toast.png");
  ASSERT_TRUE(ui::write_image_file(whole, *shot).ok());
  // Leaves a margin of 8 pixels at the sides and 6 above and below. A text from (100, 50) to (200,
  // 66) gives the crop 116x28+92+44.
  const int x0 = static_cast<int>(run->rect.x0) - 8, y0 = static_cast<int>(run->rect.y0) - 6;
  const int w = static_cast<int>(run->rect.x1 - run->rect.x0) + 16, h = static_cast<int>(run->rect.y1 - run->rect.y0) + 12;
  (void)run_text({"convert", whole.string(), "-crop",
                  std::to_string(w) + "x" + std::to_string(h) + "+" + std::to_string(x0) + "+" + std::to_string(y0),
                  "+repage", "-resize", "300%", "-colorspace", "Gray", "-negate", crop.string()});
  // The result of convert was dropped, so the file's presence is what shows that it worked.
  ASSERT_TRUE(stdfs::exists(crop));
  // Page mode 7 makes tesseract treat the picture as a single line of text.
  const std::string read = run_text({"tesseract", crop.string(), "stdout", "--psm", "7"});
  EXPECT_NE(read.find("First Blood"), std::string::npos) << "tesseract read: " << read;

  // The toast being visible doesn't prove the file is there yet, hence the wait.
  const stdfs::path file = brain::brain_dir(proj) / "achievements.json";
  ASSERT_TRUE(vessarin::testing::wait_for_file(file));
  // Collecting the tiers into an array also catches duplicates: a missing entry would print [] and
  // a doubled one [0,0]. Tiers count from 0.
  EXPECT_EQ(run_text({"jq", "-r", "[.earned[] | select(.id == \"first-blood\") | .tier] | tostring", file.string()}),
            "[0]\n");
  ::kill(app->pid(), SIGTERM);
  EXPECT_TRUE(app->wait(std::chrono::seconds(15)));
}

}  // namespace
}  // namespace vessarin::app::testing
