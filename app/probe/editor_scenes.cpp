// The editor as a scene:
// "editor": an editor over the fixture's "folder" (its workspace) opening
//   the fixture's "files" in order, each {"name", "keep": bool, "pin": bool}
//   (kept or pinned right after it opens; otherwise it stays a casual
//   preview tab that the next open replaces), then "active" (an index) when
//   given. The system opener is the window's (xdg-open on the PATH). A
//   "tabs" line whenever the tabs change (name, preview, pinned, dirty,
//   whether its file is still loading, the tab's rectangle; the active
//   index; the highlight colour) and an "image"
//   line whenever the image header's buttons or the picture move
//   (rectangles or null, the picture's state), and a "preview" line whenever
//   the Markdown preview window changes (open or not, the shown file's name,
//   the tabs' rectangles, the close button, the scroll area, its offset and
//   its range).
// "editor_view": the same editor opening the fixture's "file" (a path) as a
//   kept tab (the side panel, with the outline, kept open with "side_panel":
//   true); a "selection" line (anchor, head of every selection) whenever
//   the selections change, and a "view" line whenever the view's geometry
//   moves (the first row drawn, its top, the text's left edge, the line
//   height, the scroll offset, the line count, whether the minimap is shown
//   and the text area), and a "text" line (the
//   document's text) after each change of it. "light": true draws it in the
//   light theme from the first frame; "semantic": true turns the server's
//   underlines on. An "answers" line whenever what the view draws of the
//   language server changes: the underlines drawn (character ranges), the
//   hover text and the completion popup's labels shown, the popup's prefix,
//   the caret, the document version and text shown, the version the
//   underlines answered and the hover text was asked for, the hover's
//   character and which requests wait.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

#include "editor/editor.hpp"
#include "main/shell/shell_state.hpp"
#include "system_open/system_open.hpp"
#include "scene.hpp"
#include "settings/settings.hpp"
#include "ui/color.hpp"
#include "ui/fonts.hpp"
#include "ui/visuals.hpp"
#include "util/blocking_pool.hpp"
#include "util/time.hpp"

namespace vessarin::probe {

namespace {

nlohmann::json rect_json(const std::optional<ui::Rect>& r) {
  if (!r) return nullptr;
  return nlohmann::json::array({r->x0, r->y0, r->x1, r->y1});
}

// The system opener for the scenes' editors; links open only where `links` is set.
class ProbeEditorSide final : public editor::EditorSystemSide {
 public:
  explicit ProbeEditorSide(bool links) : links_(links) {}
  std::optional<std::string> open_with_system(const std::filesystem::path& p) override {
    return app::SystemOpener().open_with_system(p);
  }
  void open_link(std::string_view target) override {
    if (links_) app::SystemOpener().open_external_link_reporting(target);
  }
  std::span<const std::uint8_t> watermark_png() override { return {}; }

 private:
  bool links_;
};

class EditorScene : public Scene {
 public:
  explicit EditorScene(const SceneArgs& args) : fixture_(args.fixture) {
    std::optional<std::filesystem::path> root;
    if (fixture_.contains("folder")) root = fixture_["folder"].get<std::string>();
    editor::EditorServices services;
    services.clock = &system_clock();
    services.pool = &BlockingPool::global();
    services.wake = [ctx = args.ctx] { ctx.request_repaint("editor files"); };
    services.system = std::make_shared<ProbeEditorSide>(true);
    editor_.emplace(root, std::move(services));
    for (const auto& f : fixture_.value("files", nlohmann::json::array())) {
      const std::filesystem::path path =
          root ? *root / f.value("name", std::string()) : std::filesystem::path(f.value("name", std::string()));
      editor_->open_file(path);
      editor::OpenTab* tab = editor_->active_tab();
      if (tab == nullptr) continue;
      if (f.value("keep", false)) tab->preview = false;
      if (f.value("pin", false)) {
        tab->pinned = true;
        tab->preview = false;
      }
    }
    if (fixture_.contains("active")) editor_->set_active(fixture_["active"].get<std::size_t>());
  }

  void frame(ui::Context& ctx, Output& out) override {
    editor_->ui(ctx, settings_);
    const editor::EditorLayout& layout = editor_->layout();
    nlohmann::json tabs = nlohmann::json::array();
    for (std::size_t i = 0; i < editor_->tabs().size(); ++i) {
      const editor::OpenTab& t = editor_->tabs()[i];
      std::optional<ui::Rect> rect;
      for (const editor::TabRect& r : layout.tabs) {
        if (r.index == i) rect = r.rect;
      }
      tabs.push_back({{"name", t.file.path.filename().string()},
                      {"preview", t.preview},
                      {"pinned", t.pinned},
                      {"dirty", t.dirty()},
                      {"loading", t.file.loading},
                      {"rect", rect_json(rect)}});
    }
    char colour[10];
    nlohmann::json line = {{"type", "tabs"},
                           {"active", editor_->active()},
                           {"tabs", tabs},
                           {"highlight", ui::format_color(ctx.visuals().selection_bg, colour)}};
    if (line != last_tabs_) {
      out.line(line);
      last_tabs_ = line;
    }
    std::string state = "none";
    if (const editor::OpenTab* t = editor_->active_tab(); t != nullptr && t->file.kind == editor::TabKind::Image) {
      state = layout.picture ? "shown" : "not shown";
    }
    nlohmann::json image = {{"type", "image"},
                            {"reload", rect_json(layout.image_reload)},
                            {"open", rect_json(layout.image_open)},
                            {"picture", rect_json(layout.picture)},
                            {"state", state}};
    if (image != last_image_) {
      out.line(image);
      last_image_ = image;
    }
    nlohmann::json preview = {{"type", "preview"}, {"open", editor_->preview_layout().has_value()}};
    if (const auto& shown = editor_->preview_layout()) {
      nlohmann::json rects = nlohmann::json::array();
      for (const auto& [path, rect] : shown->tabs) rects.push_back(rect_json(rect));
      preview["shown"] = editor_->focused_preview() ? editor_->focused_preview()->filename().string() : std::string();
      preview["tabs"] = rects;
      preview["close"] = rect_json(shown->close);
      preview["scroll"] = rect_json(shown->scroll);
      preview["scroll_y"] = shown->scroll_y;
      preview["scroll_max_y"] = shown->scroll_max_y;
    }
    if (preview != last_preview_) {
      out.line(preview);
      last_preview_ = preview;
    }
  }

 private:
  nlohmann::json fixture_;
  settings::EditorSettings settings_;
  std::optional<editor::Editor> editor_;
  nlohmann::json last_tabs_;
  nlohmann::json last_image_;
  nlohmann::json last_preview_;
};

class EditorViewScene : public Scene {
 public:
  explicit EditorViewScene(const SceneArgs& args) {
    const std::filesystem::path file = args.fixture.value("file", std::string());
    light_ = args.fixture.value("light", false);
    settings_.semantic_highlight = args.fixture.value("semantic", false);
    editor::EditorServices services;
    services.clock = &system_clock();
    services.pool = &BlockingPool::global();
    services.wake = [ctx = args.ctx] { ctx.request_repaint("editor files"); };
    services.system = std::make_shared<ProbeEditorSide>(false);
    editor_.emplace(file.parent_path(), std::move(services));
    editor_->open_file(file);
    if (editor::OpenTab* tab = editor_->active_tab()) tab->preview = false;
    side_panel_ = args.fixture.value("side_panel", false);
  }

  void frame(ui::Context& ctx, Output& out) override {
    if (light_ && ctx.visuals().dark) ctx.set_visuals(ui::Visuals::light_defaults());
    // Asked every frame: a first frame narrower than the panel closes it.
    if (side_panel_) editor_->side_panel_open = true;
    editor_->ui(ctx, settings_);
    const editor::OpenTab* tab = editor_->active_tab();
    if (tab == nullptr) return;
    nlohmann::json ranges = nlohmann::json::array();
    for (const editor::Selection& s : tab->file.selections.selections) ranges.push_back({s.anchor, s.head});
    const nlohmann::json selection = {{"type", "selection"}, {"selections", ranges}};
    if (selection != last_selection_) {
      out.line(selection);
      last_selection_ = selection;
    }
    const editor::EditorView& v = tab->view;
    const nlohmann::json view = {{"type", "view"},
                                 {"first", v.text.drawn_first},
                                 {"end", v.text.drawn_end},
                                 {"top", v.first_row_top()},
                                 {"left", v.text_left()},
                                 {"line_height", v.line_height()},
                                 {"advance", ui::monospace_font(editor::EditorView::kFontSize)->GetCharAdvance('0')},
                                 {"scroll_y", v.text.scroll_y},
                                 {"lines", tab->file.document.line_count()},
                                 {"minimap", v.minimap.shown},
                                 {"body", rect_json(editor_->layout().body)}};
    if (view != last_view_) {
      out.line(view);
      last_view_ = view;
    }
    // The diagnostics the view paints, as (line, start, end) ranges.
    nlohmann::json marks = nlohmann::json::array();
    for (const lsp::LspDiagnostic& d : v.language_state.diagnostics) {
      marks.push_back({d.range.start_line, d.range.start_character, d.range.end_character});
    }
    const nlohmann::json diagnostics = {{"type", "diagnostics"}, {"marks", marks}};
    if (diagnostics != last_diagnostics_) {
      out.line(diagnostics);
      last_diagnostics_ = diagnostics;
    }
    // The signature help and the hover text the view's popups show.
    nlohmann::json popups = {{"type", "popups"}, {"signature", nullptr}, {"active", nullptr}, {"hover", nullptr}};
    if (v.text.focused && v.popups.signature.help) {
      popups["signature"] = v.popups.signature.help->label;
      if (const auto& span = v.popups.signature.help->active_span) popups["active"] = {span->first, span->second};
    }
    if (v.text.focused && v.popups.hover.text) popups["hover"] = editor::hover_popup_text(v);
    if (popups != last_popups_) {
      out.line(popups);
      last_popups_ = popups;
    }
    // What the view draws of the server's answers this frame, beside the
    // text shown and its version, and the version each answer is for.
    const std::uint64_t shown = tab->file.document.version();
    const auto tag = [](const editor::TextVersion& t) {
      return t.known() ? nlohmann::json(t.at()) : nlohmann::json(nullptr);
    };
    nlohmann::json semantic = nlohmann::json::array();
    if (v.options.semantic_highlight && v.language_state.semantic.shown_at(shown)) {
      for (const editor::SemanticSpan& s : v.language_state.semantic.items) semantic.push_back({s.start, s.end});
    }
    nlohmann::json answers = {
        {"type", "answers"},
        {"version", shown},
        {"semantic", semantic},
        {"semantic_for", tag(v.language_state.semantic.version)},
        {"hover", nullptr},
        {"hover_for", tag(v.popups.hover.version)},
        {"completion", nullptr},
        {"prefix", v.popups.completion.state.prefix},
        {"caret",
         tab->file.selections.selections.empty() ? std::size_t{0} : tab->file.selections.selections.front().head}};
    // The requests still waiting for their reply.
    nlohmann::json pending = nlohmann::json::array();
    if (v.popups.hover.pending && !v.popups.hover.text) pending.push_back("hover");
    if (const auto& asked = v.popups.completion.request;
        asked && (v.popups.completion.state.awaiting_results || asked->version != shown)) {
      pending.push_back("completion");
    }
    if (const auto& asked = v.language_state.range_request;
        asked && !v.language_state.semantic.shown_at(asked->version))
      pending.push_back("semantic");
    answers["pending"] = pending;
    answers["hover_pos"] = v.popups.hover.pos ? nlohmann::json({v.popups.hover.pos->first, v.popups.hover.pos->second})
                                              : nlohmann::json(nullptr);
    if (v.text.focused && v.popups.hover.pointer && v.popups.hover.text) answers["hover"] = v.popups.hover.text->text;
    if (v.text.focused && v.popups.completion.state.open) {
      nlohmann::json labels = nlohmann::json::array();
      for (const auto& item : v.popups.completion.state.items) labels.push_back(item.label);
      answers["completion"] = labels;
    }
    if (answers != last_answers_) {
      answers["text"] = tab->file.document.to_utf8();
      out.line(answers);
      answers.erase("text");
      last_answers_ = answers;
    }
    // The composition is reported with it: it is painted, never part of it.
    if (last_version_ != tab->file.document.version() || last_preedit_ != v.text.preedit) {
      last_version_ = tab->file.document.version();
      last_preedit_ = v.text.preedit;
      out.line({{"type", "text"}, {"text", tab->file.document.to_utf8()}, {"preedit", v.text.preedit}});
    }
  }

 private:
  settings::EditorSettings settings_;
  bool light_ = false;
  bool side_panel_ = false;
  std::optional<editor::Editor> editor_;
  nlohmann::json last_selection_;
  nlohmann::json last_view_;
  nlohmann::json last_diagnostics_;
  nlohmann::json last_popups_;
  nlohmann::json last_answers_;
  std::optional<std::uint64_t> last_version_;
  std::string last_preedit_;
};

}  // namespace

void add_editor_scenes(SceneRegistry& registry) {
  registry.add("editor", [](const SceneArgs& args) { return std::make_unique<EditorScene>(args); });
  registry.add("editor_view", [](const SceneArgs& args) { return std::make_unique<EditorViewScene>(args); });
}

}  // namespace vessarin::probe
