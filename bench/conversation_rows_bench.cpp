// The conversation rows' reveal: a 300 KB reply that streams in (a few KB a
// frame) while its reveal runs, drawn by the focus answer at 60 frames a
// second in a 760-point pane; and the same reply once revealed (markdown).
// Aim: under 2 ms a frame while revealing.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <string>
#include <vector>

#include "agent_panel/transcript/reveal.hpp"
#include "markdown/render_cache.hpp"
#include "ui/context.hpp"
#include "ui/fonts.hpp"

namespace {

namespace ui = vessarin::ui;
namespace ct = vessarin::agent_panel::transcript;

class RowsBenchUi {
 public:
  RowsBenchUi() : fonts_(ui::build_start_fonts()), cache_([](std::string_view) {}) {
    imgui_ = ImGui::CreateContext(fonts_.atlas.get());
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(800, 800);
    io.DeltaTime = 1.0f / 60.0f;
    unsigned char* px = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
  }
  ~RowsBenchUi() { ImGui::DestroyContext(imgui_); }

  void frame(const std::vector<vessarin::sessions::TranscriptEntry>& entries, bool fresh) {
    ImGui::NewFrame();
    ui::FrameFacts facts;
    facts.time = t_;
    ctx_.begin_frame(std::move(facts));
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(760, 800));
    ImGui::Begin("bench", nullptr, ImGuiWindowFlags_NoDecoration);
    ct::FocusAnswerInputs in;
    in.entries = entries;
    in.width = 740;
    in.is_fresh = fresh;
    in.markdown.cache = &cache_;
    ct::RowSlots slots;
    ct::draw_focus_answer(ctx_, in, slots);
    ImGui::End();
    ImGui::Render();
    t_ += 1.0 / 60.0;
  }
  void reset_clock() {
    t_ = 0;
    ctx_.memory().clear();
  }

 private:
  ui::StartFonts fonts_;
  ImGuiContext* imgui_ = nullptr;
  ui::Context ctx_;
  vessarin::markdown::MarkdownRenderCache cache_;
  double t_ = 0;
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
  RowsBenchUi ui_;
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
  RowsBenchUi ui_;
  std::vector<vessarin::sessions::TranscriptEntry> entries(1);
  entries[0].role = vessarin::sessions::EntryRole::Assistant;
  entries[0].text = reply_300k();
  ui_.frame(entries, false);
  for (auto _ : state) ui_.frame(entries, false);
}
BENCHMARK(BM_RevealedReplyFrame)->Unit(benchmark::kMillisecond);

}  // namespace
