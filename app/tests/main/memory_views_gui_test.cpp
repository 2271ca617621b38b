// The real program under a private Xvfb, on a project seeded through
// remember_memory and a run telemetry log: the Memory item lists the
// memories (read from the program's frame report), a click opens the detail
// window, "Remember…" stores a record in the project's store, and the
// profile menu's "Activity" shows the log's run count. Over a team workspace
// (real git, a local bare remote) the team row shares the staged memories, or
// says why the remote refused them. A maintenance job an ended process left
// running is taken up by the next pass: its notice shows, and the Memory
// item counts what waits for review until it is clicked.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>

#include "brain/scheduler/maintenance_queue.hpp"
#include "brain/team/team_fixture.hpp"
#include "main/shell/shell_state.hpp"
#include "memory/ops.hpp"
#include "memory/store.hpp"
#include "sessions/run_telemetry.hpp"
#include "support/files.hpp"
#include "support/window_test_support.hpp"
#include "support/x11_harness.hpp"
#include "util/time.hpp"

namespace vessarin::app::testing {
namespace {

constexpr int kMemoryItemX = static_cast<int>(kActivityBarWidth / 2);

std::optional<ui::Rect> memory_gui_text(const ReportedFrame& f, std::string_view needle) {
  for (const ReportedText& t : f.texts) {
    if (t.text.find(needle) != std::string::npos) return t.rect;
  }
  return std::nullopt;
}

class MemoryViewsGui : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_PEER("Xvfb");
    REQUIRE_PEER("import");
    REQUIRE_PEER("xdotool");
    x_ = Xvfb::start();
    ASSERT_NE(x_, nullptr) << "Xvfb did not start";
    proj_ = home_.path() / "proj";
    stdfs::create_directories(proj_);
    ASSERT_TRUE(memory::remember_memory(proj_, memory::MemoryKind::Fact, "The parser lives in core/src/parse.", {})
                    .ok());
    for (int i = 0; i < 3; ++i) {
      sessions::RunTelemetry run;
      run.model = "fixture-model";
      run.tool_calls = 2;
      ASSERT_TRUE(sessions::append_run_telemetry(proj_, run));
    }
  }
  void TearDown() override {
    if (!app_) return;
    ::kill(app_->pid(), SIGTERM);
    EXPECT_TRUE(app_->wait(15s));
  }
  void launch() {
    app_ = start_vessarin_on(*x_, proj_, isolated_env(home_.path()), &watch_);
    ASSERT_NE(app_, nullptr);
    follow_ = FrameWatches::follow(app_->pid(), watch_);
    xdo_ = XDo(x_->display());
    window_ = xdo_.window_of_pid(app_->pid());
    ASSERT_TRUE(window_) << "no window";
    ASSERT_TRUE(watch_.wait_for([](const ReportedFrame& f) {
      return std::count_if(f.texts.begin(), f.texts.end(), [](const ReportedText& t) {
               return t.rect.x1 < kActivityBarWidth && t.rect.y0 > 40;
             }) >= 2;
    })) << "the activity bar was not drawn";
  }
  void click(int x, int y) {
    const auto before = watch_.input();
    ASSERT_TRUE(xdo_.click(*window_, x, y));
    EXPECT_TRUE(watch_.wait_for_input_past(before + 1)) << "no frame handled the click at " << x << "," << y;
  }
  // Clicks `needle`; `settled`: once two frames in a row drew it at one
  // place (a modal fitted to its content settles after its first frames).
  void click_text(std::string_view needle, bool settled = false) {
    std::optional<ui::Rect> before;
    const auto frame = watch_.wait_for([&](const ReportedFrame& f) {
      const std::optional<ui::Rect> now = memory_gui_text(f, needle);
      const bool done = now && (!settled || (before && *now == *before));
      before = now;
      return done;
    });
    ASSERT_TRUE(frame) << needle << " is not drawn at one place";
    const std::optional<ui::Rect> r = memory_gui_text(*frame, needle);
    ASSERT_TRUE(r);
    ASSERT_NO_FATAL_FAILURE(click(static_cast<int>((r->x0 + r->x1) / 2), static_cast<int>((r->y0 + r->y1) / 2)));
  }
  // The Memory item of the activity bar: the row of its icon (other views
  // registered before it take the rows above).
  std::optional<int> memory_item_y() {
    const std::string icon = "\xEE\x9D\x8E";  // U+E74E, the Memory view's icon
    std::optional<int> y;
    watch_.wait_for([&](const ReportedFrame& f) {
      for (const ReportedText& t : f.texts) {
        if (t.rect.x1 < kActivityBarWidth && t.rect.y0 > 40 && t.text == icon) {
          y = static_cast<int>((t.rect.y0 + t.rect.y1) / 2);
          return true;
        }
      }
      return false;
    });
    return y;
  }
  std::string name() const { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }

  std::unique_ptr<Xvfb> x_;
  XDo xdo_{""};
  TempDir home_{"memory-views-gui-home"};
  stdfs::path proj_;
  FrameWatch watch_;
  std::unique_ptr<platform::ChildProcess> app_;
  FrameWatches::Entry follow_;
  std::optional<std::string> window_;
};

TEST_F(MemoryViewsGui, TheMemoryViewListsOpensAndRemembersAndActivityShowsTheRuns) {
  ASSERT_NO_FATAL_FAILURE(launch());
  const std::optional<int> memory_y = memory_item_y();
  ASSERT_TRUE(memory_y);
  ASSERT_NO_FATAL_FAILURE(click(kMemoryItemX, *memory_y));
  ASSERT_TRUE(watch_.wait_for(shows("The parser lives in core/src/parse."))) << "the memory is not listed";
  (void)x_->grab(artifacts_dir() / (name() + "-list.png"));
  ASSERT_NO_FATAL_FAILURE(click_text("The parser lives in core/src/parse."));
  ASSERT_TRUE(watch_.wait_for(shows("Memory / FACT"))) << "the detail window did not open";
  ASSERT_TRUE(watch_.wait_for(shows("Show in graph")));
  (void)x_->grab(artifacts_dir() / (name() + "-detail.png"));

  // Remember…: the text typed into the form is stored on Save.
  ASSERT_NO_FATAL_FAILURE(click_text("Remember\u2026"));
  ASSERT_NO_FATAL_FAILURE(click_text("What should be remembered?", true));
  ASSERT_TRUE(xdo_.type("Releases are tagged on Mondays"));
  ASSERT_TRUE(watch_.wait_for(shows("Releases are tagged on Mondays")));
  ASSERT_NO_FATAL_FAILURE(click_text("Save"));
  ASSERT_TRUE(eventually([&] {
    const auto stored = memory::load_memory_store(proj_);
    return stored.ok() && std::any_of(stored->begin(), stored->end(), [](const memory::MemoryRecord& r) {
             return r.text == "Releases are tagged on Mondays";
           });
  }, 20s)) << "the remembered text is not in the store";
  ASSERT_TRUE(watch_.wait_for([](const ReportedFrame& f) { return f.all_text().find("What should be") == std::string::npos; }))
      << "the form did not close";

  // Activity, from the profile menu with the agent panel hidden.
  ASSERT_TRUE(xdo_.focus(*window_));
  ASSERT_TRUE(xdo_.chord("alt", "a"));
  ASSERT_TRUE(watch_.wait_for([](const ReportedFrame& f) { return f.all_text().find("Command Console") == std::string::npos; }));
  const auto f = watch_.last();
  ASSERT_TRUE(f);
  int bubble_y = 0;
  for (const ReportedText& t : f->texts) {
    if (t.rect.x1 < kActivityBarWidth && t.rect.y0 > 40) bubble_y = std::max(bubble_y, static_cast<int>((t.rect.y0 + t.rect.y1) / 2));
  }
  ASSERT_NO_FATAL_FAILURE(click(kMemoryItemX, bubble_y - 34));
  ASSERT_NO_FATAL_FAILURE(click_text("Activity"));
  const auto dashboard = watch_.wait_for([](const ReportedFrame& fr) {
    return fr.all_text().find("How hard you have been shipping") != std::string::npos &&
           fr.all_text().find("fixture-model") != std::string::npos;
  });
  ASSERT_TRUE(dashboard) << "the dashboard did not show the log";
  const std::optional<ui::Rect> runs = memory_gui_text(*dashboard, "Runs");
  ASSERT_TRUE(runs);
  // The count sits under its caption.
  bool three = false;
  for (const ReportedText& t : dashboard->texts) {
    if (t.text == "3" && t.rect.y0 > runs->y0 && t.rect.y0 < runs->y1 + 40 && t.rect.x0 < runs->x1 + 40) three = true;
  }
  EXPECT_TRUE(three) << "the run count 3 is not under Runs";
  (void)x_->grab(artifacts_dir() / (name() + "-activity.png"));
}

TEST_F(MemoryViewsGui, AJobLeftRunningIsTakenUpAndTheMemoryItemCountsTheReview) {
  namespace sched = brain::scheduler;
  // Three pairs of twins: three duplicate clusters, enough to ask for a review.
  ASSERT_TRUE(memory::with_memory_store(proj_, [](std::vector<memory::MemoryRecord>& records) {
                for (int pair = 0; pair < 3; ++pair) {
                  for (int twin = 0; twin < 2; ++twin) {
                    memory::MemoryRecord r;
                    r.id = "mem_twin_" + std::to_string(pair) + "_" + std::to_string(twin);
                    r.kind = memory::MemoryKind::Fact;
                    r.text = std::string(pair == 0   ? "The build cache lives under build/ccache for every worktree."
                                         : pair == 1 ? "Window tests wait on the frame report instead of sleeping."
                                                     : "Releases are cut from main after the nightly suite passes.");
                    r.summary = r.text;
                    // Fresh memories: a month-old one is dormant and no longer reviewed.
                    r.created_at = timefmt::rfc3339_ms(system_clock().now_ms() - 3600 * 1000);
                    r.updated_at = r.created_at;
                    records.push_back(std::move(r));
                  }
                }
                return Status{};
              }, system_clock()).ok());
  sched::MaintenanceQueue queue;
  queue.enqueue(sched::MaintenanceJobKind::AutoTidy, "auto-tidy", system_clock().now_ms());
  queue.jobs[0].status = sched::MaintenanceJobStatus::Running;
  ASSERT_TRUE(sched::MaintenanceQueue::save(proj_, queue, system_clock()).ok());

  ASSERT_NO_FATAL_FAILURE(launch());
  // The summary of the tidy, then the suggestion (the built-in skills, never
  // used here, are counted beside the clusters).
  const auto notice = watch_.wait_for(shows("Your brain has 3 duplicate clusters"), 60s);
  ASSERT_TRUE(notice)
      << "no maintenance notice; queue: " << vessarin::testing::read_text(proj_ / ".vessarin/brain/maintenance-jobs.json")
      << "; last frame: " << (watch_.last() ? watch_.last()->all_text() : std::string());
  EXPECT_NE(notice->all_text().find("Tidy found nothing to archive."), std::string::npos);
  EXPECT_EQ(sched::MaintenanceQueue::load(proj_).jobs.at(0).status, sched::MaintenanceJobStatus::Succeeded);
  const std::optional<int> memory_y = memory_item_y();
  ASSERT_TRUE(memory_y);
  ASSERT_TRUE(xdo_.pointer_to(*window_, kMemoryItemX, *memory_y));
  ASSERT_TRUE(xdo_.run({"mousemove_relative", "--sync", "1", "0"}));
  const auto hover = watch_.wait_for(shows(" to tidy \xE2\x80\x94 open Review)"));
  ASSERT_TRUE(hover) << "the Memory item's hover does not count the review";
  const std::string hover_text = hover->all_text();
  const std::size_t at = hover_text.find("Memory (");
  ASSERT_NE(at, std::string::npos) << hover_text;
  EXPECT_GE(std::stoi(hover_text.substr(at + 8)), 3) << hover_text;
  (void)x_->grab(artifacts_dir() / (name() + ".png"));
  ASSERT_NO_FATAL_FAILURE(click(kMemoryItemX, *memory_y));
  ASSERT_TRUE(xdo_.run({"mousemove_relative", "--sync", "1", "0"}));
  ASSERT_TRUE(watch_.wait_for([](const ReportedFrame& f) {
    return f.all_text().find("to tidy") == std::string::npos && f.all_text().find("Filter memories") != std::string::npos;
  })) << "the count stayed after the click";
}

// The side bar's filter finds a memory by its words in any order, "Refresh
// health" answers with the brain's counts, and the progress window's tier
// tiles carry the ten achievements (the strip scrolled sideways to read them).
TEST_F(MemoryViewsGui, TheFilterFindsByWordsRefreshHealthCountsAndProgressShowsTheTiles) {
  for (const char* text : {"script to deploy", "deployment notes"}) {
    ASSERT_TRUE(memory::remember_memory(proj_, memory::MemoryKind::Fact, text, {}).ok());
  }
  ASSERT_NO_FATAL_FAILURE(launch());
  const std::optional<int> memory_y = memory_item_y();
  ASSERT_TRUE(memory_y);
  ASSERT_NO_FATAL_FAILURE(click(kMemoryItemX, *memory_y));
  ASSERT_TRUE(watch_.wait_for(shows("deployment notes"))) << "the memories are not listed";
  ASSERT_NO_FATAL_FAILURE(click_text("Filter memories"));
  ASSERT_TRUE(xdo_.type("deploy script"));
  const auto found = watch_.wait_for([](const ReportedFrame& f) {
    const std::string all = f.all_text();
    return all.find("script to deploy") != std::string::npos && all.find("deployment notes") == std::string::npos &&
           all.find("The parser lives") == std::string::npos;
  });
  ASSERT_TRUE(found) << "the filter did not find the memory by its words; last frame: "
                     << (watch_.last() ? watch_.last()->all_text() : std::string());
  (void)x_->grab(artifacts_dir() / (name() + "-filter.png"));

  ASSERT_NO_FATAL_FAILURE(click_text("Refresh health"));
  const auto health = watch_.wait_for(shows("dup pairs"), 30s);
  ASSERT_TRUE(health) << "no health line; last frame: " << (watch_.last() ? watch_.last()->all_text() : std::string());
  EXPECT_NE(health->all_text().find("0 dup pairs \u00b7 "), std::string::npos) << health->all_text();
  (void)x_->grab(artifacts_dir() / (name() + "-health.png"));

  // Progress & achievements, from the profile menu with the agent panel hidden.
  ASSERT_TRUE(xdo_.focus(*window_));
  ASSERT_TRUE(xdo_.chord("alt", "a"));
  ASSERT_TRUE(watch_.wait_for([](const ReportedFrame& f) { return f.all_text().find("Command Console") == std::string::npos; }));
  const auto f = watch_.last();
  ASSERT_TRUE(f);
  int bubble_y = 0;
  for (const ReportedText& t : f->texts) {
    if (t.rect.x1 < kActivityBarWidth && t.rect.y0 > 40) bubble_y = std::max(bubble_y, static_cast<int>((t.rect.y0 + t.rect.y1) / 2));
  }
  ASSERT_NO_FATAL_FAILURE(click(kMemoryItemX, bubble_y - 34));
  ASSERT_NO_FATAL_FAILURE(click_text("Progress & achievements"));
  const std::vector<std::string> titles = {"First Steps", "First Blood", "Shipwright", "Bug Hunter", "Refactorer",
                                           "Mission Control", "Ascendant", "Archivist", "Brain Trust", "On a Roll"};
  // The strip is the line of titles under "Achievements" nearest to it.
  std::optional<ui::Rect> strip;
  const auto opened = watch_.wait_for([&](const ReportedFrame& fr) {
    const std::optional<ui::Rect> heading = memory_gui_text(fr, "Achievements");
    if (!heading) return false;
    for (const ReportedText& t : fr.texts) {
      if (t.text == "First Steps" && t.rect.y0 > heading->y1 && (!strip || t.rect.y0 < strip->y0)) strip = t.rect;
    }
    return strip.has_value();
  }, 30s);
  ASSERT_TRUE(opened) << "the progress window shows no tiles; last frame: "
                      << (watch_.last() ? watch_.last()->all_text() : std::string());
  (void)x_->grab(artifacts_dir() / (name() + "-progress.png"));
  std::set<std::string> seen;
  const auto read_strip = [&](const ReportedFrame& fr) {
    for (const ReportedText& t : fr.texts) {
      if (std::abs(t.rect.y0 - strip->y0) < 2 && std::find(titles.begin(), titles.end(), t.text) != titles.end()) {
        seen.insert(t.text);
      }
    }
    return seen.size() == titles.size();
  };
  const int sx = static_cast<int>((strip->x0 + strip->x1) / 2), sy = static_cast<int>((strip->y0 + strip->y1) / 2);
  bool all = read_strip(*opened);
  const std::size_t read_before_turns = seen.size();
  // The sideways wheel over the strip until the last tile has been in view
  // (which of X's buttons 6 and 7 scrolls right is the server's choice: the
  // other one is tried when three turns showed nothing new).
  int button = 7;
  for (int i = 0; i < 40 && !all; ++i) {
    if (i == 3 && seen.size() <= read_before_turns) button = 6;
    const auto before = watch_.input();
    ASSERT_TRUE(xdo_.click(*window_, sx, sy, button));
    const auto scrolled = watch_.wait_for_input_past(before);
    ASSERT_TRUE(scrolled) << "no frame handled the wheel";
    all = read_strip(*scrolled) || read_strip(*watch_.last());
  }
  EXPECT_TRUE(all) << "the strip showed " << seen.size() << " of the ten achievements";
  (void)x_->grab(artifacts_dir() / (name() + "-progress-scrolled.png"));
}

// A team workspace whose outbox holds two staged memories.
class MemoryTeamShareGui : public MemoryViewsGui {
 protected:
  void stage_two() {
    REQUIRE_PEER("git");
    team_.emplace();
    team_->stage("mem_a", ".vessarin-team/mem_a.json", team::testing::record_json("mem_a", "a"));
    team_->stage("mem_b", ".vessarin-team/mem_b.json", team::testing::record_json("mem_b", "b"));
    proj_ = team_->ws;
  }
  void open_memory_view() {
    ASSERT_NO_FATAL_FAILURE(launch());
    const std::optional<int> memory_y = memory_item_y();
    ASSERT_TRUE(memory_y);
    ASSERT_NO_FATAL_FAILURE(click(kMemoryItemX, *memory_y));
    ASSERT_TRUE(watch_.wait_for(shows("2 ready to share"))) << "the team row did not count the outbox";
  }
  // Clicks "Share": the last word of the team row's line (the report
  // gives one line's texts as one run, with each word's span).
  void click_share() {
    std::optional<ReportedText> row;
    ASSERT_TRUE(watch_.wait_for([&](const ReportedFrame& f) {
      for (const ReportedText& t : f.texts) {
        if (t.text.find("ready to share") != std::string::npos && t.text.ends_with("Share") && !t.words.empty()) row = t;
      }
      return row.has_value();
    })) << "no Share button; last frame: " << (watch_.last() ? watch_.last()->all_text() : std::string());
    const auto [x0, x1] = row->words.back();
    ASSERT_NO_FATAL_FAILURE(click(static_cast<int>((x0 + x1) / 2), static_cast<int>((row->rect.y0 + row->rect.y1) / 2)));
  }
  std::optional<team::testing::TeamWorkspace> team_;
};

TEST_F(MemoryTeamShareGui, ShareDeliversTheStagedMemoriesToTheRemote) {
  ASSERT_NO_FATAL_FAILURE(stage_two());
  if (!team_) return;
  const std::string remote_before = team_->remote_main();
  ASSERT_NO_FATAL_FAILURE(open_memory_view());
  ASSERT_NO_FATAL_FAILURE(click_share());
  ASSERT_TRUE(watch_.wait_for(shows("Shared 2 team brain files with your team."))) << "no share message";
  ASSERT_TRUE(watch_.wait_for(shows("0 ready to share")));
  (void)x_->grab(artifacts_dir() / (name() + ".png"));
  const std::string remote_after = team_->remote_main();
  EXPECT_NE(remote_after, remote_before);
  EXPECT_EQ(remote_after.substr(0, 40), team_->head().substr(0, 40));
  EXPECT_EQ(team::testing::trimmed(team_->git_out(team_->ws, {"log", "-1", "--format=%s"})),
            "brain: share exact approved team content");
}

TEST_F(MemoryTeamShareGui, ARefusingRemoteSaysShareFailedAndTheCountStays) {
  ASSERT_NO_FATAL_FAILURE(stage_two());
  if (!team_) return;
  const stdfs::path hook = team_->origin / "hooks/pre-receive";
  vessarin::testing::write_text(hook, "#!/bin/sh\necho refused by hook >&2\nexit 1\n");
  stdfs::permissions(hook, stdfs::perms::owner_all);
  const std::string remote_before = team_->remote_main();
  ASSERT_NO_FATAL_FAILURE(open_memory_view());
  ASSERT_NO_FATAL_FAILURE(click_share());
  const auto failed = watch_.wait_for(shows("Share failed: "));
  ASSERT_TRUE(failed) << "no failure message";
  (void)x_->grab(artifacts_dir() / (name() + ".png"));
  // The reason is wrapped inside the side bar, git's words included.
  const auto reason = watch_.wait_for([](const ReportedFrame& f) {
    return f.all_text().find("delivery failed") != std::string::npos &&
           f.all_text().find("refused by hook") != std::string::npos;
  });
  EXPECT_TRUE(reason) << failed->all_text();
  // The count is read again after the share and the proposals are still there.
  ASSERT_TRUE(watch_.wait_for(shows("2 ready to share")));
  EXPECT_EQ(team_->remote_main(), remote_before);
}

}  // namespace
}  // namespace vessarin::app::testing
