// "tool_card": tool results drawn by the card dispatch, one under another in
// a column, from a fixture: {"theme": "dark" | "light", "width": points,
// "cards": [{"tool", "text"} | {"tool": "Bash", "log_lines": N, "exit": "exit 1"} |
// {"tool": "Verify", "report_lines": N, "failed": bool} |
// {"tool": "Read" | "ReadSymbol" | "ReadExternal", "read_lines": N, "symbol": name, "path": p}...],
// "file_link": path}, the file link (when given) above the cards. On its first frame it writes each card's rectangle
// ("card") and, whenever it moves or changes size (a box that keeps its
// content's last height settles on the second frame), "card_now"; a Bash card writes "shell" and a Verify card
// "verify" (open flag, toggle, the log rows laid out) whenever that changes; a generated read writes "read" (the
// rows laid out, whether it scrolls, its file link's box) whenever that changes; a WebFetch or WebSearch card
// (unfenced; a fenced one goes through the dispatch) writes its links' rectangles and addresses ("web_links") on
// its first frame (a click opens through the window's opener); the file link writes its rectangle ("link"),
// the path a click hands on ("file_request") and "link_failure" on the
// frames that show its failure message.
#include <imgui.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "main/shell/shell_state.hpp"
#include "markdown/render_cache.hpp"
#include "scene.hpp"
#include "system_open/system_open.hpp"
#include "tool_cards/building_blocks.hpp"
#include "tool_cards/card_slots.hpp"
#include "tool_cards/read_card.hpp"
#include "tool_cards/result_card.hpp"
#include "tool_cards/shell_card.hpp"
#include "tool_cards/verification_card.hpp"
#include "tool_cards/web_cards.hpp"
#include "tools/base/redaction.hpp"
#include "ui/ids.hpp"
#include "ui/visuals.hpp"

namespace vessarin::probe {

namespace {

namespace tc = vessarin::tool_cards;

nlohmann::json card_rect_json(const ui::Rect& r) { return {r.x0, r.y0, r.x1, r.y1}; }

struct ProbeCard {
  std::string tool;
  std::string text;
  nlohmann::json last_report;
  nlohmann::json last_rect;
  bool generated_read = false;
};

// A read of N numbered lines, under a symbol header when a symbol is named.
std::string generated_read(std::size_t lines, const std::string& symbol, const std::string& path) {
  std::string s;
  if (!symbol.empty()) {
    s = path + ":1-" + std::to_string(lines) + " (" + std::to_string(lines) + " lines) \u2014 symbol `" + symbol + "`\n";
  }
  s.reserve(s.size() + lines * 24);
  char head[16];
  for (std::size_t i = 1; i <= lines; ++i) {
    std::snprintf(head, sizeof head, "%5zu\t", i);
    s += head;
    s += "    let line_" + std::to_string(i) + " = " + std::to_string(i) + ";\n";
  }
  return s;
}

std::string generated_log(std::size_t lines, const std::string& exit_line) {
  std::string s = "$ seq " + std::to_string(lines) + "\nstdout:\n";
  s.reserve(lines * 12 + 64);
  for (std::size_t i = 1; i <= lines; ++i) s += "output line " + std::to_string(i) + "\n";
  return s + exit_line;
}

// A verification report of `lines` log lines, failed or passed.
std::string generated_report(std::size_t lines, bool failed) {
  std::string s = failed ? "Verification FAILED \u2014 fix the issues below; the mission can't be completed until every "
                           "check passes.\n\n$ make check\nFAIL\nstdout:\n"
                         : "Verification PASSED.\n\n$ make check\nPASS\nstdout:\n";
  s.reserve(lines * 16 + 256);
  for (std::size_t i = 1; i <= lines; ++i) s += "test " + std::to_string(i) + (failed && i == 1 ? " FAILED\n" : " PASSED\n");
  return s + (failed ? "[exit 1]" : "[exit 0]");
}

class ToolCardScene : public Scene {
 public:
  explicit ToolCardScene(const SceneArgs& args)
      : visuals_(args.fixture.value("theme", std::string("dark")) == "light" ? ui::Visuals::light_defaults()
                                                                             : ui::Visuals::dark_defaults()),
        width_(args.fixture.value("width", 760.0f)),
        file_link_(args.fixture.contains("file_link") ? std::optional<std::string>(args.fixture.at("file_link").get<std::string>())
                                                      : std::nullopt) {
    if (args.fixture.contains("cards")) {
      for (const auto& c : args.fixture.at("cards")) {
        ProbeCard card{c.value("tool", std::string()), c.value("text", std::string()), nullptr};
        if (c.contains("read_lines")) {
          card.text = generated_read(c.at("read_lines").get<std::size_t>(), c.value("symbol", std::string()),
                                     c.value("path", std::string("src/generated.rs")));
          card.generated_read = true;
        }
        if (c.contains("log_lines")) {
          card.text = generated_log(c.at("log_lines").get<std::size_t>(), c.value("exit", std::string("[exit 0]")));
        }
        if (c.contains("report_lines")) {
          card.text = generated_report(c.at("report_lines").get<std::size_t>(), c.value("failed", false));
        }
        cards_.push_back(std::move(card));
      }
    }
  }

  ui::Rgba clear_color() const override {
    return {visuals_.panel_fill.r / 255.0f, visuals_.panel_fill.g / 255.0f, visuals_.panel_fill.b / 255.0f, 1};
  }

  void frame(ui::Context& ctx, Output& out) override {
    if (first_) ctx.set_visuals(visuals_);
    ImGui::BeginChild("tool_card_column", ImVec2(width_, 0), false);
    if (file_link_) {
      ImGui::PushID("probe_link");
      const bool failing = ctx.memory().contains(ui::with_word(ImGui::GetID("file_link_fail"), *file_link_));
      tc::draw_file_link(ctx, *file_link_, slots_);
      if (first_) {
        const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
        out.line({{"type", "link"}, {"rect", {a.x, a.y, b.x, b.y}}});
      }
      ImGui::PopID();
      if (failing && !failure_reported_) out.line({{"type", "link_failure"}, {"message", tc::kFileNotFound}});
      failure_reported_ = failing;
      ImGui::Dummy(ImVec2(0, 6));
    }
    for (std::size_t i = 0; i < cards_.size(); ++i) {
      ProbeCard& card = cards_[i];
      const ui::WidgetId id = ui::pair_id("probe_card", i);
      const ImVec2 top = ImGui::GetCursorScreenPos();
      if (card.tool == "Bash") {
        // The dispatch's own child id, so the card is the one the transcript draws.
        const tc::ShellCardReport r = tc::draw_shell_output_card(ctx, ui::with_word(id, "bash"), card.text);
        nlohmann::json report = {{"type", "shell"},          {"index", i},
                                 {"open", r.open},           {"toggle", card_rect_json(r.toggle)},
                                 {"rows", {r.rows.first, r.rows.end}}};
        if (report != card.last_report) {
          out.line(report);
          card.last_report = report;
        }
      } else if (card.generated_read) {
        const tc::ReadCardReport r = tc::draw_read_card(ctx, ui::with_word(id, "read"), card.tool, card.text, slots_);
        nlohmann::json report = {{"type", "read"},
                                 {"index", i},
                                 {"scrolled", r.scrolled},
                                 {"rows", {r.rows.first, r.rows.end}},
                                 {"view_height", r.view_height}};
        if (r.link) report["link"] = card_rect_json(*r.link);
        if (report != card.last_report) {
          out.line(report);
          card.last_report = report;
        }
      } else if (card.tool == "Verify") {
        const tc::VerificationCardReport r = tc::draw_verification_card(ctx, ui::with_word(id, "verify"), card.text);
        nlohmann::json report = {{"type", "verify"},         {"index", i},
                                 {"open", r.open},           {"toggle", card_rect_json(r.toggle)},
                                 {"rows", {r.rows.first, r.rows.end}}};
        if (report != card.last_report) {
          out.line(report);
          card.last_report = report;
        }
      } else if ((card.tool == "WebFetch" || card.tool == "WebSearch") && !tools::read_untrusted_fence(card.text)) {
        const tc::UrlOpener open = [this](std::string_view url) { cache_.open_external(url); };
        const tc::WebCardLinks links = card.tool == "WebFetch" ? tc::draw_web_fetch_card(ctx, id, card.text, open)
                                                               : tc::draw_web_search_card(ctx, id, card.text, open);
        if (first_) {
          nlohmann::json list = nlohmann::json::array();
          for (const tc::WebCardLink& l : links) list.push_back({{"rect", card_rect_json(l.rect)}, {"url", l.url}});
          out.line({{"type", "web_links"}, {"index", i}, {"links", list}});
        }
      } else {
        tc::draw_tool_result_card(ctx, id, card.tool, card.text, cache_, nullptr, slots_);
      }
      const nlohmann::json rect =
          card_rect_json(ui::Rect{top.x, top.y, top.x + width_, ImGui::GetCursorScreenPos().y});
      if (first_) out.line({{"type", "card"}, {"index", i}, {"tool", card.tool}, {"rect", rect}});
      if (rect != card.last_rect) {
        out.line({{"type", "card_now"}, {"index", i}, {"tool", card.tool}, {"rect", rect}});
        card.last_rect = rect;
      }
      ImGui::Dummy(ImVec2(0, 6));
    }
    ImGui::EndChild();
    if (slots_.file_link) {
      out.line({{"type", "file_request"}, {"path", *slots_.file_link}});
      slots_.file_link.reset();
    }
    first_ = false;
  }

 private:
  ui::Visuals visuals_;
  float width_;
  std::optional<std::string> file_link_;
  std::vector<ProbeCard> cards_;
  // Links open as in the window, through its system opener.
  markdown::MarkdownRenderCache cache_{app::SystemOpener()};
  tc::CardSlots slots_;
  bool first_ = true;
  bool failure_reported_ = false;
};

}  // namespace

void add_tool_card_scenes(SceneRegistry& registry) {
  registry.add("tool_card", [](const SceneArgs& args) { return std::make_unique<ToolCardScene>(args); });
}

}  // namespace vessarin::probe
