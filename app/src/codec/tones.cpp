#include "codec/tones.hpp"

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

}  // namespace

std::vector<float> tone_samples(float frequency_hz, std::uint64_t duration_ms, float gain) {
  std::vector<float> out;
  if (!(frequency_hz > 0)) return out;
  const std::size_t count = tone_length(duration_ms);
  out.resize(count);
  const double step = static_cast<double>(frequency_hz) / kToneSampleRate;
  const double ramp = static_cast<double>(tone_length(kToneRampMs));
  double phase = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const double envelope = i < tone_length(kToneRampMs) ? static_cast<double>(i) / ramp : 1.0;
    out[i] = static_cast<float>(std::sin(2.0 * std::numbers::pi * phase) * envelope * gain);
    // Kept within one cycle, so a long tone loses no precision.
    phase += step;
    phase -= std::floor(phase);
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
