// Desktop capture cost on a 3840x2160 screen: the whole road of a
// ComputerControl screenshot (capture, shrink to the vision budget, PNG
// encode; aim: under 300 ms) and each step on its own. A private Xvfb serves
// the screen, painted with a synthetic desktop (gradient, windows, lines of
// "text") so the encoder sees realistic content.
#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef Status
#undef Bool
#undef None

#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>

#include "platform/desktop_image.hpp"
#include "platform/process.hpp"
#include "platform/x11/screen.hpp"

namespace {

using vessarin::platform::RgbaImage;

// Paints a generated picture on a private X server and times reading it back, alone and with PNG
// encoding; three more benchmarks time the shrink and the encoders on the same picture in memory.
// synthetic_desktop feeds both sides: BenchScreen draws its pixels in a window, and desktop_rgba
// turns them into an RgbaImage, so the in-memory benchmarks need no server. The server starts at
// the first call of screen(). DISPLAY has to be set before the connection is opened, and the
// picture has to be drawn before the first capture.
constexpr int kWidth = 3840;
constexpr int kHeight = 2160;

// Pixels of a plausible desktop, as 32-bit BGRX.
std::vector<std::uint32_t> synthetic_desktop() {
  std::vector<std::uint32_t> px(static_cast<std::size_t>(kWidth) * kHeight);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      // Multiplying before dividing keeps the gradient in whole numbers: red climbs from 30 at the
      // left edge to 69 at x = 3839, where 3839 * 40 / 3840 is 39.
      const std::uint32_t r = 30 + x * 40 / kWidth;
      const std::uint32_t g = 60 + y * 50 / kHeight;
      px[static_cast<std::size_t>(y) * kWidth + x] = (r << 16) | (g << 8) | 120;
    }
  }
  // A fixed seed gives the same picture in every run, so times and PNG sizes can be compared.
  std::mt19937 rng(7);
  for (int w = 0; w < 9; ++w) {
    // Nine windows in a 3 by 3 grid: w = 5 is column 2, row 1, at 2580, 760. The last one ends at
    // 3760, 2100, inside the screen, so the loops below need no bounds check.
    const int wx = 80 + (w % 3) * 1250;
    const int wy = 60 + (w / 3) * 700;
    for (int y = wy; y < wy + 640; ++y) {
      for (int x = wx; x < wx + 1180; ++x) {
        std::uint32_t c = y < wy + 32 ? 0x3c3f41u : 0xf7f7f7u;
        // Lines of text: short dark runs on every 18-pixel line.
        const int line = (y - wy - 40) % 18;
        // Rows 4 to 13 of each 18 carry text, and about one pixel in three there turns dark, from
        // 0x202020 to 0x474747. The first test also keeps out the rows above the text, where line
        // would be negative.
        if (y > wy + 40 && line >= 4 && line < 14 && (rng() % 3) == 0) c = 0x202020u + (rng() % 40) * 0x010101u;
        px[static_cast<std::size_t>(y) * kWidth + x] = c;
      }
    }
  }
  return px;
}

// A 3840x2160 Xvfb with the synthetic desktop on a full-screen window.
class BenchScreen {
 public:
  // Every early return leaves ready_ false, and the capture benchmarks then skip themselves.
  BenchScreen() {
    std::mutex mu;
    std::string out;
    vessarin::platform::ChildProcess::Options opts;
    // With -displayfd 1 the server picks a free display and writes its number and a newline to
    // stdout once it accepts connections.
    opts.argv = {"Xvfb", "-displayfd", "1", "-screen", "0", "3840x2160x24", "-nolisten", "tcp", "-noreset"};
    opts.pipe_stdin = false;
    opts.on_stdout = [&](std::string_view bytes) {
      std::lock_guard lock(mu);
      out.append(bytes);
    };
    auto child = vessarin::platform::ChildProcess::spawn(std::move(opts));
    if (!child) return;
    xvfb_ = std::move(*child);
    // Waits up to 20 seconds, 2000 times 10 ms, for the whole line, as the number may come in
    // pieces. The sleep is outside the lock so that the callback can append meanwhile.
    for (int i = 0; i < 2000; ++i) {
      {
        std::lock_guard lock(mu);
        if (out.find('\n') != std::string::npos) {
          // A line of "99" becomes ":99", which XOpenDisplay(nullptr) reads from the environment.
          setenv("DISPLAY", (":" + out.substr(0, out.find('\n'))).c_str(), 1);
          break;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    dpy_ = XOpenDisplay(nullptr);
    if (dpy_ == nullptr) return;
    XSetWindowAttributes attrs{};
    // Keeps a window manager from framing or moving the window, so it covers the screen from 0, 0.
    attrs.override_redirect = True;
    attrs.background_pixel = 0;
    win_ = XCreateWindow(dpy_, DefaultRootWindow(dpy_), 0, 0, kWidth, kHeight, 0, CopyFromParent, InputOutput,
                         CopyFromParent, CWOverrideRedirect | CWBackPixel, &attrs);
    XMapWindow(dpy_, win_);
    // The window must be mapped before the picture is put into it, because drawing on an unmapped
    // window is lost.
    XSync(dpy_, False);
    pixels_ = synthetic_desktop();
    Visual* visual = DefaultVisual(dpy_, DefaultScreen(dpy_));
    // The image only points at pixels_ and copies nothing; a row is 3840 * 4 = 15360 bytes, since
    // each 24-bit pixel fills 32 bits.
    XImage* img = XCreateImage(dpy_, visual, 24, ZPixmap, 0, reinterpret_cast<char*>(pixels_.data()), kWidth, kHeight,
                               32, kWidth * 4);
    GC gc = XCreateGC(dpy_, win_, 0, nullptr);
    XPutImage(dpy_, win_, gc, img, 0, 0, 0, 0, kWidth, kHeight);
    // Waits until the server has taken in the whole picture, so the first capture cannot read a
    // half-drawn screen.
    XSync(dpy_, False);
    XFreeGC(dpy_, gc);
    img->data = nullptr;  // the pixels belong to the vector
    // Would also free the data it points to, hence the cleared pointer.
    XDestroyImage(img);
    // One capture first: the first read of a fresh server is much slower than
    // every later one, and the benchmarks measure the steady state.
    ready_ = vessarin::platform::x11::capture_focused_monitor().ok();
  }
  ~BenchScreen() {
    // Runs before the members are destroyed, so the connection closes while the server process is
    // still held.
    if (dpy_ != nullptr) XCloseDisplay(dpy_);
  }
  bool ready() const { return ready_; }

 private:
  std::unique_ptr<vessarin::platform::ChildProcess> xvfb_;
  Display* dpy_ = nullptr;
  Window win_ = 0;
  std::vector<std::uint32_t> pixels_;
  bool ready_ = false;
};

BenchScreen& screen() {
  // Built once, at first use; a failed start is remembered and not tried again.
  static BenchScreen s;
  return s;
}

void BM_CaptureShrinkEncodePng(benchmark::State& state) {
  if (!screen().ready()) {
    state.SkipWithError("Xvfb is not available");
    return;
  }
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto shot = vessarin::platform::x11::capture_focused_monitor();
    if (!shot) {
      state.SkipWithError(shot.error().message.c_str());
      return;
    }
    // A new string each time, so growing the buffer is part of the measured cost.
    std::string png;
    if (!vessarin::platform::encode_png(shot->image, png)) state.SkipWithError("encode failed");
    bytes = png.size();
    benchmark::DoNotOptimize(png);
  }
  state.counters["png_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_CaptureShrinkEncodePng)->Unit(benchmark::kMillisecond);

void BM_CaptureFullScreen(benchmark::State& state) {
  if (!screen().ready()) {
    state.SkipWithError("Xvfb is not available");
    return;
  }
  for (auto _ : state) {
    auto img = vessarin::platform::x11::capture_screen_rect({0, 0, kWidth, kHeight});
    benchmark::DoNotOptimize(img);
  }
}
BENCHMARK(BM_CaptureFullScreen)->Unit(benchmark::kMillisecond);

RgbaImage desktop_rgba() {
  std::vector<std::uint32_t> bgrx = synthetic_desktop();
  RgbaImage img;
  img.width = kWidth;
  img.height = kHeight;
  img.pixels.resize(bgrx.size() * 4);
  for (std::size_t i = 0; i < bgrx.size(); ++i) {
    // The shifts work on the value, not on its bytes in memory: the top left pixel 0x1e3c78
    // becomes 30, 60, 120. Alpha is set to 255 because the source's top byte is 0, which would
    // mean fully transparent.
    img.pixels[i * 4] = static_cast<std::uint8_t>(bgrx[i] >> 16);
    img.pixels[i * 4 + 1] = static_cast<std::uint8_t>(bgrx[i] >> 8);
    img.pixels[i * 4 + 2] = static_cast<std::uint8_t>(bgrx[i]);
    img.pixels[i * 4 + 3] = 255;
  }
  return img;
}

void BM_ShrinkToVisionBudget(benchmark::State& state) {
  const RgbaImage img = desktop_rgba();
  for (auto _ : state) {
    RgbaImage out = vessarin::platform::shrink_nearest(img, 1920, 1080);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_ShrinkToVisionBudget)->Unit(benchmark::kMillisecond);

void BM_EncodePng1080p(benchmark::State& state) {
  // Shrunk before the loop, so only the encoding of about two million pixels is timed.
  const RgbaImage img = vessarin::platform::shrink_nearest(desktop_rgba(), 1920, 1080);
  for (auto _ : state) {
    std::string png;
    (void)vessarin::platform::encode_png(img, png);
    benchmark::DoNotOptimize(png);
  }
}
BENCHMARK(BM_EncodePng1080p)->Unit(benchmark::kMillisecond);

void BM_ScreenshotJpeg4k(benchmark::State& state) {
  const RgbaImage img = desktop_rgba();
  for (auto _ : state) {
    // Gets the full 3840x2160 picture, so whatever scaling the call does is part of its time.
    auto url = vessarin::platform::encode_screenshot_jpeg(img, 1000, 62);
    benchmark::DoNotOptimize(url);
  }
}
BENCHMARK(BM_ScreenshotJpeg4k)->Unit(benchmark::kMillisecond);

}  // namespace
