// The status bar in the real program under a private Xvfb, on a real git
// repository (one commit, one changed file), read from its frame report:
// the branch and the changed count, the clock against the system's time
// (read back once with tesseract), the readout opening the Performance dock
// and following its report, an open file's language and caret, the phone chip
// opening Settings and the branch chip showing Source Control.
#include <gtest/gtest.h>

#include <ctime>
#include <regex>
#include <sstream>

#include "brain/telemetry/run_perf_fill.hpp"
#include "git/base/git_test_repo.hpp"
#include "main/shell/shell_state.hpp"
#include "main/sidebar/activity_button.hpp"
#include "platform/process.hpp"
#include "settings/settings.hpp"
#include "support/files.hpp"
#include "support/onboarded_home.hpp"
#include "support/side_bar_window.hpp"
#include "support/window_test_support.hpp"
#include "support/x11_harness.hpp"
#include "util/text.hpp"

namespace vessarin::app::testing {
namespace status_bar_gui_test {

std::string local_minute(std::time_t at) {
  std::tm tm{};
  (void)localtime_r(&at, &tm);
  char buf[8];
  return std::string(buf, std::strftime(buf, sizeof buf, "%H:%M", &tm));
}

class StatusBarGui : public SideBarWindowTest {
 protected:
  StatusBarGui() : SideBarWindowTest("status-bar-gui-home") {}
  void SetUp() override {
    REQUIRE_PEER("git");
    git::testing::isolate_git_config();
    SideBarWindowTest::SetUp();
    git::testing::git_ok(proj(), {"init", "-q"});
    git::testing::commit_file(proj(), "lib.rs", "fn a() {}\n", "first");
    // What the program keeps in the project is not the operator's change.
    git::testing::commit_file(proj(), ".gitignore", ".vessarin/\n.mcp.json\n", "ignore");
    // A long file: drawing it is a span of its own worth naming.
    std::string body;
    for (int i = 0; i < 3000; ++i) body += "fn f" + std::to_string(i) + "() { let x = \"" + std::string(60, 'x') + "\"; }\n";
    vessarin::testing::write_text(proj() / "lib.rs", body);
  }
  // The texts drawn on the bar (its 26 points at the window's bottom).
  static bool on_bar(const ReportedFrame& f, const ReportedText& t) { return t.rect.y0 >= f.height - 26; }
  static std::function<bool(const ReportedFrame&)> bar_shows(std::function<bool(const std::string&)> pick) {
    return [pick = std::move(pick)](const ReportedFrame& f) {
      for (const ReportedText& t : f.texts) {
        if (on_bar(f, t) && pick(t.text)) return true;
      }
      return false;
    };
  }
  static std::function<bool(const std::string&)> exactly(std::string word) {
    return [word = std::move(word)](const std::string& text) { return text == word; };
  }
  static std::function<bool(const std::string&)> holding(std::string part) {
    return [part = std::move(part)](const std::string& text) { return text.find(part) != std::string::npos; };
  }
  bool click_bar(std::function<bool(const std::string&)> pick, const std::string& what) {
    std::optional<float> height;
    (void)watch_.wait_for([&](const ReportedFrame& f) {
      height = f.height;
      return true;
    });
    const float bottom = height.value_or(0) - 26;
    return click_when([&](const ReportedText& t) { return t.rect.y0 >= bottom && pick(t.text); }, what);
  }
  std::string bar_text() const {
    const std::optional<ReportedFrame> f = watch_.last();
    if (!f) return "(no frame)";
    std::string out;
    for (const ReportedText& t : f->texts) {
      if (on_bar(*f, t)) out += "[" + t.text + "]";
    }
    return out;
  }
  std::string settings_jq(const std::string& filter) const {
    platform::ProcessSpec spec;
    spec.argv = {"jq", "-c", filter, (home_.path() / ".config" / "vessarin" / "settings.json").string()};
    auto r = platform::run_process(spec);
    return r.ok() && r->success() ? std::string(text::trim(r->stdout_text)) : std::string();
  }
};

TEST_F(StatusBarGui, ShowsTheRepositoryTheClockTheReadoutTheCaretAndThePhone) {
  REQUIRE_PEER("jq");
  REQUIRE_PEER("tesseract");
  REQUIRE_PEER("xclip");
  ASSERT_NO_FATAL_FAILURE(start_on_project());
  ASSERT_TRUE(watch_.wait_for(bar_shows(exactly("main")))) << bar_text();
  ASSERT_TRUE(watch_.wait_for(bar_shows(exactly("1")))) << bar_text() << "\n"
                                                       << git::testing::git_ok(proj(), {"status", "--porcelain"});
  // The companion runs in the test's profile: the chip reads its state.
  ASSERT_TRUE(watch_.wait_for(bar_shows(holding("Phone ")))) << bar_text();

  // The clock: the system's minute, before or after a minute's change.
  bool clock_seen = false;
  for (int attempt = 0; attempt < 3 && !clock_seen; ++attempt) {
    const std::string before = local_minute(std::time(nullptr));
    const auto f = watch_.wait_for_next();
    const std::string after = local_minute(std::time(nullptr));
    ASSERT_TRUE(f);
    for (const ReportedText& t : f->texts) {
      if (on_bar(*f, t) && (t.text == before || t.text == after)) clock_seen = true;
    }
  }
  EXPECT_TRUE(clock_seen) << bar_text();

  // The clock's pixels read back.
  std::optional<ui::Rect> clock_rect;
  (void)watch_.wait_for([&](const ReportedFrame& f) {
    for (const ReportedText& t : f.texts) {
      if (on_bar(f, t) && std::regex_match(t.text, std::regex("[0-2][0-9]:[0-5][0-9]"))) clock_rect = t.rect;
    }
    return clock_rect.has_value();
  });
  ASSERT_TRUE(clock_rect);
  {
    std::string read;
    EXPECT_TRUE(eventually([&] {
      const auto shot = grab_window(x_->display(), *window_, "status-bar-clock.png");
      if (!shot) return false;
      read = read_text(*shot, static_cast<int>(clock_rect->x0) - 4, static_cast<int>(clock_rect->y0) - 4,
                       static_cast<int>(clock_rect->width()) + 8, static_cast<int>(clock_rect->height()) + 8,
                       "status-bar-clock")
                 .value_or("");
      const std::string now = local_minute(std::time(nullptr));
      return read.find(now) != std::string::npos || read.find(now.substr(0, 2)) != std::string::npos;
    }, 30s)) << "tesseract read \"" << read << "\"";
  }

  // An open file: its language, line and column.
  const std::string files = [] {
    std::string g;
    text::append_utf8(g, activity_item_icon(SidebarView::Files));
    return g;
  }();
  ASSERT_TRUE(click_when([&](const ReportedText& t) { return t.text == files && t.rect.x1 < kActivityBarWidth; },
                         "the Files item"));
  ASSERT_TRUE(click_when([&](const ReportedText& t) { return t.rect.x0 > kActivityBarWidth && t.text == "lib.rs"; },
                         "lib.rs in the Explorer"));
  EXPECT_TRUE(watch_.wait_for(bar_shows(exactly("Rust")))) << bar_text();
  EXPECT_TRUE(watch_.wait_for(bar_shows(holding("Ln 1, Col 1")))) << bar_text();

  // The readout opens the Performance dock and switches it on for good.
  ASSERT_TRUE(click_bar(holding(" fps"), "the performance readout")) << bar_text();
  EXPECT_TRUE(watch_.wait_for(shows("sampling (panel)"))) << watch_.last()->all_text();
  EXPECT_TRUE(eventually([&] { return settings_jq(".performance_dockable_enabled") == "true"; }, 20s))
      << settings_jq(".performance_dockable_enabled");
  // Sampling is on with the panel shown: after pointer moves the readout
  // follows the panel's report. Its hottest span of 1 ms or more is named;
  // on a machine where every span stays under that, the rate stands alone.
  // Near the 1 ms line the two are read a moment apart, so that case asks
  // for another sample.
  const std::regex named("[0-9]+ fps  [^ ]+ [0-9]+ms");
  const std::regex rate_only("[0-9]+ fps");
  const std::regex row("^(\\S+) p50 [0-9.]+ p95 ([0-9.]+) max [0-9.]+ ms n=[0-9]+$");
  std::string last_report;
  std::string last_readout;
  EXPECT_TRUE(eventually([&] {
    for (int i = 0; i < 5; ++i) (void)xdo_.pointer_to(*window_, 500 + i * 7, 300 + i * 3);
    if (!click_when([](const ReportedText& t) { return t.text.find("Copy report") != std::string::npos; }, "Copy report")) return false;
    const std::optional<std::string> clip = run_on_display(x_->display(), {"xclip", "-o", "-selection", "clipboard"});
    if (!clip || clip->rfind("Vessarin performance\n", 0) != 0) return false;
    last_report = *clip;
    std::optional<double> hottest;
    std::istringstream lines(*clip);
    for (std::string line; std::getline(lines, line);) {
      std::smatch m;
      if (!std::regex_match(line, m, row) || brain::telemetry::is_umbrella_scope(m[1].str())) continue;
      hottest = std::max(hottest.value_or(0.0), std::stod(m[2].str()));
    }
    if (!hottest) return false;  // no samples yet
    const auto f = watch_.wait_for_next();
    if (!f) return false;
    for (const ReportedText& t : f->texts) {
      if (!on_bar(*f, t) || t.text.find(" fps") == std::string::npos) continue;
      last_readout = t.text;
      if (*hottest >= 1.05) return std::regex_match(t.text, named);
      if (*hottest < 0.95) return std::regex_match(t.text, rate_only);
    }
    return false;
  }, 40s)) << "readout \"" << last_readout << "\"\nreport:\n" << last_report;

  // The phone chip opens the settings window. The Performance panel is not
  // pinned: a click away from it may first close it, so the chip is clicked
  // again until the window shows.
  EXPECT_TRUE(eventually([&] {
    return click_bar(holding("Phone "), "the phone chip") &&
           watch_.wait_for(shows("General"), std::chrono::seconds(3)).has_value();
  }, 30s)) << bar_text() << "\n" << watch_.last()->all_text();
}

TEST_F(StatusBarGui, TheBranchChipShowsSourceControl) {
  ASSERT_NO_FATAL_FAILURE(start_on_project());
  const std::string files = [] {
    std::string g;
    text::append_utf8(g, activity_item_icon(SidebarView::Files));
    return g;
  }();
  ASSERT_TRUE(click_when([&](const ReportedText& t) { return t.text == files && t.rect.x1 < kActivityBarWidth; },
                         "the Files item"));
  ASSERT_TRUE(watch_.wait_for(shows("lib.rs")));
  ASSERT_TRUE(click_bar(exactly("main"), "the branch chip")) << bar_text();
  EXPECT_TRUE(watch_.wait_for([](const ReportedFrame& f) {
    for (const ReportedText& t : f.texts) {
      if (t.rect.x0 > kActivityBarWidth && t.rect.y0 < f.height - 26 && t.text.rfind("Source Control", 0) == 0) {
        return true;
      }
    }
    return false;
  })) << watch_.last()->all_text();
  EXPECT_TRUE(eventually([&] { return settings_jq(".tab") == "\"SourceControl\""; }, 20s)) << settings_jq(".tab");
}


// The cloud relay chosen with the operator's own relay at an address where
// nothing listens: the chip follows the running server's relay link, from
// connecting to offline.
TEST_F(StatusBarGui, ThePhoneChipFollowsTheRelayLink) {
  const stdfs::path config = home_.path() / ".config" / "vessarin";
  write_onboarded_settings(config);
  settings::SettingsFile file(config, nullptr);
  settings::Settings s = settings::Settings::load(file).settings;
  s.phone_companion_enabled = true;
  s.phone_transport = settings::PhoneTransport::CloudRelay;
  // A loopback port nothing listens on: each dial is refused at once.
  s.remote_relay_url = "ws://127.0.0.1:9";
  s.remote_relay_room = "room-status-bar";
  ASSERT_TRUE(s.save(file).ok());
  ASSERT_NO_FATAL_FAILURE(start_on_project());
  EXPECT_TRUE(watch_.wait_for(bar_shows(exactly("Relay offline")), std::chrono::seconds(60))) << bar_text();
}

}  // namespace status_bar_gui_test
}  // namespace vessarin::app::testing
