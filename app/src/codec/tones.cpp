#include "codec/tones.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <utility>

namespace vessarin::codec {

namespace {

constexpr std::array<Tone, 2> kRunStarted{{{726.0f, 90, 0.11f}, {1056.0f, 90, 0.11f}}};
constexpr std::array<Tone, 2> kFirstOutput{{{1320.0f, 130, 0.22f}, {1481.04f, 150, 0.22f}}};
// 858 Hz as the 32-bit float one step below it.
constexpr std::array<Tone, 1> kRunEnded{{{857.99994f, 220, 0.165f}}};

// How many samples the recurrence makes from one pair of exact sines.
constexpr std::size_t kToneBlock = 1024;

}  // namespace

std::vector<float> tone_samples(float frequency_hz, std::uint64_t duration_ms, float gain) {
  std::vector<float> out;
  if (!(frequency_hz > 0)) return out;
  const std::size_t count = tone_length(duration_ms);
  out.resize(count);
  const double step = static_cast<double>(frequency_hz) / kToneSampleRate;
  const double omega = 2.0 * std::numbers::pi * step;
  const double twice_cos = 2.0 * std::cos(omega);
  const std::size_t ramp = tone_length(kToneRampMs);
  // A tone is made on the UI thread, where a sine per sample costs more than
  // a frame should spend: sin(2π × phase) comes one sample after another from
  // the recurrence s[n] = 2cos(ω)·s[n−1] − s[n−2] (a multiply and a
  // subtraction), and every block starts again from the exact sines of its
  // phase, so rounding never builds up.
  for (std::size_t block = 0; block < count; block += kToneBlock) {
    const double phase = std::fmod(static_cast<double>(block) * step, 1.0);
    double current = std::sin(2.0 * std::numbers::pi * phase);
    double previous = std::sin(2.0 * std::numbers::pi * phase - omega);
    const std::size_t end = std::min(count, block + kToneBlock);
    for (std::size_t i = block; i < end; ++i) {
      const double envelope = i < ramp ? static_cast<double>(i) / static_cast<double>(ramp) : 1.0;
      out[i] = static_cast<float>(current * envelope * gain);
      const double next = twice_cos * current - previous;
      previous = current;
      current = next;
    }
  }
  return out;
}

std::span<const Tone> cue_tones(RunCue cue) {
  switch (cue) {
    case RunCue::Started:
      return kRunStarted;
    case RunCue::FirstOutput:
      return kFirstOutput;
    case RunCue::Ended:
      return kRunEnded;
  }
  return {};
}

void CodecAudio::play_tone(float frequency_hz, std::uint64_t duration_ms, float gain) const {
  if (muted || output_ == nullptr || !(frequency_hz > 0)) return;
  const std::vector<float> samples = tone_samples(frequency_hz, duration_ms, gain);
  // A refusal means the device went away: the window stays silent.
  (void)output_->play(samples);
}

void CodecAudio::play_cue(RunCue cue) const {
  for (const Tone& t : cue_tones(cue)) play_tone(t.frequency_hz, t.duration_ms, t.gain);
}

void play_run_cues(CodecAudio& audio, const bool& codec_muted, bool run_started, bool& reply_chime_pending,
                   bool& run_end_chime_pending) {
  auto play = [&](RunCue cue) {
    for (const Tone& t : cue_tones(cue)) {
      audio.muted = codec_muted;
      audio.play_tone(t.frequency_hz, t.duration_ms, t.gain);
    }
  };
  if (run_started) play(RunCue::Started);
  if (std::exchange(reply_chime_pending, false)) play(RunCue::FirstOutput);
  if (std::exchange(run_end_chime_pending, false)) play(RunCue::Ended);
}

}  // namespace vessarin::codec
