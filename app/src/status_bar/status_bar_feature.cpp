/*
 * Turns window state into one frame of the status bar and turns the resulting click into queued
 * commands or calls on the window. A frame runs through draw: content() collects the values,
 * draw_status_bar paints them and answers with a click, and apply() acts on it. The click names an
 * extension item only by its index, so apply() must get the same content that was drawn. The
 * sources object is shared with the window and is asked anew for each frame, while the language
 * server summary goes through a cache the feature keeps.
 */
#include "status_bar/status_bar_feature.hpp"

#include <imgui.h>

#include <chrono>

#include "perf/perf_recorder.hpp"
#include "settings/settings.hpp"
#include "theme/theme_visuals.hpp"
#include "util/time.hpp"

namespace vessarin::app::status_bar {

std::optional<CaretRecord> caret_record_of(const editor::OpenTab& tab, std::optional<lsp::LspStatusSummary> lsp) {
  if (tab.file.kind != editor::TabKind::Text) return std::nullopt;
  const std::optional<CaretPosition> at = caret_position(tab.file.document, tab.file.selections.selections);
  if (!at) return std::nullopt;
  CaretRecord record;
  record.language = language_label(path_extension_text(tab.file.path));
  record.lsp = std::move(lsp);
  record.dirty = tab.dirty();
  record.line = at->line;
  record.column = at->column;
  record.carets = at->carets;
  return record;
}

// An empty `now` is replaced by the system clock here, so now_ can be called later without a
// check.
StatusBarFeature::StatusBarFeature(ui::Context ctx, CommandList& commands, const WindowFacts& window,
                                   std::shared_ptr<StatusBarWindow> sources, Now now)
    : ctx_(std::move(ctx)),
      commands_(commands),
      window_(window),
      sources_(std::move(sources)),
      now_(now ? std::move(now) : Now([] { return std::time(nullptr); })),
      lsp_(&system_clock()) {}

// The callback keeps a bare `this`, so the feature has to outlive the item it registers.
void StatusBarFeature::install(FeatureSetup& setup) {
  setup.places.add(StatusBarItem{"status_bar", [this](ui::Context& ctx) { draw(ctx); }, {}});
}

std::optional<CaretRecord> StatusBarFeature::caret_record() {
  const editor::OpenTab* tab = sources_->active_tab();
  // The kind is tested here as well as in caret_record_of, so that a tab of another kind never
  // reaches the language server cache.
  if (tab == nullptr || tab->file.kind != editor::TabKind::Text) return std::nullopt;
  return caret_record_of(*tab, lsp_.summary(editor::extension_key(tab->file.path), window_.settings().editor.lsp));
}

StatusBarContent StatusBarFeature::content() {
  StatusBarContent c;
  c.inputs.scm = scm_record(sources_->scm_status());
  c.inputs.caret = caret_record();
  c.inputs.text_colour = theme::theme_color(sources_->text_colour());
  c.preparing = sources_->project_preparing();
  const settings::Settings& settings = window_.settings();
  // The workbench snapshot is requested only when there are extensions whose texts could read it.
  if (!sources_->extensions().empty()) {
    c.items = extension_status_items(sources_->extensions(), settings.disabled_extensions,
                                     sources_->workbench_snapshot());
  }
  // Read once, so the clock and its tooltip cannot disagree when a minute turns between two reads.
  const std::time_t now = now_();
  c.clock = clock_text(now);
  c.clock_hover = clock_hover(now);
  perf_panel::PerfSnapshot* snapshot = sources_->perf_snapshot();
  if (snapshot != nullptr) {
    (void)perf_panel::refresh_perf_snapshot(*snapshot, perf::PerfRecorder::global());
    c.readout = perf_readout(window_.frame_times(), snapshot->span_rows);
  } else {
    // Without a dock there are no spans, so the readout falls back to the frame rate alone.
    c.readout = perf_readout(window_.frame_times(), {});
  }
  c.phone = phone_chip(sources_->phone_server_state(), settings.phone_transport, settings.remote_public_url,
                       sources_->phone_shared(), sources_->phone_start_failed());
  return c;
}

void StatusBarFeature::draw(ui::Context& ctx) {
  const StatusBarContent c = content();
  const StatusBarResult result = draw_status_bar(ctx, c);
  // The minute on the clock changes on time while the operator looks.
  perf::PerfRecorder::global().record_count("status.clock");
  request_clock_repaint(ctx, now_(), ctx.viewport().focused.value_or(false));
  apply(result, c);
}

void StatusBarFeature::apply(const StatusBarResult& result, const StatusBarContent& content) {
  switch (result.click) {
    case StatusClick::None:
      return;
    case StatusClick::Branch:
      commands_.push(cmd::ShowSideBarView{SidebarView::SourceControl});
      // This call takes effect at once, between two commands that are only pushed onto the list.
      sources_->invalidate_source_control();
      commands_.push(cmd::ShowCentreView{CentreView::SourceControl});
      return;
    case StatusClick::Readout:
      if (sources_->perf_snapshot() != nullptr) commands_.push(cmd::TogglePerformanceOverlay{});
      return;
    case StatusClick::Phone:
      commands_.push(cmd::OpenSettingsPage{SettingsCategory::Phone});
      return;
    case StatusClick::Extension: {
      // Guards the lookup below: with 2 items, only the indices 0 and 1 pass.
      if (result.extension >= content.items.size()) return;
      const ExtensionStatusItem& item = content.items[result.extension];
      if (item.action) {
        // The command gets its own copy of the action, because `content` is a local of draw() and
        // ends with the frame.
        commands_.push(cmd::RunExtensionAction{std::make_shared<const extensions::ExtAction>(*item.action),
                                               item.extension_id, std::nullopt});
      } else if (std::optional<ExtensionViewTarget> view = first_view_of(sources_->extensions(), item.extension_id)) {
        sources_->open_extension_view(*view);
      }
      return;
    }
  }
}

}  // namespace vessarin::app::status_bar
