// Headless checks of the notice cards: the banner's states and texts, the
// workspace cut of the job snapshot, and the clicks that fill the slots.
#include <gtest/gtest.h>
#include <imgui.h>

#include <chrono>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "chat_view/transcript/notice_cards.hpp"
#include "support/headless_ui.hpp"

namespace vessarin::agent_panel::transcript {
namespace {


// Calls the card functions directly and checks the values they return, the texts of the frame and
// the request slots. The banner tests feed made-up job lists to the functions behind the waiting
// note; the others draw cards through one fixture with the same host window in each frame. A click
// test draws once to learn where the buttons are, clicks a returned rect while drawing the same
// body again, then reads the slot or draws once more to see the new state. The made-up jobs share
// one workspace unless a test changes it.
jobs::BackgroundJobInfo notice_job(std::uint64_t id, bool running, std::int32_t code = 0,
                                   std::optional<std::string> readiness = std::nullopt) {
  jobs::BackgroundJobInfo j;
  j.job_id = id;
  j.command = "cmd " + std::to_string(id);
  j.workspace = "/ws";
  j.status = running ? jobs::JobStatus::Running : jobs::JobStatus::Exited;
  j.exit_code = code;
  if (readiness) j.readiness = std::make_pair(*readiness, std::string("http://127.0.0.1:8000/"));
  return j;
}

TEST(BackgroundWaitBanner, StatesAndTexts) {
  // The message is compared by its start alone, so its later wording can change without touching
  // the table; title and chip must match in full.
  struct Case {
    std::string name;
    std::vector<jobs::BackgroundJobInfo> jobs;
    WaitState state;
    std::string title, chip, message_start;
    ui::Color32 colour;
  };
  const ui::Color32 green = ui::Color32::rgb(57, 217, 138), red = ui::Color32::rgb(255, 107, 107),
                    amber = ui::Color32::rgb(255, 180, 84);
  // Running jobs decide first: while one of them is not ready the state is Holding, and "timed
  // out" does not count as ready. When the running ones are all ready it is ServiceReady, even
  // beside a job that exited with 3. With none running it is Complete, and one nonzero exit code
  // turns it red. The chip names a single running job by its id and gives a count for two.
  const std::vector<Case> cases = {
      {"none", {}, WaitState::Complete, "TASK COMPLETE", "job finished", "Finished. Review", green},
      {"exit 0", {notice_job(1, false, 0)}, WaitState::Complete, "TASK COMPLETE", "job finished", "Finished. Review", green},
      {"exit 3", {notice_job(1, false, 3)}, WaitState::Complete, "TASK COMPLETE", "finished with issues",
       "Finished with issues.", red},
      {"signal", {notice_job(1, false, 137), notice_job(2, false, 0)}, WaitState::Complete, "TASK COMPLETE",
       "finished with issues", "Finished with issues.", red},
      {"timed out", {notice_job(7, true, 0, "timed out")}, WaitState::Holding, "HOLDING PATTERN", "job #7 running",
       "Background task running;", amber},
      {"one ready", {notice_job(1, true, 0, "ready"), notice_job(2, true)}, WaitState::Holding, "HOLDING PATTERN",
       "2 jobs running", "A local service is ready", amber},
      {"all ready", {notice_job(1, true, 0, "ready"), notice_job(2, false, 3)}, WaitState::ServiceReady,
       "SERVICE READY", "job #1 running", "Local service is ready", green},
      {"max id", {notice_job(std::numeric_limits<std::uint64_t>::max(), true)}, WaitState::Holding, "HOLDING PATTERN",
       "job #18446744073709551615 running", "Background task running;", amber},
      {"id 0", {notice_job(0, true)}, WaitState::Holding, "HOLDING PATTERN", "job #0 running", "Background", amber},
  };
  for (const Case& c : cases) {
    const BackgroundWaitView v = derive_background_wait(c.jobs);
    EXPECT_EQ(v.state, c.state) << c.name;
    EXPECT_EQ(v.title, c.title) << c.name;
    EXPECT_EQ(v.chip, c.chip) << c.name;
    EXPECT_TRUE(v.message.starts_with(c.message_start)) << c.name << ": " << v.message;
    EXPECT_EQ(v.colour, c.colour) << c.name;
  }
  // Complete is checked at a clock other than 0, where a pulse of the Holding kind would not give
  // 0.7.
  EXPECT_FLOAT_EQ(background_wait_intensity(WaitState::Complete, 1.0), 0.7f);
  EXPECT_FLOAT_EQ(background_wait_intensity(WaitState::Holding, 0.0), 0.55f + 0.45f * 0.55f);
  // 3.4 * pi / 6.8 is pi / 2, the sine's peak, so the intensity reaches 0.55 + 0.45 * (0.55 +
  // 0.45) = 1.
  EXPECT_NEAR(background_wait_intensity(WaitState::Holding, 3.14159265 / 6.8), 1.0f, 1e-5);
}

TEST(BackgroundWaitBanner, NoteKinds) {
  // The note is recognised by its start: text after the phrase is allowed, while a cut phrase, a
  // leading space or an empty note is not.
  EXPECT_TRUE(is_background_wait_note("Waiting on a background job"));
  EXPECT_TRUE(is_background_wait_note("Waiting on a background job (#3) to finish"));
  EXPECT_FALSE(is_background_wait_note("Waiting on a background"));
  EXPECT_FALSE(is_background_wait_note(" Waiting on a background job"));
  EXPECT_FALSE(is_background_wait_note(""));
}

TEST(BackgroundWaitBanner, TwoHundredJobsSnapshotIsCheap) {
  std::vector<jobs::BackgroundJobInfo> all;
  for (std::uint64_t i = 0; i < 200; ++i) {
    jobs::BackgroundJobInfo j = notice_job(i + 1, true);
    // Even and odd indexes go to different workspaces, so exactly 100 of the 200 jobs belong to
    // the one asked for. Neither path is meant to exist on disk.
    j.workspace = i % 2 == 0 ? std::filesystem::path("/nonexistent-ws-a") : std::filesystem::path("/nonexistent-ws-b");
    all.push_back(j);
  }
  const auto start = std::chrono::steady_clock::now();
  std::size_t kept = 0;
  // Each round does what the banner needs for one frame: cut the snapshot to the workspace, then
  // derive the view from what is left.
  for (int frame = 0; frame < 100; ++frame) {
    const auto mine = jobs_of_workspace(all, std::filesystem::path("/nonexistent-ws-a"));
    kept = mine.size();
    const BackgroundWaitView v = derive_background_wait(mine);
    ASSERT_EQ(v.chip, "100 jobs running");
  }
  // Dividing by the 100 rounds gives the time of one frame. It is recorded and printed, not
  // compared with a limit, so the speed of the machine does not decide the result.
  const double per_frame_ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / 100;
  EXPECT_EQ(kept, 100u);
  RecordProperty("per_frame_ms", std::to_string(per_frame_ms));
  std::printf("banner snapshot cut of 200 jobs: %.4f ms a frame\n", per_frame_ms);
}

// The rects a draw returns are the targets of the next click, so a test must draw at least once
// through host() before it calls click().
class NoticeCardClicks : public ::testing::Test {
 protected:
  app::testing::HeadlessUi h{900, 700, app::testing::vessarin_fonts()};

  void host(const std::function<void(ui::Context&)>& body) {
    h.frame([&](ui::Context& ctx) { draw_in_host(ctx, body); });
  }
  // Position, size and window names stay the same from frame to frame, so rects from one frame
  // still fit the next and ImGui keeps the same ids. The pane is narrower than the host, which
  // leaves room at the right for a click outside the card. EndChild() and End() must run whatever
  // the Begin calls return.
  static void draw_in_host(ui::Context& ctx, const std::function<void(ui::Context&)>& body) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(900, 700));
    ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::BeginChild("pane", ImVec2(600, 680));
    body(ctx);
    ImGui::EndChild();
    ImGui::End();
  }
  // The body is handed on to be drawn during the click, because an ImGui button reacts only in a
  // frame that draws it.
  void click(const ui::Rect& r, const std::function<void(ui::Context&)>& body) {
    h.click((r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2,
            [&](ui::Context& ctx) { draw_in_host(ctx, body); });
  }
  // Finds the text anywhere inside a drawn string. The checks that a text is gone after an earlier
  // draw rely on h.texts() holding the latest frame alone.
  bool drew(std::string_view text) {
    for (const std::string& t : h.texts())
      if (t.find(text) != std::string::npos) return true;
    return false;
  }
};

TEST_F(NoticeCardClicks, DispatchButtonsWriteTheirRequests) {
  chat_text::DispatchCard queued;
  queued.name = "mia";
  queued.id = 42;
  queued.queued = true;
  // Running is set along with queued, and the card must still show the queued texts.
  queued.running = true;
  // The first number is the action and the second the card's id: 0 for cancel, 1 for run next, 2
  // for answer.
  std::optional<std::pair<std::uint8_t, std::uint64_t>> slot;
  DispatchCardResponse r;
  // Captures by reference, so r holds the rects of the latest frame when the next click is aimed.
  auto draw = [&](ui::Context& ctx) {
    r = draw_dispatch_card(ctx, queued, kNoticeCyan, slot, kNoticeGold, kAddGreen, kRemoveRed);
  };
  host(draw);
  EXPECT_TRUE(drew("queued"));
  EXPECT_TRUE(drew("Waiting for the current task"));
  EXPECT_TRUE(drew("M"));
  click(r.run_next, draw);
  ASSERT_TRUE(slot);
  EXPECT_EQ(*slot, std::make_pair(std::uint8_t{1}, std::uint64_t{42}));
  // The slot still holds the run next request here, so finding 0 in it proves that the cancel
  // click overwrote it.
  click(r.cancel, draw);
  EXPECT_EQ(*slot, std::make_pair(std::uint8_t{0}, std::uint64_t{42}));

  chat_text::DispatchCard asking = queued;
  asking.queued = false;
  asking.needs_answer = true;
  // An activity is set too, so the check below shows that the waiting text appears even when there
  // is one.
  asking.activity = "Reading the parser";
  // Emptied so that the ASSERT after the click can pass only on a new request.
  slot.reset();
  auto draw_asking = [&](ui::Context& ctx) {
    r = draw_dispatch_card(ctx, asking, kNoticeCyan, slot, kNoticeGold, kAddGreen, kRemoveRed);
  };
  host(draw_asking);
  EXPECT_TRUE(drew("needs you"));
  EXPECT_TRUE(drew("Waiting on your answer"));
  click(r.answer, draw_asking);
  ASSERT_TRUE(slot);
  EXPECT_EQ(*slot, std::make_pair(std::uint8_t{2}, std::uint64_t{42}));
}

TEST_F(NoticeCardClicks, DoneDispatchBodies) {
  chat_text::DispatchCard done;
  done.name = "";
  // A summary of blanks and an empty name must still give a card, with "?" where the name would
  // supply a letter.
  done.summary = "   ";
  std::optional<std::pair<std::uint8_t, std::uint64_t>> slot;
  host([&](ui::Context& ctx) { draw_dispatch_card(ctx, done, kNoticeCyan, slot, kNoticeGold, kAddGreen, kRemoveRed); });
  EXPECT_TRUE(drew("done"));
  EXPECT_TRUE(drew("?"));
  EXPECT_FALSE(drew("+0"));
  // One changed file is enough to bring in the line counts, even at zero, while zero commits stay
  // unmentioned. The singular "1 file" is checked as well.
  done.files_changed = 1;
  host([&](ui::Context& ctx) { draw_dispatch_card(ctx, done, kNoticeCyan, slot, kNoticeGold, kAddGreen, kRemoveRed); });
  EXPECT_TRUE(drew("1 file"));
  EXPECT_TRUE(drew("+0"));
  EXPECT_FALSE(drew("commit"));
}

TEST_F(NoticeCardClicks, FileChipsOpenFileAndDiff) {
  // The totals add up over the rows: 3 + 0 added and 1 + 4 removed give "+3 -5".
  const std::vector<view_model::FileChangeRow> rows = {{"src/app/main.rs", 3, 1}, {"lib.rs", 0, 4}};
  NoticeSlots slots;
  FilesTouchedResponse r;
  auto draw = [&](ui::Context& ctx) { r = draw_files_touched(ctx, rows, slots); };
  host(draw);
  EXPECT_TRUE(drew("Files touched"));
  EXPECT_TRUE(drew("2 files"));
  EXPECT_TRUE(drew("+3 -5"));
  // Stops the test before the indexing below if a row has no name rect.
  ASSERT_EQ(r.names.size(), 2u);
  click(r.names[0], draw);
  EXPECT_EQ(slots.file_link, "src/app/main.rs");
  click(r.counts[1], draw);
  EXPECT_EQ(slots.open_diff, "lib.rs");
  // Nothing for an empty list.
  const FilesTouchedResponse none = [&] {
    FilesTouchedResponse out;
    // The slots are passed again, but the list is empty, so neither a heading nor a name rect may
    // come back.
    host([&](ui::Context& ctx) { out = draw_files_touched(ctx, {}, slots); });
    return out;
  }();
  EXPECT_TRUE(none.names.empty());
  EXPECT_FALSE(drew("Files touched"));
}

TEST_F(NoticeCardClicks, SkillChipOpensPopupAndOutsideClickCloses) {
  chat_text::ProgressionRecord rec;
  rec.name = "mia";
  rec.level = 3;
  // Shown as a percentage, 99.9 rounds to 100 while the level stays at 3, so the text still counts
  // towards Lv 4.
  rec.xp_after = 0.999f;
  rec.xp_before = 0;
  // Five entries with "+2 more" expected means that three are listed and the rest are counted.
  rec.learned = {{"fact", "a"}, {"lesson", "b"}, {"fact", "c"}, {"fact", "d"}, {"fact", "e"}};
  chat_text::MissionXp m;
  m.id = "m1";
  m.title = "Parser";
  m.skills = {{"parsing", 40, 1, 2, 0.5f, true}};
  m.credited = {{"mem-0123456789ab", "fact", "Tokenizer trims", 3, 1, 0.4f}};
  rec.mission = m;
  bool open_mission = false;
  ProgressionInputs in;
  // The inputs keep plain pointers to the record and to open_mission, so both must outlive each
  // draw.
  in.record = &rec;
  in.open = true;
  in.xp_shown = 0.999f;
  in.open_mission = &open_mission;
  in.title = "Lv 3";
  ProgressionResponse r;
  auto draw = [&](ui::Context& ctx) { r = draw_progression_card(ctx, in); };
  host(draw);
  EXPECT_TRUE(drew("100% to Lv 4"));
  EXPECT_TRUE(drew("+40 skill XP"));
  EXPECT_TRUE(drew("+2 more"));
  EXPECT_FALSE(r.skill_popup);
  click(r.skill_chip, draw);
  // Draws one more frame after the click, so that r and the texts describe the popup once it is
  // open.
  host(draw);
  ASSERT_TRUE(r.skill_popup);
  EXPECT_TRUE(r.skill_notch_x);
  EXPECT_TRUE(drew("Skill XP"));
  EXPECT_TRUE(drew("Lv 1 -> 2"));
  // This point is right of the 600 wide pane but within the 900 by 700 host, so it misses both the
  // card and its popup.
  h.click(880, 690, [&](ui::Context& ctx) { draw_in_host(ctx, draw); });
  host(draw);
  EXPECT_FALSE(r.skill_popup);
}

TEST_F(NoticeCardClicks, BadInputDrawsWithoutHarm) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  constexpr std::uint32_t kMax32 = std::numeric_limits<std::uint32_t>::max();
  // The two bytes are one combining accent in UTF-8, so the name starts with a mark that has no
  // letter before it and takes more than one byte.
  const std::string combining = "\xcc\x81name";
  chat_text::DispatchCard card;
  card.name = combining;
  card.summary = "";
  card.detail = "   ";
  card.id = kMax;
  card.files_changed = kMax;
  card.lines_added = kMax32;
  card.lines_removed = kMax32;
  card.commits = kMax32;
  chat_text::ProgressionRecord rec;
  rec.name = "";
  rec.level = kMax32;
  // Not a number, below zero and, further down, above one: the progress values leave the 0 to 1
  // range in each way.
  rec.xp_before = NAN;
  rec.xp_after = -4;
  rec.learned = {{"", ""}};
  chat_text::MissionXp m;
  m.title = "";
  m.skills = {{std::string(200, 's'), kMax32, kMax32, kMax32, NAN, true}, {combining, 0, 0, 0, -1, false}};
  // Long titles, empty ids and NaN shares go through the credit block and, by way of the mission,
  // through the progression card.
  for (int i = 0; i < 6; ++i) m.credited.push_back({"", "", std::string(200, 't'), kMax32, kMax32, NAN});
  rec.mission = m;
  ProgressionInputs in;
  in.record = &rec;
  in.open = true;
  in.t = NAN;
  in.xp_shown = 7;
  std::vector<jobs::BackgroundJobInfo> many;
  // The first job takes the largest id and the others 1 to 199, so the ids stay distinct.
  for (std::uint64_t i = 0; i < 200; ++i) many.push_back(notice_job(i == 0 ? kMax : i, true));
  const std::vector<view_model::FileChangeRow> files = {{"", kMax, kMax}, {combining + "/" + combining, 0, 0}};
  const chat_text::MissionCompletionInfo completion{"", std::string("T"), std::numeric_limits<std::size_t>::max(), 0};
  NoticeSlots slots;
  // All the cards share one frame, so their ImGui ids and layout must also get along. The popup's
  // body is drawn directly here, without a click on its chip.
  host([&](ui::Context& ctx) {
    draw_plain_note(ctx, kMax, "Waiting on a background job", many);
    draw_dispatch_card(ctx, card, kNoticeCyan, slots.dispatch_action, kNoticeGold, kAddGreen, kRemoveRed);
    draw_progression_card(ctx, in);
    draw_memory_credit_block(ctx, m.credited);
    draw_skill_xp_popup(ctx, m.skills, kNoticeGold);
    draw_files_touched(ctx, files, slots);
    draw_mission_completion_row(ctx, kNoticeGreen, &completion, kMax32, std::numeric_limits<std::size_t>::max(),
                                kNoticeGold);
    // The other end of the range: an empty note with no jobs.
    draw_plain_note(ctx, 0, "", {});
  });
  EXPECT_TRUE(drew("18446744073709551615 files"));
  // With 200 jobs running, 198 more means that two are listed by themselves.
  EXPECT_TRUE(drew("+198 more jobs in Tasks"));
  EXPECT_TRUE(drew("200 jobs running"));
  // The next level is 4294967295 + 1, which must be worked out in more than 32 bits or it would
  // wrap to 0.
  EXPECT_TRUE(drew("0% to Lv 4294967296"));
  // Nothing was clicked, so drawing alone must leave the slot empty.
  EXPECT_FALSE(slots.dispatch_action);
}

}  // namespace
}  // namespace vessarin::agent_panel::transcript
