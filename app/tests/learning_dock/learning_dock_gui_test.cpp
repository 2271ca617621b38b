// The Learning dock in the real program on a private Xvfb, with the dock
// switched on in settings.json: Ctrl+Shift+P "Learning: Open Center" opens
// its panel, "memory" in its search leaves one card, and its "Start tour"
// closes the panel and starts the tour under the dim; undocked from its
// header, its "LRN" button dragged onto the agent seam docks it again at the
// drop height (settings.json read with jq); a scripted run's OpenPanel
// "learning-center" opens it and its StartTour closes it. Every step waits
// for drawn frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include <nlohmann/json.hpp>

#include <atomic>

#include "support/chat_stream.hpp"
#include "support/panel_screen.hpp"
#include "support/script_server.hpp"
#include "util/fs.hpp"

namespace vessarin::app::testing {
namespace {

class LearningDockRoad : public PanelScreenTest {
 protected:
  stdfs::path project() const { return home_.path() / "shop"; }
};

TEST_F(LearningDockRoad, ThePaletteOpensTheDockWhoseCardStartsTheTour) {
  REQUIRE_PEER("git");
  // Past the one-time repair that switches the dockables but the Console off.
  write_settings(R"("learning_dockable_enabled": true, "dockable_console_only_default_migrated": true)");
  stdfs::create_directories(project());
  ASSERT_TRUE(fs::write_file_atomic(project() / "README.md", "# shop\n").ok());
  ASSERT_NO_FATAL_FAILURE(init_staged_repository(project()));
  ASSERT_NO_FATAL_FAILURE(start(project()));
  ASSERT_NO_FATAL_FAILURE(wait_ready());
  ASSERT_NO_FATAL_FAILURE(focus_window());

  ASSERT_NO_FATAL_FAILURE(chord("ctrl+shift", "p"));
  ASSERT_TRUE(wait_for_text("Type a command\u2026"));
  ASSERT_NO_FATAL_FAILURE(type("Learning: Open Center"));
  ASSERT_TRUE(wait_for_text("Learning: Open Center"));
  ASSERT_TRUE(input().burst({"key", "Return"}));
  const auto opened = wait_for_text("Interactive walkthroughs dim the app");
  if (!opened) (void)x_->grab(artifacts_dir() / (name() + "-open.png"));
  ASSERT_TRUE(opened) << "the Learning panel did not open";
  // The first cards; the third lies below them in the list's scroll area.
  const bool listed = wait_for_text("Link your xAI Grok", 20s) && wait_for_text("Find your way around", 5s);
  if (!listed) (void)x_->grab(artifacts_dir() / (name() + "-listed.png"));
  ASSERT_TRUE(listed) << "the cards are not listed";

  // The search box: "memory" leaves the one card. The panel slides in, so
  // its field is clicked once two frames in a row drew it at one place.
  std::optional<ui::Rect> field_before = run_starting("Search tours");
  for (int i = 0; i < 200; ++i) {
    nudge();  // returns after the frame that handled the move
    const std::optional<ui::Rect> now = run_starting("Search tours");
    if (now && field_before && *now == *field_before) break;
    field_before = now;
  }
  ASSERT_TRUE(field_before) << "no search field";
  click(static_cast<int>(field_before->x0 + 6), static_cast<int>((field_before->y0 + field_before->y1) / 2));
  ASSERT_NO_FATAL_FAILURE(type("memory"));
  const bool filtered = watch_.wait_for([](const ReportedFrame& f) {
    const std::string t = squeeze_spaces(f.all_text());
    // (the composer names "Connect a model" too: the card's description tells)
    return t.find("Meet the project brain") != std::string::npos && t.find("Link your xAI Grok") == std::string::npos;
  }).has_value();
  if (!filtered) (void)x_->grab(artifacts_dir() / (name() + "-search.png"));
  ASSERT_TRUE(filtered) << "the search did not filter the cards";

  // "Start tour": the panel closes and the tour's card shows.
  // (the button's run may join the step count beside it)
  ASSERT_TRUE(wait_for_text("Start tour"));
  const std::optional<ui::Rect> start_button = run_starting("Start tour");
  ASSERT_TRUE(start_button);
  click(static_cast<int>(start_button->x0 + 20), static_cast<int>((start_button->y0 + start_button->y1) / 2));
  ASSERT_TRUE(wait_for_text("1 / 2")) << "the tour did not start";
  EXPECT_TRUE(wait_for_text("Click Memory on the activity rail"));
  ASSERT_TRUE(watch_.wait_for([](const ReportedFrame& f) {
    return f.all_text().find("Interactive walkthroughs dim the app") == std::string::npos;
  })) << "the Learning panel stayed open";
}

TEST_F(LearningDockRoad, UndockedItsButtonDroppedOnTheSeamDocksItAgainAtTheDropHeight) {
  REQUIRE_PEER("git");
  REQUIRE_PEER("jq");
  write_settings(R"("learning_dockable_enabled": true, "dockable_console_only_default_migrated": true)");
  stdfs::create_directories(project());
  ASSERT_TRUE(fs::write_file_atomic(project() / "README.md", "# shop\n").ok());
  ASSERT_NO_FATAL_FAILURE(init_staged_repository(project()));
  ASSERT_NO_FATAL_FAILURE(start(project()));
  ASSERT_NO_FATAL_FAILURE(wait_ready());
  ASSERT_NO_FATAL_FAILURE(focus_window());
  ASSERT_NO_FATAL_FAILURE(chord("ctrl+shift", "p"));
  ASSERT_TRUE(wait_for_text("Type a command\u2026"));
  ASSERT_NO_FATAL_FAILURE(type("Learning: Open Center"));
  ASSERT_TRUE(wait_for_text("Learning: Open Center"));
  ASSERT_TRUE(input().burst({"key", "Return"}));
  ASSERT_TRUE(wait_for_text("Interactive walkthroughs dim the app")) << "the Learning panel did not open";

  // The header's third button (close, lock, dock) once the panel has settled.
  std::optional<ui::Rect> heading = run_starting("LEARNING");
  for (int i = 0; i < 200; ++i) {
    nudge();
    const std::optional<ui::Rect> now = run_starting("LEARNING");
    if (now && heading && *now == *heading) break;
    heading = now;
  }
  ASSERT_TRUE(heading) << "no header";
  // On the header's row, right of "LEARNING" and "guided tours": the three
  // buttons' glyphs (close, lock, dock) as one run, a word each.
  const std::optional<ReportedFrame> settled = watch_.last();
  ASSERT_TRUE(settled);
  std::optional<ReportedText> header;
  for (const ReportedText& t : settled->texts) {
    const float mid = (t.rect.y0 + t.rect.y1) / 2;
    if (mid > heading->y0 - 4 && mid < heading->y1 + 4 && t.rect.x0 > heading->x1 && t.words.size() == 3 &&
        (!header || t.rect.x0 > header->rect.x0)) {
      header = t;
    }
  }
  ASSERT_TRUE(header) << "no header buttons";
  const auto [dock_x0, dock_x1] = header->words.back();
  click(static_cast<int>((dock_x0 + dock_x1) / 2), static_cast<int>((header->rect.y0 + header->rect.y1) / 2));
  ASSERT_TRUE(wait_for_text("LRN")) << "the dock did not float";
  EXPECT_TRUE(eventually([&] { return settings_jq(".learning_attached") == "false\n"; }, 30s));

  // Its button dragged onto the agent seam (the panel's left edge) docks it
  // again, attached at the height it was dropped at. (The drag moves the
  // pointer relatively: an absolute move while the button is held is a warp
  // the program does not take for a drag.)
  std::optional<ui::Rect> fab = run_starting("LRN");
  for (int i = 0; i < 200; ++i) {
    nudge();
    const std::optional<ui::Rect> now = run_starting("LRN");
    if (now && fab && *now == *fab) break;
    fab = now;
  }
  ASSERT_TRUE(fab);
  const std::optional<ui::Rect> seam_text = run_starting("Ask, plan, or @mention files");
  ASSERT_TRUE(seam_text);
  const int seam_x = static_cast<int>(seam_text->x0) - 20;
  const int fx = static_cast<int>((fab->x0 + fab->x1) / 2), fy = static_cast<int>((fab->y0 + fab->y1) / 2);
  const int drop_y = 500;
  ASSERT_TRUE(input().move(fx, fy));
  ASSERT_TRUE(input().press());
  for (int step = 0; step < 12; ++step) {
    ASSERT_TRUE(input().move_by((seam_x - fx) / 12, (drop_y - fy) / 12));
  }
  ASSERT_TRUE(input().release());
  ASSERT_TRUE(eventually([&] { return settings_jq(".learning_attached") == "true\n"; }, 30s))
      << "the drop did not dock it";
  const std::string ratio = settings_jq(".learning_dock_anchor_y");
  ASSERT_FALSE(ratio.empty());
  EXPECT_NE(std::stod(ratio), 0.4) << "the anchor follows the drop";
}

TEST_F(LearningDockRoad, AnAgentOpensTheLearningCenterAndItsTourClosesIt) {
  namespace vt = ::vessarin::testing;
  // The first prompt is answered with OpenPanel "learning-center", the
  // second with StartTour; each tool result with a short reply.
  vt::ScriptServer server;
  std::atomic<int> prompts{0};
  vt::ScriptedResponse answer;
  answer.path = "/v1/chat/completions";
  answer.handler = [&prompts](const vt::RecordedRequest& request) {
    const auto body = nlohmann::json::parse(request.body, nullptr, false);
    const bool after_tool = body.is_object() && body.contains("messages") && !body["messages"].empty() &&
                            body["messages"].back().value("role", "") == "tool";
    if (after_tool) return vt::sse_response(vt::cc_reply("Done."));
    if (++prompts == 1) {
      return vt::sse_response(vt::cc_tool_call_reply("call_open", "OpenPanel", {{"panel", "learning-center"}}));
    }
    return vt::sse_response(vt::cc_tool_call_reply("call_tour", "StartTour", {{"id", "memory-basics"}}));
  };
  server.add(answer);
  write_settings(R"("learning_dockable_enabled": true, "dockable_console_only_default_migrated": true)");
  stdfs::create_directories(project());
  ASSERT_NO_FATAL_FAILURE(add_scripted_account(server.base_url() + "/v1", "LEARNING_KEY", "sk-learning-5d0c"));
  ASSERT_NO_FATAL_FAILURE(start(project(), scripted_env("LEARNING_KEY")));
  ASSERT_NO_FATAL_FAILURE(wait_ready());
  const auto send = [&](const std::string& prompt) {
    ASSERT_NO_FATAL_FAILURE(focus_window());
    click(1500, 960);
    ASSERT_NO_FATAL_FAILURE(type(prompt));
    ASSERT_NO_FATAL_FAILURE(chord("ctrl", "Return"));
  };
  ASSERT_NO_FATAL_FAILURE(send("Show me the tours"));
  ASSERT_TRUE(wait_for_text("Interactive walkthroughs dim the app", 90s)) << "OpenPanel did not open the Learning panel";
  ASSERT_NO_FATAL_FAILURE(send("Start the memory tour"));
  ASSERT_TRUE(wait_for_text("1 / 2", 90s)) << "StartTour did not start the tour";
  ASSERT_TRUE(watch_.wait_for([](const ReportedFrame& f) {
    return f.all_text().find("Interactive walkthroughs dim the app") == std::string::npos;
  })) << "the Learning panel stayed open";
}

}  // namespace
}  // namespace vessarin::app::testing
