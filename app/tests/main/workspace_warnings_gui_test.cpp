// The real program under a private Xvfb opening a project that another live
// process holds, and a folder inside a recent project: each warning shows as
// a modal, a click on its button closes it, and the lock file keeps what the
// program wrote. The modal's texts and its button's place are read from the
// program's frame report.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "support/files.hpp"
#include "support/frame_input.hpp"
#include "support/x11_harness.hpp"
#include "util/json.hpp"

namespace vessarin::app::testing {
namespace {

using vessarin::testing::read_text;
using vessarin::testing::write_text;

class WorkspaceWarningsGui : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_PEER("Xvfb");
    REQUIRE_PEER("import");
    REQUIRE_PEER("xdotool");
    x_ = Xvfb::start();
    ASSERT_NE(x_, nullptr) << "Xvfb did not start";
  }
  void TearDown() override {
    if (app_) {
      ::kill(app_->pid(), SIGTERM);
      EXPECT_TRUE(app_->wait(15s)) << "SIGTERM did not end the program";
      EXPECT_EQ(app_->exit_code(), std::optional<int>(0));
    }
    if (sleeper_ > 0) {
      ::kill(sleeper_, SIGKILL);
      ::waitpid(sleeper_, nullptr, 0);
    }
  }

  void start(const stdfs::path& folder) {
    auto env = isolated_env(home_.path());
    env.set["DISPLAY"] = x_->display();
    env.set["VESSARIN_FRAME_REPORT"] = "-";
    platform::ChildProcess::Options o;
    o.argv = {vessarin_binary().string(), folder.string()};
    o.env = std::move(env);
    o.pipe_stdin = false;
    o.cwd = home_.path();
    o.on_stdout = [this](std::string_view bytes) { watch_.take(bytes); };
    auto child = platform::ChildProcess::spawn(std::move(o));
    ASSERT_TRUE(child.ok()) << (child.ok() ? "" : child.error().message);
    app_ = std::move(*child);
    const XDo xdo(x_->display());
    const auto window = xdo.window_of_pid(app_->pid());
    ASSERT_TRUE(window) << "no window";
    const auto g = xdo.geometry(*window);
    ASSERT_TRUE(g);
    origin_ = {g->x, g->y};
  }

  // Waits for a frame that draws `heading` (the modal is up), keeps the
  // screen as `keep_as`; false when none does.
  bool wait_for_modal(const std::string& heading, const std::string& keep_as) {
    const bool shown = watch_.wait_for(shows(heading)).has_value();
    (void)x_->grab(artifacts_dir() / keep_as);
    return shown;
  }
  // Clicks the button whose label starts with `word` (followed by `next`),
  // then waits for a frame without `heading`.
  bool click_button(const std::string& word, const std::string& next, const std::string& heading) {
    const auto last = watch_.last();
    if (!last) return false;
    const auto at = last->word_in(ui::Rect{-1e9f, -1e9f, 1e9f, 1e9f}, word, next);
    EXPECT_TRUE(at) << "no button " << word << " in " << last->all_text();
    if (!at) return false;
    FrameInput input(x_->display(), watch_);
    input.set_origin(origin_.first, origin_.second);
    if (!input.click(origin_.first + at->first, origin_.second + at->second)) return false;
    return watch_.wait_for([&](const ReportedFrame& f) { return !shows(heading)(f); }).has_value();
  }

  std::string name() const { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }

  std::unique_ptr<Xvfb> x_;
  TempDir home_{"ws-warn-home"};
  FrameWatch watch_;  // outlives the program, whose output it reads
  std::unique_ptr<platform::ChildProcess> app_;
  std::pair<int, int> origin_{0, 0};
  pid_t sleeper_ = -1;
};

TEST_F(WorkspaceWarningsGui, ALiveInstanceInTheLockShowsTheWarningUntilContinueAnyway) {
  sleeper_ = ::fork();
  if (sleeper_ == 0) {
    ::execlp("sleep", "sleep", "300", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  const stdfs::path ws = home_.path() / "project";
  const stdfs::path lock = ws / ".vessarin" / "session.lock";
  write_text(lock, " " + std::to_string(sleeper_) + "\n");
  start(ws);
  ASSERT_TRUE(wait_for_modal("Workspace already open", name() + "-lock-warning.png")) << "no workspace-lock warning";
  EXPECT_EQ(read_text(lock), std::to_string(app_->pid()));
  ASSERT_TRUE(click_button("Continue", "anyway", "Workspace already open")) << "the warning stayed open";
  EXPECT_EQ(read_text(lock), std::to_string(app_->pid()));  // left alone
  (void)x_->grab(artifacts_dir() / (name() + "-closed.png"));
}

TEST_F(WorkspaceWarningsGui, AFolderInsideARecentProjectShowsTheNestedNoticeUntilGotIt) {
  const stdfs::path outer = home_.path() / "app", inner = outer / "frontend";
  stdfs::create_directories(inner);
  Json settings = Json::object();
  settings["recents"] = Json::array({outer.string()});
  write_text(home_.path() / ".config" / "vessarin" / "settings.json", settings.dump());
  start(inner);
  ASSERT_TRUE(wait_for_modal("Nested project", name() + "-nested-warning.png")) << "no nested-project warning";
  ASSERT_TRUE(click_button("Got", "it", "Nested project")) << "the notice stayed open";
  auto saved = json::parse(read_text(home_.path() / ".config" / "vessarin" / "settings.json"));
  ASSERT_TRUE(saved);
  ASSERT_TRUE((*saved)["recents"].is_array());
  EXPECT_EQ((*saved)["recents"][0], inner.string());
  EXPECT_EQ((*saved)["recents"][1], outer.string());
}

}  // namespace
}  // namespace vessarin::app::testing
