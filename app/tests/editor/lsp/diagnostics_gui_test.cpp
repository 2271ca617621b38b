// Diagnostics of real servers in the probe's real window ("editor_view"
// scene) under a private Xvfb: clangd on a C file using an undeclared
// identifier and pyright on a Python type error. The stroke's pixels appear
// under the faulty text; fixing it with the keyboard clears them.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>

#include "support/files.hpp"
#include "support/peers.hpp"
#include "support/probe_fixture.hpp"
#include "support/test_env.hpp"
#include "support/wait.hpp"
#include "util/env.hpp"

namespace vessarin::app::testing {
namespace diagnostics_gui_test {

using namespace std::chrono_literals;
namespace vt = vessarin::testing;

// The error stroke's colour on the dark theme.
constexpr Rgb kErrorStroke{240, 108, 108};

class DiagnosticsGui : public ProbeFixture {
 protected:
  stdfs::path folder() const { return home_.path() / "project"; }

  // Opens `file` holding `text`, waits for a diagnostic on `line`, checks
  // its stroke under columns [from, to), then replaces them by `fix` with
  // the keyboard and checks the stroke goes.
  void diagnose_and_fix(const std::string& file, const std::string& text, std::size_t line, std::size_t from,
                        std::size_t to, const std::string& fix, const std::map<std::string, std::string>& env = {}) {
    stdfs::create_directories(folder());
    vessarin::testing::write_text(folder() / file, text);
    const nlohmann::json fixture{{"file", (folder() / file).string()}};
    auto p = probe({"--scene", "editor_view", "--fixture", fixture_file(fixture, file).string(), "--size", "800x420",
                    "--hold"},
                   env);
    ASSERT_NE(p, nullptr);
    const auto marks_on = [&](bool want) {
      return p->wait_for(
          [&](const std::vector<ProbeProcess::Line>& ls) {
            for (auto it = ls.rbegin(); it != ls.rend(); ++it) {
              if (it->json.value("type", "") != "diagnostics") continue;
              bool on_line = false;
              for (const auto& m : it->json["marks"]) on_line = on_line || m[0] == line;
              return on_line == want;
            }
            return !want;
          },
          60s);
    };
    ASSERT_TRUE(marks_on(true)) << p->stderr_text() << probe_lines_text(*p);
    const std::string win = window_of(*p);
    ASSERT_FALSE(win.empty());
    const nlohmann::json v = p->of_type("view").back().json;
    const float lh = v["line_height"].get<float>();
    const float top = v["top"].get<float>() + (static_cast<float>(line) - v["first"].get<float>()) * lh;
    const float advance = v["advance"].get<float>();
    const float left = v["left"].get<float>();
    const int x0 = static_cast<int>(left + static_cast<float>(from) * advance) + 1;
    const int x1 = static_cast<int>(left + static_cast<float>(to) * advance) - 1;
    // The stroke lies 2 points above the row's bottom, 1.5 points wide.
    const int y0 = static_cast<int>(top + lh) - 4;
    const int y1 = static_cast<int>(top + lh);
    double share = 0;
    int n = 0;
    EXPECT_TRUE(vt::wait_until([&] {
      const auto shot = grab_window(x_->display(), win, name() + "-marked-" + std::to_string(n++ % 2) + ".png");
      share = shot ? share_of_colour(*shot, x0, y0, x1, y1, kErrorStroke, 24) : 0;
      return share > 0.15;
    })) << "the stroke under the faulty text: " << share;
    // Nothing of it on the row above.
    if (const auto shot = grab_window(x_->display(), win, name() + "-above.png")) {
      EXPECT_LT(share_of_colour(*shot, x0, y0 - static_cast<int>(lh), x1, y1 - static_cast<int>(lh), kErrorStroke, 24),
                0.02);
    }
    // The caret after the faulty text, which is then typed over.
    ASSERT_TRUE(xdo_->click(win, static_cast<int>(left + static_cast<float>(to) * advance) + 1,
                            static_cast<int>(top + lh / 2)));
    ASSERT_TRUE(wait_line_of(*p, "selection", [&](const nlohmann::json& l) {
      return l["selections"].size() == 1 && l["selections"][0][0] == l["selections"][0][1] &&
             l["selections"][0][1].get<std::size_t>() > 0;
    }));
    for (std::size_t i = from; i < to; ++i) ASSERT_TRUE(xdo_->key("BackSpace"));
    ASSERT_TRUE(xdo_->type(fix));
    ASSERT_TRUE(marks_on(false)) << probe_lines_text(*p);
    EXPECT_TRUE(vt::wait_until([&] {
      const auto shot = grab_window(x_->display(), win, name() + "-fixed-" + std::to_string(n++ % 2) + ".png");
      share = shot ? share_of_colour(*shot, x0, y0, x1, y1, kErrorStroke, 24) : 1;
      return share < 0.02;
    })) << "the stroke is gone: " << share;
    p->command("close");
    EXPECT_TRUE(p->child().wait(15s));
  }

  static bool wait_line_of(ProbeProcess& p, const std::string& type,
                           const std::function<bool(const nlohmann::json&)>& pred) {
    return p.wait_for(
        [&](const std::vector<ProbeProcess::Line>& ls) {
          for (const auto& l : ls) {
            if (l.json.value("type", "") == type && pred(l.json)) return true;
          }
          return false;
        },
        60s);
  }
};

TEST_F(DiagnosticsGui, ClangdStrokesAnUndeclaredIdentifierAndFixingItClearsTheStroke) {
  REQUIRE_PEER("clangd");
  const std::string text = "int main(void) {\n  return undeclared_thing;\n}\n";
  diagnose_and_fix("main.c", text, 1, 9, 25, "0");
}

TEST_F(DiagnosticsGui, PyrightStrokesATypeErrorAndFixingItClearsTheStroke) {
  REQUIRE_PEER("node");
  const stdfs::path bin = vt::npm_dir() / ".bin";
  if (!stdfs::exists(bin / "pyright-langserver")) {
    PEER_UNAVAILABLE("pyright is missing from " + vt::npm_dir().string() + "; run scripts/deps");
  }
  const std::string path = bin.string() + ":" + env::text("PATH").value_or("/usr/bin:/bin");
  const std::string text = "x: int = \"text\"\n";
  diagnose_and_fix("main.py", text, 0, 9, 15, "2", {{"PATH", path}});
}

}  // namespace diagnostics_gui_test
}  // namespace vessarin::app::testing
