// The codec's tones: three short cues that let the operator follow the agents
// by ear while looking at another window — a two-note chirp when the panel
// starts a run, a brighter chirp when a run first shows output, and one lower
// tone when a run ends. Each tone is a sine made on the spot (no sound file
// is read) and appended to the output's single playback queue, so tones play
// one after another and never over each other. Requests come from the UI
// thread and never wait for playback.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "codec/audio_output.hpp"

namespace vessarin::codec {

inline constexpr int kToneSampleRate = AudioOutput::kSampleRate;
// The linear fade-in that keeps a tone's start from clicking; there is no
// fade at the end.
inline constexpr std::uint64_t kToneRampMs = 6;

struct Tone {
  float frequency_hz = 0;
  std::uint64_t duration_ms = 0;
  float gain = 0;
};

// The samples of one tone: `duration_ms` of sin(2π × phase) at
// kToneSampleRate, the phase advancing by frequency ÷ kToneSampleRate per
// sample from 0, times a ramp rising linearly from 0 to 1 over the first
// kToneRampMs, times `gain`. Empty for a frequency that is not above zero
// (or not a number) and for a zero duration.
std::vector<float> tone_samples(float frequency_hz, std::uint64_t duration_ms, float gain);
// How many samples `duration_ms` takes at kToneSampleRate.
constexpr std::size_t tone_length(std::uint64_t duration_ms) {
  return static_cast<std::size_t>(duration_ms * static_cast<std::uint64_t>(kToneSampleRate) / 1000);
}

enum class RunCue : std::uint8_t { Started, FirstOutput, Ended };
// The tones of a cue, in playing order.
std::span<const Tone> cue_tones(RunCue cue);

// The window's tone player over its audio output (none when no device could
// be opened). `muted` is the caller's copy of the `codec_muted` setting,
// refreshed before every request.
class CodecAudio {
 public:
  CodecAudio() = default;
  explicit CodecAudio(SampleQueue* output) : output_(output) {}

  bool has_output() const { return output_ != nullptr; }

  // Appends one tone to the output's queue and returns at once. Muted, with
  // no output or with a frequency that is not above zero it does nothing; an
  // output that refuses the samples (its device is gone) changes nothing
  // either.
  void play_tone(float frequency_hz, std::uint64_t duration_ms, float gain) const;
  // The tones of `cue`, queued in order.
  void play_cue(RunCue cue) const;

  bool muted = false;

 private:
  SampleQueue* output_ = nullptr;
};

// One frame's cues, after the agent panel's pass, in their fixed order: run
// started when the pass started a run, first output when
// `reply_chime_pending` is set, run ended when `run_end_chime_pending` is set.
// Each mark is cleared as it is read, muted or not, so unmuting replays
// nothing. `codec_muted` (the live setting) is copied into the player's
// `muted` before every cue.
void play_run_cues(CodecAudio& audio, const bool& codec_muted, bool run_started, bool& reply_chime_pending,
                   bool& run_end_chime_pending);

}  // namespace vessarin::codec
