// A long document in the probe's real window ("editor_view" scene, side
// panel open) under a private Xvfb, typed into with xdotool: a function
// typed at the end of a C file of almost two million characters (no
// language server) shows in the outline, and its first letters offer it in
// the completion popup. The frame report shows both; the scans answer from
// the pool.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "support/frame_watch.hpp"
#include "support/probe_fixture.hpp"
#include "util/fs.hpp"

namespace vessarin::app::testing {
namespace scans_gui_test {

using namespace std::chrono_literals;

class ScansGui : public ProbeFixture {
 protected:
  void SetUp() override {
    ProbeFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    stdfs::create_directories(folder());
  }
  stdfs::path folder() const { return home_.path() / "project"; }

  // The view over `name` (written with `text`), clicked in its body so it
  // has the keyboard, the caret then moved to the end.
  void open_at_end(const std::string& name, const std::string& text) {
    ASSERT_TRUE(fs::write_file_atomic(folder() / name, text).ok());
    const nlohmann::json fixture{{"file", (folder() / name).string()}, {"side_panel", true}};
    p_ = probe({"--scene", "editor_view", "--fixture", fixture_file(fixture, name).string(), "--size", "1000x1000",
                "--hold"});
    ASSERT_NE(p_, nullptr);
    std::optional<nlohmann::json> view;
    (void)p_->wait_for(
        [&](const std::vector<ProbeProcess::Line>& ls) {
          for (const auto& l : ls) {
            if (l.json.value("type", "") == "view" && l.json.value("line_height", 0.0) > 0) view = l.json;
          }
          return view.has_value();
        },
        60s);
    ASSERT_TRUE(view) << p_->stderr_text() << probe_lines_text(*p_);
    win_ = window_of(*p_);
    ASSERT_FALSE(win_.empty());
    const nlohmann::json& body = (*view)["body"];
    ASSERT_TRUE(
        xdo_->click(win_, static_cast<int>(body[0].get<float>()) + 40, static_cast<int>(body[1].get<float>()) + 8));
    ASSERT_TRUE(xdo_->chord("ctrl", "End"));
    // The caret stands at the end: the view has the keyboard.
    const std::size_t end = text.size();
    bool at_end = false;
    (void)p_->wait_for(
        [&](const std::vector<ProbeProcess::Line>& ls) {
          for (const auto& l : ls) {
            if (l.json.value("type", "") == "selection" && l.json["selections"][0][1].get<std::size_t>() == end) {
              at_end = true;
            }
          }
          return at_end;
        },
        30s);
    ASSERT_TRUE(at_end) << probe_lines_text(*p_);
  }

  std::unique_ptr<ProbeProcess> p_;
  std::string win_;
};

TEST_F(ScansGui, AFunctionTypedAtTheEndOfTwoMegabytesShowsInTheOutlineAndThePopup) {
  std::string text = "static const int table[] = {\n";
  while (text.size() < 1'900'000) text += "  1024, 2048, 4096, 8192, 16384, 32768, 65536,\n";
  text += "};\n";
  std::size_t lines = 0;
  for (const char c : text) lines += c == '\n' ? 1 : 0;
  ASSERT_NO_FATAL_FAILURE(open_at_end("big.c", text));
  ASSERT_TRUE(xdo_->type("int zeta_total(void) { return 1; }"));
  // The outline's line: the name, then its 1-based line and column.
  const std::string place = std::to_string(lines + 1) + ":5";
  const auto outlined = p_->frames().wait_for(
      [&](const ReportedFrame& f) {
        const std::string all = f.all_text();
        const std::size_t at = all.find(place);
        return at != std::string::npos && all.rfind("zeta_total", at) != std::string::npos;
      },
      60s);
  ASSERT_TRUE(outlined) << (p_->frames().last() ? p_->frames().last()->all_text() : std::string("no frame"));
  // A new line, then the first letters: the popup offers the name, drawn
  // once more beside the typed line and the outline's.
  const auto count = [](const std::string& all) {
    int n = 0;
    for (std::size_t at = all.find("zeta_total"); at != std::string::npos; at = all.find("zeta_total", at + 1)) ++n;
    return n;
  };
  const int before = count(outlined->all_text());
  ASSERT_TRUE(xdo_->key("Return"));
  ASSERT_TRUE(xdo_->type("zet"));
  const auto offered =
      p_->frames().wait_for([&](const ReportedFrame& f) { return count(f.all_text()) > before; }, 60s);
  EXPECT_TRUE(offered) << probe_lines_text(*p_);
  p_->command("close");
  EXPECT_TRUE(p_->child().wait(15s));
}

}  // namespace scans_gui_test
}  // namespace vessarin::app::testing
