// Start-up of `vessarin` under a private Xvfb, each a median of 10:
// - exec to the first splash frame on screen, read one pixel at a time
//   (XGetImage on the root window) at a point of plain splash grey; aim
//   under 150 ms;
// - exec to the workspace ready: the first frame whose report shows the
//   Explorer's rows of a 1,000-file git workspace and the composer; aim
//   under 500 ms. The start-up trace of the last run (VESSARIN_STARTUP_TRACE)
//   is printed after it, its slowest steps first. Once with the phone
//   server's port free, once with 127.0.0.1:7730 held by another process
//   (a second window's case); aim under 500 ms for both.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/process.hpp"
#include "settings/settings.hpp"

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

struct Shared {
  std::mutex mu;
  std::string text;
};

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

bool run_git(const stdfs::path& dir, std::vector<std::string> args) {
  ChildProcess::Options o;
  o.argv = {"git", "-C", dir.string()};
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  o.pipe_stdin = false;
  auto child = ChildProcess::spawn(std::move(o));
  if (!child.ok()) return false;
  if (!(*child)->wait(60s)) return false;
  const auto code = (*child)->exit_code();
  return code && *code == 0;
}

// A git checkout of 1,000 small files in ten folders and at its top.
bool make_workspace(const stdfs::path& ws) {
  stdfs::create_directories(ws);
  for (int i = 0; i < 1000; ++i) {
    const stdfs::path dir = i < 100 ? ws : ws / ("module_" + std::to_string(i % 10));
    stdfs::create_directories(dir);
    std::ofstream(dir / ("file_" + std::to_string(i) + ".txt")) << "line " << i << "\n";
  }
  return run_git(ws, {"init", "-q"}) && run_git(ws, {"add", "-A"}) &&
         run_git(ws, {"-c", "user.name=bench", "-c", "user.email=bench@example.invalid", "commit", "-qm", "files"});
}

// Whether a frame report line shows an Explorer row of the workspace and the
// composer's hint.
bool shows_workspace(const std::string& line) {
  if (line.find("file_0.txt") == std::string::npos || line.find("Ask, plan") == std::string::npos) return false;
  const auto j = nlohmann::json::parse(line, nullptr, false);
  if (!j.is_object()) return false;
  bool row = false, composer = false;
  for (const auto& t : j.value("texts", nlohmann::json::array())) {
    const std::string text = t.value("text", "");
    row = row || text.find("file_0.txt") != std::string::npos;
    composer = composer || text.starts_with("Ask, plan");
  }
  return row && composer;
}

// Holds 127.0.0.1:{port} with a plain listening socket for its lifetime, as
// another window's phone server would; a port some other program already
// listens on counts as held too.
class HeldPort {
 public:
  explicit HeldPort(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd_, 4) == 0) {
      held_ = true;
    } else {
      held_ = errno == EADDRINUSE;
    }
  }
  ~HeldPort() {
    if (fd_ >= 0) ::close(fd_);
  }
  HeldPort(const HeldPort&) = delete;
  HeldPort& operator=(const HeldPort&) = delete;
  bool held() const { return held_; }

 private:
  int fd_ = -1;
  bool held_ = false;
};

// Exec to the workspace-ready frame; `port_busy`: the phone server's
// preferred port is held by another process, and the program looks for its
// port as it does for the operator (no override).
void exec_to_workspace_ready(benchmark::State& state, bool port_busy) {
  std::optional<HeldPort> held;
  if (port_busy) {
    held.emplace(7730);
    if (!held->held()) {
      state.SkipWithError("127.0.0.1:7730 could not be held");
      return;
    }
  }
  Screen screen;
  if (!screen.start()) {
    state.SkipWithError("Xvfb did not start");
    return;
  }
  const stdfs::path root = stdfs::temp_directory_path() / ("vessarin-ready-bench-" + std::to_string(::getpid()));
  stdfs::remove_all(root);
  const stdfs::path ws = root / "workspace";
  if (!make_workspace(ws)) {
    state.SkipWithError("the git workspace could not be made");
    return;
  }
  std::string trace;
  std::vector<double> times;
  for (auto _ : state) {
    const stdfs::path home = root / "home";
    stdfs::remove_all(home);
    stdfs::create_directories(home / "config" / "vessarin");
    // Past first-run setup, so the welcome dialog does not cover the window.
    {
      vessarin::settings::Settings s = vessarin::settings::Settings::defaults();
      s.onboarding_done = true;
      // The side bar opens on the Explorer, whose rows the ready frame shows
      // (a fresh home opens it on source control).
      s.tab = vessarin::settings::SidebarTab::Files;
      vessarin::settings::SettingsFile file(home / "config" / "vessarin", nullptr);
      (void)s.save(file);
    }
    const stdfs::path report = root / "frames.jsonl";
    const stdfs::path err = root / "stderr.txt";
    stdfs::remove(report);
    ChildProcess::Options o;
    o.argv = {program().string(), "--workspace", ws.string()};
    o.env.set["DISPLAY"] = screen.display;
    o.env.set["HOME"] = home.string();
    o.env.set["XDG_CONFIG_HOME"] = (home / "config").string();
    o.env.set["XDG_DATA_HOME"] = (home / "data").string();
    if (!port_busy) o.env.set["VESSARIN_PHONE_PORT"] = "0";
    o.env.set["VESSARIN_FRAME_REPORT"] = report.string();
    o.env.set["VESSARIN_STARTUP_TRACE"] = "1";
    o.pipe_stdin = false;
    auto err_text = std::make_shared<Shared>();
    o.on_stderr = [err_text](std::string_view bytes) {
      std::lock_guard lock(err_text->mu);
      err_text->text.append(bytes);
    };
    const auto t0 = std::chrono::steady_clock::now();
    auto child = ChildProcess::spawn(std::move(o));
    if (!child.ok()) {
      state.SkipWithError(child.error().message.c_str());
      break;
    }
    bool seen = false;
    std::streamoff read = 0;
    std::string pending;
    while (!seen && std::chrono::steady_clock::now() - t0 < 20s) {
      std::ifstream in(report, std::ios::binary);
      if (in) {
        in.seekg(read);
        std::string chunk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        read += static_cast<std::streamoff>(chunk.size());
        pending += chunk;
        for (auto nl = pending.find('\n'); nl != std::string::npos; nl = pending.find('\n')) {
          seen = seen || shows_workspace(pending.substr(0, nl));
          pending.erase(0, nl + 1);
        }
      }
      if (!seen) std::this_thread::sleep_for(1ms);
    }
    const auto t1 = std::chrono::steady_clock::now();
    ::kill((*child)->pid(), SIGTERM);
    (*child)->wait(10s);
    (*child)->kill_tree();
    if (!seen) {
      state.SkipWithError("no frame showed the workspace within 20 s");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    times.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    std::lock_guard lock(err_text->mu);
    if (auto at = err_text->text.find("[startup]"); at != std::string::npos) trace = err_text->text.substr(at);
  }
  stdfs::remove_all(root);
  state.counters["median_ms"] = median(times);
  if (!trace.empty()) {
    // The last run's steps, slowest first.
    std::istringstream lines(trace);
    std::string line, header;
    std::getline(lines, line);  // "[startup]"
    std::getline(lines, header);
    std::vector<std::pair<double, std::string>> rows;
    while (std::getline(lines, line)) {
      double ms = 0;
      // The step's name can hold spaces: the figures are the first two
      // numbers after it.
      const auto gap = line.find("  ");
      if (gap == std::string::npos) continue;
      std::istringstream figures(line.substr(gap));
      figures >> ms;
      rows.emplace_back(ms, line);
    }
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::cerr << "start-up trace of the last run, slowest steps first:\n" << header << "\n";
    for (std::size_t i = 0; i < rows.size() && i < 12; ++i) std::cerr << rows[i].second << "\n";
  }
}

void BM_ExecToWorkspaceReady(benchmark::State& state) { exec_to_workspace_ready(state, false); }
void BM_ExecToWorkspaceReadyPortBusy(benchmark::State& state) { exec_to_workspace_ready(state, true); }

BENCHMARK(BM_ExecToWorkspaceReady)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_ExecToWorkspaceReadyPortBusy)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
