// The codec's tones through SDL's real audio path, with the "disk" driver
// standing in for a sound card: what the device played is read back from its
// output file and measured on its own (support/tone_check.hpp). The run-start
// chirp and the run-end tone requested in two frames play one after the
// other, never mixed; a device that goes away refuses samples and the player
// goes on silently.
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

TEST(TonesOnDisk, TheRunStartChirpThenTheRunEndTonePlayQueuedNotMixed) {
  REQUIRE_PEER("python3");
  vessarin::testing::TempDir dir("tones-disk");
  const std::filesystem::path raw = dir.path() / "played.raw";
  ScopedEnv env;
  env.set("SDL_AUDIODRIVER", "disk");
  env.set("SDL_DISKAUDIOFILE", raw.string());
  env.unset("SDL_DISKAUDIODELAY");
  std::unique_ptr<AudioOutput> out = AudioOutput::open_default();
  ASSERT_NE(out, nullptr);
  CodecAudio audio(out.get());
  bool reply = false, end = false;
  // One frame starts a run; the next one sees it end.
  play_run_cues(audio, false, true, reply, end);
  end = true;
  play_run_cues(audio, false, false, reply, end);
  EXPECT_FALSE(end);
  ASSERT_NO_FATAL_FAILURE(app::testing::wait_played(*out, raw));
  out.reset();  // closes the file
  const auto reading = app::testing::read_tones(raw, app::testing::kRunCueTones);
  ASSERT_TRUE(reading);
  EXPECT_TRUE(app::testing::tones_in_order(*reading, {{726, 90}, {1056, 90}, {858, 220}}));
}

TEST(TonesOnDisk, MutedFramesLeaveOnlySilence) {
  REQUIRE_PEER("python3");
  vessarin::testing::TempDir dir("tones-muted");
  const std::filesystem::path raw = dir.path() / "played.raw";
  ScopedEnv env;
  env.set("SDL_AUDIODRIVER", "disk");
  env.set("SDL_DISKAUDIOFILE", raw.string());
  std::unique_ptr<AudioOutput> out = AudioOutput::open_default();
  ASSERT_NE(out, nullptr);
  CodecAudio audio(out.get());
  bool reply = true, end = true;
  play_run_cues(audio, true, true, reply, end);
  // Unmuted again: the marks were taken, so only this frame's cue plays.
  end = true;
  play_run_cues(audio, false, false, reply, end);
  ASSERT_NO_FATAL_FAILURE(app::testing::wait_played(*out, raw));
  out.reset();
  const auto reading = app::testing::read_tones(raw, app::testing::kRunCueTones);
  ASSERT_TRUE(reading);
  EXPECT_TRUE(app::testing::tones_in_order(*reading, {{858, 220}}));
}

// /dev/full takes no bytes: the device's first write fails and SDL reports
// it gone, as when a headset is pulled out.
TEST(TonesOnDisk, ADeviceThatGoesAwayRefusesSamplesAndNothingElseHappens) {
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

TEST(TonesOnDisk, ADriverThatCannotOpenGivesNoOutput) {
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
