// The codec of the real program under openbox, on a run scripted through
// the loopback script server: the collapsed strip reads DIALING while the
// server holds the first answer and LIVE once the run's first tool call has
// come and a second has passed (both read by tesseract from the picture);
// the show button opens the codec, and the tool lamp is lit in a grab taken
// on the first frame after the request that follows a Read call arrives.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <mutex>
#include <string>

#include "support/chat_stream.hpp"
#include "support/local_account.hpp"
#include "support/panel_screen.hpp"
#include "support/script_server.hpp"
#include "support/wait.hpp"

namespace vessarin::app::testing {
namespace {

namespace vt = ::vessarin::testing;

vt::ScriptedResponse codec_read_call(const std::string& id) {
  vt::ScriptedResponse r = vt::sse_response(vt::cc_tool_call_reply(id, "Read", {{"path", "notes.txt"}}));
  r.path = "/v1/chat/completions";
  return r;
}

// The brightest red of the square of half-size `r` around (x, y).
int max_red_around(const ui::RgbaImage& img, int x, int y, int r) {
  int best = 0;
  for (int yy = y - r; yy <= y + r; ++yy)
    for (int xx = x - r; xx <= x + r; ++xx) {
      if (xx < 0 || yy < 0 || xx >= img.width || yy >= img.height) continue;
      best = std::max(best, pixel(img, xx, yy).r);
    }
  return best;
}

class CodecRun : public PanelScreenTest {
 protected:
  // The first frame-report run of text holding `word`, once a frame draws it.
  std::optional<ReportedText> drawn_word(const std::string& word) {
    const auto frame = wait_for_text(word, 90s);
    if (!frame) return std::nullopt;
    for (const ReportedText& t : frame->texts) {
      if (t.text.find(word) != std::string::npos) return t;
    }
    return std::nullopt;
  }
  // Whether tesseract reads `word` in the strip around `where` (a few grabs,
  // as a read of small text can miss once).
  bool strip_reads(const ReportedText& where, const std::string& word, std::string& read) {
    const int x = std::max(0, static_cast<int>(where.rect.x0) - 8);
    const int y = std::max(0, static_cast<int>(where.rect.y0) - 5);
    for (int i = 0; i < 5; ++i) {
      nudge();
      auto shot = x_->grab(artifacts_dir() / (name() + "-" + word + ".png"));
      if (!shot) continue;
      read = read_text(*shot, x, y, 140, static_cast<int>(where.rect.height()) + 10, name() + "-" + word).value_or("");
      if (read.find(word) != std::string::npos) return true;
    }
    return false;
  }
};

TEST_F(CodecRun, TheStripDialsThenGoesLiveAndAReadLightsTheToolLamp) {
  // The panel tests' settings keep the codec folded into its strip.
  vt::ScriptServer server;
  // 1. The first answer waits until the test has read DIALING.
  vt::ScriptedResponse first = codec_read_call("call_read_1");
  first.delay_before_headers = vt::kHold;
  first.times = 1;
  server.add(first);
  // 2. The request after that Read waits until the codec is open, then asks for another Read.
  vt::Signal opened;
  vt::ScriptedResponse second;
  second.path = "/v1/chat/completions";
  second.times = 1;
  second.handler = [&](const vt::RecordedRequest&) {
    EXPECT_TRUE(opened.wait());
    return codec_read_call("call_read_2");
  };
  server.add(second);
  // 3. Each later request comes right after a Read started: the screen is
  // grabbed at once and the tool lamp looked at; another Read follows while
  // the lamp was not yet seen lit (at most four), then the answer.
  std::mutex mu;
  ImVec2 lamp(0, 0);
  int lamp_red = -1;
  int lamp_tries = 0;
  vt::ScriptedResponse later;
  later.path = "/v1/chat/completions";
  later.handler = [&](const vt::RecordedRequest&) {
    // The Read's start was sent before this request: the next frame has it.
    (void)watch_.wait_for_next(10s);
    std::lock_guard lock(mu);
    ++lamp_tries;
    if (auto shot = x_->grab(artifacts_dir() / (name() + "-lamp-" + std::to_string(lamp_tries) + ".png"))) {
      lamp_red = std::max(lamp_red, max_red_around(*shot, static_cast<int>(lamp.x), static_cast<int>(lamp.y), 3));
    }
    if (lamp_red < 60 && lamp_tries < 4) return codec_read_call("call_read_" + std::to_string(lamp_tries + 2));
    vt::ScriptedResponse done = vt::sse_response(vt::cc_reply("Read it."));
    return done;
  };
  server.add(later);
  ASSERT_TRUE(seed_local_account(config_dir(), server.base_url() + "/v1"));
  vt::write_text(home_.path() / "shop" / "notes.txt", "These notes are a draft.\n");

  ASSERT_NO_FATAL_FAILURE(start(home_.path() / "shop"));
  ASSERT_NO_FATAL_FAILURE(wait_ready());
  ASSERT_NO_FATAL_FAILURE(focus_window());
  click(1500, 960);
  ASSERT_NO_FATAL_FAILURE(type("Read the notes"));
  ASSERT_NO_FATAL_FAILURE(chord("ctrl", "Return"));

  // Held: the run dials.
  const auto dialing = drawn_word("DIALING");
  ASSERT_TRUE(dialing) << pane_text();
  EXPECT_LT(dialing->rect.y1, 36 + 24 + 1) << "the strip is not at the top of the panel";
  std::string read;
  EXPECT_TRUE(strip_reads(*dialing, "DIALING", read)) << read;
  server.release();
  // The Read call came and the run is older than a second: live.
  const auto live = drawn_word("LIVE");
  ASSERT_TRUE(live) << pane_text();
  EXPECT_TRUE(strip_reads(*live, "LIVE", read)) << read;

  // The show button, 2 points from the strip's right end (the main column
  // ends at the rail), opens the codec.
  click(Xvfb::kWidth - 48 - 2 - 8, static_cast<int>((live->rect.y0 + live->rect.y1) / 2));
  const auto memory = drawn_word("MEMORY");
  ASSERT_TRUE(memory) << pane_text();
  EXPECT_TRUE(wait_for_text("OPERATOR"));
  {
    std::lock_guard lock(mu);
    lamp = ImVec2(memory->rect.x0 + 50, (memory->rect.y0 + memory->rect.y1) / 2);
  }
  opened.set();
  EXPECT_TRUE(wait_for_text("Read it.", 120s)) << pane_text();
  std::lock_guard lock(mu);
  EXPECT_GE(lamp_tries, 1);
  EXPECT_GE(lamp_red, 60) << "the tool lamp was never seen lit after a Read (" << lamp_tries << " tries)";
}

}  // namespace
}  // namespace vessarin::app::testing
