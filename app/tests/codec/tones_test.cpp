// The codec's tones without a sound device: the samples a tone is made of
// (length, fade-in, no fade at the end, peak), the three cues' tones, and the
// player over a recording queue: what it queues, in which order, and what
// muting, a missing output and a refusing output do to it and to the marks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "codec/tones.hpp"

namespace vessarin::codec {
namespace {

// A queue that keeps what it is given, or refuses it.
class RecordingQueue final : public SampleQueue {
 public:
  bool play(std::span<const float> samples) override {
    ++calls;
    if (refuse) return false;
    played.emplace_back(samples.begin(), samples.end());
    return true;
  }
  // The length of every buffer played, in order.
  std::vector<std::size_t> lengths() const {
    std::vector<std::size_t> out;
    for (const auto& p : played) out.push_back(p.size());
    return out;
  }
  std::vector<std::vector<float>> played;
  int calls = 0;
  bool refuse = false;
};

double expected_sine(double hz, std::size_t i) {
  const double phase = std::fmod(static_cast<double>(i) * hz / 48000.0, 1.0);
  return std::sin(2.0 * std::numbers::pi * phase);
}

TEST(ToneSamples, LengthsAtFortyEightKilohertz) {
  struct Case {
    std::uint64_t ms;
    std::size_t samples;
  };
  for (const Case c : {Case{90, 4320}, Case{130, 6240}, Case{150, 7200}, Case{220, 10560}, Case{6, 288}, Case{1, 48},
                       Case{0, 0}}) {
    EXPECT_EQ(tone_length(c.ms), c.samples) << c.ms;
    EXPECT_EQ(tone_samples(726.0f, c.ms, 0.11f).size(), c.samples) << c.ms;
  }
}

TEST(ToneSamples, AFrequencyThatIsNotAboveZeroGivesNothing) {
  for (const float hz : {0.0f, -440.0f, std::nanf("")}) {
    EXPECT_TRUE(tone_samples(hz, 90, 0.11f).empty()) << hz;
  }
}

// At a quarter of the sample rate the sine reads 0, 1, 0, -1, ...: every
// other sample shows the envelope itself.
TEST(ToneSamples, TheFirstSixMillisecondsRiseLinearlyToTheGain) {
  const float gain = 0.5f;
  const std::vector<float> s = tone_samples(12000.0f, 20, gain);
  ASSERT_EQ(s.size(), 960u);
  for (std::size_t i = 1; i < s.size(); i += 2) {
    const double envelope = i < 288 ? static_cast<double>(i) / 288.0 : 1.0;
    const double sign = i % 4 == 1 ? 1.0 : -1.0;
    ASSERT_NEAR(s[i], sign * envelope * gain, 1e-6) << i;
  }
  for (std::size_t i = 0; i < s.size(); i += 2) ASSERT_NEAR(s[i], 0.0, 1e-6) << i;
}

TEST(ToneSamples, TheRunStartNoteRampsInEndsUnfadedAndPeaksAtItsGain) {
  const float hz = 726.0f, gain = 0.11f;
  const std::vector<float> s = tone_samples(hz, 90, gain);
  ASSERT_EQ(s.size(), 4320u);
  EXPECT_EQ(s[0], 0.0f);
  // The first 288 samples: the sine under a ramp from 0 towards 1.
  for (std::size_t i = 0; i < 288; ++i) {
    ASSERT_NEAR(s[i], expected_sine(hz, i) * (static_cast<double>(i) / 288.0) * gain, 1e-6) << i;
  }
  // From there on the full gain, up to the very last sample.
  for (std::size_t i = 288; i < s.size(); ++i) ASSERT_NEAR(s[i], expected_sine(hz, i) * gain, 1e-6) << i;
  EXPECT_GT(std::abs(s.back()), 0.5f * gain);  // cut, not faded
  const float peak = std::abs(*std::max_element(s.begin(), s.end(), [](float a, float b) {
    return std::abs(a) < std::abs(b);
  }));
  EXPECT_LE(peak, gain);
  EXPECT_NEAR(peak, gain, gain * 1e-3);
}

// Long after the start the samples still follow the sine of the phase.
TEST(ToneSamples, ALongToneKeepsToTheSine) {
  const float hz = 1481.04f, gain = 0.22f;
  const std::vector<float> s = tone_samples(hz, 3000, gain);
  ASSERT_EQ(s.size(), 144000u);
  for (std::size_t i = 288; i < s.size(); ++i) ASSERT_NEAR(s[i], expected_sine(hz, i) * gain, 1e-6) << i;
}

TEST(CueTones, TheThreeCuesInPlayingOrder) {
  struct Case {
    RunCue cue;
    std::vector<Tone> tones;
  };
  const std::vector<Case> cases = {
      {RunCue::Started, {{726.0f, 90, 0.11f}, {1056.0f, 90, 0.11f}}},
      {RunCue::FirstOutput, {{1320.0f, 130, 0.22f}, {1481.04f, 150, 0.22f}}},
      {RunCue::Ended, {{std::nextafter(858.0f, 0.0f), 220, 0.165f}}},
  };
  for (const Case& c : cases) {
    const std::span<const Tone> got = cue_tones(c.cue);
    ASSERT_EQ(got.size(), c.tones.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].frequency_hz, c.tones[i].frequency_hz);
      EXPECT_EQ(got[i].duration_ms, c.tones[i].duration_ms);
      EXPECT_EQ(got[i].gain, c.tones[i].gain);
    }
  }
  EXPECT_EQ(cue_tones(RunCue::Ended)[0].frequency_hz, 857.99994f);
}

TEST(CodecAudio, ATonePlaysUnlessMutedWithoutOutputOrWithoutAFrequency) {
  RecordingQueue q;
  CodecAudio audio(&q);
  EXPECT_TRUE(audio.has_output());
  audio.play_tone(726.0f, 90, 0.11f);
  ASSERT_EQ(q.lengths(), std::vector<std::size_t>{4320});
  EXPECT_EQ(q.played[0], tone_samples(726.0f, 90, 0.11f));
  audio.play_tone(0.0f, 90, 0.11f);
  audio.play_tone(-1.0f, 90, 0.11f);
  audio.muted = true;
  audio.play_tone(726.0f, 90, 0.11f);
  EXPECT_EQ(q.calls, 1);
  // No output: nothing to queue on, and nothing fails.
  CodecAudio silent;
  EXPECT_FALSE(silent.has_output());
  silent.play_cue(RunCue::Started);
  // An output whose device went away refuses; the player goes on as before.
  q.refuse = true;
  audio.muted = false;
  audio.play_cue(RunCue::Ended);
  audio.play_cue(RunCue::Ended);
  EXPECT_EQ(q.calls, 3);
  q.refuse = false;
  audio.play_cue(RunCue::FirstOutput);
  EXPECT_EQ(q.lengths(), (std::vector<std::size_t>{4320, 6240, 7200}));
}

TEST(RunCues, EachFramePlaysItsCuesInOrderAndTakesTheMarks) {
  struct Case {
    bool started, reply, end, muted;
    std::vector<std::size_t> lengths;
  };
  const std::vector<Case> cases = {
      {false, false, false, false, {}},
      {true, false, false, false, {4320, 4320}},
      {false, true, false, false, {6240, 7200}},
      {false, false, true, false, {10560}},
      {true, true, true, false, {4320, 4320, 6240, 7200, 10560}},
      {true, true, true, true, {}},
  };
  for (const Case& c : cases) {
    RecordingQueue q;
    CodecAudio audio(&q);
    bool reply = c.reply, end = c.end;
    play_run_cues(audio, c.muted, c.started, reply, end);
    EXPECT_EQ(q.lengths(), c.lengths) << c.started << c.reply << c.end << c.muted;
    EXPECT_FALSE(reply);
    EXPECT_FALSE(end);
    EXPECT_EQ(audio.muted, c.muted);
  }
}

TEST(RunCues, MutedMarksAreTakenAndUnmutingReplaysNothing) {
  RecordingQueue q;
  CodecAudio audio(&q);
  bool muted = true;
  bool reply = true, end = true;
  play_run_cues(audio, muted, true, reply, end);
  EXPECT_TRUE(q.played.empty());
  muted = false;
  play_run_cues(audio, muted, false, reply, end);
  EXPECT_TRUE(q.played.empty());
  // The setting flips every frame while cues keep coming: only the frames
  // that are not muted queue anything, each its whole cue.
  for (int frame = 0; frame < 6; ++frame) {
    muted = frame % 2 == 1;
    end = true;
    play_run_cues(audio, muted, frame % 3 == 0, reply, end);
    EXPECT_FALSE(end);
  }
  // Frames 0, 2 and 4: the start chirp at 0, the end tone at each.
  EXPECT_EQ(q.lengths(), (std::vector<std::size_t>{4320, 4320, 10560, 10560, 10560}));
}

TEST(RunCues, AHundredCuesAreAllQueuedInOrder) {
  RecordingQueue q;
  CodecAudio audio(&q);
  for (int i = 0; i < 100; ++i) audio.play_cue(i % 2 == 0 ? RunCue::Started : RunCue::Ended);
  ASSERT_EQ(q.played.size(), 150u);
  for (std::size_t i = 0, at = 0; i < 100; ++i) {
    if (i % 2 == 0) {
      EXPECT_EQ(q.played[at++].size(), 4320u);
      EXPECT_EQ(q.played[at++].size(), 4320u);
    } else {
      EXPECT_EQ(q.played[at++].size(), 10560u);
    }
  }
}

}  // namespace
}  // namespace vessarin::codec
