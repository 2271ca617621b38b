// "focus_view": the Focus view of a conversation from a fixture of transcript
// entries in their saved form ("entries"; a "tool" object may add "status":
// "running", "ok" or "failed"), so groups, delegations, notices and a fresh
// answer can be looked at. Other keys: "busy" (a run is active),
// "background" (the background-task line), "reduced" (reduced effects),
// "roster" (agents in the roster file's form) with "stats" (agent id to
// [level, reliability]), "open_groups" (the first entries of groups shown
// open), "open_actions" (call keys shown open) and "fresh" (the entry index
// of the run's streaming reply, whose reveal began at clock 0). A row's
// rectangle is reported whenever it changes as {"type": "row", "row": i,
// "kind": k, "entry": e, "rect": [x0, y0, x1, y1]}; every frame reports what
// rows asked for:
// {"type": "consult", "name": n, "text": t} and {"type": "file_link", "path": p}.
#include <imgui.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "agent/roster/roster.hpp"
#include "chat_parts/conversation_slots.hpp"
#include "chat_view/focus/focus_view.hpp"
#include "chat_view/transcript/reveal.hpp"
#include "main/shell/shell_state.hpp"
#include "markdown/render_cache.hpp"
#include "scene.hpp"
#include "sessions/transcript.hpp"
#include "system_open/system_open.hpp"
#include "transcript_fixture.hpp"
#include "ui/fonts.hpp"
#include "ui/ids.hpp"
#include "util/json.hpp"
#include "view_model/focus_rows.hpp"

namespace vessarin::probe {

namespace {

namespace ct = vessarin::agent_panel::transcript;

class FocusViewScene : public Scene {
 public:
  explicit FocusViewScene(const SceneArgs& args)
      : entries_(fixture_entries(args.fixture)),
        busy_(args.fixture.value("busy", false)),
        reduced_(args.fixture.value("reduced", false)),
        cache_([](std::string_view) {}) {
    const nlohmann::json& f = args.fixture;
    if (f.contains("background") && f["background"].is_string()) background_ = f["background"].get<std::string>();
    if (f.contains("fresh") && f["fresh"].is_number_unsigned()) fresh_ = f["fresh"].get<std::size_t>();
    roster_ = fixture_roster(f);
    stats_ = fixture_stats(f);
    if (f.contains("open_groups") && f["open_groups"].is_array()) {
      for (const auto& g : f["open_groups"]) {
        if (g.is_number_unsigned()) state_.open_groups.insert(g.get<std::size_t>());
      }
    }
    if (f.contains("open_actions") && f["open_actions"].is_array()) {
      for (const auto& a : f["open_actions"]) {
        if (a.is_string()) state_.open_actions.insert(a.get<std::string>());
      }
    }
    view_model::refresh_focus_rows(state_.rows, entries_);
    args.ctx.queue_frame_start([] { ui::install_font_atlas(ui::build_app_fonts().atlas); });
  }

  void frame(ui::Context& ctx, Output& out) override {
    agent_panel::ConversationSlots slots;
    ImGui::BeginChild("focus", ImVec2(std::min(ImGui::GetContentRegionAvail().x, 760.0f), 0));
    if (first_ && fresh_) {
      // The fresh reply's reveal began at clock 0, under the id the view gives its row.
      const ui::IdScope row_scope(ui::pair_id("focus_row", *fresh_));
      ctx.memory().insert(ui::with_word(ImGui::GetID("focus_finding_fx"), std::to_string(*fresh_)),
                          ct::RevealState{0, 0});
    }
    agent_panel::focus::FocusViewInputs in;
    in.entries = entries_;
    in.busy = busy_;
    in.background_task = background_;
    in.reduced_effects = reduced_;
    in.streaming_entry = fresh_;
    in.markdown.cache = &cache_;
    in.roster = roster_;
    in.stats = &stats_;
    in.portraits = &portraits_;
    const agent_panel::focus::FocusViewResponse r = agent_panel::focus::draw_focus_view(ctx, in, state_, slots);
    ImGui::EndChild();
    {
      const auto& rows = state_.rows.rows;
      rects_.resize(rows.size());
      for (std::size_t k = 0; k < rows.size() && k < r.row_rects.size(); ++k) {
        const ui::Rect& rc = r.row_rects[k];
        if (rc == rects_[k]) continue;
        rects_[k] = rc;
        out.line({{"type", "row"},
                  {"row", k},
                  {"kind", static_cast<int>(rows[k].kind)},
                  {"entry", rows[k].entry},
                  {"rect", {rc.x0, rc.y0, rc.x1, rc.y1}}});
      }
    }
    first_ = false;
    if (slots.consult_toggle) {
      out.line({{"type", "consult"}, {"name", slots.consult_toggle->agent_name}, {"text", slots.consult_toggle->text}});
    }
    if (slots.file_link) out.line({{"type", "file_link"}, {"path", *slots.file_link}});
  }

 private:
  std::vector<sessions::TranscriptEntry> entries_;
  bool busy_ = false;
  bool reduced_ = false;
  std::optional<std::string> background_;
  std::optional<std::size_t> fresh_;
  std::vector<agent::roster::Agent> roster_;
  ct::AgentStatsMap stats_;
  ct::PortraitMap portraits_;
  // Links open as in the window, through its system opener.
  markdown::MarkdownRenderCache cache_{app::SystemOpener()};
  view_model::FocusViewState state_;
  std::vector<ui::Rect> rects_;
  bool first_ = true;
};

}  // namespace

void add_focus_view_scenes(SceneRegistry& registry) {
  registry.add("focus_view", [](const SceneArgs& a) { return std::make_unique<FocusViewScene>(a); });
}

}  // namespace vessarin::probe
