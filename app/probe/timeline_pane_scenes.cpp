// "timeline_pane": the Timeline pane in a scroll area of its own over a
// generated chat of "count" entries (default 2000: prompts, replies of
// varied length, thinking, tool calls and searches that group), the whole
// history shown. The scroll area applies the pane's corrections as the
// conversation host does. Each frame one line reports the row under the
// viewport's middle and its screen top, the scroll offset, whether the wheel
// moved this frame and whether the pane asked for a correction:
// {"type": "frame", "n": i, "row": k, "y": top, "scroll": s, "wheel": b,
// "corrected": b, "drawn": rows laid out}.
#include <imgui.h>
#include <imgui_internal.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "chat_parts/conversation_slots.hpp"
#include "chat_parts/conversation_view.hpp"
#include "chat_view/transcript/timeline_pane.hpp"
#include "main/shell/shell_state.hpp"
#include "markdown/render_cache.hpp"
#include "scene.hpp"
#include "sessions/transcript.hpp"
#include "system_open/system_open.hpp"
#include "ui/fonts.hpp"
#include "view_model/row_index.hpp"

namespace vessarin::probe {

namespace {

namespace ct = vessarin::agent_panel::transcript;

sessions::TranscriptEntry pane_entry(sessions::EntryRole role, std::string text) {
  sessions::TranscriptEntry e;
  e.role = role;
  e.text = std::move(text);
  return e;
}

sessions::TranscriptEntry pane_tool(std::size_t i, std::string name, std::string summary, std::string result) {
  sessions::TranscriptEntry e;
  e.role = sessions::EntryRole::Tool;
  e.tool = sessions::TranscriptTool{"call-" + std::to_string(i), std::move(name), std::move(summary),
                                    std::move(result), sessions::ToolStatus::Done, 40, {}, {}};
  return e;
}

// A chat whose rows differ in height from their estimates, so rows are
// measured as they come near the view.
std::vector<sessions::TranscriptEntry> generated_chat(std::size_t count) {
  std::vector<sessions::TranscriptEntry> out;
  out.reserve(count);
  for (std::size_t i = 0; out.size() < count; ++i) {
    out.push_back(pane_entry(sessions::EntryRole::User, "Prompt " + std::to_string(i) + ": look at part " +
                                                            std::to_string(i % 17) + " of the parser"));
    std::string reply = "Reply " + std::to_string(i) + ".";
    for (std::size_t k = 0; k < i % 7; ++k) reply += "\n\n- point " + std::to_string(k) + " about **the tokenizer**";
    out.push_back(pane_entry(sessions::EntryRole::Reasoning, "Thinking about step " + std::to_string(i)));
    out.push_back(pane_tool(out.size(), "Grep", "Grep token" + std::to_string(i), "src/a.cpp:1: token"));
    out.push_back(pane_tool(out.size(), "Glob", "Glob src/**", "src/a.cpp\nsrc/b.cpp"));
    if (i % 3 == 0) out.push_back(pane_tool(out.size(), "Bash", "Bash make", "ok\nbuilt 3 targets\n"));
    out.push_back(pane_entry(sessions::EntryRole::Assistant, reply));
  }
  out.resize(count);
  return out;
}

class TimelinePaneScene : public Scene {
 public:
  explicit TimelinePaneScene(const SceneArgs& args) {
    const std::size_t count = args.fixture.value("count", std::size_t{2000});
    entries_ = generated_chat(std::min<std::size_t>(count, 100000));
    index_.show_all = true;
    view_model::build_display_rows(index_, entries_);
    if (args.fixture.value("start_at_end", false)) to_end_frames_ = 6;
    args.ctx.queue_frame_start([] { ui::install_font_atlas(ui::build_app_fonts().atlas); });
  }

  void frame(ui::Context& ctx, Output& out) override {
    const bool wheel = ImGui::GetIO().MouseWheel != 0;
    if (request_) {
      ImGui::SetNextWindowScroll(ImVec2(-1.0f, std::max(0.0f, *request_)));
      request_.reset();
    }
    ImGui::BeginChild("timeline_scroll", ImVec2(std::min(ImGui::GetContentRegionAvail().x, 760.0f), 0));
    if (to_end_frames_ > 0) {
      // The end moves while the rows there are measured: a few frames follow it.
      --to_end_frames_;
      ImGui::SetScrollY(1e9f);
      ctx.request_repaint("timeline pane to its end");
    }
    const float y = ImGui::GetScrollY();
    const float top = ImGui::GetCursorPosY();
    const float height = ImGui::GetWindowHeight();
    const float window_y = ImGui::GetWindowPos().y;
    ct::TranscriptInputs in;
    in.entries = entries_;
    in.rows = index_.rows;
    in.show_all = true;
    in.long_history = true;
    in.markdown.cache = &markdown_;
    agent_panel::ConversationSlots slots;
    const ct::TranscriptResponse r = ct::draw_transcript(ctx, y - top, y - top + height, in, cache_, slots);
    if (r.scroll_correction) request_ = *r.scroll_correction + top;
    ImGui::EndChild();
    // The row under the viewport's middle.
    const float middle = window_y + height / 2;
    std::optional<std::pair<std::size_t, float>> under;
    for (const auto& [k, row_top] : r.row_tops) {
      if (row_top <= middle) under = std::pair{k, row_top};
    }
    nlohmann::json line{{"type", "frame"}, {"n", frames_++}, {"scroll", y}, {"wheel", wheel},
                        {"corrected", r.scroll_correction.has_value()}, {"drawn", r.drawn_rows}};
    if (under) {
      line["row"] = under->first;
      line["y"] = under->second;
    }
    out.line(line);
  }

 private:
  std::vector<sessions::TranscriptEntry> entries_;
  view_model::RowIndex index_;
  agent_panel::PaneHeightCache cache_;
  // Links open as in the window, through its system opener.
  markdown::MarkdownRenderCache markdown_{app::SystemOpener()};
  std::optional<float> request_;
  std::uint64_t frames_ = 0;
  int to_end_frames_ = 0;
};

}  // namespace

void add_timeline_pane_scenes(SceneRegistry& registry) {
  registry.add("timeline_pane", [](const SceneArgs& a) { return std::make_unique<TimelinePaneScene>(a); });
}

}  // namespace vessarin::probe
