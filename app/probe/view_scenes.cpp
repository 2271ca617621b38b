// The conversation's view pieces, drawn from fixtures.
//   "view_options": {"focus", "recap", "font": "sans"|"monospace", "size"}:
//     the chat display popup's body; every change prints a "view" line.
//   "recap_list": {"rows" (default 1000), "selected"}: the Recap view over
//     generated rows; prints "recap" (the rows laid out and the "Open in
//     timeline" rectangle) when it changes and "recap_pick" per request (a
//     select is applied, as the panel does).
//   "rewind_dialog": {"checkpoints" (default 200), "turns" (default 12),
//     "running", "old_turns"}: the rewind dialog's contents; every request
//     prints a "rewind" line.
#include <imgui.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "agent_panel/agent_panel.hpp"
#include "rewind/rewind_dialog.hpp"
#include "agent_panel/parts/view_options.hpp"
#include "chat_view/recap/recap_view.hpp"
#include "scene.hpp"

namespace vessarin::probe {

namespace {

namespace ap = vessarin::agent_panel;
using nlohmann::json;

json view_rect_json(const ui::Rect& r) { return {r.x0, r.y0, r.x1, r.y1}; }

// Holds a complete AgentPanel, because the popup works on a panel's services, view and command
// list. The fixture's values are put into that panel before the first frame.
class ViewOptionsScene : public Scene {
 public:
  explicit ViewOptionsScene(const SceneArgs& args) : panel_(ap::AgentPanel::create(args.ctx)) {
    const json& f = args.fixture;
    const bool focus = f.value("focus", false);
    panel_.services.settings_mirror.chat_focus_mode = focus;
    // Recap wins over focus: with both true the scene starts in Recap, while chat_focus_mode stays
    // true.
    panel_.transcript_view = f.value("recap", false) ? ap::TranscriptView::Recap
                             : focus                 ? ap::TranscriptView::Focus
                                                     : ap::TranscriptView::Timeline;
    panel_.services.settings_mirror.chat_font =
        f.value("font", std::string("sans")) == "monospace" ? settings::ChatFont::Monospace : settings::ChatFont::Sans;
    panel_.services.settings_mirror.chat_font_size = f.value("size", 12.0f);
  }
  void frame(ui::Context& ctx, Output& out) override {
    ap::draw_view_options_popup(ctx, panel_.services, panel_.transcript_view, *panel_.commands);
    // Built after the popup has run, so a change shows in the same frame's line, and before the
    // commands are taken, since "changed" looks for a waiting SavePanelSettings.
    const json now = {{"type", "view"},
                      {"view", panel_.transcript_view == ap::TranscriptView::Recap   ? "recap"
                               : panel_.transcript_view == ap::TranscriptView::Focus ? "focus"
                                                                                     : "timeline"},
                      {"chat_focus_mode", panel_.services.settings_mirror.chat_focus_mode},
                      {"font", panel_.services.settings_mirror.chat_font == settings::ChatFont::Sans ? "sans" : "monospace"},
                      {"size", panel_.services.settings_mirror.chat_font_size},
                      {"changed", panel_.commands->find<app::cmd::SavePanelSettings>() != nullptr}};
    // last_ starts as null, so the first frame prints. "changed" takes part in the comparison: a
    // frame with a save command prints true, and the next frame without one prints again with
    // false.
    if (now != last_) out.line(now);
    last_ = now;
    (void)panel_.commands->take_all();
  }

 private:
  ap::AgentPanel panel_;
  json last_;
};

class RecapListScene : public Scene {
 public:
  explicit RecapListScene(const SceneArgs& args) {
    const json& f = args.fixture;
    const int n = f.value("rows", 1000);
    // Row numbers and prompt numbers run in opposite directions. With 1000 rows, row 0 is "Prompt
    // 1000" with index 0 and row 999 is "Prompt 1" with index 1998.
    for (int i = 0; i < n; ++i) {
      ::vessarin::view_model::RecapRow r;
      r.index = static_cast<std::size_t>(i) * 2;
      r.summary = "Prompt " + std::to_string(n - i) + ": tidy the parser and keep the tests green";
      // Every third row has no reply. For i = 0, 1, 2 the reply counts are 1, 2, 0, so the empty
      // text and the zero count fall on the same row.
      r.reply = i % 3 == 2 ? "" : "Done: the parser is tidied and every test passes.";
      r.reply_count = static_cast<std::uint32_t>(i % 3 == 2 ? 0 : 1 + i % 3);
      // The last three rows are folded; with three rows or fewer, all of them are.
      r.folded = i >= n - 3;
      rows_.push_back(std::move(r));
    }
    // A negative, fractional or non-numeric "selected" is ignored and leaves nothing selected.
    if (f.contains("selected") && f["selected"].is_number_unsigned()) selected_ = f["selected"].get<std::size_t>();
  }
  void frame(ui::Context& ctx, Output& out) override {
    // Fresh slots each frame, so a request is handled once, in the frame that made it.
    ap::ConversationSlots slots;
    const ap::RecapRange r = ap::draw_recap_view(ctx, ap::RecapViewInputs{rows_, selected_}, slots);
    json now = {{"type", "recap"}, {"first", r.first}, {"last", r.last}, {"rows", rows_.size()}};
    // The key is present only when the view reports a button, so the button's coming or going also
    // counts as a change.
    if (r.open_button) now["open_button"] = view_rect_json(*r.open_button);
    if (now != last_) out.line(now);
    last_ = now;
    if (slots.recap_pick) {
      const auto [action, index] = *slots.recap_pick;
      out.line({{"type", "recap_pick"},
                {"action", action == ap::RecapAction::Jump ? "open_in_timeline" : "select"},
                {"index", index}});
      // Both actions move the selection. The list is already drawn by now, so the new selection
      // shows from the next frame.
      selected_ = index;
    }
  }

 private:
  std::vector<::vessarin::view_model::RecapRow> rows_;
  std::optional<std::size_t> selected_;
  json last_;
};

class RewindDialogScene : public Scene {
 public:
  explicit RewindDialogScene(const SceneArgs& args) {
    const json& f = args.fixture;
    running_ = f.value("running", false);
    const bool old_turns = f.value("old_turns", false);
    const int turns = f.value("turns", 12);
    // Counts down, newest turn first, and stops at kRewindTurnsShown, so the oldest turns are the
    // ones left out. With 12 turns the first has i = 11: "Prompt 12", entry index 44, watermarks
    // 33 and 66. Zero turns skip the loop.
    for (int i = turns; i-- > 0 && turns_.size() < sessions::kRewindTurnsShown;) {
      sessions::RewindTurn t;
      t.entry_index = static_cast<std::size_t>(i) * 4;
      t.preview = sessions::rewind_preview("Prompt " + std::to_string(i + 1) +
                                           ": rename the session writer and update every caller in the app");
      // With "old_turns" both watermarks keep the state a new RewindTurn has, which gives the
      // dialog turns without recorded watermarks.
      if (!old_turns) {
        t.checkpoint_watermark = static_cast<std::uint64_t>(i) * 3;
        t.history_watermark = static_cast<std::uint64_t>(i) * 6;
      }
      turns_.push_back(std::move(t));
    }
    const int n = f.value("checkpoints", 200);
    // Sequence numbers start at 1. Paths spread over 17 folders: i = 18 gives
    // src/module_1/file_18.cpp.
    for (int i = 1; i <= n; ++i) {
      files::CheckpointEntry c;
      c.seq = static_cast<std::uint64_t>(i);
      c.path = "src/module_" + std::to_string(i % 17) + "/file_" + std::to_string(i) + ".cpp";
      // The day stays within 1 to 9 behind the written 0 and the minute within 10 to 59, so every
      // string has the same width.
      c.at = "2026-03-0" + std::to_string(1 + i % 9) + "T10:" + std::to_string(10 + i % 50) + ":00+00:00";
      checkpoints_.push_back(std::move(c));
    }
  }
  void frame(ui::Context& ctx, Output& out) override {
    ap::rewind::RewindSlots slots;
    ap::rewind::draw_rewind_dialog(ctx, running_, turns_, checkpoints_, slots);
    if (first_) out.line({{"type", "dialog"}, {"turns", turns_.size()}, {"checkpoints", checkpoints_.size()}});
    first_ = false;
    // The line begins with its type alone, so a size above 1 means that something was requested.
    // Requests made in the same frame share one line.
    json line = {{"type", "rewind"}};
    if (slots.restore) line["restore"] = *slots.restore;
    if (slots.rewind_files) line["rewind_files"] = *slots.rewind_files;
    if (slots.conversation) line["conversation"] = slots.conversation->entry_index;
    if (slots.close) line["close"] = true;
    if (line.size() > 1) out.line(line);
  }

 private:
  bool running_ = false;
  bool first_ = true;
  std::vector<sessions::RewindTurn> turns_;
  std::vector<files::CheckpointEntry> checkpoints_;
};

}  // namespace

// Each scene is built from the fixture when its factory is called, not at registration.
void add_view_scenes(SceneRegistry& registry) {
  registry.add("view_options", [](const SceneArgs& a) { return std::make_unique<ViewOptionsScene>(a); });
  registry.add("recap_list", [](const SceneArgs& a) { return std::make_unique<RecapListScene>(a); });
  registry.add("rewind_dialog", [](const SceneArgs& a) { return std::make_unique<RewindDialogScene>(a); });
}

}  // namespace vessarin::probe
