// The window's side of the app-control channel: every request the agent tools
// post is taken by the next frame, in order, and a post wakes the frame loop;
// a quit for restart closes the window and nothing after it is carried out.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "agent_panel/runs/apply_events.hpp"
#include "mission_views/relaunch_resume.hpp"
#include "main/agent_side/agent_side.hpp"
#include "main/app.hpp"
#include "main/projects/project_host.hpp"
#include "sessions/session_store.hpp"
#include "tours/tours_feature.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "support/temp_home.hpp"

namespace vessarin::app {
namespace {

using app_control::AppRequest;

TEST(AppRequests, TheFrameTakesEveryPendingRequestAndAQuitForRestartClosesTheWindow) {
  testing::ScopedTempHome home;
  ui::Context ctx;
  auto app = App::create(ctx, LaunchArgs{});
  ASSERT_TRUE(app);
  app->agent_side().app_requests()->post(app_control::OpenPanelRequest{"memory"});
  app->agent_side().app_requests()->post(app_control::StartTourRequest{"find-your-way"});
  app->logic(ctx);
  // The tour waits on the window's list for its next drain.
  app->run_commands();
  const tours::TourState& tour = app->feature<tours::ToursFeature>().state();
  EXPECT_EQ(tour.active_id, std::optional<std::string>("find-your-way"));
  EXPECT_EQ(app->agent_side().app_requests()->pending(), 0u);
  EXPECT_TRUE(ctx.take_viewport_commands().empty());

  app->agent_side().app_requests()->post(app_control::QuitForRestartRequest{});
  app->agent_side().app_requests()->post(app_control::OpenPanelRequest{"files"});
  app->logic(ctx);
  EXPECT_EQ(ctx.take_viewport_commands(), std::vector<ui::ViewportCommand>{ui::ViewportCommand::close_window()});
  app->agent_side().app_requests()->post(app_control::QuitForRestartRequest{});
  app->logic(ctx);
  EXPECT_TRUE(ctx.take_viewport_commands().empty());
}

TEST(AppRequests, CoachMarksGuidesAndToursReachTheTourEngine) {
  testing::ScopedTempHome home;
  ui::Context ctx;
  auto app = App::create(ctx, LaunchArgs{});
  ASSERT_TRUE(app);
  const tours::TourState& tour = app->feature<tours::ToursFeature>().state();
  const auto apply = [&](AppRequest request) {
    app->agent_side().app_requests()->post(std::move(request));
    app->logic(ctx);
    app->run_commands();
  };
  // A coach mark on the settings gear: a guide of one step, titled "Guide".
  apply(app_control::ShowCoachMarkRequest{{"Settings live here", "The gear opens them.", "settings", {}, {}}});
  ASSERT_EQ(tour.active_id, std::optional<std::string>("agent-guide"));
  EXPECT_EQ(tour.title, "Guide");
  EXPECT_EQ(tour.current_anchor(), tours::TourAnchor::SettingsButton);
  apply(app_control::DismissGuideRequest{});
  EXPECT_FALSE(tour.active());
  // Bad input: an unknown tour, a guide without steps, a target that is no key.
  apply(app_control::StartTourRequest{"no-such-tour"});
  EXPECT_FALSE(tour.active());
  apply(app_control::StartGuideRequest{"Empty", {}});
  EXPECT_FALSE(tour.active());
  apply(app_control::StartGuideRequest{"  ", {{"One", "b", "../x", "either", {}}, {"Two", "b", {}, {}, {}}}});
  ASSERT_TRUE(tour.active());
  EXPECT_EQ(tour.title, "Guide");
  EXPECT_EQ(tour.step_count(), 2u);
  EXPECT_FALSE(tour.current_anchor());
  EXPECT_EQ(tour.current_advance(), tours::TourAdvance::Either);
  // A tour started during the guide replaces it.
  apply(app_control::StartTourRequest{"memory-basics"});
  EXPECT_EQ(tour.active_id, std::optional<std::string>("memory-basics"));
  EXPECT_FALSE(tour.custom_steps);
}

TEST(AppRequests, APostFromAnotherThreadWakesTheFrameLoop) {
  testing::ScopedTempHome home;
  ui::Context ctx;
  auto app = App::create(ctx, LaunchArgs{});
  ASSERT_TRUE(app);
  std::atomic<int> wakes{0};
  ctx.set_waker([&] { ++wakes; });
  (void)ctx.take_repaint_deadline();
  std::thread([&] { app->agent_side().app_requests()->post(app_control::DismissGuideRequest{}); }).join();
  EXPECT_GE(wakes.load(), 1);
  EXPECT_TRUE(ctx.take_repaint_deadline().has_value());
  ctx.set_waker({});
  // Once the window is gone its channel (which may outlive it) no longer
  // wakes the frame loop.
  const std::shared_ptr<app_control::AppRequestChannel> channel = app->agent_side().app_requests();
  app.reset();
  ctx.set_waker([&] { ++wakes; });
  const int before = wakes.load();
  channel->post(app_control::DismissGuideRequest{});
  EXPECT_EQ(wakes.load(), before);
  ctx.set_waker({});
}

TEST(AppRequests, AQuitForRestartWhoseChatCannotBeSavedKeepsTheWindowAndTheChat) {
  testing::ScopedTempHome home;
  vessarin::testing::TempDir project{"vessarin-quit-unsaved"};
  ui::Context ctx;
  auto app = App::create(ctx, LaunchArgs{});
  ASSERT_TRUE(app);
  app->projects().open_workspace(project.path());
  app->logic(ctx);
  (void)ctx.take_viewport_commands();
  agent_panel::ChatChannel& chat = app->agent_side().panel().visible();
  sessions::TranscriptEntry said;
  said.role = sessions::EntryRole::User;
  said.text = "keep this";
  chat.transcript.entries = {said};
  // A file where the sessions folder belongs: no save can land.
  const std::filesystem::path blocked = sessions::sessions_dir(project.path());
  vessarin::testing::write_text(blocked, "not a folder");

  app->agent_side().app_requests()->post(app_control::QuitForRestartRequest{});
  app->logic(ctx);
  EXPECT_TRUE(ctx.take_viewport_commands().empty()) << "the window stays";
  agent_panel::ChatChannel& kept = app->agent_side().panel().visible();
  ASSERT_EQ(kept.transcript.entries.size(), 2u);
  EXPECT_EQ(kept.transcript.entries[0].text, "keep this");
  EXPECT_TRUE(kept.transcript.entries[1].text.starts_with("Vessarin did not restart: this chat could not be saved ("))
      << kept.transcript.entries[1].text;
  EXPECT_TRUE(kept.transcript.entries[1].text.ends_with("). Nothing was lost."));

  // Once the folder can be written, the next quit goes through.
  std::filesystem::remove(blocked);
  app->agent_side().app_requests()->post(app_control::QuitForRestartRequest{});
  app->logic(ctx);
  EXPECT_EQ(ctx.take_viewport_commands(), std::vector<ui::ViewportCommand>{ui::ViewportCommand::close_window()});
  EXPECT_EQ(app->agent_side().panel().visible().transcript.entries.back().text, agent_panel::kRestartNotice);
  EXPECT_EQ(sessions::list_saved_sessions(project.path()).size(), 1u);
}

// A run's rows can still wait in its channel when its restart request is
// taken (a frame's drain takes a bounded share of them): they land in the
// chat before the restart notice, and the saved chat keeps that order.
TEST(AppRequests, AQuitForRestartTakesTheRunsWaitingRowsBeforeItsNotice) {
  testing::ScopedTempHome home;
  vessarin::testing::TempDir project{"vessarin-quit-pending"};
  ui::Context ctx;
  auto app = App::create(ctx, LaunchArgs{});
  ASSERT_TRUE(app);
  app->projects().open_workspace(project.path());
  app->logic(ctx);
  (void)ctx.take_viewport_commands();
  agent_panel::ChatChannel& chat = app->agent_side().panel().visible();
  ASSERT_TRUE(chat.events);
  sessions::TranscriptEntry said;
  said.role = sessions::EntryRole::User;
  said.text = "work the mission";
  chat.transcript.entries = {said};
  const std::size_t waiting = agent_panel::kMaxEventsPerFrame * 3;
  for (std::size_t i = 0; i < waiting; ++i) {
    ASSERT_TRUE(chat.events->send(agent::ev::Notice{"row " + std::to_string(i)}));
  }
  app->agent_side().app_requests()->post(app_control::QuitForRestartRequest{});
  app->logic(ctx);
  EXPECT_EQ(ctx.take_viewport_commands(), std::vector<ui::ViewportCommand>{ui::ViewportCommand::close_window()});

  const auto& entries = app->agent_side().panel().visible().transcript.entries;
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries.back().text, agent_panel::kRestartNotice);
  std::size_t rows = 0;
  for (const sessions::TranscriptEntry& e : entries) rows += e.text.starts_with("row ") ? 1 : 0;
  EXPECT_EQ(rows, waiting);
  const auto saved = sessions::list_saved_sessions(project.path());
  ASSERT_EQ(saved.size(), 1u);
  const std::string file =
      vessarin::testing::read_text(sessions::sessions_dir(project.path()) / (saved[0].id + ".json"));
  const auto last_row = file.rfind("row " + std::to_string(waiting - 1));
  ASSERT_NE(last_row, std::string::npos);
  EXPECT_LT(last_row, file.find("Vessarin restarted")) << "the notice was saved above the run's rows";
}

}  // namespace
}  // namespace vessarin::app
