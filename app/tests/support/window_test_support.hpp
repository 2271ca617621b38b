// Helpers for tests that run the real `vessarin` program: a private Xvfb
// server (support/xvfb.hpp), screen grabs with ImageMagick's `import`,
// temporary HOME/XDG folders and the artefact folder for screenshots.
#pragma once

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/process.hpp"
#include "support/onboarded_home.hpp"
#include "ui/image.hpp"
#include "util/fs.hpp"
#include "support/frame_watch.hpp"
#include "support/peers.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"
#include "support/xvfb.hpp"

namespace vessarin::app::testing {

namespace stdfs = std::filesystem;
using namespace std::chrono_literals;

// Waits until `holds` (a file written, a request received, a window
// manager's state: something no frame reports) is true, looking again every
// few milliseconds; the bound only ends a broken run.
inline bool eventually(const std::function<bool()>& holds, std::chrono::seconds limit = 60s) {
  return vessarin::testing::wait_until(holds, limit);
}

// The program beside the test executables ($VESSARIN_BIN_DIR, else the folder
// of this test binary: every executable of the build lands in one bin folder).
inline stdfs::path vessarin_binary() {
  const char* bin = std::getenv("VESSARIN_BIN_DIR");
  if (bin && *bin) return stdfs::path(bin) / "vessarin";
  std::error_code ec;
  return stdfs::read_symlink("/proc/self/exe", ec).parent_path() / "vessarin";
}

// The folder where screenshots are kept: $VESSARIN_TEST_ARTIFACTS/app-window,
// else a folder under the system's temporary folder.
inline stdfs::path artifacts_dir() {
  const char* a = std::getenv("VESSARIN_TEST_ARTIFACTS");
  stdfs::path dir = a && *a ? stdfs::path(a) / "app-window" : stdfs::temp_directory_path() / "vessarin-test-artifacts" / "app-window";
  stdfs::create_directories(dir);
  return dir;
}

using TempDir = vessarin::testing::TempDir;

// Sets environment variables for the life of the object.
class ScopedEnv {
 public:
  void set(const char* name, const std::string& value) {
    const char* old = std::getenv(name);
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    ::setenv(name, value.c_str(), 1);
  }
  void unset(const char* name) {
    const char* old = std::getenv(name);
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    ::unsetenv(name);
  }
  ~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        ::setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        ::unsetenv(it->first.c_str());
      }
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// A loopback port the system just handed out, nothing listens on now, and
// this test program has not handed out before (the system picks at random
// in a range of thousands, so programs side by side seldom meet).
inline int free_loopback_port() {
  static std::mutex mu;
  static std::set<int> given;
  std::lock_guard lock(mu);
  for (int tries = 0; tries < 100; ++tries) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return 0;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                       ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0;
    ::close(fd);
    if (!bound) return 0;
    if (given.insert(ntohs(addr.sin_port)).second) return ntohs(addr.sin_port);
  }
  return 0;
}

// Environment for a run of the program with its per-user folders in `home`.
// Its operator has finished first-run setup (a settings file with
// `onboarding_done` is written unless `home` already has one) unless `start`
// asks for a fresh install, which writes nothing.
inline platform::EnvChanges isolated_env(const stdfs::path& home, HomeStart start = HomeStart::Onboarded) {
  if (start == HomeStart::Onboarded) write_onboarded_settings(home / ".config" / "vessarin");
  platform::EnvChanges env;
  env.set["HOME"] = home.string();
  env.set["XDG_CONFIG_HOME"] = (home / ".config").string();
  env.set["XDG_DATA_HOME"] = (home / ".local" / "share").string();
  env.set["XDG_CACHE_HOME"] = (home / ".cache").string();
  // The phone server (on by default) takes any free loopback port.
  env.set["VESSARIN_PHONE_PORT"] = "0";
  // The built-in MCP server's own range has room for 20 programs; more
  // test windows than that run side by side, so each gets a port of its own.
  env.set["VESSARIN_MCP_PORTS"] = std::to_string(free_loopback_port());
  env.remove = {"DISPLAY", "WAYLAND_DISPLAY", "VESSARIN_SHOT", "VESSARIN_FRAME_REPORT", "VESSARIN_BOOT_DELAY_MS", "VESSARIN_NATIVE_CHROME",
                "VESSARIN_PERSIST_WINDOW", "VESSARIN_GLOBAL_BRAIN", "VESSARIN_ACCOUNT_HOST"};
  return env;
}

// A private X server (the shared test one) with screen grabs.
class Xvfb {
 public:
  static constexpr int kWidth = 1920;
  static constexpr int kHeight = 1080;

  // nullptr when the server did not come up.
  static std::unique_ptr<Xvfb> start(
      vessarin::testing::XvfbServer::KeyRepeat repeat = vessarin::testing::XvfbServer::KeyRepeat::Off) {
    std::unique_ptr<Xvfb> x(new Xvfb(repeat));
    if (!x->server_.ok()) return nullptr;
    return x;
  }
  const std::string& display() const { return server_.display(); }

  // The whole screen as RGBA, or nullopt when `import` fails.
  std::optional<ui::RgbaImage> grab(const stdfs::path& keep_as = {}) const {
    TempDir tmp("grab");
    const stdfs::path file = keep_as.empty() ? tmp.path() / "screen.png" : keep_as;
    platform::ProcessSpec spec;
    spec.argv = {"import", "-window", "root", "png:" + file.string()};
    spec.env.set["DISPLAY"] = display();
    spec.timeout = 20s;
    auto r = platform::run_process(spec);
    if (!r.ok() || !r->success()) return std::nullopt;
    return load_png(file);
  }

  static std::optional<ui::RgbaImage> load_png(const stdfs::path& file) {
    auto bytes = fs::read_file(file);
    if (!bytes.ok()) return std::nullopt;
    return ui::decode_image(std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
  }

 private:
  explicit Xvfb(vessarin::testing::XvfbServer::KeyRepeat repeat)
      : server_(std::to_string(kWidth) + "x" + std::to_string(kHeight) + "x24", {"-br"}, repeat) {}
  vessarin::testing::XvfbServer server_;
};

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};

inline Rgb pixel(const ui::RgbaImage& img, int x, int y) {
  const auto* p = img.at(x, y);
  return {p[0], p[1], p[2]};
}

inline std::ostream& operator<<(std::ostream& os, const Rgb& c) {
  return os << "(" << c.r << "," << c.g << "," << c.b << ")";
}

// The window's extent: the run of `colour` through (x, y) along the row, and
// the run through (col_x, y) along the column (points chosen in plain fill).
struct Box {
  int x0, y0, x1, y1;  // inclusive
  int width() const { return x1 - x0 + 1; }
  int height() const { return y1 - y0 + 1; }
  int cx() const { return x0 + width() / 2; }
  int cy() const { return y0 + height() / 2; }
};

inline Box extent_of(const ui::RgbaImage& img, int x, int y, int col_x, Rgb colour) {
  Box b{x, y, x, y};
  while (b.x0 > 0 && pixel(img, b.x0 - 1, y) == colour) --b.x0;
  while (b.x1 + 1 < img.width && pixel(img, b.x1 + 1, y) == colour) ++b.x1;
  while (b.y0 > 0 && pixel(img, col_x, b.y0 - 1) == colour) --b.y0;
  while (b.y1 + 1 < img.height && pixel(img, col_x, b.y1 + 1) == colour) ++b.y1;
  return b;
}

// Pixels in the square of half-size `r` around (x, y) that are clearly green.
inline int green_pixels_around(const ui::RgbaImage& img, int x, int y, int r) {
  int n = 0;
  for (int yy = y - r; yy <= y + r; ++yy)
    for (int xx = x - r; xx <= x + r; ++xx) {
      if (xx < 0 || yy < 0 || xx >= img.width || yy >= img.height) continue;
      const Rgb c = pixel(img, xx, yy);
      if (c.g > c.r + 25 && c.g > c.b + 20) ++n;
    }
  return n;
}

// Starts `o` (its argv and folder set) on `x` with `env` and the server's
// display; nullptr (and a failure) when it could not be started. With
// `watch` the frame report goes there (the watch must outlive the program).
inline std::unique_ptr<platform::ChildProcess> spawn_on_display(const Xvfb& x, platform::ChildProcess::Options o,
                                                                platform::EnvChanges env, FrameWatch* watch) {
  env.set["DISPLAY"] = x.display();
  if (watch) {
    watch->reset();
    env.set["VESSARIN_FRAME_REPORT"] = "-";
    o.on_stdout = [watch](std::string_view bytes) { watch->take(bytes); };
  }
  o.env = std::move(env);
  o.pipe_stdin = false;
  auto child = platform::ChildProcess::spawn(std::move(o));
  EXPECT_TRUE(child.ok()) << (child.ok() ? "" : child.error().message);
  return child.ok() ? std::move(*child) : nullptr;
}

// Starts the program on `x` for the workspace `home`, with `env` (usually
// isolated_env(home)); as spawn_on_display.
inline std::unique_ptr<platform::ChildProcess> start_vessarin_on(const Xvfb& x, const stdfs::path& home,
                                                                 platform::EnvChanges env,
                                                                 FrameWatch* watch = nullptr) {
  platform::ChildProcess::Options o;
  o.argv = {vessarin_binary().string(), "--workspace", home.string()};
  return spawn_on_display(x, std::move(o), std::move(env), watch);
}

// Starts the program on `x` with no project: in a folder under `home` that a
// shell removes just before it becomes the program, so the program starts in
// a folder that is already gone and shows the welcome card. `env` and
// `watch` as for start_vessarin_on.
inline std::unique_ptr<platform::ChildProcess> start_vessarin_without_project(const Xvfb& x, const stdfs::path& home,
                                                                              platform::EnvChanges env,
                                                                              FrameWatch* watch = nullptr) {
  const stdfs::path gone = home / "gone";
  stdfs::create_directories(gone);
  platform::ChildProcess::Options o;
  o.argv = {"/bin/sh", "-c", "/bin/rmdir \"$1\" && exec \"$0\"", vessarin_binary().string(), gone.string()};
  o.cwd = gone;
  return spawn_on_display(x, std::move(o), std::move(env), watch);
}

// Grabs the screen until the point (centre + dx, centre) shows `colour`, at
// most `limit`; the window is centred on the screen.
inline std::optional<ui::RgbaImage> wait_for_screen_colour(const Xvfb& x, int dx, Rgb colour,
                                                           std::chrono::seconds limit) {
  std::optional<ui::RgbaImage> shot;
  const bool shown = vessarin::testing::wait_until(
      [&] {
        shot = x.grab();
        return shot && pixel(*shot, Xvfb::kWidth / 2 + dx, Xvfb::kHeight / 2) == colour;
      },
      limit);
  return shown ? std::move(shot) : std::nullopt;
}

// The frame reports of the programs under test by process id, so a helper
// that is given only a window (XDo) waits for the frames that handled the
// input it sent. An entry lasts as long as the object follow() returns.
class FrameWatches {
 public:
  class Entry {
   public:
    Entry() = default;
    explicit Entry(int pid) : pid_(pid) {}
    Entry(Entry&& o) noexcept : pid_(std::exchange(o.pid_, 0)) {}
    Entry& operator=(Entry&& o) noexcept {
      if (this != &o) {
        drop();
        pid_ = std::exchange(o.pid_, 0);
      }
      return *this;
    }
    ~Entry() { drop(); }

   private:
    void drop() {
      if (pid_ == 0) return;
      std::lock_guard lock(mu());
      table().erase(pid_);
      pid_ = 0;
    }
    int pid_ = 0;
  };

  // `watch` reads the frame report of process `pid` while the entry lives.
  [[nodiscard]] static Entry follow(int pid, FrameWatch& watch) {
    std::lock_guard lock(mu());
    table()[pid] = &watch;
    return Entry(pid);
  }
  // The watch of process `pid`, or nullptr.
  static FrameWatch* of(int pid) {
    std::lock_guard lock(mu());
    const auto it = table().find(pid);
    return it == table().end() ? nullptr : it->second;
  }

 private:
  static std::mutex& mu() {
    static std::mutex m;
    return m;
  }
  static std::map<int, FrameWatch*>& table() {
    static std::map<int, FrameWatch*> t;
    return t;
  }
};

}  // namespace vessarin::app::testing
