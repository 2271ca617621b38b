// The Agents & Missions page in headless frames over real settings: every
// check box saves its key at once (the two inverted ones store false when
// ticked), the concurrency row over the ceiling it is given, the ask-timeout
// row, the amber note and the busy-send buttons.
#include "settings_pages/agents_missions_page.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <limits>
#include <string>

#include "support/headless_ui.hpp"
#include "support/temp_dir.hpp"
#include "util/blocking_pool.hpp"

namespace vessarin::app::settings_pages {
namespace {

using app::testing::has_text;
using settings::BusySendMode;
using vessarin::testing::TempDir;

// Drives the Agents & Missions page over a real settings file in a temporary folder, so a click
// can be checked in memory, in the count of saves and in the file read back. The page gets
// settings_ to draw from and a store callback that puts a changed section into settings_ and then
// saves. The write itself runs on the blocking pool, so tests read the file through on_disk(),
// which flushes it first. Each frame also refills controls_, the rectangles that drag() aims at.
class AgentsMissionsPageTest : public ::testing::Test {
 protected:
  // Saves go to the writer job, as in the window: no frame writes the file.
  AgentsMissionsPageTest() {
    file_.write_in_jobs([](std::function<void()> job) { BlockingPool::global().post(std::move(job)); });
  }
  std::function<void(ui::Context&)> page() {
    return [this](ui::Context& ctx) {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(620, 1400));
      ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration);
      // Without this a row that is no longer drawn would keep its old rectangle, and control()
      // would still find it after the ask-timeout box is unticked.
      controls_.clear();
      AgentsMissionsParts parts;
      parts.settings = &settings_;
      parts.store = [this](settings::SectionValue section) {
        // Counts what the page asks to store, whether or not the write to the file succeeds.
        ++saves_;
        // The section goes into settings_ before the save, because the save writes what settings_
        // holds at that moment.
        settings::store_section(settings_, section);
        (void)settings_.save(file_);
      };
      parts.concurrency_ceiling = ceiling_;
      parts.controls = &controls_;
      draw_agents_missions_page(ctx, parts);
      ImGui::End();
    };
  }
  std::vector<std::string> frame() {
    ui_.frame(page());
    return ui_.texts();
  }
  bool click(std::string_view word) { return ui_.click_word(word, page()); }
  // Empty when the last frame drew no control of that name, which is how a test sees that a row is
  // hidden.
  std::optional<ui::Rect> control(std::string_view name) const {
    for (const auto& [n, r] : controls_) {
      if (n == name) return r;
    }
    return std::nullopt;
  }
  // Drags the named drag value `dx` points.
  void drag(std::string_view name, float dx) {
    // Draws once so that the rectangles match the current settings before one is looked up.
    frame();
    const auto r = control(name);
    ASSERT_TRUE(r);
    const float x = (r->x0 + r->x1) / 2, y = (r->y0 + r->y1) / 2;
    ui_.move(x, y);
    // A frame passes between the move and the press, so ImGui already sees the pointer over the
    // control when the button goes down.
    ui_.frame(page());
    ui_.press();
    ui_.frame(page());
    // The way is split into four steps with a frame after each: for dx = 300 the pointer stands at
    // +75, +150, +225 and +300.
    for (int i = 1; i <= 4; ++i) {
      ui_.move(x + dx * i / 4, y);
      ui_.frame(page());
    }
    ui_.release();
    ui_.frame(page());
  }

  // What the file holds once the writer job has written the last save, read
  // outside any frame.
  settings::Settings on_disk() {
    file_.flush();
    // A second SettingsFile on the same folder, so the values come from the disk and not from
    // anything file_ keeps.
    settings::SettingsFile reader{tmp_.path() / "config", nullptr};
    return settings::Settings::load(reader).settings;
  }

  app::testing::HeadlessUi ui_{800, 1400, app::testing::vessarin_fonts()};
  TempDir tmp_{"agents-page"};
  // Declared after tmp_, because its path comes from there and the folder has to outlive it.
  settings::SettingsFile file_{tmp_.path() / "config", nullptr};
  settings::Settings settings_ = settings::Settings::defaults();
  std::uint64_t ceiling_ = 8;
  ControlRects controls_;
  int saves_ = 0;
};

TEST_F(AgentsMissionsPageTest, EveryCheckBoxStoresItsKeyAtOnce) {
  struct Case {
    const char* word;  // a word of the box's text
    // A pointer to member lets one loop check the same flag in settings_ and in the settings read
    // from the file.
    bool settings::Settings::*field;
    bool stored_when_ticked;
  };
  for (const Case c : {Case{"Auto-continue", &settings::Settings::mission_auto_continue, true},
                       Case{"Require", &settings::Settings::agent_handles_campaigns, false},
                       Case{"Let", &settings::Settings::manual_agent_pick, true},
                       Case{"Review", &settings::Settings::agent_publishes_team_memory, false},
                       Case{"brain", &settings::Settings::auto_memory_tidy, true},
                       Case{"build", &settings::Settings::auto_prune_build_cache, true},
                       Case{"Isolate", &settings::Settings::worktree_isolation, true},
                       Case{"draft", &settings::Settings::auto_draft_pr_on_campaign_finish, true}}) {
    SCOPED_TRACE(c.word);
    frame();
    const bool before = settings_.*c.field;
    // The rows share one fixture, so saves_ runs on and is compared with its value before this
    // click.
    const int saves = saves_;
    ASSERT_TRUE(click(c.word));
    EXPECT_EQ(saves_, saves + 1);
    EXPECT_EQ(settings_.*c.field, !before);
    EXPECT_EQ(on_disk().*c.field, !before);
    // The inverted rows: ticked while the stored flag is false.
    const bool ticked_before = c.stored_when_ticked ? before : !before;
    // Take "Require" with false stored: the box is ticked, the click unticks it, and the file must
    // then hold true.
    EXPECT_EQ(on_disk().*c.field, ticked_before ? !c.stored_when_ticked : c.stored_when_ticked);
  }
}

TEST_F(AgentsMissionsPageTest, TheAmberNoteShowsInTheFrameIsolationIsTicked) {
  EXPECT_FALSE(has_text(frame(), "Isolated missions merge back serially."));
  ASSERT_TRUE(click("Isolate"));
  // The click's last frame toggled the box and drew the note.
  EXPECT_TRUE(settings_.worktree_isolation);
  // Reads the texts already drawn. A call to frame() would draw once more and hide a note that
  // came a frame late.
  EXPECT_TRUE(has_text(ui_.texts(), "Isolated missions merge back serially."));
}

TEST_F(AgentsMissionsPageTest, ConcurrencyIsShownWithinTheCeilingAndStoredOnlyOnAChange) {
  struct Case {
    std::uint64_t stored, ceiling, shown;
  };
  // The shown value stays between 1 and the ceiling: 0 shows as 1, and 12 under a ceiling of 8
  // shows as 8. The largest 64-bit number must end at the ceiling too, not wrap around in a
  // conversion.
  for (const Case c : {Case{0, 8, 1}, Case{12, 8, 8}, Case{12, 2, 2}, Case{3, 8, 3},
                       Case{std::numeric_limits<std::uint64_t>::max(), 4, 4}}) {
    EXPECT_EQ(shown_mission_concurrency(c.stored, c.ceiling), c.shown);
    settings_.mission_concurrency = c.stored;
    ceiling_ = c.ceiling;
    const auto texts = frame();
    EXPECT_TRUE(has_text(texts, "max " + std::to_string(c.ceiling)));
    // Compares the whole text, since a search for "8" would also find "max 8".
    EXPECT_TRUE(std::find(texts.begin(), texts.end(), std::to_string(c.shown)) != texts.end());
    // Drawing a limited value must not write it back, or opening the page would change the
    // settings.
    EXPECT_EQ(settings_.mission_concurrency, c.stored);
  }
  EXPECT_EQ(saves_, 0);
  // Dragged far right: the ceiling is stored.
  settings_.mission_concurrency = 0;
  ceiling_ = 8;
  drag("mission concurrency", 300);
  EXPECT_EQ(settings_.mission_concurrency, 8u);
  EXPECT_EQ(on_disk().mission_concurrency, 8u);
  // A drag spans several frames and may store more than once, so only a lower bound is checked.
  EXPECT_GE(saves_, 1);
}

TEST_F(AgentsMissionsPageTest, TheAskTimeoutBoxStores120And0) {
  frame();
  // A timeout of 0 means off, and the drag value is drawn only while the timeout is on.
  EXPECT_FALSE(control("ask timeout").has_value());
  ASSERT_TRUE(click("Auto-answer"));
  EXPECT_EQ(settings_.ask_timeout_secs, 120u);
  EXPECT_EQ(on_disk().ask_timeout_secs, 120u);
  EXPECT_TRUE(has_text(frame(), "120 s"));
  ASSERT_TRUE(click("Auto-answer"));
  EXPECT_EQ(on_disk().ask_timeout_secs, 0u);
  frame();
  EXPECT_FALSE(control("ask timeout").has_value());
  EXPECT_EQ(saves_, 2);
}

TEST_F(AgentsMissionsPageTest, AHandWrittenTimeoutBelowTheRangeIsShownAndClampedOnADrag) {
  settings_.ask_timeout_secs = 5;
  EXPECT_TRUE(has_text(frame(), "5 s"));
  // The 5 lies below the row's minimum of 10, yet showing it stores nothing. It is brought into
  // range only by an edit.
  EXPECT_EQ(saves_, 0);
  drag("ask timeout", 40);
  // Where the drag ends depends on its speed, so the test checks the range and not one number.
  EXPECT_GE(settings_.ask_timeout_secs, 10u);
  EXPECT_LE(settings_.ask_timeout_secs, 3600u);
  EXPECT_EQ(on_disk().ask_timeout_secs, settings_.ask_timeout_secs);
}

TEST_F(AgentsMissionsPageTest, BusySendButtonsSaveOnlyAChange) {
  frame();
  ASSERT_TRUE(click("Queue"));
  // Queue is already the default mode, so this click changes nothing and must not save.
  EXPECT_EQ(saves_, 0);
  ASSERT_TRUE(click("Steer"));
  EXPECT_EQ(saves_, 1);
  EXPECT_EQ(on_disk().busy_send_mode, BusySendMode::Steer);
  ASSERT_TRUE(click("Queue"));
  EXPECT_EQ(on_disk().busy_send_mode, BusySendMode::Queue);
  EXPECT_EQ(saves_, 2);
}

}  // namespace
}  // namespace vessarin::app::settings_pages
