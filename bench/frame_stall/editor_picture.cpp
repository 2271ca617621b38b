// A diagram's picture stored while the texture budget is nearly full: an
// 8192 x 8192 render (the whole 256 MiB on its own) arrives while the
// pictures drawn this frame hold three quarters of the budget. The frame only
// hands it to the pool for a copy that fits the room left and stores that
// copy when it comes; the halving never runs in a frame.
#include <imgui.h>
#include <time.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <variant>

#include "diagram/mermaid_render.hpp"
#include "editor/preview/mermaid.hpp"
#include "frame_stall/frame_stall.hpp"
#include "ui/context.hpp"

namespace {

namespace ed = vessarin::editor;

double picture_now_ms(clockid_t clock) {
  timespec ts{};
  ::clock_gettime(clock, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

constexpr std::uint64_t kPictureHash = 0x8192;
constexpr int kStoreFrame = 10;

// Pictures on screen in every frame, `bytes` of textures between them.
void fill_budget(ed::MermaidCache& cache, std::size_t bytes, std::uint64_t frame) {
  constexpr std::size_t kEach = std::size_t{16} << 20;
  for (std::uint64_t i = 0; i * kEach < bytes; ++i) {
    ed::MermaidEntry& entry = cache.textures[1000 + i];
    entry.state = ed::MermaidReady{};
    entry.texture_bytes = kEach;
    entry.drawn_frame = frame;
    cache.texture_bytes += kEach;
  }
}

void BM_FrameStallEditorPictureStoredWithTheBudgetNearlyFull(benchmark::State& state) {
  frame_stall::FrameTimes times;
  for (auto _ : state) {
    times = {};
    // The render's answer is made before the frames: it stands for what the
    // render job hands over.
    vessarin::diagram::MermaidResult result;
    result.hash = kPictureHash;
    result.image = vessarin::diagram::DiagramImage{8192, 8192, std::vector<std::uint8_t>(std::size_t{8192} * 8192 * 4)};
    for (std::size_t i = 0; i < result.image->pixels.size(); i += 4093) {
      result.image->pixels[i] = static_cast<std::uint8_t>(i);
    }
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1920, 1080);
    io.DeltaTime = 1.0f / 60.0f;
    {
      vessarin::ui::Context ctx;
      ed::MermaidCache cache;
      bool filled = false;
      double t = 0;
      // Paced as the window is (about 60 a second, the wait not counted), so
      // the pool's copy has the time it takes.
      for (int frame = 0; frame < 3600; ++frame) {
        const auto start = std::chrono::steady_clock::now();
        const double cpu0 = picture_now_ms(CLOCK_THREAD_CPUTIME_ID);
        const double wall0 = picture_now_ms(CLOCK_MONOTONIC);
        ctx.run_frame_start_work();
        unsigned char* px = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
        ImGui::NewFrame();
        vessarin::ui::FrameFacts facts;
        facts.time = t;
        facts.viewport.inner_rect = vessarin::ui::Rect{0, 0, 1920, 1080};
        facts.viewport.native_pixels_per_point = 1.0f;
        facts.viewport.focused = true;
        ctx.begin_frame(std::move(facts));
        if (!filled) {
          fill_budget(cache, ed::kMermaidTextureBudget / 4 * 3, ctx.frame_number());
          filled = true;
        }
        for (auto& [hash, entry] : cache.textures) {
          if (hash != kPictureHash) entry.drawn_frame = ctx.frame_number();
        }
        if (frame == kStoreFrame) ed::store_mermaid_result(ctx, cache, std::move(result));
        ed::drain_mermaid_results(ctx, cache);
        ImGui::Render();
        times.cpu_ms.push_back(picture_now_ms(CLOCK_THREAD_CPUTIME_ID) - cpu0);
        times.wall_ms.push_back(picture_now_ms(CLOCK_MONOTONIC) - wall0);
        t += 1.0 / 60.0;
        std::this_thread::sleep_until(start + std::chrono::microseconds(16'667));
        const auto stored = cache.textures.find(kPictureHash);
        if (frame > kStoreFrame && stored != cache.textures.end() &&
            !std::holds_alternative<ed::MermaidPending>(stored->second.state)) {
          if (!std::holds_alternative<ed::MermaidReady>(stored->second.state)) {
            state.SkipWithError("the picture was not stored");
          }
          break;
        }
      }
    }
    ImGui::DestroyContext();
  }
  frame_stall::report(state, times);
}
BENCHMARK(BM_FrameStallEditorPictureStoredWithTheBudgetNearlyFull)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
