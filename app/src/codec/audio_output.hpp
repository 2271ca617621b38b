// The window's sound output: the default audio device opened through SDL and
// the one playback queue on it. Opening never fails loudly: with no device
// (or no audio system) there is no AudioOutput and every sound of the window
// is silent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace vessarin::codec {

// Where sounds go: samples appended here play after everything appended
// before them.
class SampleQueue {
 public:
  virtual ~SampleQueue() = default;
  // Queues `samples` after what is already waiting; false when they were
  // refused. Never waits for playback.
  virtual bool play(std::span<const float> samples) = 0;
};

class AudioOutput final : public SampleQueue {
 public:
  static constexpr int kSampleRate = 48000;

  // The default output device: mono, 32-bit float samples at kSampleRate;
  // null when none can be opened. Safe off the UI thread (it touches only
  // SDL's audio subsystem).
  static std::unique_ptr<AudioOutput> open_default();
  ~AudioOutput() override;
  AudioOutput(const AudioOutput&) = delete;
  AudioOutput& operator=(const AudioOutput&) = delete;

  // False also once the device has gone away (unplugged, its server gone):
  // nothing is queued then, since nothing would ever play it.
  bool play(std::span<const float> samples) override;
  // Samples still waiting to be played.
  std::size_t queued_samples() const;
  // Whether the device is still there to play.
  bool playing() const;

 private:
  explicit AudioOutput(std::uint32_t device) : device_(device) {}
  std::uint32_t device_;
};

}  // namespace vessarin::codec
