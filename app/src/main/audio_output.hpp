// The window's sound output: the default audio device opened through SDL and
// a player that queues sample buffers on it. Opening never fails loudly: with
// no device (or no audio system) there is no AudioOutput and every sound of
// the window is silent.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

namespace vessarin::app {

class AudioOutput {
 public:
  static constexpr int kSampleRate = 48000;

  // The default output device: mono, 32-bit float samples at kSampleRate;
  // null when none can be opened. Safe off the UI thread (it touches only
  // SDL's audio subsystem).
  static std::unique_ptr<AudioOutput> open_default();
  ~AudioOutput();
  AudioOutput(const AudioOutput&) = delete;
  AudioOutput& operator=(const AudioOutput&) = delete;

  // Queues `samples` after what is already playing; false when the device
  // refused them.
  bool play(std::span<const float> samples);
  // Samples still waiting to be played.
  std::size_t queued_samples() const;

 private:
  explicit AudioOutput(std::uint32_t device) : device_(device) {}
  std::uint32_t device_;
};

}  // namespace vessarin::app
