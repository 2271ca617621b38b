// The run cues end to end: the real program on a private Xvfb, the loopback
// script server as the model, SDL's "disk" audio driver as the sound card. A
// prompt sent from the composer runs to its answer; the output file then
// holds the run-start chirp, the first-output chirp and the run-end tone, in
// that order, one after the other. With an audio driver that cannot open,
// the same run goes through in silence.
#include <gtest/gtest.h>

#include <signal.h>

#include "support/chat_stream.hpp"
#include "support/panel_screen.hpp"
#include "support/script_server.hpp"
#include "support/tone_check.hpp"
#include "support/wait.hpp"

namespace vessarin::app::testing {
namespace {

namespace vt = ::vessarin::testing;

constexpr const char* kCuesKey = "sk-cues-5d0a91c3";

class RunCuesScreen : public PanelScreenTest {
 protected:
  stdfs::path shop() const { return home_.path() / "shop"; }
  stdfs::path raw() const { return home_.path() / "played.raw"; }
  // The account for a model that answers "Done.", the program on the
  // project with the audio driver `driver`, a prompt sent from the composer
  // and its answer on screen.
  void run_once(vt::ScriptServer& server, const std::string& driver) {
    vt::ScriptedResponse reply = vt::sse_response(vt::cc_reply("Done."));
    reply.path = "/v1/chat/completions";
    server.add(reply);
    vt::write_text(shop() / "notes.txt", "These notes are a draft.\n");
    ASSERT_NO_FATAL_FAILURE(add_scripted_account(server.base_url() + "/v1", "CUES_KEY", kCuesKey));
    platform::EnvChanges env = scripted_env("CUES_KEY");
    env.set["SDL_AUDIODRIVER"] = driver;
    env.set["SDL_DISKAUDIOFILE"] = raw().string();
    ASSERT_NO_FATAL_FAILURE(start(shop(), env));
    ASSERT_NO_FATAL_FAILURE(send_from_composer_until_done("Say done"));
  }
};

TEST_F(RunCuesScreen, APromptsRunIsHeardStartingAnsweringAndEnding) {
  REQUIRE_PEER("python3");
  vt::ScriptServer server;
  ASSERT_NO_FATAL_FAILURE(run_once(server, "disk"));
  // The end tone is queued in the frame that drained the run's end; the
  // device plays it within a quarter of a second from there.
  std::optional<ToneReading> reading;
  EXPECT_TRUE(vt::wait_until([&] {
    reading = read_tones(raw(), kRunCueTones);
    // The end tone written whole (220 ms, give or take a window): stopping
    // the program earlier cuts it short in the file.
    return reading && reading->runs.size() >= 5 && reading->runs[4].windows >= 21;
  }));
  stop();
  reading = read_tones(raw(), kRunCueTones);
  ASSERT_TRUE(reading);
  EXPECT_TRUE(tones_in_order(*reading, {{726, 90}, {1056, 90}, {1320, 130}, {1481.04, 150}, {858, 220}}));
}

TEST_F(RunCuesScreen, WithoutASoundDeviceTheRunGoesThroughSilently) {
  vt::ScriptServer server;
  ASSERT_NO_FATAL_FAILURE(run_once(server, "no-such-driver"));
  EXPECT_FALSE(stdfs::exists(raw()));
  ::kill(app_->pid(), SIGTERM);
  ASSERT_TRUE(app_->wait(20s));
  EXPECT_EQ(app_->exit_code(), std::optional<int>(0)) << app_->read_stderr();
  app_.reset();
}

}  // namespace
}  // namespace vessarin::app::testing
