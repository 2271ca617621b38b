// The codec's tones through SDL's real audio path, with the "disk" driver
// standing in for a sound card: what the device played is read back from its
// output file and measured on its own (support/tone_check.hpp). The run-start
// chirp and the run-end tone requested in two frames play one after the
// other, never mixed, and muted frames leave nothing; a device that goes away
// refuses samples and the player goes on silently, and a driver that cannot
// open gives no output at all.
#include <gtest/gtest.h>

#include <filesystem>

#include "codec/tones.hpp"
#include "support/peers.hpp"
#include "support/temp_dir.hpp"
#include "support/tone_check.hpp"
#include "support/wait.hpp"
#include "support/window_test_support.hpp"

namespace vessarin::codec {
namespace {

using app::testing::ScopedEnv;

// The disk driver writing to a file of the test's own folder.
class TonesOnDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_PEER("python3");
    env_.set("SDL_AUDIODRIVER", "disk");
    env_.set("SDL_DISKAUDIOFILE", raw().string());
    env_.unset("SDL_DISKAUDIODELAY");  // played in real time
    out_ = AudioOutput::open_default();
    ASSERT_NE(out_, nullptr);
    audio_ = CodecAudio(out_.get());
  }
  std::filesystem::path raw() const { return dir_.path() / "played.raw"; }
  // Closes the output once it has played everything, and reads the file.
  std::optional<app::testing::ToneReading> heard() {
    app::testing::wait_played(*out_, raw());
    out_.reset();
    return app::testing::read_tones(raw(), app::testing::kRunCueTones);
  }

  vessarin::testing::TempDir dir_{"tones-disk"};
  ScopedEnv env_;
  std::unique_ptr<AudioOutput> out_;
  CodecAudio audio_;
};

TEST_F(TonesOnDisk, TheRunStartChirpThenTheRunEndTonePlayQueuedNotMixed) {
  bool reply = false, end = false;
  // One frame starts a run; the next one sees it end.
  play_run_cues(audio_, false, true, reply, end);
  end = true;
  play_run_cues(audio_, false, false, reply, end);
  EXPECT_FALSE(end);
  const auto reading = heard();
  ASSERT_TRUE(reading);
  EXPECT_TRUE(app::testing::tones_in_order(*reading, {{726, 90}, {1056, 90}, {858, 220}}));
}

TEST_F(TonesOnDisk, MutedFramesLeaveOnlySilence) {
  bool reply = true, end = true;
  play_run_cues(audio_, true, true, reply, end);
  // Unmuted again: the marks were taken, so only this frame's cue plays.
  end = true;
  play_run_cues(audio_, false, false, reply, end);
  const auto reading = heard();
  ASSERT_TRUE(reading);
  EXPECT_TRUE(app::testing::tones_in_order(*reading, {{858, 220}}));
}

// /dev/full takes no bytes: the device's first write fails and SDL reports
// it gone, as when a headset is pulled out.
TEST(AudioOutputDevice, ADeviceThatGoesAwayRefusesSamplesAndNothingElseHappens) {
  ScopedEnv env;
  env.set("SDL_AUDIODRIVER", "disk");
  env.set("SDL_DISKAUDIOFILE", "/dev/full");
  std::unique_ptr<AudioOutput> out = AudioOutput::open_default();
  ASSERT_NE(out, nullptr);
  ASSERT_TRUE(vessarin::testing::wait_until([&] { return !out->playing(); }));
  const std::vector<float> samples = tone_samples(726.0f, 90, 0.11f);
  EXPECT_FALSE(out->play(samples));
  CodecAudio audio(out.get());
  bool reply = true, end = true;
  play_run_cues(audio, false, true, reply, end);
  EXPECT_FALSE(reply);
  EXPECT_FALSE(end);
  EXPECT_EQ(out->queued_samples(), 0u);
}

TEST(AudioOutputDevice, ADriverThatCannotOpenGivesNoOutput) {
  ScopedEnv env;
  env.set("SDL_AUDIODRIVER", "no-such-driver");
  EXPECT_EQ(AudioOutput::open_default(), nullptr);
  // A later open with a working driver still succeeds: the failed one left
  // the audio system as it found it.
  env.set("SDL_AUDIODRIVER", "dummy");
  EXPECT_NE(AudioOutput::open_default(), nullptr);
}

}  // namespace
}  // namespace vessarin::codec
