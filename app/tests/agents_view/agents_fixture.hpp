// A workspace and a per-user folder for the Agents view's tests, the roster
// services over them, a picker that answers what the test says and jobs run
// where they are posted.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agents_view/agents_state.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "ui/image.hpp"

namespace vessarin::agents_view::testing {

namespace stdfs = std::filesystem;

// Lets a test act through apply and load, which pass the same state and services each time, and
// then check state_ or the files under the brain folder. Posted jobs run at once, so results are
// there when apply returns. With hold_jobs_ set they queue in held_ instead, and the test runs
// them itself to control when an answer arrives.
class AnsweringPicker final : public ImagePicker {
 public:
  std::optional<stdfs::path> answer;
  int asked = 0;
  std::optional<stdfs::path> pick(const CancelFlag&) override {
    ++asked;
    return answer;
  }
};

class AgentsFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ws_ = dir_.path() / "ws";
    stdfs::create_directories(ws_);
    // Filled through this non-const pointer first; tests see it as const and must copy it to
    // change a field.
    auto rs = std::make_shared<agent::roster::RosterServices>();
    rs->notices = NoticeSink([this](const std::string& text) { notices_.push_back(text); });
    rs->accepted = workspace::AcceptedFiles::in_folder(dir_.path() / "config");
    rs->config_dir = dir_.path() / "config";
    roster_ = rs;
    services_.roster = rs;
    picker_ = std::make_shared<AnsweringPicker>();
    services_.picker = picker_;
    services_.post = [this](std::function<void()> job) {
      // Read at each post, so a test can switch holding on or off midway.
      if (hold_jobs_) {
        held_.push_back(std::move(job));
      } else {
        job();
      }
    };
  }

  void apply(const RosterAction& action) { apply_roster_action(state_, action, ctx_, ws_, services_); }
  void load() { ensure_agents_loaded(state_, ws_, services_); }

  stdfs::path brain() const { return ws_ / ".vessarin" / "brain"; }
  stdfs::path agents_file() const { return brain() / "agents.json"; }
  stdfs::path avatars() const { return brain() / "avatars"; }
  // Reads the file anew, so it shows what was written even when state_ is behind.
  std::vector<agent::roster::Agent> on_disk() const { return agent::roster::load_agents(ws_); }

  // A picture file of `w` x `h` pixels.
  stdfs::path png(const std::string& name, int w, int h) const {
    ui::RgbaImage image;
    image.width = w;
    image.height = h;
    // Four bytes per pixel: 24 x 36 takes 3456 bytes. The cast comes first so the whole product is
    // computed as size_t.
    image.pixels.assign(static_cast<std::size_t>(w) * h * 4, 200);
    const stdfs::path file = dir_.path() / name;
    EXPECT_TRUE(ui::write_image_file(file, image));
    return file;
  }

  // Declared first, so the folder is destroyed after the other members.
  vessarin::testing::TempDir dir_{"vessarin-agents-view"};
  stdfs::path ws_;
  std::shared_ptr<const agent::roster::RosterServices> roster_;
  std::shared_ptr<AnsweringPicker> picker_;
  AgentsServices services_;
  AgentsTabState state_;
  ui::Context ctx_;
  std::vector<std::string> notices_;
  bool hold_jobs_ = false;
  std::vector<std::function<void()>> held_;
};

}  // namespace vessarin::agents_view::testing
