// Settings::save on the UI thread: the whole-file rewrite (text, atomic write
// with its syncs) without the secret-store write, and the store write alone
// (the relay key into a store without a credential service: the enciphered
// file). Each reports p50 and p99 of single calls in microseconds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "credentials/secret_store.hpp"
#include "settings/settings.hpp"

namespace {

namespace stdfs = std::filesystem;
using namespace vessarin;

stdfs::path temp_folder(const char* tag) {
  std::string tmpl = (stdfs::temp_directory_path() / (std::string(tag) + "-XXXXXX")).string();
  if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
  return tmpl;
}

void report(benchmark::State& state, std::vector<double>& micros) {
  if (micros.empty()) return;
  std::sort(micros.begin(), micros.end());
  state.counters["p50_us"] = micros[micros.size() / 2];
  state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
}

template <typename F>
void timed(benchmark::State& state, F&& body) {
  std::vector<double> micros;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    body();
    micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
  }
  report(state, micros);
}

settings::Settings sample_settings() {
  settings::Settings s;
  s.last_workspace = "/home/operator/projects/vessarin";
  for (int i = 0; i < 20; ++i) s.recents.push_back("/home/operator/projects/p" + std::to_string(i));
  s.completed_tour_ids = {"intro", "missions", "brain"};
  s.terminal_fab_pos = std::make_pair(1200.5f, 640.25f);
  s.remote_relay_key = "rk-bench";
  return s;
}

void BM_SettingsSaveWithoutStore(benchmark::State& state) {
  const stdfs::path dir = temp_folder("settings-bench");
  settings::SettingsFile file(dir, nullptr);
  settings::Settings s = sample_settings();
  timed(state, [&] {
    s.scroll_speed += 1.0f;
    benchmark::DoNotOptimize(s.save(file));
  });
  stdfs::remove_all(dir);
}
BENCHMARK(BM_SettingsSaveWithoutStore)->Iterations(500)->Unit(benchmark::kMicrosecond);

void BM_SettingsText(benchmark::State& state) {
  const settings::Settings s = sample_settings();
  timed(state, [&] { benchmark::DoNotOptimize(settings::settings_json_text(s)); });
}
BENCHMARK(BM_SettingsText)->Iterations(5000)->Unit(benchmark::kMicrosecond);

void BM_RelayKeyStoreWrite(benchmark::State& state) {
  const stdfs::path dir = temp_folder("settings-bench-store");
  credentials::SecretStore store({dir, nullptr, nullptr});
  int n = 0;
  timed(state, [&] {
    benchmark::DoNotOptimize(store.set(settings::kRelayKeySecretName, "rk-bench-" + std::to_string(++n)));
  });
  stdfs::remove_all(dir);
}
BENCHMARK(BM_RelayKeyStoreWrite)->Iterations(200)->Unit(benchmark::kMicrosecond);

}  // namespace
