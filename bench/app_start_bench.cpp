// Time from exec of `vessarin` to its first splash frame on screen, under a
// private Xvfb. The screen is read one pixel at a time (XGetImage on the root
// window) at a point of plain splash grey; the aim is well under 300 ms.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "platform/process.hpp"

// Xlib last: it defines macros (Status, None, Bool) that clash with our names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

namespace stdfs = std::filesystem;
using namespace std::chrono_literals;
using vessarin::platform::ChildProcess;

constexpr int kScreenW = 1920, kScreenH = 1080;
constexpr unsigned long kSplashGrey = 0x1e1e1e;

stdfs::path program() {
  std::error_code ec;
  return stdfs::read_symlink("/proc/self/exe", ec).parent_path() / "vessarin";
}

struct Screen {
  std::unique_ptr<ChildProcess> xvfb;
  std::string display;
  Display* dpy = nullptr;

  bool start() {
    ChildProcess::Options o;
    o.argv = {"Xvfb", "-displayfd", "1", "-screen", "0", "1920x1080x24", "-br", "-nolisten", "tcp", "-noreset"};
    o.pipe_stdin = false;
    auto child = ChildProcess::spawn(std::move(o));
    if (!child.ok()) return false;
    xvfb = std::move(*child);
    std::string out;
    for (int i = 0; i < 1500 && xvfb->running(); ++i) {
      out += xvfb->read_stdout();
      if (auto nl = out.find('\n'); nl != std::string::npos) {
        display = ":" + out.substr(0, nl);
        dpy = XOpenDisplay(display.c_str());
        return dpy != nullptr;
      }
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
  ~Screen() {
    if (dpy) XCloseDisplay(dpy);
    if (xvfb) xvfb->kill_tree();
  }
  unsigned long pixel(int x, int y) const {
    XImage* img = XGetImage(dpy, DefaultRootWindow(dpy), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!img) return 0;
    unsigned long p = XGetPixel(img, 0, 0) & 0xffffff;
    XDestroyImage(img);
    return p;
  }
};

void BM_ExecToFirstSplashFrame(benchmark::State& state) {
  Screen screen;
  if (!screen.start()) {
    state.SkipWithError("Xvfb did not start");
    return;
  }
  const stdfs::path home = stdfs::temp_directory_path() / ("vessarin-start-bench-" + std::to_string(::getpid()));
  // A point of plain grey on the centred 1200x800 splash, right of the logo.
  const int px = kScreenW / 2 + 300, py = kScreenH / 2;
  for (auto _ : state) {
    stdfs::remove_all(home);
    stdfs::create_directories(home);
    ChildProcess::Options o;
    o.argv = {program().string()};
    o.env.set["DISPLAY"] = screen.display;
    o.env.set["HOME"] = home.string();
    o.env.set["XDG_CONFIG_HOME"] = (home / "config").string();
    o.env.set["XDG_DATA_HOME"] = (home / "data").string();
    o.env.set["VESSARIN_PHONE_PORT"] = "0";  // no wait for a busy 7730
    o.env.set["VESSARIN_BOOT_DELAY_MS"] = "3000";  // the splash stays while we look
    o.pipe_stdin = false;
    const auto t0 = std::chrono::steady_clock::now();
    auto child = ChildProcess::spawn(std::move(o));
    if (!child.ok()) {
      state.SkipWithError(child.error().message.c_str());
      break;
    }
    bool seen = false;
    while (std::chrono::steady_clock::now() - t0 < 10s) {
      if (screen.pixel(px, py) == kSplashGrey) {
        seen = true;
        break;
      }
      std::this_thread::sleep_for(200us);
    }
    const auto t1 = std::chrono::steady_clock::now();
    ::kill((*child)->pid(), SIGTERM);
    (*child)->wait(10s);
    (*child)->kill_tree();
    if (!seen) {
      state.SkipWithError("no splash frame within 10 s");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    // The next run starts from a black screen.
    for (int i = 0; i < 2000 && screen.pixel(px, py) == kSplashGrey; ++i) std::this_thread::sleep_for(1ms);
  }
  stdfs::remove_all(home);
}

BENCHMARK(BM_ExecToFirstSplashFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
