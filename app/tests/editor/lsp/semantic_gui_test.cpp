// Semantic underlines in the real program under a private Xvfb, with the
// editor's two server overlay settings on in settings.json before the start:
// a TypeScript file opened from the Explorer gets, from
// typescript-language-server, the class colour's underline under its class
// name, and none under the keyword before it.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "settings/settings.hpp"
#include "support/files.hpp"
#include "support/peers.hpp"
#include "support/side_bar_window.hpp"
#include "support/test_env.hpp"
#include "support/wait.hpp"

namespace vessarin::app::testing {
namespace semantic_gui_test {

using namespace std::chrono_literals;
namespace vt = vessarin::testing;

constexpr const char* kClassLine = "export class Square {";

class SemanticGui : public SideBarWindowTest {
 protected:
  SemanticGui() : SideBarWindowTest("semantic-gui-home") {}
};

// The underline's colour: the class colour at 0.7 of every channel (alpha
// included) over `bg`.
Rgb underline_over(Rgb bg) {
  const auto blend = [](int src, int under) {
    const double k = 179.0 / 255.0;
    const double c = static_cast<int>(src * 0.7 + 0.5);
    return static_cast<int>(c * k + under * (1 - k) + 0.5);
  };
  return Rgb{blend(90, bg.r), blend(209, bg.g), blend(230, bg.b)};
}

TEST_F(SemanticGui, ATypescriptClassNameIsUnderlinedInTheClassColour) {
  REQUIRE_PEER("node");
  const stdfs::path server = vt::npm_dir() / ".bin" / "typescript-language-server";
  if (!stdfs::exists(server)) {
    PEER_UNAVAILABLE("typescript-language-server is missing from " + vt::npm_dir().string() + "; run scripts/deps");
  }
  stdfs::create_symlink(server, bin() / "typescript-language-server");
  // Both settings on before the start, past first-run setup.
  settings::Settings s = settings::Settings::defaults();
  s.onboarding_done = true;
  s.editor.semantic_highlight = true;
  s.editor.inlay_hints = true;
  const stdfs::path config = home_.path() / ".config" / "vessarin";
  stdfs::create_directories(config);
  settings::SettingsFile file(config, nullptr);
  ASSERT_TRUE(s.save(file).ok());
  vessarin::testing::write_text(proj() / "tsconfig.json", R"({"compilerOptions":{"strict":true}})");
  vessarin::testing::write_text(proj() / "shapes.ts", std::string(kClassLine) +
                                                          "\n  side = 2;\n}\n\nexport function area(s: Square): "
                                                          "number {\n  return s.side * s.side;\n}\n");
  ASSERT_NO_FATAL_FAILURE(start_on_project());
  ASSERT_NO_FATAL_FAILURE(show_explorer());
  ASSERT_TRUE(click_when([](const ReportedText& t) { return t.text == "shapes.ts" && t.rect.x1 < 420; }, "shapes.ts"));
  std::optional<ui::Rect> row;
  ASSERT_TRUE(watch_.wait_for([&](const ReportedFrame& f) {
    return (row = text_rect(f, [](const ReportedText& t) {
              return t.text.find(kClassLine) != std::string::npos && t.rect.x0 > 300;
            })).has_value();
  })) << "the file did not open";
  // The row's characters are evenly wide; the underline, two points tall,
  // lies at the row's bottom, at or a little below the glyphs' box.
  const std::string line = kClassLine;
  const float advance = (row->x1 - row->x0) / static_cast<float>(line.size());
  const auto column_x = [&](std::size_t c) { return static_cast<int>(row->x0 + advance * static_cast<float>(c)); };
  const std::size_t name = line.find("Square");
  const int y0 = static_cast<int>(row->y0);
  const int y1 = static_cast<int>(row->y1) + 6;
  const std::string win = *window_;
  double under_name = 0;
  double under_keyword = 1;
  int n = 0;
  EXPECT_TRUE(vt::wait_until(
      [&] {
        const auto shot = grab_window(x_->display(), win, "semantic-gui-" + std::to_string(n++ % 2) + ".png");
        if (!shot) return false;
        // The background beside the row, right of its text.
        const Rgb bg = pixel(*shot, column_x(line.size()) + 40, (y0 + y1) / 2);
        const Rgb want = underline_over(bg);
        under_name = share_of_colour(*shot, column_x(name) + 1, y0, column_x(name + 6) - 1, y1, want, 10);
        under_keyword = share_of_colour(*shot, column_x(0) + 1, y0, column_x(6) - 1, y1, want, 10);
        return under_name > 0.04;
      },
      // The server reads its project before its first tokens, slowly on a
      // loaded machine; the bound only ends a broken run.
      240s))
      << "the class name's underline: " << under_name;
  EXPECT_LT(under_keyword, 0.01) << "nothing under the keyword";
}

}  // namespace semantic_gui_test
}  // namespace vessarin::app::testing
