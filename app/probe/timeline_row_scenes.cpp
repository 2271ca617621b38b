// "timeline_rows": Timeline activity rows on their rail, from a fixture of
// transcript entries in their saved form ("entries"), so every row kind can
// be looked at, also what passes too quickly to catch in a live run. Extra
// keys of a "tool" object, which the saved form does not keep: "status"
// ("running", "ok", "failed"), "progress" (a list of lines) and
// "started_ago_ms" (the call started that long before the first frame).
// "roster" holds agents in the roster file's form (for delegations),
// "stats" maps an agent id to [level, reliability]; "busy" marks a run as
// active (the last row is live). Each frame lines report what rows asked for:
// {"type": "sign_in_action", "value": n} and {"type": "file_link", "path": p};
// a row's rectangle is reported whenever it changes as {"type": "row",
// "row": i, "kind": k, "rect": [x0, y0, x1, y1]}, and a hover card coming up
// or going as {"type": "tooltip", "shown": b}.
#include <imgui.h>
#include <imgui_internal.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "agent/roster/roster.hpp"
#include "chat_parts/conversation_slots.hpp"
#include "chat_view/transcript/timeline_rail.hpp"
#include "chat_view/transcript/timeline_rows.hpp"
#include "main/shell/shell_state.hpp"
#include "markdown/render_cache.hpp"
#include "scene.hpp"
#include "sessions/transcript.hpp"
#include "system_open/system_open.hpp"
#include "transcript_fixture.hpp"
#include "ui/fonts.hpp"
#include "util/json.hpp"
#include "view_model/row_index.hpp"
#include "view_model/timeline_labels.hpp"

namespace vessarin::probe {

namespace {

namespace ct = vessarin::agent_panel::transcript;

class TimelineRowsScene : public Scene {
 public:
  explicit TimelineRowsScene(const SceneArgs& args)
      : entries_(fixture_entries(args.fixture)), busy_(args.fixture.value("busy", false)), cache_([](std::string_view) {}) {
    roster_ = fixture_roster(args.fixture);
    stats_ = fixture_stats(args.fixture);
    index_.show_all = true;
    view_model::build_display_rows(index_, entries_);
    args.ctx.queue_frame_start([] { ui::install_font_atlas(ui::build_app_fonts().atlas); });
  }

  void frame(ui::Context& ctx, Output& out) override {
    agent_panel::ConversationSlots slots;
    const auto& rows = index_.rows;
    ImGui::BeginChild("timeline", ImVec2(std::min(ImGui::GetContentRegionAvail().x, 760.0f), 0));
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const view_model::TranscriptRow& row = rows[i];
      if (row.row_kind == view_model::RowKind::Prompt || row.row_kind == view_model::RowKind::Notice) {
        ImGui::TextUnformatted(row.row_kind == view_model::RowKind::Prompt ? "(prompt)" : "(notice)");
        continue;
      }
      ImGui::PushID(static_cast<int>(i));
      const bool last = i + 1 == rows.size();
      ct::TimelineRowInputs in;
      in.row = row;
      in.entries = entries_;
      in.live_last = last && busy_;
      in.live_tail = last && busy_;
      in.markdown.cache = &cache_;
      in.roster = roster_;
      in.stats = &stats_;
      in.portraits = &portraits_;
      const ui::Rect r = ct::rail_row(ctx, [&](ui::Context& c) { ct::draw_timeline_row_body(c, in, slots); });
      ct::NodeInputs node;
      node.kind = row.row_kind;
      node.last = last;
      node.busy = busy_;
      const auto members = view_model::group_members(std::span(entries_).subspan(row.first, row.end - row.first));
      node.running = view_model::group_running(members);
      node.failed = std::any_of(members.begin(), members.end(),
                                [](const auto* t) { return t->status == sessions::ToolStatus::Failed; });
      const auto kind_at = [&](std::size_t k) { return rows[k].row_kind; };
      ct::paint_timeline_node(ctx, r, node,
                              ct::rail_ends(i == 0 ? std::nullopt : std::optional(kind_at(i - 1)),
                                            last ? std::nullopt : std::optional(kind_at(i + 1))));
      if (rects_.size() <= i) rects_.resize(i + 1);
      if (!(rects_[i] == r)) {
        rects_[i] = r;
        out.line({{"type", "row"}, {"row", i}, {"kind", static_cast<int>(row.row_kind)}, {"rect", {r.x0, r.y0, r.x1, r.y1}}});
      }
      ImGui::PopID();
    }
    ImGui::EndChild();
    // Whether a hover card (the toolkit's tooltip window) is up this frame.
    const ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
    const bool tip_up = tip != nullptr && tip->Active;
    if (tip_up != tooltip_) {
      tooltip_ = tip_up;
      out.line({{"type", "tooltip"}, {"shown", tip_up}});
    }
    if (slots.sign_in_action) out.line({{"type", "sign_in_action"}, {"value", *slots.sign_in_action}});
    if (slots.file_link) out.line({{"type", "file_link"}, {"path", *slots.file_link}});
  }

 private:
  std::vector<sessions::TranscriptEntry> entries_;
  bool busy_ = false;
  std::vector<agent::roster::Agent> roster_;
  ct::AgentStatsMap stats_;
  ct::PortraitMap portraits_;
  // Links open as in the window, through its system opener.
  markdown::MarkdownRenderCache cache_{app::SystemOpener()};
  view_model::RowIndex index_;
  std::vector<ui::Rect> rects_;
  bool tooltip_ = false;
};

}  // namespace

void add_timeline_row_scenes(SceneRegistry& registry) {
  registry.add("timeline_rows", [](const SceneArgs& a) { return std::make_unique<TimelineRowsScene>(a); });
}

}  // namespace vessarin::probe
