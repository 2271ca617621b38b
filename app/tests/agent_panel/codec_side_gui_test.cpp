// The codec's settings buttons in the real program on a private Xvfb: the
// size toggle clicked twice writes "compact", then "full" again into
// settings.json (read back with jq); the hide chevron folds the codec into
// its 24-point strip, and the strip's show button opens it again.
#include <gtest/gtest.h>

#include <string>

#include "support/panel_screen.hpp"

namespace vessarin::app::testing {
namespace {

class CodecSideGui : public PanelScreenTest {
 protected:
  stdfs::path shop() const { return home_.path() / "shop"; }
  bool setting_becomes(const std::string& filter, const std::string& value) {
    std::string last;
    const bool ok = eventually([&] { return (last = settings_jq(filter)) == value + "\n"; });
    if (!ok) ADD_FAILURE() << filter << " reads " << last << ", not " << value;
    return ok;
  }
};

// The main column ends at the 48-point rail; the codec's top is the title strip's bottom.
constexpr int kCodecRight = Xvfb::kWidth - 48;
constexpr int kCodecTop = 36;

TEST_F(CodecSideGui, TheSizeToggleSavesTwiceAndTheChevronFoldsAndOpens) {
  REQUIRE_PEER("jq");
  write_settings(R"("codec_collapsed": false, "codec_size": "full")");
  stdfs::create_directories(shop());
  ASSERT_NO_FATAL_FAILURE(start(shop()));
  ASSERT_NO_FATAL_FAILURE(wait_ready());
  ASSERT_TRUE(wait_for_text("OPERATOR")) << pane_text();

  // The size toggle: a 20-point square 6 points in from the codec's top right.
  click(kCodecRight - 16, kCodecTop + 13);
  ASSERT_TRUE(setting_becomes(".codec_size", "\"compact\""));
  (void)x_->grab(artifacts_dir() / (name() + "-compact.png"));
  click(kCodecRight - 16, kCodecTop + 13);
  ASSERT_TRUE(setting_becomes(".codec_size", "\"full\""));

  // The hide chevron sits at the bottom centre, 22 points under the memory
  // row, whose word starts 35 points left of the centre.
  const auto memory = wait_for_text("MEMORY");
  ASSERT_TRUE(memory);
  std::optional<ui::Rect> word;
  for (const ReportedText& t : memory->texts) {
    if (t.text.find("MEMORY") != std::string::npos) word = t.rect;
  }
  ASSERT_TRUE(word);
  const int centre_x = static_cast<int>(word->x0 + 35);
  const int memory_y = static_cast<int>((word->y0 + word->y1) / 2);
  click(centre_x, memory_y + 22);
  ASSERT_TRUE(setting_becomes(".codec_collapsed", "true"));
  const auto strip = wait_for_text("OFFLINE");
  ASSERT_TRUE(strip) << pane_text();
  for (const ReportedText& t : strip->texts) {
    if (t.text.find("OFFLINE") != std::string::npos) {
      EXPECT_LE(t.rect.y1, kCodecTop + 24 + 1);
    }
  }
  (void)x_->grab(artifacts_dir() / (name() + "-strip.png"));

  // The show button at the strip's right end.
  click(kCodecRight - 2 - 8, kCodecTop + 12);
  ASSERT_TRUE(setting_becomes(".codec_collapsed", "false"));
  EXPECT_TRUE(wait_for_text("OPERATOR"));
  stop();
}

}  // namespace
}  // namespace vessarin::app::testing
