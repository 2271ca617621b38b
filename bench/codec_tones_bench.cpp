// The codec's tones on the UI thread: one run-end tone (220 ms, 10,560
// samples) generated and appended to a real output's queue, SDL's "dummy"
// driver standing in for the sound card (aim: under 50 µs a tone), and the
// generation alone. Between timed tones the queue plays out (untimed), as it
// does between a window's cues, so each tone is appended to a queue whose
// buffers are already there.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "codec/tones.hpp"

namespace {

using namespace vessarin;

void BM_PlayRunEndToneOnDevice(benchmark::State& state) {
  ::setenv("SDL_AUDIODRIVER", "dummy", 1);
  std::unique_ptr<codec::AudioOutput> out = codec::AudioOutput::open_default();
  if (!out) {
    state.SkipWithError("no audio output");
    return;
  }
  const codec::CodecAudio audio(out.get());
  for (auto _ : state) {
    audio.play_tone(857.99994f, 220, 0.165f);
    state.PauseTiming();
    while (out->queued_samples() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    state.ResumeTiming();
  }
  state.counters["samples_per_tone"] = static_cast<double>(codec::tone_length(220));
}
BENCHMARK(BM_PlayRunEndToneOnDevice)->Iterations(20)->Unit(benchmark::kMicrosecond);

void BM_RunEndToneSamples(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(codec::tone_samples(857.99994f, 220, 0.165f));
}
BENCHMARK(BM_RunEndToneSamples)->Unit(benchmark::kMicrosecond);

}  // namespace
