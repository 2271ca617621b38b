// Reading what a sound output played, independently of the code that made
// it: SDL's "disk" audio driver writes every sample it plays (silence
// included) to the file named by SDL_DISKAUDIOFILE, and a small Python
// program measures that file with the Goertzel filter over 10 ms windows (480
// samples at 48 kHz). A tone counts as present in a window when its measured
// amplitude reaches half its gain; consecutive windows with the same single
// tone make one run. Windows where two tones are present at once are counted
// (a queue plays tones after each other, so there should be none). A test
// waits for the device to have written what it was given (wait_played) before
// it reads the file.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "codec/audio_output.hpp"
#include "platform/process.hpp"
#include "support/wait.hpp"

namespace vessarin::app::testing {

// Waits until `out` has played all it was given and the device has written
// two more periods (1024 samples each) to `file` after that, so the last tone
// is in the file.
inline void wait_played(const codec::AudioOutput& out, const std::filesystem::path& file) {
  auto bytes_in = [&] {
    std::error_code ec;
    const auto n = std::filesystem::file_size(file, ec);
    return ec ? std::uintmax_t{0} : n;
  };
  ASSERT_TRUE(vessarin::testing::wait_until([&] { return out.queued_samples() == 0; }));
  const std::uintmax_t at = bytes_in();
  ASSERT_TRUE(vessarin::testing::wait_until([&] { return bytes_in() >= at + 2 * 1024 * sizeof(float); }));
}

// A tone to look for: its frequency and the gain it was played with.
struct ExpectedTone {
  double hz = 0;
  double gain = 0;
};

// The five tones of the run cues, as an operator hears them.
inline const std::vector<ExpectedTone> kRunCueTones = {
    {726, 0.11}, {1056, 0.11}, {1320, 0.22}, {1481.04, 0.22}, {858, 0.165}};

// One stretch of windows in which one tone alone was present.
struct ToneRun {
  double hz = 0;
  int windows = 0;
  int first_window = 0;
};

struct ToneReading {
  std::vector<ToneRun> runs;
  int overlapping_windows = 0;
  int windows = 0;
};

inline constexpr const char* kGoertzelScript = R"PY(
import array, json, math, sys
path = sys.argv[1]
tones = [(float(t.split(':')[0]), float(t.split(':')[1])) for t in sys.argv[2:]]
samples = array.array('f')
with open(path, 'rb') as f:
    data = f.read()
data = data[: len(data) - len(data) % 4]
samples.frombytes(data)
if sys.byteorder != 'little':
    samples.byteswap()
N = 480
coeffs = [2.0 * math.cos(2.0 * math.pi * hz / 48000.0) for hz, _ in tones]
runs = []
overlap = 0
windows = len(samples) // N
for w in range(windows):
    block = samples[w * N:(w + 1) * N]
    if max(abs(x) for x in block) < 1e-4:
        present = []
    else:
        present = []
        for (hz, gain), c in zip(tones, coeffs):
            s1 = s2 = 0.0
            for x in block:
                s0 = x + c * s1 - s2
                s2 = s1
                s1 = s0
            power = s1 * s1 + s2 * s2 - c * s1 * s2
            amp = 2.0 * math.sqrt(max(power, 0.0)) / N
            if amp >= 0.5 * gain:
                present.append(hz)
    if len(present) > 1:
        overlap += 1
        continue
    if len(present) == 1:
        hz = present[0]
        if runs and runs[-1]['hz'] == hz and runs[-1]['end'] == w:
            runs[-1]['windows'] += 1
            runs[-1]['end'] = w + 1
        else:
            runs.append({'hz': hz, 'windows': 1, 'first': w, 'end': w + 1})
print(json.dumps({'runs': runs, 'overlap': overlap, 'windows': windows}))
)PY";

// Measures the raw 32-bit float mono file at `path` for `tones`; none when
// the check could not run.
inline std::optional<ToneReading> read_tones(const std::filesystem::path& path, const std::vector<ExpectedTone>& tones) {
  platform::ProcessSpec spec;
  spec.argv = {"python3", "-c", kGoertzelScript, path.string()};
  for (const ExpectedTone& t : tones) spec.argv.push_back(std::to_string(t.hz) + ":" + std::to_string(t.gain));
  spec.timeout = std::chrono::seconds(120);
  auto ran = platform::run_process(spec);
  if (!ran.ok() || !ran->success()) {
    ADD_FAILURE() << "the tone check did not run: " << (ran.ok() ? ran->stderr_text : std::string("no process"));
    return std::nullopt;
  }
  const auto out = nlohmann::json::parse(ran->stdout_text, nullptr, false);
  if (!out.is_object()) return std::nullopt;
  ToneReading reading;
  reading.overlapping_windows = out.value("overlap", 0);
  reading.windows = out.value("windows", 0);
  for (const auto& r : out["runs"]) {
    reading.runs.push_back(ToneRun{r.value("hz", 0.0), r.value("windows", 0), r.value("first", 0)});
  }
  return reading;
}

// Whether `reading` holds exactly `tones` in this order, each as one run of
// its duration in 10 ms windows, give or take one window.
inline ::testing::AssertionResult tones_in_order(const ToneReading& reading,
                                                 const std::vector<std::pair<double, int>>& hz_and_ms) {
  auto describe = [&] {
    std::string s;
    for (const ToneRun& r : reading.runs) {
      s += " " + std::to_string(static_cast<int>(std::lround(r.hz))) + "Hz x" + std::to_string(r.windows) + "@" +
           std::to_string(r.first_window);
    }
    return s + " (overlapping windows: " + std::to_string(reading.overlapping_windows) + ")";
  };
  if (reading.overlapping_windows != 0) return ::testing::AssertionFailure() << "two tones at once:" << describe();
  if (reading.runs.size() != hz_and_ms.size()) return ::testing::AssertionFailure() << "runs:" << describe();
  for (std::size_t i = 0; i < hz_and_ms.size(); ++i) {
    const ToneRun& r = reading.runs[i];
    const int expected = hz_and_ms[i].second / 10;
    if (std::abs(r.hz - hz_and_ms[i].first) > 0.5 || std::abs(r.windows - expected) > 1) {
      return ::testing::AssertionFailure() << "run " << i << " is not " << hz_and_ms[i].first << " Hz for "
                                           << hz_and_ms[i].second << " ms:" << describe();
    }
    if (i > 0 && r.first_window < reading.runs[i - 1].first_window + reading.runs[i - 1].windows) {
      return ::testing::AssertionFailure() << "runs out of order:" << describe();
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace vessarin::app::testing
