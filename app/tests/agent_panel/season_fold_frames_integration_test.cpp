// Season folds seen through the panel's headless frames: a reopened long
// session draws its fold note and newest entries; a run that ends while
// another process holds the brain lock leaves the frames going and the
// transcript whole until the lock is free, then the fold lands with its
// season; a lock that stays taken past its retries folds without one.
#include <gtest/gtest.h>

#include <imgui.h>

#include <atomic>
#include <string>
#include <vector>

#include "agent_panel/agent_panel.hpp"
#include "agent_panel/agent_panel_pass.hpp"
#include "agent_panel/runs/run_end.hpp"
#include "agent_panel/run_start/panel_run.hpp"
#include "agent_panel/runs/season_fold.hpp"
#include "memory/ops.hpp"
#include "sessions/session_store.hpp"
#include "support/files.hpp"
#include "support/foreign_lock.hpp"
#include "support/headless_ui.hpp"
#include "support/season_chats.hpp"
#include "support/stepped_clock.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"
#include "ui/frame_report.hpp"
#include "util/json.hpp"
#include "util/time.hpp"

namespace vessarin::agent_panel {
namespace {

namespace stdfs = std::filesystem;
namespace vt = vessarin::testing;
using app::testing::HeadlessUi;
using sessions::EntryRole;

constexpr const char* kFramesSessionId = "0123abcd-0000-4000-8000-0000000000bb";

// The system's time, but a pause between lock attempts waits until the test
// opens the gate: the fold job cannot run out of retries while the test
// still holds the lock on purpose. `paused` tells that the job met the lock.
class LockGateClock final : public Clock {
 public:
  std::int64_t now_ms() const override { return system_clock().now_ms(); }
  std::int64_t monotonic_ms() const override { return system_clock().monotonic_ms(); }
  void sleep_ms(std::int64_t) const override {
    paused_.fetch_add(1);
    (void)open_.wait();
  }
  int paused() const { return paused_.load(); }
  void open() { open_.set(); }

 private:
  mutable std::atomic<int> paused_{0};
  vt::Signal open_;
};

class SeasonFoldFrames : public ::testing::Test {
 protected:
  static constexpr float kHeight = 6000;  // tall enough for the note and 80 entries in one view
  HeadlessUi h{600, kHeight, app::testing::vessarin_fonts()};
  vt::TempDir dir{"vessarin-season-frames"};
  AgentPanel panel = AgentPanel::create(h.ctx());
  AgentPanel::PassInputs in;

  void SetUp() override { in.workspace = dir.path(); }
  const stdfs::path& ws() const { return dir.path(); }

  // One pass of the panel filling the display.
  void frame() {
    h.frame([&](ui::Context&) { frame_body(); });
  }
  void frame_body() {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(600, kHeight));
    ImGui::Begin("season_frames_host", nullptr, ImGuiWindowFlags_NoDecoration);
    (void)panel.ui(h.ctx(), in);
    ImGui::End();
  }
  bool drawn(const std::string& needle) const { return app::testing::has_text(h.texts(), needle); }
  ChatChannel& long_chat(std::size_t entries) {
    ChatChannel& chat = panel.visible();
    chat.record.session_id = kFramesSessionId;
    app::testing::add_alternating_turns(chat, entries, "entry");
    return chat;
  }
  std::size_t evicted_count() const { return app::testing::evicted_log_lines(ws(), kFramesSessionId).size(); }
  std::vector<memory::MemoryRecord> seasons() const { return app::testing::event_memories(ws()); }
  // Clicks the timeline's "Expand" (the right end of its collapse line), so
  // the oldest steps, the fold note among them, are drawn too.
  void expand_history() {
    std::optional<ui::Rect> line;
    for (const ui::DrawnText& t : ui::drawn_texts(ImGui::GetDrawData(), *ImGui::GetIO().Fonts)) {
      if (t.text.find("older history collapsed") != std::string::npos) line = t.rect;
    }
    ASSERT_TRUE(line) << "no collapse line";
    h.click(line->x1 - 12, (line->y0 + line->y1) / 2, [&](ui::Context&) { frame_body(); });
    frame();
    ASSERT_FALSE(drawn("older history collapsed"));
  }
  // Frames until the visible chat's fold has landed (its note first).
  bool frames_until_folded() {
    return vt::wait_until([&] {
      frame();
      const ChatChannel& chat = panel.visible();
      return !chat.transcript.fold_in_flight && !chat.transcript.entries.empty() && chat.transcript.entries.front().role == EntryRole::Note;
    });
  }
};

TEST_F(SeasonFoldFrames, AReopenedSessionOf200DrawsTheNoteAndTheNewest80) {
  app::testing::write_session_of_prompts(ws(), kFramesSessionId, 200, "reopened ");
  frame();
  ASSERT_TRUE(panel.open_saved_session(h.ctx(), ws(), kFramesSessionId));
  ASSERT_TRUE(frames_until_folded());
  frame();
  ASSERT_EQ(panel.visible().transcript.entries.size(), 81u);
  EXPECT_TRUE(drawn("reopened 199"));
  EXPECT_TRUE(drawn("older history collapsed: 21 of 81 timeline steps"));
  ASSERT_NO_FATAL_FAILURE(expand_history());
  EXPECT_TRUE(drawn("Folded 120 older turns into Memory")) << "no fold note drawn";
  EXPECT_TRUE(drawn("reopened 120"));
  EXPECT_TRUE(drawn("reopened 199"));
  EXPECT_FALSE(drawn("reopened 119"));
  EXPECT_EQ(evicted_count(), 120u);
}

TEST_F(SeasonFoldFrames, ARunEndingWhileAnotherProcessHoldsTheBrainLockFoldsOnceItIsFree) {
  LockGateClock gate;
  panel.services.run_services = std::make_shared<PanelRunServices>();
  panel.services.run_services->clock = &gate;
  frame();
  ChatChannel& chat = long_chat(161);
  vt::LockHolder holder(ws());
  ASSERT_TRUE(holder.ready());

  end_run(panel.services, chat, h.ctx(), ws(), "completed");  // its summary makes 162
  ASSERT_TRUE(chat.transcript.fold_in_flight);
  // The job wrote the log and now waits between attempts at the lock.
  ASSERT_TRUE(vt::wait_until([&] { return gate.paused() > 0; }));
  EXPECT_EQ(evicted_count(), 82u);
  // Frames go on meanwhile, and the transcript stays whole.
  for (int i = 0; i < 10; ++i) frame();
  EXPECT_EQ(chat.transcript.entries.size(), 162u);
  EXPECT_TRUE(chat.transcript.fold_in_flight);
  EXPECT_TRUE(drawn("entry 160"));
  EXPECT_TRUE(drawn("older history collapsed: 102 of 162 timeline steps"));
  EXPECT_TRUE(seasons().empty());

  holder.release();  // the other process has ended: its flock is gone
  gate.open();
  ASSERT_TRUE(frames_until_folded());
  frame();
  EXPECT_EQ(chat.transcript.entries.size(), 81u);
  const std::vector<memory::MemoryRecord> stored = seasons();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].tags, (std::vector<std::string>{"episode", "season", "chat"}));
  EXPECT_NE(chat.transcript.entries.front().text.find(" Season: " + stored[0].id + "."), std::string::npos)
      << chat.transcript.entries.front().text;
  EXPECT_TRUE(drawn("older history collapsed: 21 of 81 timeline steps"));
  ASSERT_NO_FATAL_FAILURE(expand_history());
  EXPECT_TRUE(drawn("Folded 82 older turns into Memory"));
  EXPECT_EQ(evicted_count(), 82u);
}

TEST_F(SeasonFoldFrames, ALockThatOutlastsItsRetriesFoldsWithoutASeason) {
  vt::SteppedClock clock(1);  // the retries' pauses pass at once
  panel.services.run_services = std::make_shared<PanelRunServices>();
  panel.services.run_services->clock = &clock;
  frame();
  ChatChannel& chat = long_chat(161);
  vt::LockHolder holder(ws());
  ASSERT_TRUE(holder.ready());

  end_run(panel.services, chat, h.ctx(), ws(), "completed");
  ASSERT_TRUE(frames_until_folded());
  EXPECT_EQ(chat.transcript.entries.size(), 81u);
  const std::string note = chat.transcript.entries.front().text;
  EXPECT_NE(note.find("Folded 82 older turns into Memory"), std::string::npos) << note;
  EXPECT_NE(note.find("Raw words stay recoverable."), std::string::npos) << note;
  EXPECT_EQ(note.find(" Season: "), std::string::npos) << note;
  EXPECT_EQ(evicted_count(), 82u);
  holder.release();
  EXPECT_TRUE(seasons().empty());
}

}  // namespace
}  // namespace vessarin::agent_panel
