// A 3840x2160 PNG screenshot pasted end to end, as the composer's paste job
// does it off the frame: the CLIPBOARD transfer from xclip on a private Xvfb
// (through INCR), the choice of format, and the fit and PNG encode of the
// attachment. The transfer alone is measured beside it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "files/clipboard_image.hpp"
#include "files/image_data.hpp"
#include "platform/desktop_image.hpp"
#include "platform/process.hpp"
#include "platform/x11/clipboard.hpp"
#include "util/time.hpp"

namespace {

// Puts a generated PNG on the clipboard of a private X server and times fetching it back.
// BenchClipboard starts the server, points DISPLAY at it, lets xclip offer the file and waits
// until a reader sees the offer; both benchmarks share this one instance. The full path opens a
// reader, lists the offered types, lets clipboard_image_png choose and read one, and passes the
// bytes to normalise_image. The second benchmark asks for image/png directly, so the gap between
// the two is the cost of listing, choosing and normalising.
constexpr int kWidth = 3840;
constexpr int kHeight = 2160;

namespace x11 = vessarin::platform::x11;

// A screenshot-like picture: a gradient with window boxes and text lines.
std::string screenshot_png() {
  vessarin::platform::RgbaImage img{kWidth, kHeight, std::vector<std::uint8_t>(std::size_t{kWidth} * kHeight * 4)};
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      std::uint8_t* p = &img.pixels[(static_cast<std::size_t>(y) * kWidth + x) * 4];
      // The picture is split into 3 by 3 cells of 1280 by 720, and those whose column and row add
      // up to an even number hold a box, with a margin of 41 pixels at the left and top. The point
      // 2700, 100 is in cell 2, 0 at offset 140, 100, so it lies in a box.
      const bool window = (x / 1280 + y / 720) % 2 == 0 && x % 1280 > 40 && y % 720 > 40;
      // Text fills the upper 9 of every 18 rows, in a pattern made by arithmetic alone, so it is
      // the same each run: at 100, 90 the sum 790 leaves 8 when divided by 23, which is below 12
      // and therefore dark.
      const bool text = window && y % 18 < 9 && (x * 7 + y) % 23 < 12;
      p[0] = text ? 40 : window ? 247 : static_cast<std::uint8_t>(30 + x * 40 / kWidth);
      p[1] = text ? 40 : window ? 247 : static_cast<std::uint8_t>(60 + y * 50 / kHeight);
      p[2] = text ? 50 : window ? 247 : 120;
      p[3] = 255;
    }
  }
  std::string png;
  (void)vessarin::platform::encode_png(img, png);
  return png;
}

// Xvfb with xclip owning CLIPBOARD as "image/png".
class BenchClipboard {
 public:
  BenchClipboard() {
    std::mutex mu;
    std::string out;
    vessarin::platform::ChildProcess::Options opts;
    // A small screen is enough, because the picture travels as clipboard data and is never drawn.
    opts.argv = {"Xvfb", "-displayfd", "1", "-screen", "0", "640x480x24", "-nolisten", "tcp", "-noreset"};
    opts.pipe_stdin = false;
    opts.on_stdout = [&](std::string_view bytes) {
      std::lock_guard lock(mu);
      out.append(bytes);
    };
    auto child = vessarin::platform::ChildProcess::spawn(std::move(opts));
    if (!child) return;
    xvfb_ = std::move(*child);
    // Gives the server up to 20 seconds to report its display number; the newline shows that the
    // number is complete.
    for (int i = 0; i < 2000; ++i) {
      {
        std::lock_guard lock(mu);
        if (out.find('\n') != std::string::npos) {
          setenv("DISPLAY", (":" + out.substr(0, out.find('\n'))).c_str(), 1);
          break;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    png_ = screenshot_png();
    // The process id keeps two runs at the same time from sharing a file.
    file_ = std::filesystem::temp_directory_path() / ("vessarin-paste-bench-" + std::to_string(::getpid()) + ".png");
    // The unnamed stream closes at the end of this statement, so the file is complete before xclip
    // reads it.
    std::ofstream(file_, std::ios::binary) << png_;
    vessarin::platform::ProcessSpec spec;
    // xclip stays behind in the background to serve the selection. With its streams sent to
    // /dev/null it holds no pipe of this process open, so the shell can finish. The path comes in
    // as $1 and needs no quoting of its own.
    spec.argv = {"sh", "-c", "xclip -selection clipboard -t image/png -i \"$1\" >/dev/null 2>&1 </dev/null", "sh",
                 file_.string()};
    spec.timeout = std::chrono::seconds(30);
    auto r = vessarin::platform::run_process(spec);
    if (!r || !r->success()) return;
    // The shell's return does not prove that the selection can be read yet, so this tries for up
    // to 5 seconds, with a new reader each time.
    for (int i = 0; i < 500 && !ready_; ++i) {
      auto reader = x11::ClipboardReader::open(vessarin::system_clock());
      // A reader that cannot be opened counts as an empty list, which means trying again.
      auto targets = reader ? reader->targets() : vessarin::Result<std::vector<std::string>>(std::vector<std::string>{});
      ready_ = targets && !targets->empty();
      if (!ready_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~BenchClipboard() {
    std::error_code ec;
    std::filesystem::remove(file_, ec);
  }
  bool ready() const { return ready_; }
  std::size_t png_size() const { return png_.size(); }

 private:
  std::unique_ptr<vessarin::platform::ChildProcess> xvfb_;
  std::string png_;
  std::filesystem::path file_;
  bool ready_ = false;
};

BenchClipboard& clipboard() {
  // The server and the picture are made at the first call and kept for both benchmarks.
  static BenchClipboard c;
  return c;
}

// Nothing comes back when the clipboard cannot be opened, its types cannot be listed or the
// chooser finds no image.
std::optional<std::string> pasted_png() {
  auto reader = x11::ClipboardReader::open(vessarin::system_clock());
  if (!reader) return std::nullopt;
  auto targets = reader->targets();
  if (!targets) return std::nullopt;
  vessarin::files::ClipboardOffer offer;
  offer.targets = std::move(*targets);
  // Bytes are fetched only when the chooser asks for a type. The function borrows the local
  // reader, so the offer must not outlive this call. A failed read turns into an empty optional
  // and its error is dropped.
  offer.read = [&reader](const std::string& t) -> std::optional<std::string> {
    auto bytes = reader->read(t);
    return bytes ? std::optional<std::string>(std::move(*bytes)) : std::nullopt;
  };
  return vessarin::files::clipboard_image_png(offer);
}

void BM_Paste4kScreenshotEndToEnd(benchmark::State& state) {
  if (!clipboard().ready()) {
    state.SkipWithError("Xvfb or xclip is not available");
    return;
  }
  for (auto _ : state) {
    // Opens a new connection each time, so connecting is part of the measured paste.
    auto png = pasted_png();
    if (!png) {
      state.SkipWithError("no image arrived");
      return;
    }
    auto image = vessarin::files::normalise_image(*png, "image/png");
    if (!image) {
      state.SkipWithError("the image did not normalise");
      return;
    }
    benchmark::DoNotOptimize(image->bytes);
  }
  // The size of the PNG that was offered, not of the normalised attachment.
  state.counters["png_bytes"] = static_cast<double>(clipboard().png_size());
}
BENCHMARK(BM_Paste4kScreenshotEndToEnd)->Unit(benchmark::kMillisecond);

void BM_Paste4kScreenshotTransferOnly(benchmark::State& state) {
  if (!clipboard().ready()) {
    state.SkipWithError("Xvfb or xclip is not available");
    return;
  }
  for (auto _ : state) {
    auto reader = x11::ClipboardReader::open(vessarin::system_clock());
    // A failed open is turned into an error result, so the check below handles both failures.
    auto bytes = reader ? reader->read("image/png") : vessarin::Result<std::string>(vessarin::Error{});
    if (!bytes) {
      state.SkipWithError("the transfer failed");
      return;
    }
    benchmark::DoNotOptimize(*bytes);
  }
}
BENCHMARK(BM_Paste4kScreenshotTransferOnly)->Unit(benchmark::kMillisecond);

}  // namespace
