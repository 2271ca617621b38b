// The conversation rows' reveal: a 300 KB reply that streams in (a few KB a
// frame) while its reveal runs, drawn by the focus answer at 60 frames a
// second in a 760-point pane; and the same reply once revealed (markdown).
// Aim: under 2 ms a frame while revealing. And a transcript frame with 20
// campaign cards in view (aim: under 1 ms for the cards).
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <string>
#include <vector>

#include "chat_view/transcript/reveal.hpp"
#include "markdown/render_cache.hpp"
#include "mission_views/campaigns/campaign_card.hpp"
#include "support/window_frames.hpp"

namespace {

namespace ui = vessarin::ui;
namespace ct = vessarin::agent_panel::transcript;

// The reveal row of one assistant entry, as the Focus answer draws it.
class RevealFrames {
 public:
  RevealFrames() : cache_([](std::string_view) {}) {}
  void frame(const std::vector<vessarin::sessions::TranscriptEntry>& entries, bool fresh) {
    frames_.frame([&](ui::Context& ctx) {
      ct::FocusAnswerInputs in;
      in.entries = entries;
      in.width = 740;
      in.is_fresh = fresh;
      in.markdown.cache = &cache_;
      ct::RowSlots slots;
      ct::draw_focus_answer(ctx, in, slots);
    });
  }
  void reset_clock() { frames_.reset_clock(); }

 private:
  vessarin::bench::WindowFrames frames_;
  vessarin::markdown::MarkdownRenderCache cache_;
};

std::string reply_300k() {
  std::string out;
  int n = 0;
  while (out.size() < 300 * 1024) {
    out += "Step " + std::to_string(++n) +
           ": the parser reads the next token, checks the grammar and records what it found. ";
    if (n % 6 == 0) out += "\n\n";
  }
  return out;
}

// Frames of the reveal while the reply streams in: 300 KB arrive over the
// first 60 frames, the reveal (2.2 s) runs on.
void BM_RevealWhileStreaming(benchmark::State& state) {
  RevealFrames ui_;
  const std::string whole = reply_300k();
  std::vector<vessarin::sessions::TranscriptEntry> entries(1);
  entries[0].role = vessarin::sessions::EntryRole::Assistant;
  std::size_t frame = 0;
  for (auto _ : state) {
    if (frame % 132 == 0) {
      ui_.reset_clock();
      entries[0].text.clear();
    }
    const std::size_t upto = std::min(whole.size(), (frame % 132 + 1) * whole.size() / 60);
    entries[0].text.assign(whole, 0, upto);
    ui_.frame(entries, true);
    ++frame;
  }
}
BENCHMARK(BM_RevealWhileStreaming)->Unit(benchmark::kMillisecond);

void BM_RevealedReplyFrame(benchmark::State& state) {
  RevealFrames ui_;
  std::vector<vessarin::sessions::TranscriptEntry> entries(1);
  entries[0].role = vessarin::sessions::EntryRole::Assistant;
  entries[0].text = reply_300k();
  ui_.frame(entries, false);
  for (auto _ : state) ui_.frame(entries, false);
}
BENCHMARK(BM_RevealedReplyFrame)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// Twenty campaign cards of every kind, one under the other in a 740-point
// pane, as the transcript draws their bodies each frame.
void BM_TwentyCampaignCards(benchmark::State& state) {
  namespace cc = vessarin::agent_panel::campaigns;
  vessarin::bench::WindowFrames frames;
  std::vector<cc::CampaignCardInputs> cards;
  for (int i = 0; i < 20; ++i) {
    vessarin::chat_text::CampaignCardRecord r;
    r.id = "qst_" + std::to_string(i);
    r.title = "Campaign number " + std::to_string(i);
    r.goal = "Ship the feature set of milestone " + std::to_string(i) + " with its tests and docs";
    r.mission_count = static_cast<std::uint64_t>(i % 4);
    r.finished = i % 3 == 0;
    const std::vector<std::string> shipping = {i % 5 == 0 ? r.id : std::string()};
    cards.push_back(cc::campaign_card_inputs(r, shipping, std::nullopt, {},
                                             vessarin::brain::missions::campaign_finish_label(r.id, i % 2 == 0, i % 2 == 0),
                                             i % 2 == 0, 4));
  }
  for (auto _ : state) {
    frames.frame([&](ui::Context& ctx) {
      std::optional<vessarin::agent_panel::CampaignRequest> slot;
      for (const cc::CampaignCardInputs& card : cards) cc::draw_transcript_campaign_card(ctx, card, slot);
      benchmark::DoNotOptimize(slot);
    });
  }
}
BENCHMARK(BM_TwentyCampaignCards)->Unit(benchmark::kMicrosecond);

}  // namespace
