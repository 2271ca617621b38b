/*
 * Plays samples by pushing them onto SDL's own device queue instead of serving a callback, so
 * appending never waits. Each object holds one claim on SDL's audio subsystem, taken when opening
 * and given back after its device is closed.
 */
#include "codec/audio_output.hpp"

#include <SDL2/SDL.h>

namespace vessarin::codec {

std::unique_ptr<AudioOutput> AudioOutput::open_default() {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return nullptr;
  SDL_AudioSpec want{};
  want.freq = kSampleRate;
  want.format = AUDIO_F32SYS;
  want.channels = 1;
  want.samples = 1024;
  SDL_AudioSpec have{};
  // No format change is allowed here, so SDL converts for the hardware and the queue keeps taking
  // mono floats at kSampleRate.
  const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (device == 0) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return nullptr;
  }
  // SDL opens devices paused; without this, queued samples would never sound.
  SDL_PauseAudioDevice(device, 0);
  return std::unique_ptr<AudioOutput>(new AudioOutput(device));
}

AudioOutput::~AudioOutput() {
  SDL_CloseAudioDevice(device_);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool AudioOutput::play(std::span<const float> samples) {
  if (!playing()) return false;
  if (samples.empty()) return true;
  return SDL_QueueAudio(device_, samples.data(), static_cast<Uint32>(samples.size_bytes())) == 0;
}

std::size_t AudioOutput::queued_samples() const { return SDL_GetQueuedAudioSize(device_) / sizeof(float); }

bool AudioOutput::playing() const { return SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_PLAYING; }

}  // namespace vessarin::codec
