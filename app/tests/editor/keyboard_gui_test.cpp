// Where the keyboard goes in the probe's real window ("editor_view" scene)
// under a private Xvfb: the editor's Alt chords run their command and type
// no letter (Shift+Alt+F formats through clangd), and the find and go-to-line bars, closed by Escape or by their
// Close button, give the keyboard back to the text (typing reaches it and
// Ctrl+Z takes it away again).
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/files.hpp"
#include "support/peers.hpp"
#include "support/probe_fixture.hpp"
#include "support/wait.hpp"

namespace vessarin::app::testing {
namespace keyboard_gui_test {

using namespace std::chrono_literals;

// Where the last frame drew the word `word` (inside any run of text).
std::optional<ui::Rect> word_rect(const ReportedFrame& f, const std::string& word) {
  for (const ReportedText& t : f.texts) {
    std::vector<std::string> words;
    std::istringstream run(t.text);
    for (std::string w; run >> w;) words.push_back(w);
    if (words.size() != t.words.size()) continue;
    for (std::size_t i = 0; i < words.size(); ++i) {
      if (words[i] == word) return ui::Rect{t.words[i].first, t.rect.y0, t.words[i].second, t.rect.y1};
    }
  }
  return std::nullopt;
}

class EditorKeyboardGui : public ProbeFixture {
 protected:
  void SetUp() override {
    ProbeFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    stdfs::create_directories(folder());
  }
  stdfs::path folder() const { return home_.path() / "project"; }

  // The text view over `name` (written with `text`), once it drew, clicked
  // in its body so it has the keyboard.
  void open_view(const std::string& name, const std::string& text, const std::string& tag) {
    ASSERT_TRUE(fs::write_file_atomic(folder() / name, text).ok());
    const nlohmann::json fixture{{"file", (folder() / name).string()}};
    p_ = probe({"--scene", "editor_view", "--fixture", fixture_file(fixture, tag).string(), "--size", "800x420",
                "--hold"});
    ASSERT_NE(p_, nullptr);
    const auto first = last_line("view", [](const nlohmann::json& l) { return l.value("line_height", 0.0) > 0; });
    ASSERT_TRUE(first) << p_->stderr_text() << probe_lines_text(*p_);
    win_ = window_of(*p_);
    ASSERT_FALSE(win_.empty());
    const nlohmann::json& body = (*first)["body"];
    ASSERT_TRUE(xdo_->click(win_, static_cast<int>((body[0].get<float>() + body[2].get<float>()) / 2),
                            static_cast<int>((body[1].get<float>() + body[3].get<float>()) / 2)));
  }
  // The last line of `type` past the first `after` for which `pred` holds,
  // waiting for it.
  std::optional<nlohmann::json> last_line(const std::string& type,
                                          const std::function<bool(const nlohmann::json&)>& pred,
                                          std::size_t after = 0) {
    std::optional<nlohmann::json> found;
    (void)p_->wait_for(
        [&](const std::vector<ProbeProcess::Line>& ls) {
          std::size_t seen = 0;
          for (const auto& l : ls) {
            if (l.json.value("type", "") != type || seen++ < after) continue;
            if (pred(l.json)) found = l.json;
          }
          return found.has_value();
        },
        60s);
    return found;
  }
  std::size_t text_lines() const { return p_->of_type("text").size(); }
  // A "text" line after the first `after` whose text `pred` accepts.
  bool text_comes(const std::function<bool(const std::string&)>& pred, std::size_t after) {
    return last_line("text", [&](const nlohmann::json& l) { return pred(l.value("text", "")); }, after).has_value();
  }
  bool text_becomes(const std::string& text, std::size_t after = 0) {
    return text_comes([&](const std::string& t) { return t == text; }, after);
  }
  void close() {
    p_->command("close");
    EXPECT_TRUE(p_->child().wait(15s));
  }

  std::unique_ptr<ProbeProcess> p_;
  std::string win_;
};

TEST_F(EditorKeyboardGui, AltShiftChordsTypeNoLetter) {
  ASSERT_NO_FATAL_FAILURE(open_view("notes.txt", "\n", "chords"));
  ASSERT_TRUE(xdo_->type("ab"));
  ASSERT_TRUE(text_comes([](const std::string& t) { return t.find("ab") != std::string::npos; }, 0))
      << probe_lines_text(*p_);
  for (const char* key : {"f", "o"}) ASSERT_TRUE(xdo_->chord("shift+alt", key));
  ASSERT_TRUE(xdo_->type("c"));
  // Had either chord typed its letter, it would stand before the "c".
  EXPECT_TRUE(text_comes([](const std::string& t) { return t.find("abc") != std::string::npos; }, 0))
      << probe_lines_text(*p_);
  const std::string last = p_->of_type("text").back().json.value("text", "");
  EXPECT_EQ(last.find_first_of("FOfo"), std::string::npos) << last;
  close();
}

TEST_F(EditorKeyboardGui, ShiftAltFFormatsThroughClangdWithoutTypingAnF) {
  REQUIRE_PEER("clangd");
  ASSERT_NO_FATAL_FAILURE(open_view("main.cpp", "int main(){return  undeclared;}\n", "clangd"));
  // The server has read the file once it strokes the undeclared name.
  ASSERT_TRUE(last_line("diagnostics", [](const nlohmann::json& l) { return !l["marks"].empty(); }))
      << probe_lines_text(*p_);
  const std::size_t before = text_lines();
  ASSERT_TRUE(xdo_->chord("shift+alt", "f"));
  EXPECT_TRUE(text_becomes("int main() { return undeclared; }\n", before)) << probe_lines_text(*p_);
  EXPECT_TRUE(p_->frames().wait_for(shows("Formatting complete.")));
  const std::string last = p_->of_type("text").back().json.value("text", "");
  EXPECT_EQ(last.find('F'), std::string::npos) << last;
  close();
}

TEST_F(EditorKeyboardGui, ClosingABarGivesTheKeyboardBackToTheText) {
  struct Case {
    const char* opener;
    const char* typed;  // into the bar's field
    bool by_button;     // Close rather than Escape
  };
  ASSERT_NO_FATAL_FAILURE(open_view("words.txt", "hello\n", "bars"));
  const std::string text = "hello\n";
  for (const Case& c : {Case{"f", "hel", false}, Case{"g", "1", false}, Case{"f", "hel", true}, Case{"g", "1", true}}) {
    const std::string what = std::string("ctrl+") + c.opener + (c.by_button ? " then Close" : " then Escape");
    ASSERT_TRUE(xdo_->chord("ctrl", c.opener)) << what;
    ASSERT_TRUE(p_->frames().wait_for(shows("Close"))) << what;
    ASSERT_TRUE(xdo_->type(c.typed)) << what;
    if (c.by_button) {
      const auto bar = p_->frames().wait_for(shows("Close"));
      ASSERT_TRUE(bar) << what;
      const auto button = word_rect(*bar, "Close");
      ASSERT_TRUE(button) << what;
      ASSERT_TRUE(xdo_->click(win_, static_cast<int>((button->x0 + button->x1) / 2),
                              static_cast<int>((button->y0 + button->y1) / 2)))
          << what;
    } else {
      ASSERT_TRUE(xdo_->key("Escape")) << what;
    }
    ASSERT_TRUE(p_->frames().wait_for(
        [](const ReportedFrame& f) { return f.all_text().find("Close") == std::string::npos; }))
        << what;
    const std::size_t before = text_lines();
    ASSERT_TRUE(xdo_->type("QQQ")) << what;
    EXPECT_TRUE(text_comes([](const std::string& t) { return t.find("QQQ") != std::string::npos; }, before))
        << what << "\n" << probe_lines_text(*p_);
    const std::size_t typed = text_lines();
    ASSERT_TRUE(xdo_->chord("ctrl", "z")) << what;
    EXPECT_TRUE(text_becomes(text, typed)) << what << "\n" << probe_lines_text(*p_);
  }
  close();
}

}  // namespace keyboard_gui_test
}  // namespace vessarin::app::testing
