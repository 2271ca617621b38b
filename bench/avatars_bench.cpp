// avatar_url on a cache hit: views ask for every agent's picture every frame
// (aim: a few microseconds). Three cases: an icon file already converted, a
// built-in portrait, and an agent with neither (the route).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "avatars/avatars.hpp"
#include "platform/desktop_image.hpp"

namespace {

namespace stdfs = std::filesystem;
using namespace vessarin;

struct Workspace {
  stdfs::path root;
  Workspace() {
    char tmpl[] = "/tmp/vessarin-avatars-bench-XXXXXX";
    root = mkdtemp(tmpl);
    stdfs::create_directories(avatars::avatars_dir(root));
    platform::RgbaImage image;
    image.width = 512;
    image.height = 512;
    image.pixels.assign(512 * 512 * 4, 128);
    std::string png;
    (void)platform::encode_png(image, png);
    std::ofstream(avatars::avatars_dir(root) / "agt_x-icon.png", std::ios::binary) << png;
  }
  ~Workspace() {
    std::error_code ec;
    stdfs::remove_all(root, ec);
  }
};

void BM_AvatarUrl_CachedIcon(benchmark::State& state) {
  Workspace ws;
  avatars::AvatarCache cache;
  (void)avatars::avatar_url(cache, ws.root, "agt_x", "idle");
  for (auto _ : state) benchmark::DoNotOptimize(avatars::avatar_url(cache, ws.root, "agt_x", "idle"));
}
BENCHMARK(BM_AvatarUrl_CachedIcon);

void BM_AvatarUrl_Portrait(benchmark::State& state) {
  Workspace ws;
  avatars::AvatarCache cache;
  (void)avatars::avatar_url(cache, ws.root, "agt_lead", "idle");
  for (auto _ : state) benchmark::DoNotOptimize(avatars::avatar_url(cache, ws.root, "agt_lead", "idle"));
}
BENCHMARK(BM_AvatarUrl_Portrait);

void BM_AvatarUrl_Route(benchmark::State& state) {
  Workspace ws;
  avatars::AvatarCache cache;
  for (auto _ : state) benchmark::DoNotOptimize(avatars::avatar_url(cache, ws.root, "agt_other", "idle"));
}
BENCHMARK(BM_AvatarUrl_Route);

}  // namespace
