// The window layer's frame facts under headless frames: scripted pointer,
// keys and text reach toolkit widgets and the frame's input once.
#include <gtest/gtest.h>

#include "support/headless_ui.hpp"

namespace vessarin::app::testing {
namespace {

// The widgets are submitted anew each frame, so the text has to live outside draw. The buffer
// holds 63 bytes and the ending zero; accented letters take more than one byte each.
struct TextField {
  char buffer[64] = {};
  void draw(HeadlessUi& h) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(400, 200));
    ImGui::Begin("form", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::InputText("##name", buffer, sizeof buffer);
    // Has to follow the input field directly, since the rectangle noted is that of the last item
    // submitted.
    h.note("name_field");
    ImGui::TextUnformatted("Hello headless");
    ImGui::End();
  }
};

TEST(HeadlessUi, ScriptedClickAndTextReachATextField) {
  HeadlessUi h;
  TextField f;
  auto draw = [&](ui::Context&) { f.draw(h); };
  // Draws once before the click, because the field has no rectangle to aim at until it has been
  // laid out.
  h.frame(draw);
  const auto r = h.item_rect("name_field");
  ASSERT_TRUE(r);
  EXPECT_GT(r->width(), 10);
  // The click takes the draw function because the field must be submitted while the pointer goes
  // down and up in order to gain focus.
  h.click((r->x0 + r->x1) / 2, (r->y0 + r->y1) / 2, draw);
  h.text("héllo €");
  h.frame(draw);
  EXPECT_STREQ(f.buffer, "héllo €");
  // One Backspace removes the whole euro sign, which is three bytes in UTF-8, and leaves the space
  // before it.
  h.key(ui::Key::Backspace);
  h.frame(draw);
  EXPECT_STREQ(f.buffer, "héllo ");
  // A click outside leaves the field: typing no longer reaches it.
  h.click(390, 190, draw);
  h.text("x");
  h.frame(draw);
  EXPECT_STREQ(f.buffer, "héllo ");
}

// Everything is scripted before the frame runs and must arrive together in that one frame. The
// input is copied out, so it can be examined after the frame has ended.
TEST(HeadlessUi, TheFrameInputCarriesPointerScrollKeysTextAndDrops) {
  HeadlessUi h;
  h.move(50, 60);
  h.press();
  h.wheel(-2.0f);
  h.key(ui::Key::S, ui::Mods::ctrl_shift());
  h.text("é€");
  h.drop("/tmp/a file.txt");
  ui::FrameInput seen;
  h.frame([&](ui::Context& ctx) { seen = ctx.input(); });
  ASSERT_TRUE(seen.pointer.position);
  EXPECT_EQ((*seen.pointer.position)[0], 50);
  EXPECT_TRUE(seen.pointer.pressed[0]);
  EXPECT_TRUE(seen.pointer.down[0]);
  EXPECT_EQ(seen.scroll_y, -2.0f);
  ASSERT_EQ(seen.keys.size(), 1u);
  EXPECT_EQ(ui::chord_text(seen.keys[0]), "ctrl+shift+S");
  EXPECT_EQ(seen.text, "é€");
  EXPECT_EQ(seen.dropped_files, std::vector<std::string>{"/tmp/a file.txt"});
  EXPECT_TRUE(seen.any_event());
  // The next frame: the button is held, nothing new happened.
  h.frame([&](ui::Context& ctx) { seen = ctx.input(); });
  // Being down is a state and lasts until the release; being pressed is an event of a single
  // frame, so holding the button does not make any_event true.
  EXPECT_TRUE(seen.pointer.down[0]);
  EXPECT_FALSE(seen.any_event());
  h.release();
  h.frame([&](ui::Context& ctx) { seen = ctx.input(); });
  EXPECT_TRUE(seen.pointer.released[0]);
}

// The first reader takes the chord out of the frame, so the order of readers decides who gets it.
// The later frame shows that a scripted key does not linger.
TEST(HeadlessUi, AChordConsumedByOneReaderIsNotSeenByASecond) {
  HeadlessUi h;
  h.key(ui::Key::S, ui::Mods::ctrl_shift());
  int first = 0, second = 0;
  h.frame([&](ui::Context& ctx) {
    if (ctx.consume_key(ui::Key::S, ui::Mods::ctrl_shift())) ++first;
    if (ctx.consume_key(ui::Key::S, ui::Mods::ctrl_shift())) ++second;
  });
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 0);
  h.frame([&](ui::Context& ctx) {
    if (ctx.consume_key(ui::Key::S, ui::Mods::ctrl_shift())) ++first;
  });
  EXPECT_EQ(first, 1);  // the key was released
}

TEST(HeadlessUi, InvalidUtf8TypedArrivesAsReplacementCharacters) {
  HeadlessUi h;
  // The literal is split because "\xffb" would be read as one hex escape, b being a hex digit.
  // 0xFF never occurs in UTF-8, and 0xC3 opens a two-byte character whose second byte is absent
  // here.
  h.text("a\xff" "b\xc3");
  std::string text;
  h.frame([&](ui::Context& ctx) { text = ctx.input().text; });
  EXPECT_EQ(text.substr(0, 1), "a");
  EXPECT_NE(text.find("\xEF\xBF\xBD"), std::string::npos) << text;
  EXPECT_NE(text.find('b'), std::string::npos);
}

TEST(HeadlessUi, AOneMegabytePasteArrivesWhole) {
  HeadlessUi h;
  // 1,048,576 bytes, with a line break put early on so that a paste cut or split at a newline
  // would show.
  std::string big(1 << 20, 'x');
  big[12345] = '\n';
  h.set_clipboard(big);
  h.key(ui::Key::V, ui::Mods::ctrl_only());
  std::vector<std::string> pastes;
  h.frame([&](ui::Context& ctx) { pastes = ctx.input().pastes; });
  ASSERT_EQ(pastes.size(), 1u);
  EXPECT_EQ(pastes[0], big);
  h.frame([&](ui::Context& ctx) { pastes = ctx.input().pastes; });
  EXPECT_TRUE(pastes.empty());
}

TEST(HeadlessUi, ATinyWindowStillDrawsAndTheTextsOfADrawListAreRead) {
  HeadlessUi h(100, 100);
  h.frame([&](ui::Context&) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(100, 100));
    ImGui::Begin("tiny", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::TextUnformatted("Ok go");
    ImGui::TextUnformatted("Two");
    ImGui::End();
  });
  const auto texts = h.texts();
  EXPECT_EQ(texts, (std::vector<std::string>{"Ok go", "Two"}));
}

TEST(HeadlessUi, ReportsTheFixedClockAndRepaintCausesOfEachFrame) {
  HeadlessUi h;
  // Asked for before any frame runs, so the first frame has to report it as its one cause.
  h.ctx().request_repaint("test");
  double t0 = -1, t1 = -1;
  std::size_t causes = 0;
  h.frame([&](ui::Context& ctx) {
    t0 = ctx.time();
    causes = ctx.repaint_causes().size();
  });
  h.frame([&](ui::Context& ctx) { t1 = ctx.time(); });
  EXPECT_EQ(t0, 0.0);
  // The clock starts at zero and advances by a fixed step per frame, independent of real time.
  EXPECT_DOUBLE_EQ(t1, HeadlessUi::kFrameSeconds);
  EXPECT_EQ(causes, 1u);
}

}  // namespace
}  // namespace vessarin::app::testing
