// The signature popup with clangd in the probe's real window ("editor_view"
// scene) under a private Xvfb: typing "printf(" brings the signature with its
// first parameter marked.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "support/files.hpp"
#include "support/peers.hpp"
#include "support/probe_fixture.hpp"
#include "support/wait.hpp"

namespace vessarin::app::testing {
namespace language_popups_gui_test {

using namespace std::chrono_literals;

// Runs the probe on a small C file, clicks into the body of main, types an unfinished call and
// then reads the popup state the probe reports as JSON lines. The click needs the geometry from a
// "view" line, and the typing needs the caret that the click sets, so the steps can't be
// reordered.
class LanguagePopupsGui : public ProbeFixture {};

TEST_F(LanguagePopupsGui, ClangdSignatureWhileTypingACall) {
  REQUIRE_PEER("clangd");
  const stdfs::path folder = home_.path() / "project";
  stdfs::create_directories(folder);
  const std::string text = "#include <stdio.h>\nint counter = 3;\nint main(void) {\n  \n}\n";
  vessarin::testing::write_text(folder / "main.c", text);
  const nlohmann::json fixture{{"file", (folder / "main.c").string()}};
  auto p = probe({"--scene", "editor_view", "--fixture", fixture_file(fixture, "main.c").string(), "--size",
                  "800x420", "--hold"});
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(p->wait_for(
      [](const std::vector<ProbeProcess::Line>& ls) {
        for (const auto& l : ls) {
          if (l.json.value("type", "") == "view") return true;
        }
        return false;
      },
      60s));
  const std::string win = window_of(*p);
  ASSERT_FALSE(win.empty());
  // The wait above has already seen a "view" line, so back() has an element to return.
  const nlohmann::json v = p->of_type("view").back().json;
  const float lh = v["line_height"].get<float>();
  // Gives the y of row 0 even when the view is scrolled. With top 100, first 2 and a line height
  // of 20 it is 60, so the click at 3.5 rows lands at 130, the middle of row 3, which is drawn
  // second.
  const float top = v["top"].get<float>() - v["first"].get<float>() * lh;
  const float advance = v["advance"].get<float>();
  const float left = v["left"].get<float>();
  // The caret on the empty line of the body, then the call typed.
  ASSERT_TRUE(xdo_->click(win, static_cast<int>(left + 2 * advance) + 1, static_cast<int>(top + 3.5f * lh)));
  ASSERT_TRUE(xdo_->type("printf("));
  // Searches from the newest line back and judges only the latest "popups" line, so a signature
  // that was shown earlier and has since gone doesn't count.
  const auto last_popups = [&](auto pred) {
    return p->wait_for(
        [&](const std::vector<ProbeProcess::Line>& ls) {
          for (auto it = ls.rbegin(); it != ls.rend(); ++it) {
            if (it->json.value("type", "") == "popups") return pred(it->json);
          }
          return false;
        },
        60s);
  };
  ASSERT_TRUE(last_popups([](const nlohmann::json& j) {
    // Without a signature these values may be of another type, and converting them would throw;
    // returning false keeps the wait going.
    if (!j["signature"].is_string() || !j["active"].is_array()) return false;
    const std::string label = j["signature"];
    // The pair is a half-open range into the label: in "printf(const char *format, ...)" 7 and 25
    // cut out "const char *format". The bounds are tested before substr, which throws on a start
    // past the end.
    const auto start = j["active"][0].get<std::size_t>();
    const auto end = j["active"][1].get<std::size_t>();
    return label.find("printf") != std::string::npos && start < end && end <= label.size() &&
           label.substr(start, end - start).find("format") != std::string::npos;
  })) << probe_lines_text(*p);
  p->command("close");
  EXPECT_TRUE(p->child().wait(15s));
}

}  // namespace language_popups_gui_test
}  // namespace vessarin::app::testing
