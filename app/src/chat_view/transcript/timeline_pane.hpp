// The conversation pane: the shown chat's transcript drawn inside the host's
// scroll area once a frame. It sets the transcript's text styles from the
// chat font, shows the empty state, and draws the Timeline: the display rows
// of the host's row index, virtualised. Only the rows near the viewport are
// laid out; the others are space whose height comes from a per-row height
// cache, filled with estimates (characters per line, no text layout) and
// corrected by measurement. When a row above the viewport turns out taller
// or shorter than thought, the pane asks the host to move the scroll offset
// by the difference so the rows in view stay where they are. The pane never
// changes the transcript: requests go into the host's `ConversationSlots`.
//
// What this part of the window holds (the maps, core/ and app/ARCHITECTURE.md, point here):
// The Timeline pane (`app/src/chat_view/transcript/timeline_pane.hpp`), drawn by the conversation host inside
// "agent_conversation": `draw_transcript` (chat font styles `pane_text_styles`, the empty state, the view routing
// (the Recap view when `AgentPanel::recap_view` is set, else the Focus view when `focus_view` is set, each drawn by
// the function the host puts in `TranscriptInputs::draw_recap` / `draw_focus`), the history header, then the host's
// display rows (`DisplayRow` = `view_model::TranscriptRow`, `resolve_display_row`) virtualised over the height
// cache `PaneHeightCache` on `ConversationView::pane_heights` (`refresh_height_cache`, `estimate_row_height`,
// `row_offsets`, `record_row_height`, `prune_row_heights` to the newest 108, also in the host's fold step),
// `pane_visible_range` (overscan 80 busy, 800 idle), scroll and flash targets into `ConversationSlots`
// (`entry_reached`, `scroll_reached`, `highlight_shown`), the scroll correction the host turns into
// `scroll_request`, and the live tail). Notice rows (`notice_rows.hpp`: `draw_notice_row`, `notice_card_kind`,
// campaign and dispatch frames, the run summary stack with files touched and the progression row, the hook row, the
// note with images) read the run-time records of an entry, `TranscriptEntry::notice` (`chat_text::NoticeRecords` in
// `notice_records.hpp`: hook, dispatch, campaign, progression; never saved), set by the event applier (hooks) and
// the run end (progression). The probe scene `timeline_pane` (`app/probe/timeline_pane_scenes.cpp`) draws the pane
// over a generated chat of 2,000 entries.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "chat_parts/chat_images.hpp"
#include "chat_parts/conversation_slots.hpp"
#include "chat_parts/conversation_view.hpp"
#include "chat_parts/panel_services.hpp"
#include "chat_parts/project_session.hpp"
#include "chat_view/transcript/row_slots.hpp"
#include "chat_view/transcript/timeline_rows.hpp"
#include "jobs/job_table.hpp"
#include "mission_views/campaigns/campaign_card.hpp"
#include "sessions/transcript.hpp"
#include "settings/settings.hpp"
#include "ui/context.hpp"
#include "view_model/row_index.hpp"

namespace vessarin::agent_panel {
class AgentPanel;
}

namespace vessarin::agent_panel::transcript {

using DisplayRow = vessarin::view_model::TranscriptRow;

// -- Text styles --------------------------------------------------------------

struct PaneTextStyles {
  float small = 10;
  float body = 12;
  float button = 12;
  float heading = 17;
  float monospace = 12;
  bool monospace_family = false;  // the chat font is the monospace family
  bool operator==(const PaneTextStyles&) const = default;
};
// The chat font size clamped to 10..18 (12 when not a finite number), and
// the styles made from it.
float pane_font_size(float chat_font_size);
PaneTextStyles pane_text_styles(settings::ChatFont font, float chat_font_size);

// -- Rows -----------------------------------------------------------------------

// A display row resolved against the entries: its kind, the entry (or the
// group's first entry) and, for a group, its run of entries and kind.
struct RowView {
  vessarin::view_model::RowKind kind = vessarin::view_model::RowKind::Prompt;
  std::size_t index = 0;
  const sessions::TranscriptEntry* entry = nullptr;
  std::span<const sessions::TranscriptEntry> group;
  vessarin::view_model::ActivityClass group_kind = vessarin::view_model::ActivityClass::Other;
};
// None for an index past the entries, a tool row without a tool record, or a
// group whose range is reversed or reaches past the entries.
std::optional<RowView> resolve_display_row(const DisplayRow& row, std::span<const sessions::TranscriptEntry> entries);

// The height a row is thought to have before it is measured.
inline constexpr float kUnresolvedRowHeight = 24;
// Rows a text of `width` points wraps into: per line ceil(chars / cpl), at
// least 1, with cpl = max(width × 0.125, 30); at least 1 in all.
std::size_t estimated_lines(std::string_view text, float width);
float estimate_row_height(const DisplayRow& row, std::span<const sessions::TranscriptEntry> entries, float width);

// offsets[0] = 0, offsets[k+1] = offsets[k] + max(heights[k], 1).
std::vector<float> row_offsets(std::span<const float> heights);

// The newest row heights the cache keeps.
inline constexpr std::size_t kMeasuredHeightsKept = 108;
// Drops the smallest row keys until at most 108 remain.
void prune_row_heights(std::map<std::uint64_t, float>& measured);

// Overscan of the visible range: small while a run streams (each frame lays
// out little), large when idle.
inline constexpr float kBusyOverscan = 80;
inline constexpr float kIdleOverscan = 800;
struct PaneRange {
  std::size_t first = 0;
  std::size_t last = 0;  // exclusive
  bool operator==(const PaneRange&) const = default;
};
// The rows to lay out for a viewport (top, bottom, in the pane's content
// coordinates) under a header `header` points high; `target_row` (the row of
// a scroll or flash target) is always included.
PaneRange pane_visible_range(std::span<const float> offsets, float viewport_top, float viewport_bottom, float header,
                             bool busy, std::optional<std::size_t> target_row = std::nullopt);

// Brings the cache up to this frame's rows and width: cleared on a width
// change of more than 1 point, rebuilt (measurements first, estimates for the
// rest) when the key or the list sizes differ. True when it rebuilt.
bool refresh_height_cache(PaneHeightCache& cache, std::span<const DisplayRow> rows,
                          std::span<const sessions::TranscriptEntry> entries, std::uint64_t first_row_key,
                          float width);

// Records one drawn row's measured height. Returns the scroll shift the
// measurement causes (non-zero only for a row above the viewport) and sets
// `dirty` when the offsets must be recomputed.
float record_row_height(PaneHeightCache& cache, std::size_t row, std::uint64_t row_key, float measured,
                        float viewport_top_after_header, bool& dirty);

// The history header's label, or none when there is no header.
std::optional<std::string> history_header_label(std::size_t collapsed, std::size_t rows, bool show_all,
                                                bool long_history);

// -- The pane -----------------------------------------------------------------

struct TranscriptInputs {
  std::span<const sessions::TranscriptEntry> entries;
  std::span<const DisplayRow> rows;
  std::size_t collapsed = 0;  // older steps left out (the row keys start here)
  bool show_all = false;
  bool long_history = false;  // 77 or more timeline steps
  bool busy = false;
  bool connecting = false;
  bool reduced_effects = false;
  settings::ChatFont font = settings::ChatFont::Sans;
  float font_size = 12;
  std::optional<std::size_t> scroll_entry;   // bring this prompt into view
  std::optional<std::size_t> flash_entry;    // flash this prompt
  float flash = 0;                           // flash intensity 0..1
  std::optional<std::string> scroll_call;    // bring this tool call into view
  std::optional<std::size_t> scroll_call_entry;  // scroll_call's entry index when known
  std::optional<std::string> flash_call;     // flash this tool call
  std::optional<std::size_t> streaming_entry;
  double revealed_chars = 0;
  MarkdownContext markdown;
  std::span<const agent::roster::Agent> roster;
  const AgentStatsMap* stats = nullptr;
  const PortraitMap* portraits = nullptr;
  const ui::TextureHandle* assistant_portrait = nullptr;
  ChatImageTextures* images = nullptr;  // decodes the entries' images; none: no images
  std::span<const jobs::BackgroundJobInfo> workspace_jobs;
  // Campaign cards: the listed (pending) ids, the current and the live ids.
  std::span<const std::string> pending_campaigns;
  std::optional<std::string> current_campaign;
  std::span<const std::string> live_campaigns;
  campaigns::CampaignCardSettings campaign_settings;
  bool chrome_fx_suppressed = false;
  // The pane's other two views, which the operator picks in the chat display
  // popup (`view`), each drawn in place of the Timeline by the function the
  // host hands in (their inputs are the chat's and the panel's own).
  TranscriptView view = TranscriptView::Timeline;
  std::function<void(ui::Context&, ConversationSlots&)> draw_recap;
  std::function<void(ui::Context&, ConversationSlots&)> draw_focus;
};

// What a frame of the pane gives back besides the slots.
struct TranscriptResponse {
  ui::Rect last;                                // the last widget's rectangle
  std::optional<float> scroll_correction;       // the pane's content coordinates
  std::optional<ImageAttachment> image_preview;  // an image asked to be shown larger
  std::optional<std::string> open_diff;
  std::optional<std::string> open_mission;
  std::size_t drawn_rows = 0;                    // rows laid out this frame
  // The laid-out rows: display row index and screen top as drawn.
  std::vector<std::pair<std::size_t, float>> row_tops;
  PaneRange range;
  float header = 0;
};

inline constexpr std::string_view kEmptyStateTitle = "Start a conversation";
inline constexpr std::string_view kEmptyStateBody =
    "Type a prompt below and hit Send. Ask what Vessarin can do, or tell it to open Memory or switch theme. Type / "
    "for commands.";

// Draws the pane at the cursor for one frame. `viewport_top` and
// `viewport_bottom` are the visible part of the pane in its own content
// coordinates (0 is the pane's top).
TranscriptResponse draw_transcript(ui::Context& ctx, float viewport_top, float viewport_bottom,
                                   const TranscriptInputs& in, PaneHeightCache& cache, ConversationSlots& slots);

}  // namespace vessarin::agent_panel::transcript
