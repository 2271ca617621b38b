#include "agent_panel/agent_panel.hpp"
#include "agent_panel/hosts/conversation_host.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <span>
#include <system_error>
#include <utility>

#include "agent_panel/parts/channel_tabs.hpp"
#include "agent_panel/parts/consult_report.hpp"
#include "agent_panel/parts/file_preview.hpp"
#include "agent_panel/hosts/panel_chat_view_host.hpp"
#include "agent_panel/parts/panel_upkeep.hpp"
#include "agent_panel/run_start/panel_run.hpp"
#include "brain/missions/mission_engine.hpp"
#include "campaign_scheduler/campaign_card_lookup.hpp"
#include "campaign_scheduler/campaign_ops.hpp"
#include "campaign_scheduler/campaign_shipping.hpp"
#include "chat_text/text_helpers.hpp"
#include "chat_view/focus/focus_view.hpp"
#include "chat_view/recap/recap_view.hpp"
#include "chat_view/transcript/notice_cards.hpp"
#include "chat_view/transcript/row_slots.hpp"
#include "chat_view/transcript/timeline_pane.hpp"
#include "dispatch/dispatches.hpp"
#include "markdown/show_markdown.hpp"
#include "mission_views/campaigns/campaign_launch.hpp"
#include "perf/perf_recorder.hpp"
#include "ui/fonts.hpp"
#include "ui/icons.hpp"
#include "ui/ids.hpp"
#include "ui/painter.hpp"
#include "ui/visuals.hpp"
#include "util/fs.hpp"
#include "util/text.hpp"
#include "widgets/row_widgets.hpp"

namespace vessarin::agent_panel {

namespace {

namespace stdfs = std::filesystem;

// An offset past any transcript's end (the toolkit's "no target" is the
// largest float, so not that).
constexpr float kHostFollowEnd = 1e9f;
constexpr ui::Color32 kHostLeadStroke = ui::Color32::rgba(32, 87, 45, 128);
constexpr ui::Color32 kHostLeadTitle = ui::Color32::rgb(63, 174, 90);
constexpr std::string_view kHostLeadText =
    "This is your one conversation. Talk to the lead here \u2014 ask it to hand work off and it dispatches a "
    "specialist agent in the background; each result folds back as a card below. You can also type /dispatch "
    "<task> yourself, and /cancel a queued one.";

std::string host_utf8_of(char32_t cp) {
  std::string s;
  text::append_utf8(s, cp);
  return s;
}

void host_append_note(ChatChannel& chat, sessions::EntryRole role, std::string text_in) {
  sessions::TranscriptEntry e;
  e.role = role;
  e.text = std::move(text_in);
  chat.transcript.entries.push_back(std::move(e));
}

// The lead chat's banner; a click on its Dismiss sets the slot.
void host_draw_lead_banner(ui::Context& ctx, ConversationSlots& slots, ImVec2 origin, float width) {
  const ui::Visuals& v = ctx.visuals();
  const ui::Painter painter = ui::Painter::window();
  const ui::Placeholder behind = painter.placeholder();
  const ImVec2 start(origin.x, origin.y + 4);
  const float inner = std::max(1.0f, width - 24);
  ImGui::SetCursorScreenPos(ImVec2(start.x + 12, start.y + 10));
  ImGui::BeginGroup();
  ImGui::PushStyleColor(ImGuiCol_Text, kHostLeadTitle.to_float());
  ImGui::TextUnformatted((host_utf8_of(ui::code_point(ui::Icon::ChatCenteredDots)) + "  Command Console").c_str());
  ImGui::PopStyleColor();
  // Dismiss at the header row's end.
  ImGui::SameLine();
  ImGui::SetCursorScreenPos(ImVec2(std::max(ImGui::GetCursorScreenPos().x, start.x + width - 12 - 20),
                                   ImGui::GetCursorScreenPos().y));
  bool dismissed = false;
  widgets::draw_dismiss_button(ctx, dismissed);
  if (dismissed) slots.lead_banner_close = true;
  ImGui::Dummy(ImVec2(0, 4));
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + inner);
  ImGui::TextUnformatted(kHostLeadText.data(), kHostLeadText.data() + kHostLeadText.size());
  ImGui::PopTextWrapPos();
  ImGui::EndGroup();
  const float bottom = ImGui::GetItemRectMax().y + 10;
  const ui::Rect frame{start.x, start.y, start.x + width, bottom};
  painter.fill_placeholder(behind, [&] {
    painter.rect_filled(frame, ui::CornerRadii::same(6), v.faint_bg);
    painter.rect_stroke(frame, ui::CornerRadii::same(6), ui::Stroke{1, kHostLeadStroke});
  });
  ImGui::SetCursorScreenPos(ImVec2(start.x, bottom));
  ImGui::Dummy(ImVec2(width, 6 - ImGui::GetStyle().ItemSpacing.y));
}

// "Jump to the latest message" anchored 12 points inside the viewport's
// bottom-right corner; true when clicked.
bool host_draw_jump_button(ui::Context& ctx, const ui::Rect& viewport) {
  const ui::Visuals& v = ctx.visuals();
  ImFont* icon_font = ui::font_with_glyph(ui::proportional_font(15), ui::code_point(ui::Icon::ArrowLineDown), 15);
  const std::string glyph = host_utf8_of(ui::code_point(ui::Icon::ArrowLineDown));
  ImGui::PushFont(icon_font);
  const ImVec2 glyph_size = ImGui::CalcTextSize(glyph.c_str());
  ImGui::PopFont();
  const ImVec2 size(glyph_size.x + 28, glyph_size.y + 28);
  ImGui::SetNextWindowPos(ImVec2(viewport.x1 - 12 - size.x, viewport.y1 - 12 - size.y));
  ImGui::SetNextWindowSize(size);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(0, 0, 0, 0));
  bool clicked = false;
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings |
                                 ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoMove;
  if (ImGui::Begin("agent_jump_to_latest", nullptr, flags)) {
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    clicked = ImGui::InvisibleButton("##jump", size);
    const bool hovered = ImGui::IsItemHovered();
    if (hovered) ImGui::SetTooltip("Jump to the latest message");
    const ui::Painter painter = ui::Painter::window();
    const ui::Rect r{pos.x, pos.y, pos.x + size.x, pos.y + size.y};
    const ui::Color32 text = v.text_color();
    const ui::Color32 deep = v.extreme_bg;
    painter.shadow(r, ui::CornerRadii::same(6),
                   ui::Shadow{ImVec2(0, 2), 8, 0, ui::Color32::rgba(0, 0, 0, hovered ? 70 : 40)});
    painter.rect_filled(r, ui::CornerRadii::same(6), ui::scale_color(text, hovered ? 0.92f : 0.55f));
    painter.rect_stroke(r, ui::CornerRadii::same(6), ui::Stroke{1, ui::scale_color(deep, hovered ? 0.75f : 0.40f)});
    painter.paint_icon_glyph(ImVec2((r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2), ui::Align2::center_center(),
                             ui::code_point(ui::Icon::ArrowLineDown), icon_font, 15,
                             ui::scale_color(deep, hovered ? 1.0f : 0.75f));
  }
  ImGui::End();
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(2);
  return clicked;
}

// The scroll area around the pane, with its stick-to-bottom state.
struct HostScrollFacts {
  float offset = 0;
  float content_height = 0;
  float viewport_height = 0;
  ui::Rect viewport;
};

// The pane's inputs from the panel and the shown chat.
transcript::TranscriptInputs host_pane_inputs(AgentPanel& panel, ChatChannel& chat, const ui::Context& ctx,
                                              std::span<const jobs::BackgroundJobInfo> workspace_jobs) {
  const ConversationView& view = chat.view.conversation;
  transcript::TranscriptInputs in;
  in.entries = chat.transcript.entries;
  in.rows = view.rows.rows;
  in.collapsed = view.rows.hidden_before;
  in.show_all = view.rows.show_all;
  in.long_history = view.rows.visible_count > view_model::kAllVisibleItems;
  in.busy = chat.run.running;
  in.connecting = chat.run.running && !chat.report.first_output_at;
  in.reduced_effects = panel.services.settings_mirror.reduced_effects;
  in.font = panel.services.settings_mirror.chat_font;
  in.font_size = panel.services.settings_mirror.chat_font_size;
  in.scroll_entry = view.scroll_to_entry;
  in.flash_entry = view.highlight_entry;
  in.scroll_call = view.scroll_target;
  if (view.scroll_target) in.scroll_call_entry = view.scroll_target_entry;
  in.flash_call = view.highlight_key;
  const float fade = view.highlight_entry || view.highlight_key
                         ? (std::isfinite(view.highlight_until)
                                ? static_cast<float>(std::clamp(
                                      (view.highlight_until - ctx.time()) /
                                          (view.highlight_entry ? kHighlightEntrySeconds : kHighlightKeySeconds),
                                      0.0, 1.0))
                                : 1.0f)
                         : 0.0f;
  in.flash = fade;
  in.streaming_entry = view.reveal_for;
  in.revealed_chars = view.revealed_chars;
  in.markdown.cache = &panel.markdown_cache;
  in.markdown.path_index = panel.file_index.names.get();
  in.markdown.index_generation = panel.file_index.generation;
  in.roster = panel.services.roster;
  in.stats = &panel.roster_cache.agent_stats;
  in.portraits = &panel.roster_cache.agent_avatars;
  if (chat.agent) {
    if (auto it = panel.roster_cache.agent_avatars.find(chat.agent->id); it != panel.roster_cache.agent_avatars.end()) {
      in.assistant_portrait = &it->second.handle();
    }
  }
  in.images = panel.services.chat_images.get();
  in.workspace_jobs = workspace_jobs;
  in.chrome_fx_suppressed = chrome_fx_suppressed(ctx);
  in.view = panel.transcript_view;
  in.draw_recap = [&chat](ui::Context& c, ConversationSlots& s) {
    const RecapViewInputs recap{chat.view.conversation.recap.items, chat.view.conversation.recap.recap_selection};
    (void)draw_recap_view(c, recap, s);
  };
  // Two references each: small enough for the function's own storage, so
  // no allocation per frame.
  in.draw_focus = [&panel, &chat](ui::Context& c, ConversationSlots& s) {
    PanelChatViewHost host(panel);
    (void)focus::draw_chat_focus_view(c, host, chat, panel.services.settings_mirror.reduced_effects, s);
  };
  // The live campaigns mark their cards as running; the current one is the
  // campaign the conductor drives.
  in.live_campaigns = panel.shipping.live_campaign_list;
  in.current_campaign = panel.services.conductor.conductor_campaign;
  in.pending_campaigns = panel.campaign_views.cards.shipping_ids;
  in.campaign_settings = campaigns::CampaignCardSettings{panel.services.settings_mirror.worktree_isolation,
                                                         panel.services.settings_mirror.mission_concurrency,
                                                         &panel.campaign_views.cards.finish_labels};
  return in;
}

// What the pane asked for that is not a slot of the host: an image to show
// larger goes to the panel; a diff to open goes to source control and a
// mission to open (the progression card's mission chip) to the board, which
// selects it with its details open. The window carries both out after the
// pass.
void host_take_pane_response(AgentPanel& panel, transcript::TranscriptResponse& r) {
  if (r.image_preview) panel.windows.image_preview = std::move(r.image_preview);
  if (r.open_diff) panel.commands->push(app::cmd::ShowFileDiff{std::move(*r.open_diff), false});
  // A card whose mission is known only by its title names none to open.
  if (r.open_mission && !r.open_mission->empty()) {
    panel.commands->push(app::cmd::ShowBoardItem{false, std::move(*r.open_mission)});
  }
}

HostScrollFacts host_draw_scroll_area(ui::Context& ctx, AgentPanel& panel, ChatChannel& chat, ImVec2 size,
                                      std::span<const jobs::BackgroundJobInfo> workspace_jobs,
                                      ConversationSlots& slots) {
  ConversationView& view = chat.view.conversation;
  HostScrollFacts facts;
  const ui::WidgetId key = ui::text_id("agent_conversation_follow");
  bool& at_bottom = ctx.memory().get_or_insert(key, true);
  // A pending scroll request opens the area at that offset this frame (the
  // pane's correction after rows above the view were measured, or the jump
  // to the end).
  if (view.scroll_request) {
    ImGui::SetNextWindowScroll(ImVec2(-1.0f, std::max(0.0f, *view.scroll_request)));
    view.scroll_request.reset();
    ctx.request_repaint("transcript scroll request");
  }
  ImGui::SetNextWindowContentSize(ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(64, 64));
  const bool open = ImGui::BeginChild("agent_conversation", ImVec2(std::max(1.0f, size.x), std::max(1.0f, size.y)),
                                      false);
  ImGui::PopStyleVar();
  if (open) {
    const float y = ImGui::GetScrollY();
    const float pane_top = ImGui::GetCursorPosY();
    const float visible = ImGui::GetWindowHeight();
    const transcript::TranscriptInputs in = host_pane_inputs(panel, chat, ctx, workspace_jobs);
    transcript::TranscriptResponse r =
        transcript::draw_transcript(ctx, y - pane_top, y - pane_top + visible, in, view.pane_heights, slots);
    if (r.scroll_correction) view.scroll_request = *r.scroll_correction + pane_top;
    host_take_pane_response(panel, r);
    if (view.background_task) {
      ImGui::PushStyleColor(ImGuiCol_Text, ctx.visuals().weak_text_color().to_float());
      ImGui::TextUnformatted(view.background_task->c_str());
      ImGui::PopStyleColor();
    }
    const float max_y = ImGui::GetScrollMaxY();
    const bool wheel_up = ImGui::IsWindowHovered() && ImGui::GetIO().MouseWheel > 0;
    const bool follow = !view.scroll_target && !view.scroll_to_entry;
    if (follow && at_bottom && !wheel_up && (y < max_y || view.scroll_request)) {
      // The end of this frame's content, whose rows may just have been
      // measured taller or shorter: the toolkit clamps the offset to it on
      // the next frame. A height correction gives way to following.
      ImGui::SetScrollY(kHostFollowEnd);
      view.scroll_request.reset();
      ctx.request_repaint("transcript follows its end");
    }
    at_bottom = !wheel_up && (y >= max_y - 1.0f || (follow && at_bottom));
    const ImGuiWindow* w = ImGui::GetCurrentWindow();
    facts.offset = y;
    facts.viewport_height = visible;
    facts.content_height = std::max(0.0f, w->DC.CursorMaxPos.y - w->DC.CursorStartPos.y);
    const ImVec2 p = ImGui::GetWindowPos();
    facts.viewport = ui::Rect{p.x, p.y, p.x + ImGui::GetWindowWidth(), p.y + facts.viewport_height};
  }
  ImGui::EndChild();
  return facts;
}

}  // namespace

bool advance_reveal(ChatChannel& chat, double now) {
  ConversationView& view = chat.view.conversation;
  if (!chat.view.last_stream_entry) {
    view.reveal_for.reset();
    return false;
  }
  const std::size_t index = *chat.view.last_stream_entry;
  if (index >= chat.transcript.entries.size()) {
    chat.view.last_stream_entry.reset();
    view.reveal_for.reset();
    return false;
  }
  if (view.reveal_for != index) {
    view.reveal_for = index;
    view.revealed_chars = 0;
    view.reveal_clock_set = false;
  }
  const double length = static_cast<double>(text::char_count(chat.transcript.entries[index].text));
  const double elapsed = view.reveal_clock_set ? std::max(0.0, now - view.reveal_clock) : 0.0;
  view.reveal_clock = now;
  view.reveal_clock_set = true;
  if (view.revealed_chars < length) {
    view.revealed_chars = std::min(length, view.revealed_chars + elapsed * kRevealCharsPerSecond);
  }
  if (view.revealed_chars < length) return true;
  if (!chat.run.running) {
    chat.view.last_stream_entry.reset();
    view.reveal_for.reset();
  }
  return false;
}

float highlight_fade(ConversationView& view, double now) {
  if (std::isfinite(view.highlight_until) && view.highlight_until <= now) {
    view.highlight_key.reset();
    view.highlight_entry.reset();
    view.highlight_until = kNotStarted;
    return 0;
  }
  double life = 0;
  if (view.highlight_entry) {
    life = kHighlightEntrySeconds;
  } else if (view.highlight_key) {
    life = kHighlightKeySeconds;
  } else {
    return 0;
  }
  if (!std::isfinite(view.highlight_until)) return 1;
  return static_cast<float>(std::clamp((view.highlight_until - now) / life, 0.0, 1.0));
}

void start_highlight_life(ConversationView& view, double now) {
  if (std::isfinite(view.highlight_until)) return;
  if (view.highlight_entry) {
    view.highlight_until = now + kHighlightEntrySeconds;
  } else if (view.highlight_key) {
    view.highlight_until = now + kHighlightKeySeconds;
  }
}

std::optional<std::string> background_task_label(std::span<const jobs::BackgroundJobInfo> jobs,
                                                 const stdfs::path& workspace, std::string_view session_key) {
  if (text::is_blank(session_key)) return std::nullopt;
  for (const jobs::BackgroundJobInfo& job : jobs) {
    if (job.status != jobs::JobStatus::Running || job.owner != session_key) continue;
    if (!jobs::same_path(job.workspace, workspace)) continue;
    if (job.command.empty()) return std::string("Background task running\u2026");
    return "Background task \u00b7 " +
           chat_text::replace_unsupported_glyphs(chat_text::truncate_chars(job.command, kBackgroundTaskChars));
  }
  return std::nullopt;
}

void update_conversation_lists(ChatChannel& chat) {
  view_model::build_recap(chat.view.conversation.recap, chat.transcript.entries, chat.view.earlier_transcript);
  view_model::build_display_rows(chat.view.conversation.rows, chat.transcript.entries);
}

void show_earlier(ChatChannel& chat) {
  if (!chat.view.earlier_transcript.empty()) {
    const std::size_t shift = chat.view.earlier_transcript.size();
    std::vector<sessions::TranscriptEntry> all = std::move(chat.view.earlier_transcript);
    chat.view.earlier_transcript.clear();
    all.insert(all.end(), std::make_move_iterator(chat.transcript.entries.begin()),
               std::make_move_iterator(chat.transcript.entries.end()));
    chat.transcript.entries = std::move(all);
    // Indices into the live part move with it.
    if (chat.view.last_stream_entry) *chat.view.last_stream_entry += shift;
    if (chat.view.conversation.reveal_for) *chat.view.conversation.reveal_for += shift;
  }
  chat.view.conversation.rows.show_all = true;
  chat.view.conversation.rows.key.reset();
}

void reveal_entry_in_transcript(ChatChannel& chat, view_model::TranscriptPart part, std::size_t index) {
  const std::size_t earlier = chat.view.earlier_transcript.size();
  if (part == view_model::TranscriptPart::Earlier) {
    if (index >= earlier) return;
    show_earlier(chat);
  } else if (earlier > 0) {
    show_earlier(chat);
    index += earlier;
  }
  const auto target = view_model::prompt_jump_target(chat.transcript.entries, index);
  if (!target) return;
  ConversationView& view = chat.view.conversation;
  if (target->needs_show_all) show_earlier(chat);
  view.scroll_target.reset();
  view.highlight_key.reset();
  view.scroll_to_entry = target->index;
  view.highlight_entry = target->index;
  view.highlight_until = kNotStarted;
}

namespace {

// Leaves the Focus view and the Recap list for the Timeline, the one view
// with a row for every entry.
void show_timeline(TranscriptView& transcript_view) {
  transcript_view = TranscriptView::Timeline;
}

// The transcript index of the tool entry whose call has `key` (the key the
// Timeline's rows match).
std::optional<std::size_t> entry_of_call(const ChatChannel& chat, std::string_view key) {
  for (std::size_t i = chat.transcript.entries.size(); i-- > 0;) {
    const sessions::TranscriptEntry& e = chat.transcript.entries[i];
    if (e.tool && transcript::call_key(*e.tool) == key) return i;
  }
  return std::nullopt;
}

// Whether the transcript entry at `index` is the tool entry whose call has `key`.
bool entry_has_call(const ChatChannel& chat, std::optional<std::size_t> index, std::string_view key) {
  if (!index || *index >= chat.transcript.entries.size()) return false;
  const sessions::TranscriptEntry& e = chat.transcript.entries[*index];
  return e.tool && transcript::call_key(*e.tool) == key;
}

}  // namespace

void take_reveal_request(TranscriptView& transcript_view, ChatChannel& chat) {
  ConversationView& view = chat.view.conversation;
  if (chat.view.scroll_to_entry) {
    std::string key = *std::exchange(chat.view.scroll_to_entry, std::nullopt);
    if (const std::optional<std::size_t> index = entry_of_call(chat, key)) {
      // Only the Timeline has a row for every tool call: the Focus view and
      // the Recap list give way to it, as a recap jump does.
      show_timeline(transcript_view);
      // An entry folded away with the older history comes back with it.
      const auto& rows = view.rows.rows;
      if (!rows.empty() && *index < rows.front().first) {
        show_earlier(chat);
        update_conversation_lists(chat);
      }
      view.scroll_to_entry.reset();
      view.scroll_target = std::move(key);
      view.scroll_target_entry = index;
    }
  }
  if (chat.view.highlighted_entry) {
    view.highlight_key = std::exchange(chat.view.highlighted_entry, std::nullopt);
    view.highlight_entry.reset();
    view.highlight_until = kNotStarted;
  }
  // A target that left the transcript (a rewind cut it) is never reached:
  // it is dropped, and the pane follows the end again.
  // The index taken with the target is checked, not searched for; only an
  // index that no longer holds the call is looked up again.
  if (view.scroll_target && !entry_has_call(chat, view.scroll_target_entry, *view.scroll_target)) {
    view.scroll_target_entry = entry_of_call(chat, *view.scroll_target);
    if (!view.scroll_target_entry) view.scroll_target.reset();
  }
  if (view.scroll_to_entry && *view.scroll_to_entry >= chat.transcript.entries.size()) view.scroll_to_entry.reset();
  // The Focus view and the Recap list draw no rows to scroll to: a target
  // still waiting when the operator switched to one of them is dropped.
  if (transcript_view != TranscriptView::Timeline) {
    view.scroll_target.reset();
    view.scroll_to_entry.reset();
  }
}

bool jump_button_shown(float content_height, float viewport_height, float offset) {
  const float max_offset = std::max(0.0f, content_height - viewport_height);
  return max_offset > 24 && offset < max_offset - 40;
}

FileLinkTarget resolve_file_link(const stdfs::path& workspace, std::string_view link) {
  FileLinkTarget out;
  const std::string_view trimmed = text::trim(link);
  if (trimmed.empty()) return out;
  // Model-written text names these paths: the file shown must be inside the
  // project once links are followed, whatever the text says.
  const stdfs::path joined = workspace / stdfs::path(std::string(trimmed));
  std::error_code ec;
  const stdfs::path resolved = stdfs::weakly_canonical(joined, ec);
  if (!ec && fs::resolved_path_within(workspace, resolved)) {
    out.path = resolved;
  } else {
    out.refusal = "Not opening " + std::string(trimmed) + ": it is outside this project.";
  }
  return out;
}

void apply_conversation_outcomes(AgentPanel& panel, ui::Context& ctx, ConversationSlots& slots,
                                 const std::optional<stdfs::path>& workspace) {
  ChatChannel& chat = panel.visible();
  ConversationView& view = chat.view.conversation;
  // 1. A recap pick.
  if (slots.recap_pick) {
    const auto [action, index] = *slots.recap_pick;
    view.recap.recap_selection = index;
    if (action == RecapAction::Jump && index < view.recap.items.size()) {
      const view_model::RecapRow item = view.recap.items[index];
      show_timeline(panel.transcript_view);
      reveal_entry_in_transcript(chat, item.part, item.index);
    }
  }
  // 2. Folding the earlier history.
  if (slots.fold_toggle) {
    if (*slots.fold_toggle == FoldAction::Fold) {
      view.rows.show_all = false;
      view.rows.key.reset();
      transcript::prune_row_heights(view.pane_heights.measured);
    } else {
      show_earlier(chat);
    }
  }
  // 3.-6. What the pane reached and drew, and the jump button.
  if (slots.scroll_reached && slots.scroll_reached == view.scroll_target) view.scroll_target.reset();
  if (slots.entry_reached) view.scroll_to_entry.reset();
  if (slots.highlight_shown) start_highlight_life(view, ctx.time());
  if (slots.jump_clicked) {
    view.scroll_target.reset();
    view.scroll_to_entry.reset();
  }
  // 7. The pane's record.
  if (slots.pass_through.record) panel.windows.pane_kept.record = slots.pass_through.record;
  // 8.-10. The hand-off values of the toolkit's memory.
  // The rows hand over the attached document itself; the preview shows its
  // name and text.
  if (auto document = transcript::take_pending_document_preview(ctx)) {
    chat.view.document_preview = DocumentPreviewRequest{document->name, document->text ? *document->text : std::string()};
  }
  const markdown::PendingLinkValues links = markdown::take_pending_link_values(ctx);
  if (!slots.file_link && links.file) slots.file_link = links.file;
  if (links.memory) panel.commands->push(app::cmd::ShowMemory{*links.memory});
  // 11. The pane's kept values.
  if (slots.pass_through.flag_a) panel.windows.pane_kept.flag_a = slots.pass_through.flag_a;
  if (slots.pass_through.flag_b) panel.windows.pane_kept.flag_b = slots.pass_through.flag_b;
  if (slots.pass_through.text_a) panel.windows.pane_kept.text_a = slots.pass_through.text_a;
  if (slots.pass_through.text_b) panel.windows.pane_kept.text_b = slots.pass_through.text_b;
  // 12. Dispatch cards: cancel or run next a waiting request, or open the
  // dispatch's chat as a tab switch does.
  if (slots.dispatch_action) {
    const std::string& id = slots.dispatch_action->second;
    std::uint64_t n = 0;
    const auto [end, ec] = std::from_chars(id.data(), id.data() + id.size(), n);
    if (ec == std::errc() && end == id.data() + id.size()) {
      switch (slots.dispatch_action->first) {
        case DispatchCardAction::Cancel: cancel_dispatch(panel.services, panel.open_sessions(), n); break;
        case DispatchCardAction::RunNext: run_dispatch_next(panel.services, n); break;
        case DispatchCardAction::Open:
          for (std::size_t i = 0; i < panel.shown().channels.size(); ++i) {
            if (panel.shown().channels[i].dispatch_id == n) {
              switch_to_channel(panel.shown(), i);
              break;
            }
          }
          break;
      }
    }
  }
  // 13. A provider sign-in request (the re-sign-in button).
  if (slots.sign_in_action) panel.handle_provider_sign_in(*slots.sign_in_action, ctx);
  // 14. Campaign cards.
  if (slots.campaign_action) {
    const CampaignRequest& c = *slots.campaign_action;
    if (c.action == CampaignCardAction::Start) {
      if (workspace) {
        (void)campaigns::launch_campaign_mission(panel.services, panel.shown(), *workspace, c.campaign_id, true,
                                                 "campaign start");
      }
    } else if (c.action == CampaignCardAction::Focus) {
      panel.commands->push(app::cmd::ShowBoardItem{true, c.campaign_id});
    } else if (c.action == CampaignCardAction::SetParallel) {
      panel.services.settings_mirror.worktree_isolation = c.flag;
      panel.commands->push(app::cmd::SavePanelSettings{});
    } else if (c.action == CampaignCardAction::SetConcurrency) {
      panel.services.settings_mirror.mission_concurrency = std::max<std::uint64_t>(1, c.count);
      panel.commands->push(app::cmd::SavePanelSettings{});
    } else if (c.action == CampaignCardAction::LaunchTest) {
      const std::string label = campaigns::launch_test_label(c.campaign_id);
      const std::string prompt = campaigns::launch_test_prompt(c.campaign_id);
      if (chat.run.running) {
        OperatorQueueEntry entry;
        entry.display = label;
        entry.prompt = prompt;
        entry.sequence_id = panel.services.next_queue_sequence();
        chat.prompts.operator_queue.push_back(std::move(entry));
      } else {
        chat.prompts.pending_kickoff = PendingKickoff{label, prompt};
      }
    } else if (c.action == CampaignCardAction::Ship) {
      if (workspace) {
        start_campaign_shipping(panel.services, panel.shipping, panel.open_sessions(), *workspace, c.campaign_id, false);
      } else {
        host_append_note(chat, sessions::EntryRole::Error, "Open a project before shipping a campaign.");
      }
    } else if (c.action == CampaignCardAction::DraftPullRequest && workspace) {
      open_campaign_draft_pr(panel.services, panel.shown(), *workspace, c.campaign_id);
    }
  }
  // 15. The lead banner.
  if (slots.lead_banner_close) panel.windows.lead_banner_dismissed = true;
  // 16. A consult report opens, or closes when it is the one shown.
  if (slots.consult_toggle) {
    if (chat.view.consult_report == slots.consult_toggle) {
      chat.view.consult_report.reset();
    } else {
      chat.view.consult_report = slots.consult_toggle;
      chat.view.consult_expanded = true;
      show_timeline(panel.transcript_view);
    }
  }
  // 17. A file link opens the preview, inside the project only.
  if (slots.file_link && workspace) {
    const FileLinkTarget target = resolve_file_link(*workspace, *slots.file_link);
    if (target.path) {
      panel.windows.file_preview_path = target.path;
    } else if (target.refusal) {
      host_append_note(chat, sessions::EntryRole::Note, *target.refusal);
    }
  }
}

namespace {

// The campaigns with a mission running in the shown project's chats, for
// this frame's campaign cards.
void refresh_live_campaigns(AgentPanel& panel, const std::optional<std::filesystem::path>& workspace) {
  std::vector<std::string> running;
  panel.shown().for_each([&running](const ChatChannel& chat) {
    if (chat.run.running && chat.mission_focus && !chat.mission_focus->mission_id.empty()) {
      running.push_back(chat.mission_focus->mission_id);
    }
  });
  std::shared_ptr<brain::missions::MissionEngine> missions =
      panel.services.run_services ? panel.services.run_services->missions : nullptr;
  const Clock& clock = panel.services.run_services && panel.services.run_services->clock ? *panel.services.run_services->clock : system_clock();
  const QuestLoader load = [missions](const std::filesystem::path& root) {
    return missions ? missions->load_quests(root) : std::vector<brain::rpg::Quest>{};
  };
  const auto ids =
      live_campaign_ids(panel.shipping.live_campaigns, running, workspace, clock, load, live_campaign_poster(panel.services));
  panel.shipping.live_campaign_list.assign(ids.begin(), ids.end());
  // A campaign whose launch job runs shows as worked: its Start stays off
  // until the answer.
  std::vector<std::string>& list = panel.shipping.live_campaign_list;
  list.insert(list.end(), panel.services.conductor.campaigns_launching.begin(),
              panel.services.conductor.campaigns_launching.end());
  std::sort(list.begin(), list.end());
  list.erase(std::unique(list.begin(), list.end()), list.end());
}

// The shipping ids of this frame's cards, and the finish labels of the
// ready-for-review cards of the chat as their lookups last answered.
void refresh_campaign_cards(AgentPanel& panel, const ChatChannel& chat,
                            const std::optional<std::filesystem::path>& workspace) {
  campaigns::CampaignCardCache& cache = panel.campaign_views.cards;
  const std::optional<std::string> key = workspace ? std::optional<std::string>(workspace->string()) : std::nullopt;
  if (cache.workspace != key) {
    cache.workspace = key;
    cache.finish_labels.clear();
  }
  cache.shipping_ids.assign(panel.shipping.shipping_campaigns.begin(), panel.shipping.shipping_campaigns.end());
  if (!workspace) return;
  (void)panel.campaign_views.facts.drain();
  std::optional<CampaignFilesStamp> stamp;
  for (const sessions::TranscriptEntry& e : chat.transcript.entries) {
    if (!e.notice || !e.notice->campaign || !e.notice->campaign->finished) continue;
    const std::string& id = e.notice->campaign->id;
    // The labels come from a lookup job: until its first answer the card's
    // finish button reads "Reading…" and waits.
    if (!stamp) stamp = campaign_files_stamp(*workspace);
    if (const CampaignCardLookups::Seen seen = panel.campaign_views.facts.facts(panel.services, *workspace, *stamp, id);
        seen.facts != nullptr) {
      cache.finish_labels.insert_or_assign(id, seen.facts->labels);
    }
  }
}

}  // namespace

void host_conversation(AgentPanel& panel, ui::Context& ctx, const HostInputs& in) {
  ChatChannel& chat = panel.visible();
  const double now = ctx.time();
  update_conversation_lists(chat);
  if (advance_reveal(chat, now)) {
    ctx.request_repaint_after(std::chrono::milliseconds(chat.repaint_interval_ms->load()), "decode");
  }
  take_reveal_request(panel.transcript_view, chat);
  (void)highlight_fade(chat.view.conversation, now);
  chat.view.conversation.background_task.reset();
  // The window's one snapshot of the job table this frame, cut to the
  // workspace, for the label and the pane's background-wait banners.
  std::span<const jobs::BackgroundJobInfo> workspace_jobs;
  if (in.workspace && panel.services.run_services && panel.services.run_services->jobs) {
    workspace_jobs = transcript::background_jobs_view(ctx, panel.services.run_services->jobs)
                         .jobs_of(in.workspace, ctx.frame_number());
    chat.view.conversation.background_task = background_task_label(workspace_jobs, *in.workspace, chat.session_key);
  }

  ConversationSlots slots;
  if (in.draw) {
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    if (chat.is_lead && !panel.windows.lead_banner_dismissed) host_draw_lead_banner(ctx, slots, origin, std::max(1.0f, in.size.x));
    // The area starts at the host's own left edge, not the window's (the
    // panel's drag edge lies left of it).
    const float used = ImGui::GetCursorScreenPos().y - origin.y;
    ImGui::SetCursorScreenPos(ImVec2(origin.x, origin.y + used));
    HostScrollFacts facts;
    refresh_live_campaigns(panel, in.workspace);
    refresh_campaign_cards(panel, chat, in.workspace);
    facts = host_draw_scroll_area(ctx, panel, chat, ImVec2(in.size.x, std::max(1.0f, in.size.y - used)),
                                  workspace_jobs, slots);
    if (!chat.transcript.entries.empty() && jump_button_shown(facts.content_height, facts.viewport_height, facts.offset)) {
      if (host_draw_jump_button(ctx, facts.viewport)) {
        slots.jump_clicked = true;
        chat.view.conversation.scroll_request = std::max(0.0f, facts.content_height - facts.viewport_height) + 64;
      }
    }
  }
  apply_conversation_outcomes(panel, ctx, slots, in.workspace);
  if (in.draw) {
    draw_file_preview_window(ctx, panel.windows.file_preview_path);
    draw_consult_report_window(
        ctx, panel.visible(), ConsultWindowParts{panel.services.roster, panel.roster_cache, panel.markdown_cache});
  }
}

}  // namespace vessarin::agent_panel
