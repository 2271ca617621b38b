// The General page in headless frames over real settings: each row changes
// its own key and saves as often as its section says (the file read back
// with jq), the codec copies written back once, the font size slider's ends
// and a stored size out of range shown settled but left in the file.
#include "settings_pages/general_page.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "support/headless_ui.hpp"
#include "support/temp_dir.hpp"
#include "util/blocking_pool.hpp"

namespace vessarin::app::settings_pages {
namespace {

using app::testing::has_text;
using settings::ChatFont;
using settings::CodecSize;
using vessarin::testing::TempDir;

// `jq -r <filter>` over the settings file.
std::string jq(const std::filesystem::path& file, const std::string& filter) {
  // Filter and path stand in single quotes for the shell, so neither may contain one. With -r a
  // string comes out bare, `compact` rather than `"compact"`, and can be compared directly.
  const std::string command = "jq -r '" + filter + "' '" + file.string() + "'";
  FILE* pipe = popen(command.c_str(), "r");
  // A failure gives an empty text, which then fails the caller's comparison.
  if (pipe == nullptr) return "";
  std::string out;
  // A longer line arrives in pieces of up to 255 characters, which the loop joins.
  std::array<char, 256> buf{};
  while (fgets(buf.data(), buf.size(), pipe) != nullptr) out += buf.data();
  pclose(pipe);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// Each test starts from default settings in its own folder, with `saves_` at 0. The page changes
// `settings_` only through the store callback.
class GeneralPageTest : public ::testing::Test {
 protected:
  // Saves go to the writer job, as in the window: no frame writes the file.
  GeneralPageTest() {
    file_.write_in_jobs([](std::function<void()> job) { BlockingPool::global().post(std::move(job)); });
  }
  std::function<void(ui::Context&)> page() {
    return [this](ui::Context& ctx) {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(560, 1000));
      ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration);
      // Keeps only the latest frame's rectangles, since `control()` takes the first one with the
      // name.
      controls_.clear();
      GeneralPageParts parts;
      parts.settings = &settings_;
      parts.store = [this](settings::SectionValue section) {
        ++saves_;
        settings::store_section(settings_, section);
        (void)settings_.save(file_);
      };
      parts.controls = &controls_;
      draw_general_page(ctx, parts);
      ImGui::End();
    };
  }
  std::vector<std::string> frame() {
    ui_.frame(page());
    ui_.frame(page());  // the rows' controls measured
    return ui_.texts();
  }
  // A missing name fails the test but does not stop it: the caller goes on with a default
  // rectangle.
  ui::Rect control(std::string_view name) const {
    for (const auto& [n, r] : controls_) {
      if (n == name) return r;
    }
    ADD_FAILURE() << "no control " << name;
    return {};
  }
  // Uses the rectangles of the last frame and draws none beforehand, so a test must call `frame()`
  // first and again after changing the layout.
  void click_control(std::string_view name) {
    const ui::Rect r = control(name);
    ui_.click((r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2, page());
  }
  // The file once the writer job has written the last save.
  std::filesystem::path file() {
    // Waits for the queued save, so that jq, which reads the file from another process, sees it.
    file_.flush();
    return *file_.path();
  }

  app::testing::HeadlessUi ui_{800, 1000, app::testing::vessarin_fonts()};
  // Must stay above `file_`, whose path is built from it.
  TempDir tmp_{"general-page"};
  settings::SettingsFile file_{tmp_.path() / "config", nullptr};
  settings::Settings settings_ = settings::Settings::defaults();
  ControlRects controls_;
  int saves_ = 0;
};

TEST_F(GeneralPageTest, SectionsInOrderAndRowsWithoutHelpShowOnlyTheirLabel) {
  const auto texts = frame();
  // Each title is searched for from where the one before was found, so a title that is present but
  // out of order fails.
  std::size_t at = 0;
  for (std::string_view title : {"Codec", "Appearance", "AI chat typography", "Privacy"}) {
    const auto it = std::find(texts.begin() + static_cast<std::ptrdiff_t>(at), texts.end(), std::string(title));
    ASSERT_NE(it, texts.end()) << title;
    at = static_cast<std::size_t>(it - texts.begin());
  }
  EXPECT_TRUE(has_text(texts, "Mute codec audio"));
  EXPECT_TRUE(has_text(texts, "12.0 pt"));
  EXPECT_EQ(saves_, 0);
}

TEST_F(GeneralPageTest, CodecSizeSavesOnlyOnAChange) {
  frame();
  // Full is already the default, so this click must not save; only the next one changes the value.
  ASSERT_TRUE(ui_.click_word("Full", page()));
  EXPECT_EQ(saves_, 0);
  ASSERT_TRUE(ui_.click_word("Compact", page()));
  EXPECT_EQ(saves_, 1);
  EXPECT_EQ(settings_.codec_size, CodecSize::Compact);
  EXPECT_EQ(jq(file(), ".codec_size"), "compact");
}

TEST_F(GeneralPageTest, CodecCopiesAreWrittenBackOnce) {
  settings::Settings s = settings::Settings::defaults();
  // The result is true only if a copy differs from the settings. Full and not collapsed are the
  // defaults, so this is false; Compact and collapsed give true once, then false when repeated.
  EXPECT_FALSE(write_back_codec(s, CodecSize::Full, false));
  EXPECT_TRUE(write_back_codec(s, CodecSize::Compact, true));
  EXPECT_EQ(s.codec_size, CodecSize::Compact);
  EXPECT_TRUE(s.codec_collapsed);
  EXPECT_FALSE(write_back_codec(s, CodecSize::Compact, true));

  frame();
  click_control("hide codec");
  EXPECT_EQ(saves_, 1);
  EXPECT_EQ(jq(file(), ".codec_collapsed"), "true");
  // The page works on `settings_`, not on the local `s` above, so its size is still full. Hiding
  // the codec must leave that key alone.
  EXPECT_EQ(jq(file(), ".codec_size"), "full");
}

TEST_F(GeneralPageTest, ImmediateCheckBoxesSaveTheirOwnKey) {
  struct Case {
    const char* control;
    const char* key;
    // A pointer to the member lets one loop body check three different settings.
    bool settings::Settings::*field;
  };
  for (const Case c : {Case{"mute", "codec_muted", &settings::Settings::codec_muted},
                       Case{"reduced effects", "reduced_effects", &settings::Settings::reduced_effects},
                       Case{"avatars", "show_commit_avatars", &settings::Settings::show_commit_avatars}}) {
    SCOPED_TRACE(c.control);
    // The expected value is the opposite of what was there, so the test holds for boxes that start
    // ticked and for those that start cleared.
    const bool before = settings_.*c.field;
    const int saves = saves_;
    frame();
    click_control(c.control);
    EXPECT_EQ(saves_, saves + 1);
    EXPECT_EQ(settings_.*c.field, !before);
    EXPECT_EQ(jq(file(), std::string(".") + c.key), before ? "false" : "true");
  }
}

TEST_F(GeneralPageTest, FontChoiceSavesOnceAndTheSliderStopsAtItsEnds) {
  frame();
  ASSERT_TRUE(ui_.click_word("Monospace", page()));
  EXPECT_EQ(saves_, 1);
  EXPECT_EQ(jq(file(), ".chat_font"), "monospace");
  // Choosing the font already in use is no change, so the count stays at 1.
  ASSERT_TRUE(ui_.click_word("Monospace", page()));
  EXPECT_EQ(saves_, 1);

  // Dragged far past either end.
  for (const auto& [dx, end] : {std::pair{2000.0f, 18.0f}, std::pair{-2000.0f, 10.0f}}) {
    frame();
    const ui::Rect r = control("chat size");
    const float y = (r.y0 + r.y1) / 2;
    // The pointer rests on the slider for a frame before the press, and press, move and release
    // each get a frame too, because ImGui takes mouse input frame by frame. Done in one frame, the
    // drag might not be seen.
    ui_.move((r.x0 + r.x1) / 2, y);
    ui_.frame(page());
    ui_.press();
    ui_.frame(page());
    // 2000 points from the middle is far outside the 800-point display, so the value must stop at
    // 18 or 10 rather than follow the pointer.
    ui_.move((r.x0 + r.x1) / 2 + dx, y);
    ui_.frame(page());
    ui_.frame(page());
    ui_.release();
    ui_.frame(page());
    EXPECT_FLOAT_EQ(settings_.chat_font_size, end);
    // Exact comparison works here because 18 and 10 have exact float values.
    EXPECT_EQ(std::stof(jq(file(), ".chat_font_size")), end);
  }
}

TEST_F(GeneralPageTest, AStoredSizeOutOfRangeIsShownSettledAndKeptUntilChanged) {
  // NaN compares false with both limits, so it needs its own answer, the default 12. Other values
  // go to the nearer end: 1e9 to 18 and 3 to 10, while 13.5 is kept.
  EXPECT_EQ(settled_chat_font_size(std::numeric_limits<float>::quiet_NaN()), 12.0f);
  EXPECT_EQ(settled_chat_font_size(1e9f), 18.0f);
  EXPECT_EQ(settled_chat_font_size(3), 10.0f);
  EXPECT_EQ(settled_chat_font_size(13.5f), 13.5f);
  for (float stored : {std::numeric_limits<float>::quiet_NaN(), 1e9f}) {
    settings_.chat_font_size = stored;
    const auto texts = frame();
    EXPECT_TRUE(has_text(texts, std::isnan(stored) ? "12.0 pt" : "18.0 pt"));
    EXPECT_EQ(saves_, 0);
    // NaN is not equal to itself, so an equality check would fail even though the value was left
    // alone.
    if (std::isnan(stored)) {
      EXPECT_TRUE(std::isnan(settings_.chat_font_size));
    } else {
      EXPECT_EQ(settings_.chat_font_size, stored);
    }
  }
}

}  // namespace
}  // namespace vessarin::app::settings_pages
