// The consult report window in the real program on a private Xvfb, in the
// Focus view: a scripted run calls Delegate, the delegate's own run answers
// a Markdown report, and the click on the delegate's avatar (its only way
// in) opens the window over the chat (and the chat's view becomes the
// Timeline). Its collapse toggle drops and brings back the body under the
// title, Escape closes it, and with the Focus view chosen again the avatar
// opens it and then closes it. Every place clicked is read from the drawn texts: the
// avatar left of "{name} finished a report", the toggle's caret right of
// the title "{name} · report".
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "support/chat_stream.hpp"
#include "support/local_account.hpp"
#include "support/panel_screen.hpp"
#include "support/script_server.hpp"
#include "util/fs.hpp"

namespace vessarin::app::testing {
namespace consult_report_gui {

namespace vt = ::vessarin::testing;

constexpr const char* kAsk = "Ask the scout to map the lexer";
constexpr const char* kTask = "Map the lexer and report your findings";
constexpr const char* kFirstItem = "The lexer lives in src/lex.rs";
// The delegate's avatar is 22 points square, 8 points left of its label.
constexpr float kAvatar = 22;
constexpr float kAvatarGap = 8;
const std::string kCaretDown = "\uE136";
const std::string kCaretUp = "\uE13C";

// The lead's prompt is answered with Delegate to the Scout, the Scout's
// task with the report, and the tool result with a short closing line.
vt::ScriptedResponse delegate_script() {
  vt::ScriptedResponse answer;
  answer.path = "/v1/chat/completions";
  answer.handler = [](const vt::RecordedRequest& request) {
    const auto body = nlohmann::json::parse(request.body, nullptr, false);
    const bool after_tool = body.is_object() && body.contains("messages") && body["messages"].is_array() &&
                            !body["messages"].empty() && body["messages"].back().value("role", "") == "tool";
    if (after_tool) return vt::sse_response(vt::cc_reply("The scout has reported."));
    if (request.body.find(kAsk) == std::string::npos) {
      return vt::sse_response(vt::cc_reply(std::string("# Findings\n\n- ") + kFirstItem +
                                           "\n- Tokens are cached per file\n- Errors carry their line\n"));
    }
    return vt::sse_response(
        vt::cc_tool_call_reply("call_delegate", "Delegate", {{"task", kTask}, {"agent", "scout"}}));
  };
  return answer;
}

class ConsultReportGui : public PanelScreenTest {
 protected:
  stdfs::path shop() const { return home_.path() / "shop"; }

  // The first drawn run containing `text` in `f`.
  static std::optional<ui::Rect> run_with(const ReportedFrame& f, const std::string& text) {
    for (const ReportedText& t : f.texts) {
      if (t.text.find(text) != std::string::npos) return t.rect;
    }
    return std::nullopt;
  }
  static bool shows(const ReportedFrame& f, const std::string& text) {
    return squeeze_spaces(f.all_text()).find(text) != std::string::npos;
  }
  // The centre of the delegate's avatar: left of its label, once the label
  // stays put over two frames (the pane may still glide).
  std::optional<std::pair<int, int>> avatar() {
    for (int i = 0; i < 300; ++i) {
      nudge();
      const auto two = watch_.recent(2);
      if (two.size() < 2) continue;
      const auto a = run_with(two[0], "Scout finished a report"), b = run_with(two[1], "Scout finished a report");
      if (a && b && a->x0 == b->x0 && a->y0 == b->y0) {
        return std::make_pair(static_cast<int>(b->x0 - kAvatarGap - kAvatar / 2), static_cast<int>((b->y0 + b->y1) / 2));
      }
    }
    return std::nullopt;
  }
  // The centre of the collapse toggle: the caret drawn on the title's row,
  // right of the title.
  static std::optional<std::pair<int, int>> toggle_in(const ReportedFrame& f) {
    const std::optional<ui::Rect> title = run_with(f, "Scout \u00B7 report");
    if (!title) return std::nullopt;
    const float cy = (title->y0 + title->y1) / 2;
    for (const ReportedText& t : f.texts) {
      if ((t.text == kCaretDown || t.text == kCaretUp) && t.rect.x0 > title->x1 &&
          std::abs((t.rect.y0 + t.rect.y1) / 2 - cy) < 14) {
        return std::make_pair(static_cast<int>((t.rect.x0 + t.rect.x1) / 2), static_cast<int>((t.rect.y0 + t.rect.y1) / 2));
      }
    }
    return std::nullopt;
  }
  // Chooses the Focus view in the composer's chat display popup (its
  // button the glyph at the action row's right end), then closes the popup
  // with a click on the pane's empty middle.
  void show_focus() {
    std::optional<std::pair<int, int>> button;
    ASSERT_TRUE(watch_.wait_for([&](const ReportedFrame& f) {
      for (const ReportedText& t : f.texts) {
        if (t.text == "\uE2F2" && t.rect.y0 > 900) {
          button = std::make_pair(static_cast<int>((t.rect.x0 + t.rect.x1) / 2), static_cast<int>((t.rect.y0 + t.rect.y1) / 2));
        }
      }
      return button.has_value();
    })) << "no chat display button";
    click_at(*button);
    ASSERT_TRUE(click_word_in_block(button->first - 500, button->second - 400, Xvfb::kWidth, button->second, "Focus"))
        << "no Focus choice: " << block_text(button->first - 500, button->second - 400, Xvfb::kWidth, button->second);
    ASSERT_TRUE(wait_for_text("Scout finished a report")) << "the Focus view did not come back";
    click(1600, 700);
    ASSERT_TRUE(watch_.wait_for([](const ReportedFrame& f) { return !shows(f, "Recap"); })) << "the popup stayed open";
  }
  void click_at(const std::pair<int, int>& at) {
    move(at.first - 1, at.second);
    click(at.first, at.second);
  }
  // Waits for a frame that shows the window's title, with or without the
  // report's first item.
  bool wait_for_window(bool body, const std::string& label) {
    const auto seen = watch_.wait_for([&](const ReportedFrame& f) {
      return shows(f, "Scout \u00B7 report") && shows(f, kFirstItem) == body;
    });
    if (!seen) (void)x_->grab(artifacts_dir() / (name() + "-" + label + ".png"));
    return seen.has_value();
  }
  bool wait_until_closed(const std::string& label) {
    const auto seen = watch_.wait_for([](const ReportedFrame& f) { return !shows(f, "Scout \u00B7 report"); });
    if (!seen) (void)x_->grab(artifacts_dir() / (name() + "-" + label + ".png"));
    return seen.has_value();
  }
};

TEST_F(ConsultReportGui, TheDelegatesAvatarOpensCollapsesAndClosesItsReport) {
  vt::ScriptServer server;
  server.add(delegate_script());
  ASSERT_TRUE(seed_local_account(config_dir(), server.base_url() + "/v1"));
  // The Focus view, chosen before the start.
  ASSERT_TRUE(fs::write_file_atomic(config_dir() / "settings.json",
                                    R"({"chat_focus_mode": true, "codec_collapsed": true})")
                  .ok());
  stdfs::create_directories(shop());

  start(shop());
  wait_ready();
  ASSERT_NO_FATAL_FAILURE(focus_window());
  click(1500, 960);
  ASSERT_NO_FATAL_FAILURE(type(kAsk));
  ASSERT_NO_FATAL_FAILURE(chord("ctrl", "Return"));
  ASSERT_TRUE(wait_for_text("Scout finished a report")) << "no delegate row; the screen read: "
                                                         << block_text(0, 0, Xvfb::kWidth, Xvfb::kHeight);
  bool report_asked = false;
  for (const vt::RecordedRequest& r : server.requests()) {
    report_asked = report_asked || (r.body.find(kTask) != std::string::npos && r.body.find(kAsk) == std::string::npos);
  }
  EXPECT_TRUE(report_asked) << "the delegate's own run did not ask for the report";

  // The avatar opens the window: its title and the report's list.
  const std::optional<std::pair<int, int>> at = avatar();
  ASSERT_TRUE(at) << "the delegate's label did not settle";
  click_at(*at);
  ASSERT_TRUE(wait_for_window(true, "opened")) << block_text(0, 0, Xvfb::kWidth, Xvfb::kHeight);

  // The toggle collapses the body under the title, and brings it back.
  for (const auto& [body, label] : {std::pair{false, "collapsed"}, std::pair{true, "expanded"}}) {
    std::optional<std::pair<int, int>> toggle;
    ASSERT_TRUE(watch_.wait_for([&](const ReportedFrame& f) { return (toggle = toggle_in(f)).has_value(); }))
        << "no collapse toggle right of the title";
    click_at(*toggle);
    ASSERT_TRUE(wait_for_window(body, label)) << label << ": " << block_text(0, 0, Xvfb::kWidth, Xvfb::kHeight);
  }

  // Escape closes it.
  ASSERT_TRUE(input().burst({"key", "Escape"}));
  ASSERT_TRUE(wait_until_closed("escape")) << "Escape did not close the report";

  // The avatar opens it again, and a second click closes it; each time
  // the Focus view is chosen again first, as the open report left it for
  // the Timeline.
  for (const bool opens : {true, false}) {
    ASSERT_NO_FATAL_FAILURE(show_focus());
    const std::optional<std::pair<int, int>> again = avatar();
    ASSERT_TRUE(again) << "the delegate's label did not settle";
    click_at(*again);
    if (opens) {
      ASSERT_TRUE(wait_for_window(true, "reopened")) << "the avatar did not open the report again";
    } else {
      ASSERT_TRUE(wait_until_closed("avatar-closed")) << "a second click on the avatar did not close the report";
    }
  }
  stop();
}

}  // namespace consult_report_gui
}  // namespace vessarin::app::testing
