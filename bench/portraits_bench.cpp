// The window reads the operator's two pictures once, from its first frame, as
// a job on the blocking pool; a camera photo of 4000 x 6000 is what an
// operator is likely to pick. Measured: both decoded and fitted to 512 high
// (how long the codec's wells wait for them; no frame waits).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "agent_panel/parts/portraits.hpp"
#include "ui/image.hpp"

namespace {

namespace stdfs = std::filesystem;

// Two 4000 x 6000 pictures with some detail, written once for the run.
const stdfs::path& portraits_folder() {
  static const stdfs::path dir = [] {
    stdfs::path d = stdfs::temp_directory_path() / ("vessarin-portraits-bench-" + std::to_string(::getpid()));
    stdfs::create_directories(d);
    vessarin::ui::RgbaImage image;
    image.width = 4000;
    image.height = 6000;
    image.pixels.resize(static_cast<std::size_t>(image.width) * image.height * 4);
    for (int y = 0; y < image.height; ++y) {
      for (int x = 0; x < image.width; ++x) {
        unsigned char* p = &image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 4];
        p[0] = static_cast<unsigned char>(x * 7 + y);
        p[1] = static_cast<unsigned char>(y * 3);
        p[2] = static_cast<unsigned char>((x ^ y) & 0xFF);
        p[3] = 255;
      }
    }
    (void)vessarin::ui::write_image_file(d / "operator.png", image);
    (void)vessarin::ui::write_image_file(d / "agent.png", image);
    return d;
  }();
  return dir;
}

void BM_FirstFrameLoadOfTwo4000x6000Portraits(benchmark::State& state) {
  const stdfs::path& dir = portraits_folder();
  for (auto _ : state) {
    benchmark::DoNotOptimize(vessarin::agent_panel::load_portrait_file(dir, "operator"));
    benchmark::DoNotOptimize(vessarin::agent_panel::load_portrait_file(dir, "agent"));
  }
  std::error_code ec;
  stdfs::remove_all(dir, ec);
}
BENCHMARK(BM_FirstFrameLoadOfTwo4000x6000Portraits)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
