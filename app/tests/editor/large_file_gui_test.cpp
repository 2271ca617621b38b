// A file of a hundred megabytes opened in the probe's real window ("editor"
// scene) under a private Xvfb: the frame report shows the file's first line
// while its tab still says it is loading, frames keep answering the pointer
// while the rest is read and built, and once the load has ended the tab
// shows the same first line without the loading notice.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "editor/editor.hpp"
#include "support/probe_fixture.hpp"
#include "support/wait.hpp"

namespace vessarin::app::testing {
namespace large_file_gui_test {

using namespace std::chrono_literals;

constexpr const char* kFirstLine = "the first line of a hundred megabytes";
constexpr std::size_t kBytes = 100'000'000;

class LargeFileGui : public ProbeFixture {
 protected:
  stdfs::path folder() const { return home_.path() / "project"; }

  // kBytes of plain text: the first line, then numbered lines of 64 bytes.
  void write_large_file(const stdfs::path& path) {
    std::ofstream out(path, std::ios::binary);
    std::string block;
    std::size_t written = 0;
    out << kFirstLine << '\n';
    written += std::string(kFirstLine).size() + 1;
    char line[80];
    for (std::size_t i = 1; written < kBytes; ++i) {
      const int n = std::snprintf(line, sizeof line, "line %010zu of the generated text, sixty-four bytes long\n", i);
      block.append(line, static_cast<std::size_t>(n));
      if (block.size() >= (1 << 20)) {
        out << block;
        written += block.size();
        block.clear();
      }
    }
    out << block;
    ASSERT_TRUE(out.good());
  }

  static std::optional<nlohmann::json> last_tabs(ProbeProcess& p) {
    const auto lines = p.of_type("tabs");
    if (lines.empty()) return std::nullopt;
    return lines.back().json;
  }
};

TEST_F(LargeFileGui, AHundredMegabyteFileShowsItsFirstLineWhileFramesKeepComing) {
  stdfs::create_directories(folder());
  ASSERT_NO_FATAL_FAILURE(write_large_file(folder() / "large.txt"));
  ASSERT_GE(stdfs::file_size(folder() / "large.txt"), kBytes);
  const nlohmann::json fixture{{"folder", folder().string()},
                               {"files", nlohmann::json::array({{{"name", "large.txt"}}})}};
  auto p = probe({"--scene", "editor", "--fixture", fixture_file(fixture, "large").string(), "--size", "800x420",
                  "--hold"});
  ASSERT_NE(p, nullptr);

  // The first frame that draws the first line still says the file loads.
  const auto first = p->frames().wait_for(shows(kFirstLine));
  ASSERT_TRUE(first) << p->stderr_text() << probe_lines_text(*p);
  EXPECT_NE(first->all_text().find(std::string(editor::kLoadingNotice)), std::string::npos)
      << "the first line was drawn only after the whole file was loaded";
  const std::string win = window_of(*p);
  ASSERT_FALSE(win.empty());

  // Frames answer the pointer while the file is read and built: each move is
  // handled by a frame, until one reports the load's end.
  int answered = 0;
  int answered_loading = 0;
  bool flip = false;
  const bool loaded = vessarin::testing::wait_until(
      [&] {
        const std::uint64_t before = p->frames().input();
        flip = !flip;
        if (!xdo_->pointer_to(win, flip ? 300 : 320, flip ? 200 : 210)) return false;
        const auto moved = p->frames().wait_for_input_past(before, 20s);
        if (!moved) return false;
        ++answered;
        const bool still_loading = moved->all_text().find(std::string(editor::kLoadingNotice)) != std::string::npos;
        if (still_loading) ++answered_loading;
        return !still_loading;
      },
      120s);
  ASSERT_TRUE(loaded) << "answered " << answered << " moves; " << probe_lines_text(*p);
  EXPECT_GE(answered_loading, 1) << "no move was answered before the load ended";
  // The whole text shows the same first line; the tab no longer loads and
  // has no unsaved changes.
  const auto whole = p->frames().wait_for([](const ReportedFrame& f) {
    return f.all_text().find(kFirstLine) != std::string::npos &&
           f.all_text().find(std::string(editor::kLoadingNotice)) == std::string::npos;
  });
  EXPECT_TRUE(whole) << probe_lines_text(*p);
  const auto tabs = last_tabs(*p);
  ASSERT_TRUE(tabs) << probe_lines_text(*p);
  ASSERT_EQ((*tabs)["tabs"].size(), 1u) << tabs->dump();
  EXPECT_FALSE((*tabs)["tabs"][0]["loading"].get<bool>()) << tabs->dump();
  EXPECT_FALSE((*tabs)["tabs"][0]["dirty"].get<bool>()) << tabs->dump();
  p->command("close");
  EXPECT_TRUE(p->child().wait(15s));
}

}  // namespace large_file_gui_test
}  // namespace vessarin::app::testing
