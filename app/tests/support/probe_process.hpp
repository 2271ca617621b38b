// vessarin-ui-probe as a child process of a window test: started on a test
// display with its per-user folders in a temporary home, its JSON lines
// collected as they arrive (with their arrival time), its frame report
// (support/frame_watch.hpp) read apart from them, window commands written to
// its stdin, ended by its id with the object.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "support/window_test_support.hpp"

namespace vessarin::app::testing {

inline stdfs::path probe_binary() { return vessarin_binary().parent_path() / "vessarin-ui-probe"; }

class ProbeProcess {
 public:
  struct Line {
    nlohmann::json json;
    std::chrono::steady_clock::time_point at;
  };

  // nullptr when it could not be started. `extra` sets more variables
  // (a PATH with stand-in programs first, say).
  static std::unique_ptr<ProbeProcess> start(const std::string& display, const stdfs::path& home,
                                             std::vector<std::string> args,
                                             const std::map<std::string, std::string>& extra = {}) {
    std::unique_ptr<ProbeProcess> p(new ProbeProcess());
    platform::ChildProcess::Options o;
    o.argv = {probe_binary().string()};
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    o.env = isolated_env(home);
    for (const auto& [name, value] : extra) o.env.set[name] = value;
    o.env.set["DISPLAY"] = display;
    o.env.set["VESSARIN_FRAME_REPORT"] = "-";
    o.pipe_stdin = true;
    ProbeProcess* self = p.get();
    o.on_stdout = [self](std::string_view bytes) { self->take(bytes); };
    o.on_stderr = [self](std::string_view bytes) {
      std::lock_guard lock(self->mu_);
      self->stderr_.append(bytes);
    };
    auto child = platform::ChildProcess::spawn(std::move(o));
    if (!child.ok()) return nullptr;
    p->child_ = std::move(*child);
    p->followed_ = FrameWatches::follow(p->child_->pid(), p->frames_);
    return p;
  }
  ~ProbeProcess() {
    followed_ = {};
    if (child_) child_->kill_tree();
  }

  platform::ChildProcess& child() { return *child_; }
  int pid() const { return child_->pid(); }
  void command(const std::string& line) { (void)child_->write_stdin(line + "\n"); }
  // The frames the window drew: the input each had handled and the texts it drew.
  FrameWatch& frames() { return frames_; }

  std::vector<Line> lines() const {
    std::lock_guard lock(mu_);
    return lines_;
  }
  std::string stderr_text() const {
    std::lock_guard lock(mu_);
    return stderr_;
  }
  // Lines of one type.
  std::vector<Line> of_type(const std::string& type) const {
    std::vector<Line> out;
    for (auto& l : lines()) {
      if (l.json.value("type", "") == type) out.push_back(l);
    }
    return out;
  }
  // Waits until `pred` holds for the lines seen so far (at most `limit`).
  bool wait_for(const std::function<bool(const std::vector<Line>&)>& pred, std::chrono::milliseconds limit) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, limit, [&] { return pred(lines_); });
  }
  bool wait_for_type(const std::string& type, std::chrono::milliseconds limit, std::size_t count = 1) {
    return wait_for(
        [&](const std::vector<Line>& ls) {
          std::size_t n = 0;
          for (const auto& l : ls) n += l.json.value("type", "") == type;
          return n >= count;
        },
        limit);
  }

 private:
  ProbeProcess() = default;
  void take(std::string_view bytes) {
    std::lock_guard lock(mu_);
    partial_.append(bytes);
    for (auto nl = partial_.find('\n'); nl != std::string::npos; nl = partial_.find('\n')) {
      const std::string_view line(partial_.data(), nl + 1);
      // The frame report goes to its watch; a scene's lines of a frame come
      // before that frame's report, so a frame seen there has its lines here.
      if (line.find(R"("type":"frame_report")") != std::string_view::npos) {
        frames_.take(line);
      } else if (auto j = nlohmann::json::parse(line.substr(0, nl), nullptr, false); !j.is_discarded()) {
        lines_.push_back({std::move(j), std::chrono::steady_clock::now()});
      }
      partial_.erase(0, nl + 1);
    }
    cv_.notify_all();
  }

  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::string partial_;
  std::string stderr_;
  std::vector<Line> lines_;
  FrameWatch frames_;
  FrameWatches::Entry followed_;
  std::unique_ptr<platform::ChildProcess> child_;  // last: its readers stop before the rest goes
};

}  // namespace vessarin::app::testing
