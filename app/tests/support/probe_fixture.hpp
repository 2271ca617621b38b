// The fixture of the tests that drive vessarin-ui-probe under a private Xvfb:
// the X server and xdotool (skipped without the peers), a probe started on
// it, its window, the probe's JSON lines as text for failure messages.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/probe_process.hpp"
#include "support/x11_harness.hpp"
#include "util/fs.hpp"

namespace vessarin::app::testing {

class ProbeFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_PEER("Xvfb");
    REQUIRE_PEER("xdotool");
    REQUIRE_PEER("import");
    x_ = Xvfb::start();
    ASSERT_NE(x_, nullptr) << "Xvfb did not start";
    xdo_ = std::make_unique<XDo>(x_->display());
  }

  std::unique_ptr<ProbeProcess> probe(std::vector<std::string> args,
                                      const std::map<std::string, std::string>& extra_env = {}) {
    auto p = ProbeProcess::start(x_->display(), home_.path(), std::move(args), extra_env);
    EXPECT_NE(p, nullptr);
    return p;
  }

  std::string window_of(ProbeProcess& p) {
    auto w = xdo_->window_of_pid(p.pid());
    EXPECT_TRUE(w) << "no probe window; stderr: " << p.stderr_text();
    return w.value_or("");
  }

  std::string name() const { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }

  // A scene run to its screenshot: every line the probe wrote, the picture,
  // the frame report of its last frame.
  struct Shot {
    std::vector<ProbeProcess::Line> lines;
    ui::RgbaImage image;
    std::optional<ReportedFrame> drawn;
  };
  // Runs `scene` on `fixture` for three frames (`extra`: more probe arguments,
  // a --size among them) and keeps the screenshot as an artefact named by `tag`.
  std::optional<Shot> shoot_scene(const std::string& scene, const nlohmann::json& fixture, const std::string& tag,
                                  std::vector<std::string> extra = {}) {
    const stdfs::path png = artifacts_dir() / (name() + "-" + tag + ".png");
    stdfs::remove(png);
    std::vector<std::string> args{"--scene", scene, "--fixture", fixture_file(fixture, tag).string(),
                                  "--frames", "3", "--png", png.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    auto p = ProbeProcess::start(x_->display(), home_.path(), args);
    if (!p) return std::nullopt;
    EXPECT_TRUE(p->wait_for_type("screenshot", std::chrono::seconds(30))) << p->stderr_text();
    EXPECT_TRUE(p->child().wait(std::chrono::seconds(15)));
    auto image = Xvfb::load_png(png);
    if (!image) return std::nullopt;
    return Shot{p->lines(), std::move(*image), p->frames().last()};
  }
  static std::vector<nlohmann::json> of_type(const Shot& s, const std::string& type) {
    std::vector<nlohmann::json> out;
    for (const auto& l : s.lines)
      if (l.json.value("type", "") == type) out.push_back(l.json);
    return out;
  }

  // A scene's fixture as a file in the probe's home (the probe's --fixture).
  stdfs::path fixture_file(const nlohmann::json& fixture, const std::string& tag) {
    const stdfs::path file = home_.path() / (tag + ".json");
    EXPECT_TRUE(fs::write_file_atomic(file, fixture.dump()).ok());
    return file;
  }

  std::unique_ptr<Xvfb> x_;
  std::unique_ptr<XDo> xdo_;
  TempDir home_{"probe-home"};
};

// Every line the probe wrote, one per line, for failure messages.
inline std::string probe_lines_text(const ProbeProcess& p) {
  std::string out;
  for (const auto& l : p.lines()) out += "\n" + l.json.dump();
  return out;
}

}  // namespace vessarin::app::testing
