/*
 * Draws the memory screens with Dear ImGui: the filtered list, the centre with the brain map above
 * the selected record, the floating detail window and the form for a new memory. Widgets are
 * rebuilt each frame, so what must last lives in MemoryTab and the context's memory. A press on
 * "Show in graph" sets request flags on the tab; draw_memory_centre reads them on a later call,
 * selects the record and passes its id to BrainView. The centre and the detail window share one
 * routine for a record's body, whose text is cut into blocks that are measured once and skipped
 * when out of sight.
 */
#include "memory_views/memory_draw.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "memory_views/brain_draw.hpp"
#include "perf/perf_recorder.hpp"
#include "ui/fonts.hpp"
#include "ui/icons.hpp"
#include "ui/ids.hpp"
#include "ui/memory.hpp"
#include "ui/modal_chrome.hpp"
#include "ui/visuals.hpp"
#include "ui/widgets.hpp"
#include "widgets/card_text.hpp"
#include "widgets/chips.hpp"

namespace vessarin::memory_views {

namespace {

constexpr float kMemoryRowHeight = 22;
// The detail window's body at most: the window's 640 less its title strip
// and margins.
constexpr float kDetailBodyMax = 560;

ImVec4 memory_vec4(ui::Color32 c) { return ImVec4(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f); }

// There is no default case, so a compiler that checks enum switches can point out a kind added
// later. Lesson and OpenQuestion share amber, Deferred and Event grey, so the colour alone does
// not name the kind.
ui::Color32 memory_kind_color(memory::MemoryKind kind) {
  switch (kind) {
    case memory::MemoryKind::Lesson: return widgets::kAmber;
    case memory::MemoryKind::Fact: return widgets::kCyan;
    case memory::MemoryKind::Handoff: return widgets::kLavender;
    case memory::MemoryKind::Warning: return widgets::kRed;
    case memory::MemoryKind::Skill: return widgets::kGreen;
    case memory::MemoryKind::OpenQuestion: return widgets::kAmber;
    case memory::MemoryKind::Deferred:
    case memory::MemoryKind::Event: return widgets::kGrey;
  }
  return widgets::kGrey;
}

// The record's one line: its summary (else its text), line breaks as spaces.
std::string memory_one_line(const memory::MemoryRecord& r) {
  std::string line = r.summary.empty() ? r.text : r.summary;
  std::replace(line.begin(), line.end(), '\n', ' ');
  std::replace(line.begin(), line.end(), '\r', ' ');
  return line;
}

std::string memory_join(const std::vector<std::string>& labels, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (i > 0) out += sep;
    out += labels[i];
  }
  return out;
}

void memory_weak_text(ui::Context& ctx, std::string_view text) {
  ImGui::PushStyleColor(ImGuiCol_Text, memory_vec4(ctx.visuals().weak_text_color()));
  // Goes through %.*s because a string_view need not end in a null, and so that a percent sign in
  // the text is printed as it is.
  ImGui::TextWrapped("%.*s", static_cast<int>(text.size()), text.data());
  ImGui::PopStyleColor();
}

// The height draw_memory_node_actions takes for `r` at `wrap` points.
float memory_body_height(const memory::MemoryRecord& r, float wrap) {
  // Adds up by hand what draw_memory_node_actions lays out, so a change there needs the same
  // change here, including the tests for summary and tags. With a line of 14, a frame of 20,
  // spacing 4 and text 100 high, h is 14 + 6 + 20 + 1 + 4 + 100 + 20 = 165, and 173 with the
  // closing 8.
  const ImGuiStyle& style = ImGui::GetStyle();
  const float line = ImGui::GetTextLineHeight();
  auto wrapped = [&](std::string_view text) {
    return ImGui::CalcTextSize(text.data(), text.data() + text.size(), false, wrap).y;
  };
  // The chip row, the spacer, the button, the separator and the text.
  float h = line + 6 + ImGui::GetFrameHeight() + 1 + 4 + wrapped(r.text) + 5 * style.ItemSpacing.y;
  if (!r.summary.empty() && r.summary != r.text) h += wrapped(r.summary) + style.ItemSpacing.y;
  if (!r.tags.empty()) h += 6 + wrapped(memory_join(r.tags, " / ")) + 2 * style.ItemSpacing.y;
  return h + 8;
}

// Blocks end at a line break or a space before this many bytes (else at a
// character boundary).
constexpr std::size_t kTextBlockBytes = 2048;

// Returns (offset, length) pairs in order; empty text gives none. A break chosen as the cut
// belongs to no span, as the next block begins on a new line anyway: with the last line break of
// the first window at 2000, the first span is (0, 2000) and the next starts at 2001.
std::vector<std::pair<std::size_t, std::size_t>> text_spans(std::string_view text) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  std::size_t start = 0;
  while (start < text.size()) {
    if (text.size() - start <= kTextBlockBytes) {
      out.emplace_back(start, text.size() - start);
      break;
    }
    const std::string_view window = text.substr(start, kTextBlockBytes);
    // A line break is preferred even when a space lies nearer the end, since cutting at a space
    // forces a new line in the middle of a paragraph. Position 0 counts as not found, because it
    // would give an empty span.
    std::size_t cut = window.rfind('\n');
    if (cut == std::string_view::npos || cut == 0) cut = window.rfind(' ');
    std::size_t next = cut;
    if (cut == std::string_view::npos || cut == 0) {
      cut = kTextBlockBytes;
      while (cut > 1 && (static_cast<unsigned char>(window[cut]) & 0xC0) == 0x80) --cut;
      next = cut;
    } else {
      next = cut + 1;  // the break itself is the block's end
    }
    out.emplace_back(start, cut);
    start += next;
  }
  return out;
}

}  // namespace

// Asks for another frame until the window's rectangle is the same twice running. Closing removes
// the stored rectangle, so a reopened window starts again from an empty one; the caller must
// therefore still call this on the frame that closes.
void settle_window(ui::Context& ctx, std::string_view id, const ui::Rect& rect, bool open) {
  const ui::WidgetId key = ui::with_word(ui::text_id(id), "settled_rect");
  if (!open) {
    ctx.memory().remove(key);
    return;
  }
  ui::Rect& last = ctx.memory().get_or_insert(key, ui::Rect{});
  if (!(last == rect)) {
    last = rect;
    ctx.request_repaint("window settles");
  }
}

void draw_long_text(std::string_view text, std::string_view key, TextBlocks& cache) {
  // A width of 0 or less would turn wrapping off in CalcTextSize, so the floor is 1.
  const float wrap = std::max(1.0f, ImGui::GetContentRegionAvail().x);
  // The cache is checked by key, byte count and width, not by the bytes themselves: text edited to
  // the same length is noticed only if the key changes, which is why the callers here add
  // loads_done() to it. Width changes up to 0.5 are ignored to spare measuring.
  if (cache.key != key || cache.size != text.size() || std::fabs(cache.wrap - wrap) > 0.5f) {
    cache.key = std::string(key);
    cache.size = text.size();
    cache.wrap = wrap;
    cache.spans = text_spans(text);
    cache.heights.clear();
    for (const auto& [at, len] : cache.spans) {
      cache.heights.push_back(ImGui::CalcTextSize(text.data() + at, text.data() + at + len, false, wrap).y);
    }
  }
  // Blocks must touch: with the usual vertical spacing, gaps would show at each cut and the total
  // height would differ from that of the undivided text.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + wrap);
  for (std::size_t i = 0; i < cache.spans.size(); ++i) {
    const ImVec2 size(wrap, std::max(cache.heights[i], 1.0f));
    // A block out of sight is replaced by an empty item of the same size, so the scroll range and
    // the place of later blocks stay put while its text is not laid out.
    if (ImGui::IsRectVisible(size)) {
      const auto& [at, len] = cache.spans[i];
      ImGui::TextUnformatted(text.data() + at, text.data() + at + len);
    } else {
      ImGui::Dummy(size);
    }
  }
  ImGui::PopTextWrapPos();
  ImGui::PopStyleVar();
}

void draw_memory_kind_choice(ui::Context& ctx, memory::MemoryKind& kind) {
  (void)ctx;
  ImGui::PushID("memory_kind_choice");
  bool first = true;
  for (memory::MemoryKind k : kRememberKinds) {
    const std::string name(memory::to_text(k));
    if (!first) ImGui::SameLine();
    first = false;
    // Wraps to a new line when the next label would not fit.
    const float w = ImGui::CalcTextSize(name.c_str()).x + ImGui::GetStyle().FramePadding.x * 2;
    if (ImGui::GetContentRegionAvail().x < w) ImGui::NewLine();
    if (ImGui::Selectable(name.c_str(), kind == k, 0, ImVec2(w, 0))) kind = k;
  }
  ImGui::PopID();
}

// Sets show_in_graph to true on a press and otherwise leaves it alone, so the caller must start it
// as false. Without blocks a scratch cache is used, and the text is then cut and measured again on
// each call.
void draw_memory_node_actions(ui::Context& ctx, memory::MemoryKind kind, std::string_view text,
                              std::string_view summary, const std::vector<std::string>& labels,
                              std::string_view other, bool& show_in_graph, TextBlocks* blocks,
                              std::string_view blocks_key) {
  ImGui::PushTextWrapPos(0.0f);
  widgets::accent_chip(ctx, memory_kind_label(kind), memory_kind_color(kind));
  if (!other.empty()) {
    ImGui::SameLine();
    memory_weak_text(ctx, other);
  }
  ImGui::Dummy(ImVec2(0, 6));
  if (ImGui::Button("Show in graph")) show_in_graph = true;
  if (ImGui::IsItemHovered()) widgets::hover_tooltip(ctx, "memory_show_in_graph", "Open the memory graph and center on this node");
  ImGui::Separator();
  TextBlocks scratch;
  draw_long_text(text, blocks_key, blocks != nullptr ? *blocks : scratch);
  ImGui::Dummy(ImVec2(0, 4));
  if (!summary.empty() && summary != text) memory_weak_text(ctx, summary);
  if (!labels.empty()) {
    ImGui::Dummy(ImVec2(0, 6));
    memory_weak_text(ctx, memory_join(labels, " / "));
  }
  ImGui::PopTextWrapPos();
}

void draw_team_share_row(ui::Context& ctx, TeamShareRow& team, const stdfs::path& workspace) {
  // Nothing staged and nothing said: the row would only be noise.
  if (team.ready() == 0 && !team.sharing() && !team.message()) return;
  const ui::Visuals& v = ctx.visuals();
  ImGui::AlignTextToFramePadding();
  ImGui::Text("%zu ready to share", team.ready());
  ImGui::SameLine();
  // The row can stand with nothing ready, when a message remains to be read, so the button needs
  // both tests. Disabling it while a share runs keeps a second one from starting here.
  ImGui::BeginDisabled(team.sharing() || team.ready() == 0);
  if (ImGui::Button("Share##team_share")) {
    team.start_share(workspace);
    ctx.request_repaint("team share");
  }
  ImGui::EndDisabled();
  if (team.message()) {
    // Wrapped at the side bar's visible edge: git's reasons run long, and the
    // view's content region reaches past what the bar shows.
    const float visible_right = ImGui::GetWindowDrawList()->GetClipRectMax().x - ImGui::GetStyle().ItemSpacing.x;
    // PushTextWrapPos takes a window-local x, but the edge is in screen units: with the edge at
    // 292, the window at 40 and a scroll of 10, the wrap falls at 262.
    ImGui::PushTextWrapPos(visible_right - ImGui::GetWindowPos().x + ImGui::GetScrollX());
    ImGui::PushStyleColor(ImGuiCol_Text, memory_vec4(team.failed() ? v.warn : v.weak_text_color()));
    ImGui::TextUnformatted(team.message()->c_str());
    ImGui::PopStyleColor();
    ImGui::PopTextWrapPos();
  }
}

namespace {

// "Refresh health" and, beside it, the last answer's counts as one weak line
// (wrapped at the side bar's visible edge, as the team row's message is).
void draw_health_row(ui::Context& ctx, MemoryTab& tab, const stdfs::path& workspace) {
  ImGui::BeginDisabled(tab.health_running());
  if (ImGui::SmallButton("Refresh health")) {
    tab.start_health_refresh(workspace);
    ctx.request_repaint("memory health");
  }
  ImGui::EndDisabled();
  // Without this flag a disabled button counts as not hovered, and the tooltip would vanish while
  // a refresh runs.
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
    widgets::hover_tooltip(ctx, "memory_refresh_health",
                           "Count duplicates and prune, promote and isolated candidates; refresh derived edges, drop "
                           "dead ones");
  }
  if (tab.health_line()) {
    ImGui::SameLine();
    const float visible_right = ImGui::GetWindowDrawList()->GetClipRectMax().x - ImGui::GetStyle().ItemSpacing.x;
    ImGui::PushTextWrapPos(visible_right - ImGui::GetWindowPos().x + ImGui::GetScrollX());
    ImGui::PushStyleColor(ImGuiCol_Text, memory_vec4(ctx.visuals().weak_text_color()));
    ImGui::TextUnformatted(tab.health_line()->c_str());
    ImGui::PopStyleColor();
    ImGui::PopTextWrapPos();
  }
}

}  // namespace

void draw_memory_sidebar(ui::Context& ctx, MemoryTab& tab, const std::optional<stdfs::path>& workspace,
                         bool reduced_effects, TeamShareRow* team) {
  perf::PerfScope scope("memory.ui");
  (void)reduced_effects;
  const ui::Visuals& v = ctx.visuals();
  ui::TextFieldOptions field;
  field.hint = "Filter memories";
  // Leaves room for the button beside it: 300 free and a label 80 wide give 192. In a very narrow
  // bar the field keeps 60.
  field.width = std::max(60.0f, ImGui::GetContentRegionAvail().x - ImGui::CalcTextSize("Remember\u2026").x - 28);
  ui::text_field(ctx, "memory_filter", tab.filter, field);
  ImGui::SameLine();
  if (ImGui::Button("Remember\u2026")) {
    tab.remember_memory_open = true;
    ctx.request_repaint("remember form");
  }
  if (!workspace) {
    memory_weak_text(ctx, "Open a project to see its memories.");
    return;
  }
  draw_health_row(ctx, tab, *workspace);
  if (tab.load_error()) {
    ImGui::PushStyleColor(ImGuiCol_Text, memory_vec4(v.warn));
    ImGui::TextWrapped("The memory store could not be read: %s", tab.load_error()->c_str());
    ImGui::PopStyleColor();
  }
  if (team) draw_team_share_row(ctx, *team, *workspace);
  const std::vector<const memory::MemoryRecord*>& shown = tab.visible();
  if (shown.empty() && !tab.load_error()) {
    // While the first load runs it is not known whether there are memories, so nothing is said
    // rather than "No memories yet."
    if (tab.loading() && tab.records().empty()) return;
    ImGui::Dummy(ImVec2(0, 8));
    memory_weak_text(ctx, tab.records().empty() ? "No memories yet." : "No memory matches the filter.");
    (void)ui::code_point(ui::Icon::Subtitles);
    return;
  }
  ImGui::BeginChild("memory_list", ImVec2(0, 0), false);
  ImGuiListClipper clipper;
  clipper.Begin(static_cast<int>(shown.size()), kMemoryRowHeight);
  ImDrawList* list = ImGui::GetWindowDrawList();
  while (clipper.Step()) {
    for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
      const memory::MemoryRecord& r = *shown[static_cast<std::size_t>(i)];
      // The rows share the "##memory_row" label; the record id on the stack keeps them apart, so
      // ids must be unique in the list.
      ImGui::PushID(r.id.c_str());
      const ImVec2 pos = ImGui::GetCursorScreenPos();
      const bool selected = tab.selected_id && *tab.selected_id == r.id;
      if (ImGui::Selectable("##memory_row", selected, 0, ImVec2(0, kMemoryRowHeight))) {
        tab.selected_id = r.id;
        tab.request_detail(r.id);
        ctx.request_repaint("memory opened");
      }
      const ImVec2 max = ImGui::GetItemRectMax();
      const std::string_view label = memory_kind_label(r.kind);
      const ImVec2 label_size = ImGui::CalcTextSize(label.data(), label.data() + label.size());
      const float y = pos.y + (kMemoryRowHeight - label_size.y) * 0.5f;
      // Text added straight to the draw list is neither wrapped nor cut to the row, so the clip
      // keeps a long summary inside it. The Selectable above has already taken the row's space.
      list->PushClipRect(pos, max, true);
      list->AddText(ImVec2(pos.x + 4, y), memory_kind_color(r.kind).packed(), label.data(), label.data() + label.size());
      const std::string line = memory_one_line(r);
      list->AddText(ImVec2(pos.x + 4 + label_size.x + 8, y), v.text_color().packed(), line.c_str());
      list->PopClipRect();
      ImGui::PopID();
    }
  }
  ImGui::EndChild();
}

void draw_memory_centre(MemoryViews& views, ui::Context& ctx, const std::optional<stdfs::path>& workspace,
                        bool reduced_effects) {
  perf::PerfScope scope("memory.center");
  (void)reduced_effects;
  MemoryTab& tab = views.tab;
  // A focus request from the detail window picks the record to centre on
  // and pins its node in the map.
  if (tab.graph_centre_request && tab.graph_focus_request) {
    // graph_centre_request is cleared below but graph_focus_request stays, so the camera is
    // centred once per press and not pulled back on each frame.
    tab.selected_id = tab.graph_focus_request;
    views.brain.show_node(*tab.graph_focus_request);
    tab.graph_centre_request = false;
  }
  tab.graph_open_request = false;
  if (!workspace) {
    views.brain.expire_live(workspace);
    memory_weak_text(ctx, "Open a project to see its memories.");
    return;
  }
  views.brain.refresh(workspace, ctx.time());
  const memory::MemoryRecord* r = tab.selected_id ? tab.find(*tab.selected_id) : nullptr;
  if (r == nullptr) {
    ImGui::Dummy(ImVec2(0, 12));
    memory_weak_text(ctx, std::to_string(tab.records().size()) + " memories. Pick one in the side bar to read it in full.");
  }
  const ImVec2 room = ImGui::GetContentRegionAvail();
  // The map takes all the room with no record open, else 58 percent but at least 180, and the call
  // below caps it at the room: 600 gives 348, 250 gives 180 and 150 gives 150.
  const float map_height = r == nullptr ? room.y : std::max(180.0f, room.y * 0.58f);
  draw_brain_map(ctx, tab, views.brain, workspace, room.x, std::min(map_height, room.y));
  if (r == nullptr) return;
  ui::scroll_area(ctx, "memory_centre_scroll", {}, [&] {
    bool show = false;
    draw_memory_node_actions(ctx, r->kind, r->text, r->summary, r->tags, r->created_at, show, &tab.centre_blocks,
                             r->id + ":" + std::to_string(tab.loads_done()));
    if (show) {
      // Read at the top of this function on its next call, as the map above is already drawn for
      // this frame.
      tab.graph_focus_request = r->id;
      tab.graph_open_request = true;
      tab.graph_centre_request = true;
    }
  });
}

void draw_memory_detail_window(ui::Context& ctx, MemoryTab& tab, app::CommandList& commands) {
  if (!tab.detail_id) return;
  const memory::MemoryRecord* found = tab.find(*tab.detail_id);
  // The record may be gone since the window was opened; dropping the id closes the window.
  if (found == nullptr) {
    tab.detail_id.reset();
    return;
  }
  const memory::MemoryRecord& record = *found;
  const std::string blocks_key = record.id + ":" + std::to_string(tab.loads_done());
  ui::FloatingWindowOptions options;
  options.default_width = 520;
  options.min_width = 360;
  options.max_height = 640;
  options.resizable = true;
  bool open = true;
  bool show_in_graph = false;
  // Compared with the id last measured, not with whether the window was closed, so reopening the
  // same record does not measure it again.
  const bool fresh = tab.detail_fit_id != record.id;
  // A new record's window is measured first and shown on the next frame.
  if (fresh) ctx.request_repaint("memory detail opens");
  const ui::Rect shown = ui::floating_window(ctx, kMemoryDetailWindow, memory_detail_title(record.kind), open, options, [&] {
    // The body is as tall as the record, up to what fits under the window's
    // maximum: a long memory scrolls inside it. The height is measured once
    // per record (the text's wrapped height), and the window takes it.
    const float wrap = std::max(1.0f, ImGui::GetContentRegionAvail().x - ImGui::GetStyle().ScrollbarSize);
    if (fresh) {
      tab.detail_fit_id = record.id;
      tab.detail_fit_height = memory_body_height(record, wrap);
    }
    const float body = std::min(tab.detail_fit_height, kDetailBodyMax);
    if (fresh) {
      const float top = ImGui::GetCursorPosY();
      // Done on the measuring frame alone; on every frame it would undo the user's resizing.
      ImGui::SetWindowSize(ImVec2(ImGui::GetWindowWidth(), top + body + ImGui::GetStyle().WindowPadding.y + 4));
    }
    ui::ScrollAreaOptions area;
    area.height = body;
    ui::scroll_area(ctx, "memory_detail_scroll", area, [&] {
      draw_memory_node_actions(ctx, record.kind, record.text, record.summary, record.tags, record.created_at,
                               show_in_graph, &tab.detail_blocks, blocks_key);
    });
  });
  settle_window(ctx, kMemoryDetailWindow, shown, open && !show_in_graph);
  if (!open) tab.detail_id.reset();
  // The requests are stored on the tab because the centre may not be showing yet: the commands
  // bring it up, and its next draw finds them waiting.
  if (show_in_graph) {
    tab.graph_focus_request = record.id;
    tab.graph_open_request = true;
    tab.graph_centre_request = true;
    tab.detail_id.reset();
    commands.push(app::cmd::ShowSideBarView{app::SidebarView::Memory});
    commands.push(app::cmd::ShowCentreView{app::CentreView::MemoryCentre});
    ctx.request_repaint("show in graph");
  }
}

// Returns true only when Cancel is pressed. Save leaves the dialog up, so tab.form keeps the typed
// text and a later error can be shown beside it.
bool draw_remember_dialog(ui::Context& ctx, MemoryTab& tab, const std::optional<stdfs::path>& workspace) {
  bool close = false;
  ImGui::PushFont(ui::proportional_font(16));
  ImGui::TextUnformatted("Remember");
  ImGui::PopFont();
  ImGui::Dummy(ImVec2(0, 4));
  ui::TextFieldOptions text;
  text.hint = "What should be remembered?";
  text.multiline = true;
  text.width = 440;
  text.height = 120;
  ui::text_field(ctx, "remember_text", tab.form.text, text);
  ImGui::Dummy(ImVec2(0, 4));
  draw_memory_kind_choice(ctx, tab.form.kind);
  ImGui::Dummy(ImVec2(0, 4));
  ui::TextFieldOptions tags;
  tags.hint = "Tags (comma-separated)";
  tags.width = 440;
  tags.submit_on_enter = false;
  ui::text_field(ctx, "remember_tags", tab.form.tags, tags);
  if (tab.form.error) {
    ImGui::PushStyleColor(ImGuiCol_Text, memory_vec4(ctx.visuals().error));
    ImGui::TextWrapped("%s", tab.form.error->c_str());
    ImGui::PopStyleColor();
  }
  ImGui::Dummy(ImVec2(0, 6));
  // While a save runs, a disabled button stands in for Save so that a second one cannot be
  // started; Cancel stays usable.
  if (tab.form.saving) {
    ImGui::BeginDisabled();
    ImGui::Button("Saving\u2026");
    ImGui::EndDisabled();
  } else if (ImGui::Button("Save")) {
    tab.start_remember(workspace);
    ctx.request_repaint("remember save");
  }
  ImGui::SameLine();
  if (ImGui::Button("Cancel")) close = true;
  return close;
}

}  // namespace vessarin::memory_views
