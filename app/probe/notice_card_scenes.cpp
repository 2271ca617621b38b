// "notice_cards": the transcript's notice cards, one part at a time as the
// fixture's "part" names it (each reads its records from the fixture, with
// built-in examples when absent):
//   "files"       the files-touched block ("files": [{path, added, removed}]);
//                 clicks write "open_file" and "open_diff" lines;
//   "progression" an open progression card ("progression": the record); a
//                 click on the skill chip opens the skill XP popup with its
//                 notch ("popup" lines), a click outside closes it;
//   "memory"      the memory credit block on its own ("credited": [...]);
//   "completion"  mission completion rows ("completions": [...]);
//   "dispatch"    dispatch cards ("dispatch": [...]); clicks write
//                 "dispatch_action" lines with the kind and the id;
//   "note"        a plain note and the background wait banner over the
//                 fixture's "jobs" (the clock picks the banner's pulse).
// Each part reports the rectangles it drew on its first frame.
#include <imgui.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "chat_view/transcript/notice_cards.hpp"
#include "scene.hpp"
#include "ui/fonts.hpp"
#include "ui/visuals.hpp"

namespace vessarin::probe {

namespace {

namespace nt = vessarin::agent_panel::transcript;
using nlohmann::json;

json notice_rect_json(const ui::Rect& r) { return {r.x0, r.y0, r.x1, r.y1}; }

chat_text::SkillXp read_skill(const json& j) {
  chat_text::SkillXp s;
  s.name = j.value("name", std::string());
  s.xp_gained = j.value("xp_gained", 0u);
  s.level_before = j.value("level_before", 0u);
  s.level_after = j.value("level_after", 0u);
  s.strength = j.value("strength", 0.0f);
  s.leveled = j.value("leveled", false);
  return s;
}

chat_text::CreditedMemory read_credited(const json& j) {
  chat_text::CreditedMemory m;
  m.id = j.value("id", std::string());
  m.label = j.value("label", std::string());
  m.title = j.value("title", std::string());
  m.recalls = j.value("recalls", 0u);
  m.outcomes = j.value("outcomes", 0u);
  m.strength = j.value("strength", 0.0f);
  return m;
}

json default_progression() {
  return json::parse(R"({
    "name": "mia", "level": 3, "xp_before": 0.42, "xp_after": 0.71, "runs": 12, "leveled_up": false,
    "learned": [{"kind": "fact", "text": "The tokenizer trims trailing blanks"},
                {"kind": "lesson", "text": "Run the parser tests before the suite"},
                {"kind": "fact", "text": "Spans are byte offsets"},
                {"kind": "fact", "text": "Errors carry the line"},
                {"kind": "fact", "text": "Empty input is valid"}],
    "mission": {"id": "m-17", "title": "Parser accepts empty input everywhere",
      "skills": [{"name": "parsing", "xp_gained": 40, "level_before": 1, "level_after": 2, "strength": 0.426, "leveled": true},
                 {"name": "testing", "xp_gained": 12, "level_before": 3, "level_after": 3, "strength": 0.8, "leveled": false}],
      "credited": [{"id": "mem-0123456789ab", "label": "fact", "title": "Tokenizer trims trailing blanks", "recalls": 4, "outcomes": 2, "strength": 0.63}]}
  })");
}

chat_text::ProgressionRecord read_progression(const json& j) {
  chat_text::ProgressionRecord r;
  r.name = j.value("name", std::string());
  r.level = j.value("level", 0u);
  r.xp_before = j.value("xp_before", 0.0f);
  r.xp_after = j.value("xp_after", 0.0f);
  r.runs = j.value("runs", 0u);
  r.leveled_up = j.value("leveled_up", false);
  for (const json& l : j.value("learned", json::array())) r.learned.push_back({l.value("kind", ""), l.value("text", "")});
  if (j.contains("mission")) {
    const json& m = j["mission"];
    chat_text::MissionXp x;
    x.id = m.value("id", std::string());
    x.title = m.value("title", std::string());
    for (const json& s : m.value("skills", json::array())) x.skills.push_back(read_skill(s));
    for (const json& c : m.value("credited", json::array())) x.credited.push_back(read_credited(c));
    r.mission = std::move(x);
  }
  return r;
}

chat_text::DispatchCard read_dispatch(const json& j) {
  chat_text::DispatchCard c;
  c.name = j.value("name", std::string());
  c.summary = j.value("summary", std::string());
  if (j.contains("activity")) c.activity = j["activity"].get<std::string>();
  c.detail = j.value("detail", std::string());
  c.id = j.value("id", std::uint64_t{0});
  c.files_changed = j.value("files_changed", std::uint64_t{0});
  c.lines_added = j.value("lines_added", 0u);
  c.lines_removed = j.value("lines_removed", 0u);
  c.commits = j.value("commits", 0u);
  const std::vector<int> rgb = j.value("colour", std::vector<int>{94, 180, 255});
  if (rgb.size() >= 3) c.colour = {static_cast<std::uint8_t>(rgb[0]), static_cast<std::uint8_t>(rgb[1]), static_cast<std::uint8_t>(rgb[2]), 255};
  c.queued = j.value("queued", false);
  c.running = j.value("running", false);
  c.needs_answer = j.value("needs_answer", false);
  return c;
}

json default_dispatch() {
  return json::parse(R"([
    {"name": "mia", "id": 7, "queued": true, "running": true, "detail": "behind 1 task"},
    {"name": "\u00e9lodie", "id": 8, "running": true, "activity": "Reading src/parser.rs", "detail": "3m"},
    {"name": "ravi", "id": 9, "running": true, "needs_answer": true, "activity": "Asked which branch to use"},
    {"name": "sol", "id": 10, "summary": "Moved the tokenizer's trimming into one place and added two tests.",
     "files_changed": 1, "lines_added": 0, "lines_removed": 0},
    {"name": "", "id": 11, "summary": "Rebased the branch.", "files_changed": 4, "lines_added": 120, "lines_removed": 33, "commits": 2}
  ])");
}

json default_jobs() {
  return json::parse(R"([
    {"id": 3, "command": "python3 -m http.server 8000 --bind 127.0.0.1", "running": true, "elapsed": 75,
     "readiness": ["timed out", "http://127.0.0.1:8000/"]},
    {"id": 4, "command": "npm run watch", "running": true, "elapsed": 12}
  ])");
}

jobs::BackgroundJobInfo read_job(const json& j) {
  jobs::BackgroundJobInfo b;
  b.job_id = j.value("id", std::uint64_t{0});
  b.command = j.value("command", std::string());
  b.status = j.value("running", false) ? jobs::JobStatus::Running : jobs::JobStatus::Exited;
  b.exit_code = j.value("exit_code", 0);
  b.elapsed = j.value("elapsed", std::uint64_t{0});
  if (j.contains("readiness")) b.readiness = std::make_pair(j["readiness"][0].get<std::string>(), j["readiness"][1].get<std::string>());
  return b;
}

class NoticeCardsScene : public Scene {
 public:
  explicit NoticeCardsScene(const SceneArgs& args)
      : part_(args.fixture.value("part", std::string("files"))), light_(args.fixture.value("light", false)) {
    if (args.fixture.value("fonts", std::string("app")) == "app") {
      args.ctx.queue_frame_start([] { ui::install_font_atlas(ui::build_app_fonts().atlas); });
    }
    const json& f = args.fixture;
    for (const json& r : f.value("files", json::parse(R"([{"path": "src/parser/tokenizer.rs", "added": 24, "removed": 3},
        {"path": "tests/a_rather_long_test_file_name_for_cutting.rs", "added": 1, "removed": 9}, {"path": "README.md", "added": 0, "removed": 0}])")))
      files_.push_back({r.value("path", std::string()), r.value("added", std::uint64_t{0}), r.value("removed", std::uint64_t{0})});
    progression_ = read_progression(f.value("progression", default_progression()));
    for (const json& c : f.value("credited", json::array())) credited_.push_back(read_credited(c));
    if (credited_.empty() && progression_.mission) credited_ = progression_.mission->credited;
    for (const json& d : f.value("dispatch", default_dispatch())) dispatch_.push_back(read_dispatch(d));
    for (const json& j : f.value("jobs", default_jobs())) jobs_.push_back(read_job(j));
    note_ = f.value("note", std::string("Waiting on a background job to finish before the run continues."));
    for (const json& c : f.value("completions", json::parse(R"([
        {"xp": 120, "level_ups": 1, "completion": {"summary": "Parser done", "completed_at": "2025-03-04T17:42:09Z", "recalled": 3, "linked": 1}},
        {"xp": 0, "level_ups": 2, "completion": {"summary": "  ", "completed_at": "2025-03-04T7:42", "recalled": 0, "linked": 0}},
        {"xp": 5, "level_ups": 0}])"))) {
      Completion k;
      k.xp = c.value("xp", 0u);
      k.level_ups = c.value("level_ups", std::size_t{0});
      if (c.contains("completion")) {
        const json& x = c["completion"];
        chat_text::MissionCompletionInfo info;
        info.summary = x.value("summary", std::string());
        if (x.contains("completed_at")) info.completed_at = x["completed_at"].get<std::string>();
        info.recalled = x.value("recalled", std::size_t{0});
        info.linked = x.value("linked", std::size_t{0});
        k.info = info;
      }
      completions_.push_back(k);
    }
  }

  void frame(ui::Context& ctx, Output& out) override {
    if (light_ && first_) ctx.set_visuals(ui::Visuals::light_defaults());
    if (part_ == "files") {
      const nt::FilesTouchedResponse r = nt::draw_files_touched(ctx, files_, slots_);
      if (first_) {
        json names = json::array(), counts = json::array();
        for (const auto& n : r.names) names.push_back(notice_rect_json(n));
        for (const auto& c : r.counts) counts.push_back(notice_rect_json(c));
        out.line({{"type", "files"}, {"names", names}, {"counts", counts}});
      }
    } else if (part_ == "progression") {
      nt::ProgressionInputs in;
      in.record = &progression_;
      in.fill = ui::scale_color(nt::kNoticeGold, 0.06f);
      in.open = true;
      in.xp_shown = progression_.xp_after;
      in.open_mission = &slots_.open_mission;
      in.accent = progression_.leveled_up ? nt::kNoticeGold : ctx.visuals().weak_text_color();
      in.title = "+1 run \u00b7 Lv " + std::to_string(progression_.level);
      in.level_up = progression_.leveled_up;
      const nt::ProgressionResponse r = nt::draw_progression_card(ctx, in);
      if (first_) {
        out.line({{"type", "progression"}, {"frame", notice_rect_json(r.frame)}, {"skill_chip", notice_rect_json(r.skill_chip)},
                  {"memory_chip", notice_rect_json(r.memory_chip)}});
      }
      // A line whenever the popup opens, closes or settles into a new size
      // (an auto-sized popup measures itself on its first frame).
      const bool open = r.skill_popup.has_value();
      const std::optional<ui::Rect> rect = r.skill_popup;
      const bool moved = rect && (!last_popup_ || last_popup_->x0 != rect->x0 || last_popup_->x1 != rect->x1 ||
                                  last_popup_->y0 != rect->y0 || last_popup_->y1 != rect->y1);
      if (open != skill_open_ || moved) {
        skill_open_ = open;
        last_popup_ = rect;
        json line = {{"type", "popup"}, {"open", open}};
        if (open) {
          line["rect"] = notice_rect_json(*r.skill_popup);
          if (r.skill_notch_x) line["notch_x"] = *r.skill_notch_x;
        }
        out.line(line);
      }
    } else if (part_ == "memory") {
      nt::draw_memory_credit_block(ctx, credited_);
    } else if (part_ == "completion") {
      for (const Completion& c : completions_) {
        nt::draw_mission_completion_row(ctx, ui::Color32::rgb(57, 217, 138), c.info ? &*c.info : nullptr, c.xp,
                                        c.level_ups, nt::kNoticeGold);
        ImGui::Dummy(ImVec2(0, 8));
      }
    } else if (part_ == "dispatch") {
      json cards = json::array();
      for (const chat_text::DispatchCard& card : dispatch_) {
        const nt::DispatchCardResponse r = nt::draw_dispatch_card(ctx, card, nt::kNoticeCyan, slots_.dispatch_action,
                                                                  ui::Color32::rgb(255, 180, 84), nt::kAddGreen, nt::kRemoveRed);
        cards.push_back({{"id", card.id}, {"card", notice_rect_json(r.card)}, {"cancel", notice_rect_json(r.cancel)},
                         {"run_next", notice_rect_json(r.run_next)}, {"answer", notice_rect_json(r.answer)}});
        ImGui::Dummy(ImVec2(0, 12));
      }
      if (first_) out.line({{"type", "dispatch"}, {"cards", cards}});
    } else if (part_ == "note") {
      nt::draw_plain_note(ctx, 1, "Hook SessionStart ran in 12 ms.", {});
      const nt::BackgroundWaitView view = nt::derive_background_wait(jobs_);
      nt::draw_plain_note(ctx, 2, note_, jobs_);
      if (first_) {
        out.line({{"type", "banner"}, {"title", view.title}, {"chip", view.chip}, {"time", ctx.time()},
                  {"intensity", nt::background_wait_intensity(view.state, ctx.time())}});
      }
    }
    report_slots(out);
    first_ = false;
  }

 private:
  struct Completion {
    std::uint32_t xp = 0;
    std::size_t level_ups = 0;
    std::optional<chat_text::MissionCompletionInfo> info;
  };

  void report_slots(Output& out) {
    if (slots_.file_link) out.line({{"type", "open_file"}, {"path", *std::exchange(slots_.file_link, std::nullopt)}});
    if (slots_.open_diff) out.line({{"type", "open_diff"}, {"path", *std::exchange(slots_.open_diff, std::nullopt)}});
    if (slots_.dispatch_action) {
      const auto [kind, id] = *std::exchange(slots_.dispatch_action, std::nullopt);
      out.line({{"type", "dispatch_action"}, {"kind", kind}, {"id", id}});
    }
    if (std::exchange(slots_.open_mission, false)) out.line({{"type", "open_mission"}, {"id", progression_.mission ? progression_.mission->id : ""}});
  }

  std::string part_;
  bool light_ = false;
  bool first_ = true;
  bool skill_open_ = false;
  std::optional<ui::Rect> last_popup_;
  nt::NoticeSlots slots_;
  std::vector<view_model::FileChangeRow> files_;
  chat_text::ProgressionRecord progression_;
  std::vector<chat_text::CreditedMemory> credited_;
  std::vector<chat_text::DispatchCard> dispatch_;
  std::vector<jobs::BackgroundJobInfo> jobs_;
  std::vector<Completion> completions_;
  std::string note_;
};

}  // namespace

void add_notice_card_scenes(SceneRegistry& registry) {
  registry.add("notice_cards", [](const SceneArgs& a) { return std::make_unique<NoticeCardsScene>(a); });
}

}  // namespace vessarin::probe
