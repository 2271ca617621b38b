// Attaching a 4000 x 3000 JPEG to the composer: read, decoded, fitted and
// encoded off the frame (aim: under 300 ms), and what the frame pays for it
// meanwhile (the look for a finished image).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "chat_view/composer/attachments.hpp"
#include "platform/desktop_image.hpp"
#include "util/encoding.hpp"
#include "util/fs.hpp"

namespace {

namespace stdfs = std::filesystem;
namespace ap = vessarin::agent_panel;

// Building the image is slow, so the file stays in the temporary folder and later calls and later
// runs take it as it is. Reuse goes by the file name alone: a change to the size or the pattern
// below shows only once the old file is gone.
stdfs::path large_jpeg() {
  const stdfs::path file = stdfs::temp_directory_path() / "vessarin-attach-bench.jpg";
  if (stdfs::exists(file)) return file;
  vessarin::platform::RgbaImage img;
  img.width = 4000;
  img.height = 3000;
  // Four bytes a pixel: 4000 x 3000 x 4 is 48,000,000 bytes. The cast makes the whole product a
  // size_t.
  img.pixels.resize(static_cast<std::size_t>(img.width) * img.height * 4);
  for (std::uint32_t y = 0; y < img.height; ++y) {
    for (std::uint32_t x = 0; x < img.width; ++x) {
      std::uint8_t* p = &img.pixels[(static_cast<std::size_t>(y) * img.width + x) * 4];
      // The divisors keep the gradients within a byte: 3999 / 16 and 2999 / 12 both give 249. The
      // third channel wraps every 256 pixels along x + y instead.
      p[0] = static_cast<std::uint8_t>(x / 16);
      p[1] = static_cast<std::uint8_t>(y / 12);
      p[2] = static_cast<std::uint8_t>((x + y) % 256);
      p[3] = 255;
    }
  }
  auto url = vessarin::platform::encode_screenshot_jpeg(img, 4000, 90);
  if (!url) return file;
  // The encoder returns a data URL, so the base64 text starts after the first comma. Without a
  // comma, find gives npos, npos + 1 wraps to 0 and the whole string is decoded.
  auto bytes = vessarin::encoding::base64_decode(url->substr(url->find(',') + 1));
  if (bytes) (void)vessarin::fs::write_file_atomic(file, *bytes);
  return file;
}

void BM_AttachLargeImage(benchmark::State& state) {
  const stdfs::path file = large_jpeg();
  vessarin::ui::Context ctx;
  ap::PanelServices services;
  for (auto _ : state) {
    // A new chat for each pass, so finished images do not pile up from one pass to the next.
    ap::ChatChannel chat;
    ap::attach_image_file(chat, ctx, file);
    // Attaching leaves the image pending; it counts as attached only when take_composer_images has
    // moved it on. The short sleep keeps this poll from spinning while the decoding runs.
    while (!chat.prompts.pending_composer_images.empty()) {
      ap::take_composer_images(services, chat, ctx);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    benchmark::DoNotOptimize(chat.prompts.composer_images.size());
  }
}
BENCHMARK(BM_AttachLargeImage)->Unit(benchmark::kMillisecond);

// The image is attached once, before the timing, so the loop pays only for the look. The drain
// after the loop takes in what is still pending before the chat and the context go out of scope.
void BM_FrameLooksWhileAnImageIsDecoded(benchmark::State& state) {
  const stdfs::path file = large_jpeg();
  vessarin::ui::Context ctx;
  ap::PanelServices services;
  ap::ChatChannel chat;
  ap::attach_image_file(chat, ctx, file);
  for (auto _ : state) ap::take_composer_images(services, chat, ctx);
  while (!chat.prompts.pending_composer_images.empty()) ap::take_composer_images(services, chat, ctx);
}
BENCHMARK(BM_FrameLooksWhileAnImageIsDecoded);

}  // namespace
