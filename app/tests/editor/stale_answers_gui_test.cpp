// Typing while the language server still owes answers, in the probe's real
// window ("editor_view" scene) under a private Xvfb with clangd: the pointer
// rests on a call (a hover asked), a word is typed (completion asked) with
// the server's underlines on (semantic tokens asked for the lines in
// sight), and the typing goes on before the replies land. In every frame
// the view draws only answers for the text it shows: underlines tagged with
// the shown version and on whole identifiers of that text, a completion
// popup listing for the word before the caret, and a hover text that came
// in only for the version it was asked at (it then stays at its place until
// the pointer moves on).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "support/files.hpp"
#include "support/peers.hpp"
#include "support/probe_fixture.hpp"
#include "support/wait.hpp"

namespace vessarin::app::testing {
namespace stale_answers_gui_test {

using namespace std::chrono_literals;

bool identifier_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// What is wrong with one "answers" line: empty when every answer it draws
// is for its text. `hover_before` is the version of the hover text the line
// before drew, if any: a text new in this line must answer this version.
std::string stale_in(const nlohmann::json& l, const nlohmann::json& hover_before) {
  const std::uint64_t version = l.value("version", std::uint64_t{0});
  const std::string text = l.value("text", "");
  const nlohmann::json& semantic = l["semantic"];
  if (!semantic.empty()) {
    if (l["semantic_for"] != version) return "underlines of another version drawn";
    for (const auto& span : semantic) {
      const std::size_t s = span[0].get<std::size_t>();
      const std::size_t e = span[1].get<std::size_t>();
      if (s >= e || e > text.size()) return "an underline past the text";
      for (std::size_t i = s; i < e; ++i) {
        if (!identifier_char(text[i])) return "an underline off an identifier: " + text.substr(s, e - s);
      }
      if ((s > 0 && identifier_char(text[s - 1])) || (e < text.size() && identifier_char(text[e]))) {
        return "an underline on part of a word: " + text.substr(s, e - s);
      }
    }
  }
  if (!l["hover"].is_null() && l["hover_for"] != hover_before && l["hover_for"] != version) {
    return "a hover text asked for another version came in";
  }
  if (!l["completion"].is_null()) {
    std::size_t caret = std::min(l.value("caret", std::size_t{0}), text.size());
    std::size_t start = caret;
    while (start > 0 && identifier_char(text[start - 1])) --start;
    if (l.value("prefix", "") != text.substr(start, caret - start)) {
      return "a completion list for \"" + l.value("prefix", "") + "\" over \"" + text.substr(start, caret - start) +
             "\"";
    }
  }
  return {};
}

class StaleAnswersGui : public ProbeFixture {};

TEST_F(StaleAnswersGui, TypingWhileAnswersArePendingDrawsNoneOfThemForTheNewText) {
  REQUIRE_PEER("clangd");
  const stdfs::path folder = home_.path() / "project";
  stdfs::create_directories(folder);
  const std::string text =
      "int add_numbers(int a, int b) { return a + b; }\n"
      "int main() {\n"
      "  int total = add_numbers(1, 2);\n"
      "  return total;\n"
      "}\n";
  ASSERT_TRUE(fs::write_file_atomic(folder / "main.cpp", text).ok());
  const nlohmann::json fixture{{"file", (folder / "main.cpp").string()}, {"semantic", true}};
  auto p = probe({"--scene", "editor_view", "--fixture", fixture_file(fixture, "stale").string(), "--size", "800x420",
                  "--clock", "live", "--hold"});
  ASSERT_NE(p, nullptr);
  const auto lines_of = [&](const std::string& type) {
    std::vector<nlohmann::json> out;
    for (const auto& l : p->lines()) {
      if (l.json.value("type", "") == type) out.push_back(l.json);
    }
    return out;
  };
  const auto wait_answers = [&](const std::function<bool(const nlohmann::json&)>& pred) {
    return p->wait_for(
        [&](const std::vector<ProbeProcess::Line>& ls) {
          for (const auto& l : ls) {
            if (l.json.value("type", "") == "answers" && pred(l.json)) return true;
          }
          return false;
        },
        90s);
  };
  ASSERT_TRUE(p->wait_for(
      [](const std::vector<ProbeProcess::Line>& ls) {
        for (const auto& l : ls) {
          if (l.json.value("type", "") == "view" && l.json.value("line_height", 0.0) > 0) return true;
        }
        return false;
      },
      60s))
      << p->stderr_text() << probe_lines_text(*p);
  const std::string win = window_of(*p);
  ASSERT_FALSE(win.empty());
  const std::vector<nlohmann::json> views = lines_of("view");
  ASSERT_FALSE(views.empty());
  const nlohmann::json view = views.back();
  const float top = view.value("top", 0.0f);
  const float left = view.value("left", 0.0f);
  const float line_height = view.value("line_height", 0.0f);
  const float advance = view.value("advance", 0.0f);
  ASSERT_GT(line_height, 0);
  const auto at = [&](std::size_t line, float column) {
    return std::pair<int, int>{static_cast<int>(left + advance * column),
                               static_cast<int>(top + line_height * (static_cast<float>(line) + 0.5f))};
  };
  // The caret to the end of the third line (a click right of it), and the
  // pointer resting on "add_numbers" of the first: the server has read the
  // file once its hover text shows.
  const auto [end_x, end_y] = at(2, 40);
  ASSERT_TRUE(xdo_->click(win, end_x, end_y));
  const auto [hover_x, hover_y] = at(0, 7.5f);
  ASSERT_TRUE(xdo_->pointer_to(win, hover_x, hover_y));
  ASSERT_TRUE(xdo_->run({"mousemove_relative", "--sync", "1", "0"}));
  ASSERT_TRUE(wait_answers([](const nlohmann::json& l) { return !l["hover"].is_null(); }))
      << p->stderr_text() << probe_lines_text(*p);
  // (A warp is one motion; the second, a point on, is the rest a hand makes.)
  const auto owes = [](const std::string& kind) {
    return [kind](const nlohmann::json& l) {
      for (const auto& k : l["pending"]) {
        if (k == kind) return true;
      }
      return false;
    };
  };
  // Typing under the shown hover (its text stays at its place).
  ASSERT_TRUE(xdo_->key("Return"));
  ASSERT_TRUE(xdo_->type("total = add_"));
  // The word asks for completion: more is typed while it is owed. The
  // underlines were asked with a quiet frame and are owed too (clangd 14
  // takes no range requests: they stay owed).
  ASSERT_TRUE(wait_answers(owes("completion"))) << probe_lines_text(*p);
  ASSERT_TRUE(wait_answers(owes("semantic"))) << probe_lines_text(*p);
  ASSERT_TRUE(xdo_->type("num"));
  // The pointer to another character of the name: a hover is asked after
  // the rest, and the typing goes on while it is owed.
  const auto [next_x, next_y] = at(0, 10.5f);
  ASSERT_TRUE(xdo_->pointer_to(win, next_x, next_y));
  ASSERT_TRUE(xdo_->run({"mousemove_relative", "--sync", "1", "0"}));
  ASSERT_TRUE(wait_answers(owes("hover"))) << probe_lines_text(*p);
  ASSERT_TRUE(xdo_->type("bers(total, 3);"));
  const auto typed_line = [](const nlohmann::json& l) {
    return l.value("text", "").find("  total = add_numbers(total, 3)") != std::string::npos;
  };
  ASSERT_TRUE(wait_answers(typed_line)) << probe_lines_text(*p);
  // A rest on a third character of the name brings the hover for the new
  // text.
  const auto [rest_x, rest_y] = at(0, 12.5f);
  ASSERT_TRUE(xdo_->pointer_to(win, rest_x, rest_y));
  ASSERT_TRUE(xdo_->run({"mousemove_relative", "--sync", "1", "0"}));
  ASSERT_TRUE(wait_answers([&](const nlohmann::json& l) { return typed_line(l) && !l["hover"].is_null(); }))
      << probe_lines_text(*p);
  // No frame drew an answer for other text.
  const std::vector<nlohmann::json> answers = lines_of("answers");
  std::set<std::uint64_t> versions;
  nlohmann::json hover_before = nullptr;
  for (const nlohmann::json& l : answers) {
    versions.insert(l.value("version", std::uint64_t{0}));
    EXPECT_EQ(stale_in(l, hover_before), "") << l.dump();
    hover_before = l["hover"].is_null() ? nlohmann::json(nullptr) : l["hover_for"];
  }
  EXPECT_GT(versions.size(), 10u) << "the typing was not seen key by key";
  p->command("close");
  EXPECT_TRUE(p->child().wait(15s));
}

}  // namespace stale_answers_gui_test
}  // namespace vessarin::app::testing
