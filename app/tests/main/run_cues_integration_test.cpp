// The run cues of the real App in headless frames, heard through SDL's
// "disk" audio driver: a run's first output and its end, drained in one
// frame, play the first-output chirp and then the run-end tone on the App's
// own output; with `codec_muted` on the marks are taken and nothing plays,
// and turning it off plays nothing that was asked for meanwhile.
#include <gtest/gtest.h>

#include <filesystem>

#include "main/agent_side/agent_side.hpp"
#include "main/app.hpp"
#include "support/headless_ui.hpp"
#include "support/peers.hpp"
#include "support/settings_change.hpp"
#include "support/temp_home.hpp"
#include "support/tone_check.hpp"
#include "support/wait.hpp"

namespace vessarin::app {
namespace {

namespace ev = agent::ev;
using testing::HeadlessUi;
using testing::ScopedTempHome;

class RunCues : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_PEER("python3");
    home_.env().set("SDL_AUDIODRIVER", "disk");
    home_.env().set("SDL_DISKAUDIOFILE", raw().string());
    ui_.emplace(1280, 800);
    std::filesystem::create_directories(home_.path() / "proj");
    LaunchArgs args;
    args.args = {(home_.path() / "proj").string()};
    app_ = App::create(ui_->ctx(), args);
    ASSERT_TRUE(app_);
    ASSERT_NE(app_->agent_side().audio(), nullptr);
    frame();
  }
  std::filesystem::path raw() const { return home_.path() / "played.raw"; }
  void frame() {
    ui_->frame([&](ui::Context& ctx) {
      app_->logic(ctx);
      app_->ui(ctx);
    });
  }
  agent_panel::ChatChannel& chat() { return app_->agent_side().panel().visible(); }
  // A run in progress, as run start leaves it.
  void run_going() {
    chat().run.running = true;
    chat().report.first_output_at.reset();
  }
  void send(agent::AgentEvent e) { ASSERT_TRUE(chat().events->send(std::move(e))); }
  // Frames until the run's end has been taken (a slow machine's drain may
  // leave events for the next frame).
  bool frames_until_ended() {
    return vessarin::testing::wait_until([&] {
      frame();
      return !chat().run.running;
    });
  }
  // Closes the App's output once it has played everything, and reads it.
  std::optional<testing::ToneReading> heard() {
    testing::wait_played(*app_->agent_side().audio(), raw());
    app_.reset();
    return testing::read_tones(raw(), testing::kRunCueTones);
  }

  ScopedTempHome home_;
  std::optional<HeadlessUi> ui_;
  std::unique_ptr<App> app_;
};

TEST_F(RunCues, AFirstOutputAndAnEndInOneFramePlayTheirCuesInOrder) {
  run_going();
  send(ev::Text{"Done."});
  send(ev::End{"EndTurn"});
  ASSERT_TRUE(frames_until_ended());
  EXPECT_FALSE(app_->agent_side().panel().services.reply_chime_pending);
  EXPECT_FALSE(app_->agent_side().panel().services.run_end_chime_pending);
  const auto reading = heard();
  ASSERT_TRUE(reading);
  EXPECT_TRUE(testing::tones_in_order(*reading, {{1320, 130}, {1481.04, 150}, {858, 220}}));
}

TEST_F(RunCues, MutedCuesAreTakenAndUnmutingReplaysNone) {
  testing::change_settings(*app_, [](settings::Settings& s) { s.codec_muted = true; });
  run_going();
  send(ev::ToolStart{"call_1", "Read", "notes.txt"});
  send(ev::End{"cancelled"});
  ASSERT_TRUE(frames_until_ended());
  EXPECT_FALSE(app_->agent_side().panel().services.reply_chime_pending);
  EXPECT_FALSE(app_->agent_side().panel().services.run_end_chime_pending);
  testing::change_settings(*app_, [](settings::Settings& s) { s.codec_muted = false; });
  frame();
  // A later run that ends is heard.
  run_going();
  send(ev::Error{"HTTP 500"});
  ASSERT_TRUE(frames_until_ended());
  const auto reading = heard();
  ASSERT_TRUE(reading);
  EXPECT_TRUE(testing::tones_in_order(*reading, {{858, 220}}));
}

}  // namespace
}  // namespace vessarin::app
