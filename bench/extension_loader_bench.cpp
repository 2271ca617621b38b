// Extension folders on disk: a rescan of 200 extension folders (both roots
// read, merged and sorted), and the import of a 64-file, 2 MiB share pack
// written by the program itself (the aim is well under 100 ms).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "extensions/loader.hpp"
#include "extensions/share_pack.hpp"

namespace {

namespace ext = vessarin::extensions;
namespace stdfs = std::filesystem;

// The process id in the name keeps two simultaneous runs apart. The folder is emptied first
// because the benchmark library may call a benchmark function several times while it settles the
// iteration count.
stdfs::path bench_folder(const std::string& name) {
  const stdfs::path dir = stdfs::temp_directory_path() / ("vessarin-bench-" + name + "-" + std::to_string(::getpid()));
  stdfs::remove_all(dir);
  stdfs::create_directories(dir);
  return dir;
}

void write_bench_file(const stdfs::path& file, const std::string& text) {
  stdfs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

void BM_RescanOf200Folders(benchmark::State& state) {
  const stdfs::path dir = bench_folder("rescan");
  for (int i = 0; i < 200; ++i) {
    // Odd numbers go to the user root and even ones to the workspace root, 100 folders in each.
    const stdfs::path root = i % 2 ? dir / "user" : dir / "ws" / ".vessarin" / "extensions";
    // Folder names are unique but ids wrap at 150, so e150 repeats the id bench.e0 of e0. Since
    // 150 is even, both folders of such a pair lie in the same root.
    write_bench_file(root / ("e" + std::to_string(i)) / "extension.json",
                     R"({"id":"bench.e)" + std::to_string(i % 150) + R"(","name":"Extension )" + std::to_string(i) +
                         R"(","views":[{"id":"v","title":"V","cards":[{"title":"c","body":"b"}]}],)" +
                         R"("tools":[{"name":"t","description":"d","action":{"type":"run-command","command":"true"}}]})");
  }
  for (auto _ : state) {
    ext::LoadedExtensions loaded = ext::scan_extension_roots(dir / "user", dir / "ws");
    benchmark::DoNotOptimize(loaded);
  }
  stdfs::remove_all(dir);
}
BENCHMARK(BM_RescanOf200Folders)->Unit(benchmark::kMillisecond);

void BM_ImportOf64File2MiBPack(benchmark::State& state) {
  const stdfs::path dir = bench_folder("pack");
  const stdfs::path src = dir / "src";
  write_bench_file(src / "extension.json", R"({"id":"bench.pack","name":"Pack"})");
  std::string bytes;
  // The products give varied digits, so the text is not one repeated character that would pack to
  // almost nothing. The loop may overshoot 32000 bytes, and substr trims the excess: 63 files make
  // 2,016,000 bytes besides the manifest.
  for (std::size_t i = 0; bytes.size() < 32000; ++i) bytes += std::to_string(i * 2654435761u) + " ";
  for (int i = 0; i < 63; ++i) write_bench_file(src / ("f" + std::to_string(i)), bytes.substr(0, 32000));
  const stdfs::path zip = dir / "pack.zip";
  if (!ext::export_share_pack(src, zip)) {
    state.SkipWithError("export failed");
    return;
  }
  int n = 0;
  for (auto _ : state) {
    // The counter gives every import a new destination, so no iteration unpacks over the files of
    // the one before.
    auto got = ext::import_share_pack_zip(zip, dir / ("dest" + std::to_string(n++)));
    if (!got) state.SkipWithError(got.error().message.c_str());
  }
  stdfs::remove_all(dir);
}
BENCHMARK(BM_ImportOf64File2MiBPack)->Unit(benchmark::kMillisecond);

}  // namespace
