// The widgets other screens host, each drawn from a JSON fixture so a test
// (or a later host) only passes data. Every scene takes "theme" ("dark", the
// default, or "light") and writes the rectangles it drew on its first frame.
//   "in_mind": {"memories": [{"kind", "text"}...]}: the In mind popup body.
//   "mission_column": {"columns": [{"index", "missions": [{"id", "title",
//     "assignee"}...]}...], "roster": {name: {"display_name", "class"}}}:
//     column sections side by side; a board action is printed as it is chosen.
//   "changes_strip": {"open", "project_path", "changed_files", "branch",
//     "added", "removed", "files": [...], "width"}: the strip and, while open,
//     the changed-file labels.
//   "tier_badges": {"badges": [{"icon", "tier", "name", "progress", "goal"}...]}.
//   "browser_guide": {"width"}: the guide in a column of that width and a weak label.
#include <imgui.h>
#include <nlohmann/json.hpp>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "chat_view/transcript/in_mind.hpp"
#include "scene.hpp"
#include "tool_cards/browser_guide.hpp"
#include "tool_cards/changes_strip.hpp"
#include "tool_cards/mission_column.hpp"
#include "tool_cards/tier_badges.hpp"
#include "ui/layout.hpp"
#include "ui/visuals.hpp"
#include "widgets/chips.hpp"

namespace vessarin::probe {

namespace {

namespace tc = vessarin::tool_cards;
namespace at = vessarin::agent_panel::transcript;

// The four numbers become a JSON array in the order left, top, right, bottom, so a box from (8,
// 10) to (108, 30) is written as [8, 10, 108, 30].
nlohmann::json host_rect_json(const ui::Rect& r) { return {r.x0, r.y0, r.x1, r.y1}; }
nlohmann::json host_color_json(ui::Color32 c) { return {c.r, c.g, c.b, c.a}; }

// Shared base of the scenes below: it turns the fixture's "theme" into visuals and holds the
// first-frame flag. A derived frame() calls apply_theme before it draws and clears first_ at its
// end; the base does neither by itself.
class HostScene : public Scene {
 public:
  // Only the exact text "light" picks the light visuals; another string, or no key, gives dark. A
  // "theme" that is not a string makes value() throw, so the scene is not built.
  explicit HostScene(const SceneArgs& args)
      : visuals_(args.fixture.value("theme", std::string("dark")) == "light" ? ui::Visuals::light_defaults()
                                                                             : ui::Visuals::dark_defaults()) {}
  // Channels go from 0..255 to 0..1, so 51 becomes 0.2. Alpha is fixed at 1 whatever the panel
  // fill's own alpha is, which keeps the background opaque.
  ui::Rgba clear_color() const override {
    return {visuals_.panel_fill.r / 255.0f, visuals_.panel_fill.g / 255.0f, visuals_.panel_fill.b / 255.0f, 1};
  }

 protected:
  // Sets the visuals on the first call and does nothing after that. It has to come before drawing
  // and before ctx.visuals() is read, or the first frame, the one whose rectangles and colors are
  // reported, would use the context's earlier visuals.
  void apply_theme(ui::Context& ctx) {
    if (!themed_) ctx.set_visuals(visuals_);
    themed_ = true;
  }
  // True until a derived frame() has finished once; it guards the lines that are written a single
  // time.
  bool first_ = true;

 private:
  ui::Visuals visuals_;
  bool themed_ = false;
};

// Unlike value(), this does not throw on a wrong type: a missing key, a number or null under the
// key, or a j that is not an object all give the fallback. {"kind": 3} therefore reads as an empty
// kind.
std::string fixture_text(const nlohmann::json& j, const char* key, const std::string& fallback = {}) {
  const auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : fallback;
}

class InMindScene : public HostScene {
 public:
  // The built-in samples stand in only when "memories" is missing or is not an array. An empty
  // array is kept as it is, so a test can draw the popup with no memories. The samples mix a
  // capitalised kind, a hyphenated one and an empty one.
  explicit InMindScene(const SceneArgs& args) : HostScene(args) {
    const auto it = args.fixture.find("memories");
    if (it != args.fixture.end() && it->is_array()) {
      for (const auto& m : *it) memories_.push_back({fixture_text(m, "kind"), fixture_text(m, "text")});
    } else {
      memories_ = {{"lesson", "Run the focused test target before the whole suite; it fails faster."},
                   {"Warning", "The migration drops the legacy index; keep a backup of the store first."},
                   {"open-question", "Should the board keep aborted missions past a week?"},
                   {"deferred", "Split the settings file once the second profile lands."},
                   {"fact", "The build uses three jobs on shared machines."},
                   {"handoff", "The parser change is in review; tests pass locally."},
                   {"skill", "Bisecting flaky tests with a fixed seed."},
                   {"", "A memory without a kind."}};
    }
  }
  void frame(ui::Context& ctx, Output& out) override {
    apply_theme(ctx);
    // The group makes the whole popup body count as one item, so the item rectangle read after
    // EndGroup spans all of it and not just the last thing drawn.
    ImGui::BeginGroup();
    at::draw_in_mind_popup(ctx, memories_);
    ImGui::EndGroup();
    if (first_) {
      for (const auto& m : memories_) {
        out.line({{"type", "memory"},
                  {"kind", m.kind},
                  {"chip", at::memory_kind_chip_text(m.kind)},
                  {"color", host_color_json(at::memory_kind_color(m.kind))}});
      }
      // Has to be read before another ImGui item is submitted, since these calls describe the
      // latest item. Writing output lines in between does not disturb them.
      const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
      out.line({{"type", "popup"}, {"title", at::in_mind_popup_title(memories_.size())}, {"rect", {a.x, a.y, b.x, b.y}}});
    }
    first_ = false;
  }

 private:
  std::vector<at::InMindMemory> memories_;
};

// The probe's names of a row's actions, with the mission and the target
// column (0 for every action but a move).
struct ProbeRowAction {
  // Points at a string literal, so copies of the struct need no ownership. It stays empty for an
  // action that probe_row_action has no name for.
  const char* kind = "";
  std::string mission;
  int column = 0;
};
// Tries the variant's alternatives one by one. An action outside these four falls through to the
// empty result, and frame() still writes its "board_action" line, with an empty kind and mission
// and column 0.
ProbeRowAction probe_row_action(const tc::BoardAction& action) {
  namespace act = board::action;
  if (const auto* a = std::get_if<act::AssignBest>(&action)) return {"assign_best", a->mission_id, 0};
  if (const auto* a = std::get_if<act::MoveToColumn>(&action)) {
    return {"move_to", a->mission_id, static_cast<int>(a->column)};
  }
  if (const auto* a = std::get_if<act::Abort>(&action)) return {"abort", a->mission_id, 0};
  if (const auto* a = std::get_if<act::Select>(&action)) return {"open_details", a->mission_id, 0};
  return {};
}

class MissionColumnScene : public HostScene {
 public:
  explicit MissionColumnScene(const SceneArgs& args) : HostScene(args) {
    const auto roster = args.fixture.find("roster");
    if (roster != args.fixture.end() && roster->is_object()) {
      for (const auto& [name, agent] : roster->items()) {
        tc::RosterAgent a;
        // The roster key doubles as the display name when the fixture gives none, so {"ada": {}}
        // is shown as "ada".
        a.display_name = fixture_text(agent, "display_name", name);
        // Two fallbacks lead to Engineer: a missing class is parsed as "engineer", and a class
        // text the parser does not know yields no value, which value_or replaces.
        a.agent_class = agent::roster::parse_agent_class(fixture_text(agent, "class", "engineer"))
                            .value_or(agent::roster::AgentClass::Engineer);
        roster_.emplace(name, std::move(a));
      }
    }
    const auto columns = args.fixture.find("columns");
    if (columns != args.fixture.end() && columns->is_array()) {
      for (const auto& c : *columns) {
        Column column;
        // The index comes from the fixture, not from the position in the array, so columns may be
        // skipped, reordered or repeated. Without the key it is 0.
        column.index = c.value("index", 0u);
        const auto missions = c.find("missions");
        if (missions != c.end() && missions->is_array()) {
          for (const auto& m : *missions) {
            // The assignee starts out unset and is filled only from a string, so a missing or null
            // "assignee" leaves the mission unassigned.
            tc::BoardMission mission{fixture_text(m, "id"), fixture_text(m, "title"), std::nullopt};
            if (m.contains("assignee") && m["assignee"].is_string()) mission.assignee = m["assignee"].get<std::string>();
            column.missions.push_back(std::move(mission));
          }
        }
        columns_.push_back(std::move(column));
      }
    }
  }
  void frame(ui::Context& ctx, Output& out) override {
    apply_theme(ctx);
    // One slot shared by all columns and created anew each frame: at most one action is reported
    // per frame, and a choice is not repeated on the next.
    std::optional<tc::BoardAction> pending;
    bool first_column = true;
    for (const Column& column : columns_) {
      if (!first_column) ImGui::SameLine(0, 12);
      first_column = false;
      // The ID is the column's position in columns_, not its index, so two columns that both have
      // index 2 get IDs 0 and 1 and their widgets do not clash.
      ImGui::PushID(static_cast<int>(&column - columns_.data()));
      ImGui::BeginGroup();
      const ImVec2 top = ImGui::GetCursorScreenPos();
      ImVec2 last_a, last_b;
      {
        // A column as wide as its rows and their frame.
        ui::RightEdgeScope edge(top.x + tc::kBoardRowWidth + 16);
        tc::draw_mission_column_section(ctx, column.index, column.missions, roster_, pending);
        // This is the last item the section submitted, not the section as a whole. It is taken
        // before EndGroup, which would replace it with the group's rectangle.
        last_a = ImGui::GetItemRectMin();
        last_b = ImGui::GetItemRectMax();
      }
      ImGui::EndGroup();
      if (first_) {
        out.line({{"type", "column"},
                  {"index", column.index},
                  {"heading", tc::mission_column_heading(column.index, column.missions.size())},
                  {"top", {top.x, top.y}},
                  {"last_row", {last_a.x, last_a.y, last_b.x, last_b.y}}});
      }
      ImGui::PopID();
    }
    if (pending) {
      const ProbeRowAction row = probe_row_action(*pending);
      out.line({{"type", "board_action"}, {"kind", row.kind}, {"mission", row.mission}, {"column", row.column}});
    }
    first_ = false;
  }

 private:
  struct Column {
    std::size_t index = 0;
    std::vector<tc::BoardMission> missions;
  };
  tc::RosterIndex roster_;
  std::vector<Column> columns_;
};

class ChangesStripScene : public HostScene {
 public:
  explicit ChangesStripScene(const SceneArgs& args) : HostScene(args) {
    const auto& f = args.fixture;
    strip_.open = f.value("open", false);
    strip_.total_width = f.value("width", 460.0f);
    strip_.toggle_width = 28;
    strip_.accent = widgets::kCyan;
    // A missing or non-string path leaves the summary's own default in place instead of setting an
    // empty text.
    if (f.contains("project_path") && f["project_path"].is_string()) strip_.summary.project_path = fixture_text(f, "project_path");
    // The count is independent of "files": with "changed_files" 5 and one file listed, the summary
    // says 5 while one label is drawn.
    strip_.summary.changed_files = f.value("changed_files", std::uint64_t{0});
    strip_.summary.branch = fixture_text(f, "branch");
    // Line counts need both keys. {"added": 3} alone leaves them unset rather than pairing 3 with
    // 0.
    if (f.contains("added") && f.contains("removed"))
      strip_.summary.line_counts = std::make_pair(f.value("added", 0u), f.value("removed", 0u));
    const auto files = f.find("files");
    if (files != f.end() && files->is_array())
      for (const auto& p : *files)
        if (p.is_string()) files_.push_back(p.get<std::string>());
  }
  void frame(ui::Context& ctx, Output& out) override {
    apply_theme(ctx);
    // The draw call can flip strip_.open, so the old value is kept for the comparison below. The
    // file labels and the "strip" line already use the new value in the same frame.
    const bool was_open = strip_.open;
    const tc::ChangesStripRects rects = tc::draw_git_changes_card(ctx, strip_.toggle_width, strip_.total_width,
                                                                  strip_.open, strip_.accent, strip_.summary);
    if (strip_.open) {
      ImGui::BeginGroup();
      ui::RightEdgeScope edge(ImGui::GetCursorScreenPos().x + strip_.total_width);
      for (const std::string& path : files_) tc::draw_changed_file_label(ctx, path);
      ImGui::EndGroup();
    }
    if (first_) {
      nlohmann::json line = {{"type", "strip"}, {"toggle", host_rect_json(rects.toggle)}, {"open", strip_.open}};
      if (rects.branch) line["branch"] = host_rect_json(*rects.branch);
      out.line(line);
    }
    if (was_open != strip_.open) out.line({{"type", "toggled"}, {"open", strip_.open}});
    // The branch's tooltip names the whole branch: reported once per hover.
    const bool over_branch = rects.branch && ImGui::IsMouseHoveringRect(ImVec2(rects.branch->x0, rects.branch->y0),
                                                                        ImVec2(rects.branch->x1, rects.branch->y1));
    // Writes on the change from outside to inside: three frames of hovering give one line. Leaving
    // the rectangle, or a frame without a branch rectangle, arms it again.
    if (over_branch && !branch_hovered_) out.line({{"type", "branch_hover"}, {"tooltip", strip_.summary.branch}});
    branch_hovered_ = over_branch;
    first_ = false;
  }

 private:
  tc::ChangesSummary strip_;
  std::vector<std::string> files_;
  bool branch_hovered_ = false;
};

class TierBadgesScene : public HostScene {
 public:
  explicit TierBadgesScene(const SceneArgs& args) : HostScene(args) {
    const auto it = args.fixture.find("badges");
    if (it != args.fixture.end() && it->is_array()) {
      for (const auto& b : *it) {
        badges_.push_back({fixture_text(b, "icon"), b.value("tier", 0u), fixture_text(b, "name"),
                           b.value("progress", std::uint64_t{0}), b.value("goal", std::uint64_t{0})});
      }
    } else {
      // Used when "badges" is missing or not an array. The samples cover tier 0, a jump from tier
      // 3 to 5, goals of 0 and progress part of the way to a goal.
      badges_ = {{"flag", 0, "First mission", 0, 1},   {"rocket", 1, "Shipper", 3, 10},
                 {"target", 2, "Sharpshooter", 12, 25}, {"compass", 3, "Navigator", 0, 0},
                 {"trend-up", 5, "Climber", 0, 0},      {"unknown-key", 1, "Mystery", 1, 5}};
    }
  }
  void frame(ui::Context& ctx, Output& out) override {
    apply_theme(ctx);
    tc::draw_tier_badges(ctx, badges_);
    if (first_) {
      // Comes from the context's visuals, so the reported colors follow the theme that apply_theme
      // has set.
      const ui::Color32 weak = ctx.visuals().weak_text_color();
      for (const auto& b : badges_) {
        out.line({{"type", "badge"},
                  {"name", b.name},
                  {"tier", b.tier},
                  {"icon", static_cast<std::uint32_t>(tc::icon_for_key(b.icon_key))},
                  {"color", host_color_json(tc::tier_color(b.tier, weak))},
                  {"stroke", host_color_json(tc::tier_stroke_color(b.tier, weak))}});
      }
    }
    first_ = false;
  }

 private:
  std::vector<tc::Badge> badges_;
};

class BrowserGuideScene : public HostScene {
 public:
  explicit BrowserGuideScene(const SceneArgs& args) : HostScene(args), width_(args.fixture.value("width", 320.0f)) {}
  void frame(ui::Context& ctx, Output& out) override {
    apply_theme(ctx);
    const ImVec2 at_pos = ImGui::GetCursorScreenPos();
    ImGui::BeginGroup();
    // Declared outside the inner block because the rectangles are reported after the right-edge
    // scope has ended. The size is part of the type the guide returns, so a different number of
    // tips has to be changed here too.
    std::array<tc::NumberedTipRects, 6> tips{};
    {
      ui::RightEdgeScope edge(at_pos.x + width_);
      tips = tc::draw_browser_automation_guide(ctx);
      // Drawn inside the same scope, so the label gets the same right edge as the guide.
      tc::draw_weak_label(ctx, "Skills and MCP servers are managed under Capabilities.");
    }
    ImGui::EndGroup();
    if (first_) {
      out.line({{"type", "guide"}, {"left", at_pos.x}, {"width", width_}});
      for (std::size_t i = 0; i < tips.size(); ++i) {
        out.line({{"type", "tip"},
                  {"label", tc::numbered_tip_label(i)},
                  {"number", host_rect_json(tips[i].number)},
                  {"text", host_rect_json(tips[i].text)}});
      }
    }
    first_ = false;
  }

 private:
  float width_;
};

}  // namespace

// Each factory call builds a new scene with its own first-frame flag. The constructors copy what
// they need out of the fixture, so the scenes keep no reference to the arguments.
void add_host_piece_scenes(SceneRegistry& registry) {
  registry.add("in_mind", [](const SceneArgs& a) { return std::make_unique<InMindScene>(a); });
  registry.add("mission_column", [](const SceneArgs& a) { return std::make_unique<MissionColumnScene>(a); });
  registry.add("changes_strip", [](const SceneArgs& a) { return std::make_unique<ChangesStripScene>(a); });
  registry.add("tier_badges", [](const SceneArgs& a) { return std::make_unique<TierBadgesScene>(a); });
  registry.add("browser_guide", [](const SceneArgs& a) { return std::make_unique<BrowserGuideScene>(a); });
}

}  // namespace vessarin::probe
