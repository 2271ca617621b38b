// The frame report under headless frames: the runs of text a frame drew with
// their rectangles and word ranges, the report line the window writes, and
// the window tests' reading of it (blocks in reading order, a word's centre).
#include <gtest/gtest.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "support/frame_watch.hpp"
#include "support/headless_ui.hpp"
#include "ui/frame_report.hpp"

namespace vessarin::app::testing {
namespace {

// Draws `lines` of (x, y, text) in one undecorated window over the screen;
// the rectangle of each text item is noted as "t<index>".
void draw_texts(HeadlessUi& h, const std::vector<std::tuple<float, float, std::string>>& lines) {
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(800, 600));
  ImGui::Begin("texts", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto& [x, y, text] = lines[i];
    ImGui::SetCursorScreenPos(ImVec2(x, y));
    ImGui::TextUnformatted(text.c_str());
    h.note("t" + std::to_string(i));
  }
  ImGui::End();
}

std::vector<ui::DrawnText> drawn() { return ui::drawn_texts(ImGui::GetDrawData(), *ImGui::GetIO().Fonts); }

TEST(FrameReport, ARunHasItsTextItsBoxAndItsWords) {
  HeadlessUi h(800, 600, vessarin_fonts());
  h.frame([&](ui::Context&) { draw_texts(h, {{100, 200, "Apply the   edit"}}); });
  const auto runs = drawn();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].text, "Apply the   edit");
  const auto item = *h.item_rect("t0");
  // The glyphs' box lies in the item's box and spans most of it.
  EXPECT_GE(runs[0].rect.x0, item.x0 - 1);
  EXPECT_LE(runs[0].rect.x1, item.x1 + 1);
  EXPECT_GE(runs[0].rect.y0, item.y0 - 1);
  EXPECT_LE(runs[0].rect.y1, item.y1 + 1);
  EXPECT_GT(runs[0].rect.width(), item.width() * 0.9f);
  ASSERT_EQ(runs[0].words.size(), 6u);  // three words, x0 and x1 each
  for (std::size_t i = 0; i + 1 < runs[0].words.size(); ++i) EXPECT_LT(runs[0].words[i], runs[0].words[i + 1]);
  EXPECT_FALSE(runs[0].slanted);
}

// Text drawn smaller than its font (a chat font size) scales the glyphs'
// offsets: letters with and without ascenders or descenders stay one run.
TEST(FrameReport, ScaledTextReadsAsOneRun) {
  HeadlessUi h(800, 600, vessarin_fonts());
  for (const float scale : {0.8f, 1.3f}) {
    h.frame([&](ui::Context&) {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(800, 600));
      ImGui::Begin("scaled", nullptr, ImGuiWindowFlags_NoDecoration);
      ImGui::SetWindowFontScale(scale);
      ImGui::TextUnformatted("Apply it in the Account Manager, typing quickly");
      ImGui::End();
    });
    const auto runs = drawn();
    ASSERT_EQ(runs.size(), 1u) << scale;
    EXPECT_EQ(runs[0].text, "Apply it in the Account Manager, typing quickly") << scale;
    EXPECT_EQ(runs[0].words.size(), 16u) << scale;
  }
}

// An icon taller than a small button's frame is drawn clipped at its top
// and bottom: it still reads, as one run with the label beside it.
TEST(FrameReport, AnIconClippedByASmallButtonStillReads) {
  HeadlessUi h(800, 600, vessarin_fonts());
  const std::string trash = "\uE4A6", steer = "\uE026 Steer";
  h.frame([&](ui::Context&) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(800, 600));
    ImGui::Begin("buttons", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::SetCursorScreenPos(ImVec2(100, 100));
    (void)ImGui::SmallButton((trash + "##delete").c_str());
    ImGui::SetCursorScreenPos(ImVec2(300, 100));
    (void)ImGui::SmallButton(steer.c_str());
    ImGui::End();
  });
  std::vector<std::string> texts;
  for (const ui::DrawnText& r : drawn()) texts.push_back(r.text);
  EXPECT_NE(std::find(texts.begin(), texts.end(), trash), texts.end()) << ::testing::PrintToString(texts);
  EXPECT_NE(std::find(texts.begin(), texts.end(), steer), texts.end()) << ::testing::PrintToString(texts);
}

TEST(FrameReport, TextsFarApartOrOnOtherLinesAreRunsOfTheirOwn) {
  HeadlessUi h(800, 600, vessarin_fonts());
  h.frame([&](ui::Context&) { draw_texts(h, {{400, 100, "right"}, {20, 100, "left"}, {20, 300, "below"}}); });
  const auto runs = drawn();
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].text, "right");
  EXPECT_EQ(runs[1].text, "left");
  EXPECT_EQ(runs[2].text, "below");
}

TEST(FrameReport, TheReportLineReadsBackAsTheFrameTheWindowTestsWaitOn) {
  HeadlessUi h(800, 600, vessarin_fonts());
  h.frame([&](ui::Context&) {
    draw_texts(h, {{400, 100, "Allow once"}, {20, 100, "Approve this command?"}, {20, 300, "Outside"}});
  });
  const std::string line = ui::FrameReportWriter::line(7, drawn(), ui::FrameInputFacts{42, 9, 300.5f, 301.0f, true, 1920, 1080, 40, 30, true});
  EXPECT_EQ(line.find('\n'), std::string::npos);
  const auto frame = ReportedFrame::from_json(nlohmann::json::parse(line));
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->frame, 7u);
  EXPECT_EQ(frame->input, 42u);
  EXPECT_EQ(frame->typed, 9u);
  EXPECT_EQ(frame->pointer_x, 300.5f);
  EXPECT_EQ(frame->pointer_y, 301.0f);
  EXPECT_TRUE(frame->focused);
  EXPECT_EQ(frame->width, 1920);
  EXPECT_EQ(frame->height, 1080);
  EXPECT_EQ(frame->x, 40);
  EXPECT_EQ(frame->y, 30);
  EXPECT_TRUE(frame->maximized);
  // A block's text in reading order, whatever the drawing order.
  const ui::Rect top{0, 0, 800, 200};
  EXPECT_EQ(frame->text_in(top), "Approve this command? Allow once");
  EXPECT_EQ(frame->all_text(), "Approve this command? Allow once Outside");
  // A word followed by the next one: its centre lies in the item's box.
  const auto at = frame->word_in(top, "Allow", "once");
  ASSERT_TRUE(at);
  const auto item = *h.item_rect("t0");
  EXPECT_GT(at->first, item.x0);
  EXPECT_LT(at->first, item.x0 + item.width() / 2);
  EXPECT_GT(at->second, item.y0);
  EXPECT_LT(at->second, item.y1);
  EXPECT_FALSE(frame->word_in(top, "Allow", "twice"));
  EXPECT_FALSE(frame->word_in(top, "Outside"));
}

TEST(FrameReport, AWatchFindsTheFramePastAnInputCount) {
  FrameWatch watch;
  auto frame_line = [](int n, int input, const std::string& text) {
    ui::DrawnText t;
    t.text = text;
    t.rect = ui::Rect{0, 0, 10, 10};
    t.words = {0, 10};
    return ui::FrameReportWriter::line(n, {t}, ui::FrameInputFacts{static_cast<std::uint64_t>(input), 0, 1, 2, false}) +
           "\n";
  };
  // Lines may arrive cut anywhere, beside lines that are not frames.
  const std::string bytes = frame_line(1, 0, "start") + "{\"type\":\"scene\"}\nnot json\n" + frame_line(2, 3, "typed");
  watch.take(bytes.substr(0, 17));
  watch.take(bytes.substr(17));
  ASSERT_TRUE(watch.last());
  EXPECT_EQ(watch.last()->frame, 2u);
  EXPECT_EQ(watch.input(), 3u);
  const auto past = watch.wait_for_input_past(2, std::chrono::milliseconds(0));
  ASSERT_TRUE(past);
  EXPECT_EQ(past->all_text(), "typed");
  EXPECT_FALSE(watch.wait_for_input_past(3, std::chrono::milliseconds(0)));
  watch.reset();
  EXPECT_FALSE(watch.last());
}

}  // namespace
}  // namespace vessarin::app::testing
