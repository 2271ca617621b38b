// The real program under a private Xvfb opening a project that another live
// process holds, and a folder inside a recent project: each warning shows as
// a modal, a click on its button closes it, and the lock file keeps what the
// program wrote.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "support/files.hpp"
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
    platform::ChildProcess::Options o;
    o.argv = {vessarin_binary().string(), folder.string()};
    o.env = std::move(env);
    o.pipe_stdin = false;
    o.cwd = home_.path();
    auto child = platform::ChildProcess::spawn(std::move(o));
    ASSERT_TRUE(child.ok()) << (child.ok() ? "" : child.error().message);
    app_ = std::move(*child);
    window_ = xdo_.window_of_pid(app_->pid());
    ASSERT_TRUE(window_) << "no window";
    geometry_ = xdo_.geometry(*window_);
    ASSERT_TRUE(geometry_);
  }

  // The modal centred in the window: its bottom border, found upwards from
  // below it in a column right of the buttons, and the border's left end.
  // Waits for the modal to appear.
  struct ModalEdges {
    int left = 0, bottom = 0;
  };
  std::optional<ModalEdges> find_modal(int half_width, const std::string& keep_as) {
    const int cx = geometry_->x + geometry_->width / 2, cy = geometry_->y + geometry_->height / 2;
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < until) {
      auto shot = x_->grab();
      if (shot) {
        const int col = cx + half_width - 40;
        const Rgb below = pixel(*shot, col, cy + 330);
        int bottom = 0;
        for (int y = cy + 330; y > cy; --y) {
          if (pixel(*shot, col, y) != below) {
            bottom = y;
            break;
          }
        }
        if (bottom > cy + 40) {
          // Along the bottom border to its left end (the rounded corner).
          const Rgb border = pixel(*shot, col, bottom);
          int left = col;
          while (left > cx - half_width - 40 && pixel(*shot, left - 1, bottom) == border) --left;
          if (left < cx - half_width + 20) {
            (void)x_->grab(artifacts_dir() / keep_as);
            return ModalEdges{left, bottom};
          }
        }
      }
      std::this_thread::sleep_for(100ms);
    }
    return std::nullopt;
  }

  // Clicks the first button of the modal's last row, then waits until the
  // modal's bottom border is gone.
  bool click_first_button(const ModalEdges& m) {
    const int wx = m.left + 40 - geometry_->x, wy = m.bottom - 26 - geometry_->y;
    if (!xdo_.click(*window_, wx, wy)) return false;
    const auto until = std::chrono::steady_clock::now() + 15s;
    while (std::chrono::steady_clock::now() < until) {
      auto shot = x_->grab();
      if (shot && pixel(*shot, m.left + 40, m.bottom) == pixel(*shot, m.left + 40, m.bottom + 40)) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }

  std::string name() const { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }

  std::unique_ptr<Xvfb> x_;
  XDo xdo_{""};
  TempDir home_{"ws-warn-home"};
  std::unique_ptr<platform::ChildProcess> app_;
  std::optional<std::string> window_;
  std::optional<WindowGeometry> geometry_;
  pid_t sleeper_ = -1;
};

TEST_F(WorkspaceWarningsGui, ALiveInstanceInTheLockShowsTheWarningUntilContinueAnyway) {
  xdo_ = XDo(x_->display());
  sleeper_ = ::fork();
  if (sleeper_ == 0) {
    ::execlp("sleep", "sleep", "300", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  const stdfs::path ws = home_.path() / "project";
  const stdfs::path lock = ws / ".vessarin" / "session.lock";
  write_text(lock, " " + std::to_string(sleeper_) + "\n");
  start(ws);
  auto modal = find_modal(247, name() + "-lock-warning.png");
  ASSERT_TRUE(modal) << "no workspace-lock warning";
  EXPECT_EQ(read_text(lock), std::to_string(app_->pid()));
  ASSERT_TRUE(click_first_button(*modal)) << "the warning stayed open";
  EXPECT_EQ(read_text(lock), std::to_string(app_->pid()));  // left alone
  (void)x_->grab(artifacts_dir() / (name() + "-closed.png"));
}

TEST_F(WorkspaceWarningsGui, AFolderInsideARecentProjectShowsTheNestedNoticeUntilGotIt) {
  xdo_ = XDo(x_->display());
  const stdfs::path outer = home_.path() / "app", inner = outer / "frontend";
  stdfs::create_directories(inner);
  Json settings = Json::object();
  settings["recents"] = Json::array({outer.string()});
  write_text(home_.path() / ".config" / "vessarin" / "settings.json", settings.dump());
  start(inner);
  auto modal = find_modal(222, name() + "-nested-warning.png");
  ASSERT_TRUE(modal) << "no nested-project warning";
  ASSERT_TRUE(click_first_button(*modal)) << "the notice stayed open";
  auto saved = json::parse(read_text(home_.path() / ".config" / "vessarin" / "settings.json"));
  ASSERT_TRUE(saved);
  ASSERT_TRUE((*saved)["recents"].is_array());
  EXPECT_EQ((*saved)["recents"][0], inner.string());
  EXPECT_EQ((*saved)["recents"][1], outer.string());
}

}  // namespace
}  // namespace vessarin::app::testing
