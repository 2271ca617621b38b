// The command palette over a 20,000-file index: ranking per changed query
// (aim under 10 ms), a file-mode frame whose rows are cached (aim under
// 0.3 ms), and a command-mode frame with the command list rebuilt.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "command_palette/command_palette.hpp"
#include "command_palette/palette_entries.hpp"
#include "git/base/file_rank.hpp"
#include "support/window_frames.hpp"

namespace {

namespace stdfs = std::filesystem;
using namespace vessarin;

// Only path strings are made; no file is created on disk. Entry 500 becomes "src/d15/file_500.rs",
// since 500 % 97 is 15, and its absolute path is the same text under "/repo".
std::vector<git::FileIndexEntry> bench_index() {
  std::vector<git::FileIndexEntry> out;
  for (int i = 0; i < 20'000; ++i) {
    std::string rel = "src/d" + std::to_string(i % 97) + "/file_" + std::to_string(i) + ".rs";
    out.push_back({rel, stdfs::path("/repo") / rel});
  }
  return out;
}

// Plain comparison of the path text, with no look at the file system, so neither the recent-file
// lookup nor the palette pays for disk access through it.
const git::PathsEqual kBenchSame = [](const stdfs::path& a, const stdfs::path& b) { return a == b; };

void BM_RankFilesPerQuery(benchmark::State& state) {
  const auto entries = bench_index();
  const std::vector<stdfs::path> recents = {entries[10].abs, entries[500].abs};
  // The recent files are matched to index entries once, before the loop, so the timing holds the
  // ranking alone.
  const git::RecentEntries found = git::find_recent_entries(entries, recents, kBenchSame);
  const std::vector<std::string> queries = {"f", "fi", "file_1", "d3fil", "srcd9", ""};
  std::size_t n = 0;
  for (auto _ : state) {
    // The queries take turns by n % 6, so each pass ranks a different text from the one before,
    // the empty query included. The reported time is therefore a mean over the six, not the cost
    // of the slowest.
    benchmark::DoNotOptimize(git::rank_files(entries, found, queries[n++ % queries.size()]));
  }
}
BENCHMARK(BM_RankFilesPerQuery)->Unit(benchmark::kMillisecond);

void BM_PaletteFileFrameCachedRows(benchmark::State& state) {
  bench::WindowFrames frames(ImVec2(1200, 800));
  command_palette::CommandPalette palette;
  command_palette::FileSnapshot snap;
  snap.entries = bench_index();
  palette.open_files(std::move(snap), kBenchSame);
  palette.set_query("file_1");
  // Three untimed frames get the ranking for "file_1" and the first layout out of the way, so that
  // the loop meets rows that are already cached.
  for (int i = 0; i < 3; ++i) frames.frame([&](ui::Context& ctx) { (void)palette.show(ctx, {}); });
  for (auto _ : state) {
    frames.frame([&](ui::Context& ctx) {
      palette.take_keys(ctx);
      benchmark::DoNotOptimize(palette.show(ctx, {}));
    });
  }
  // Reported as a check on the cache: a count that grows with the number of iterations would mean
  // that frames rank again instead of reusing their rows.
  state.counters["rank_runs"] = static_cast<double>(palette.rank_runs());
}
BENCHMARK(BM_PaletteFileFrameCachedRows)->Unit(benchmark::kMicrosecond);

void BM_PaletteCommandFrame(benchmark::State& state) {
  bench::WindowFrames frames(ImVec2(1200, 800));
  command_palette::CommandPalette palette;
  palette.open_commands();
  command_palette::PaletteSources sources;
  for (int i = 0; i < 9; ++i) sources.views.push_back({static_cast<app::SidebarView>(i), "View " + std::to_string(i)});
  for (int i = 0; i < 5; ++i) sources.themes.push_back({"t" + std::to_string(i), "Theme " + std::to_string(i)});
  for (auto _ : state) {
    frames.frame([&](ui::Context& ctx) {
      // Built inside the frame callback on purpose, so the time covers rebuilding the list as well
      // as showing it.
      const auto entries = command_palette::build_palette_entries(sources);
      benchmark::DoNotOptimize(palette.show(ctx, entries));
    });
  }
}
BENCHMARK(BM_PaletteCommandFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
