// The five-second performance report of the real program under a private
// Xvfb with VESSARIN_PERF_TRACE=1, read from its standard error: with the
// Missions item's Campaigns section up, the report's fixed line lists the
// window's own scope before the Campaigns side bar's, in the list's order;
// with the Memory item up, a later fixed line lists the memory side bar and
// the brain map.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "main/sidebar/activity_button.hpp"
#include "support/side_bar_window.hpp"
#include "support/wait.hpp"
#include "util/text.hpp"

namespace vessarin::app::testing {
namespace perf_report_gui_test {

using namespace std::chrono_literals;

// What the program wrote to standard error, filled on its reader thread.
struct ErrorLog {
  std::mutex mu;
  std::string text;
  // The complete fixed lines so far, oldest first.
  std::vector<std::string> fixed_lines() {
    std::lock_guard lock(mu);
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("[perf] hot p95/count ", 0) == 0 && !in.eof()) out.push_back(line);
    }
    return out;
  }
};

class PerfReportGui : public SideBarWindowTest {
 protected:
  PerfReportGui() : SideBarWindowTest("perf-report-gui-home") {}

  void start_traced() {
    platform::EnvChanges env = isolated_env(home_.path());
    env.set["VESSARIN_PERF_TRACE"] = "1";
    platform::ChildProcess::Options o;
    o.argv = {vessarin_binary().string(), "--workspace", proj().string()};
    o.on_stderr = [log = log_](std::string_view bytes) {
      std::lock_guard lock(log->mu);
      log->text.append(bytes);
    };
    app_ = spawn_on_display(*x_, std::move(o), std::move(env), &watch_);
    ASSERT_NE(app_, nullptr);
    follow_ = FrameWatches::follow(app_->pid(), watch_);
    xdo_ = XDo(x_->display());
    window_ = xdo_.window_of_pid(app_->pid());
    ASSERT_TRUE(window_) << "no window";
  }

  bool click_activity(SidebarView view, const std::string& what) {
    std::string glyph;
    text::append_utf8(glyph, activity_item_icon(view));
    return click_when([&](const ReportedText& t) { return t.text == glyph && t.rect.x1 < kActivityBarWidth; }, what);
  }

  // Waits, moving the pointer so the idle window keeps drawing, for a fixed
  // line after the first `skip` that `accept` takes; that line.
  std::optional<std::string> wait_for_fixed_line(std::size_t skip, const std::function<bool(const std::string&)>& accept) {
    std::optional<std::string> found;
    bool flip = false;
    const bool seen = vessarin::testing::wait_until(
        [&] {
          flip = !flip;
          (void)xdo_.pointer_to(*window_, flip ? 700 : 703, flip ? 500 : 502);
          const std::vector<std::string> lines = log_->fixed_lines();
          for (std::size_t i = skip; i < lines.size(); ++i) {
            if (accept(lines[i])) {
              found = lines[i];
              return true;
            }
          }
          return false;
        },
        60s);
    if (!seen) ADD_FAILURE() << "no such fixed line; standard error:\n" << log_->text;
    return found;
  }

  std::shared_ptr<ErrorLog> log_ = std::make_shared<ErrorLog>();
};

TEST_F(PerfReportGui, TheFixedLineListsTheCampaignsAndMemoryScopesInTheListsOrder) {
  vessarin::testing::write_text(proj() / "README.md", "A project to profile.\n");
  ASSERT_NO_FATAL_FAILURE(start_traced());
  ASSERT_TRUE(click_activity(SidebarView::Missions, "the Missions item"));
  ASSERT_TRUE(click_when([](const ReportedText& t) { return t.text == "Campaigns"; }, "the Campaigns section"));
  ASSERT_TRUE(watch_.wait_for(shows("No campaigns yet"))) << "the Campaigns section did not show";
  const std::size_t before_campaigns = log_->fixed_lines().size();
  const auto campaigns = wait_for_fixed_line(before_campaigns, [](const std::string& line) {
    return line.find(" board.campaign_sidebar=") != std::string::npos;
  });
  ASSERT_TRUE(campaigns);
  const std::size_t ui = campaigns->find(" app.ui=");
  ASSERT_NE(ui, std::string::npos) << *campaigns;
  EXPECT_LT(ui, campaigns->find(" board.campaign_sidebar=")) << *campaigns;

  ASSERT_TRUE(click_activity(SidebarView::Memory, "the Memory item"));
  const std::size_t before_memory = log_->fixed_lines().size();
  const auto memory = wait_for_fixed_line(before_memory, [](const std::string& line) {
    return line.find(" memory.ui=") != std::string::npos && line.find(" graph.show=") != std::string::npos;
  });
  ASSERT_TRUE(memory);
  EXPECT_LT(memory->find(" memory.ui="), memory->find(" graph.show=")) << *memory;
}

}  // namespace perf_report_gui_test
}  // namespace vessarin::app::testing
