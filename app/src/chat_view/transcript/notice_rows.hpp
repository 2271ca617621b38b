// The Timeline's notice rows: a "summary" entry (the end of a run) or a
// "note" entry drawn as a card of its own, off the activity rail. The row
// picks the card from the records the entry carries (campaign, dispatch,
// run summary, hook, note with images, plain note) and draws the parts the
// cards share: the campaign and dispatch frames with their border colours,
// the run summary stack (outcome, files touched, progression), the
// progression row's header, animation and toggle, and the hook row.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "chat_parts/chat_images.hpp"
#include "chat_parts/conversation_slots.hpp"
#include "chat_text/notice_records.hpp"
#include "chat_view/transcript/timeline_rows.hpp"
#include "jobs/job_table.hpp"
#include "mission_views/campaigns/campaign_card.hpp"
#include "sessions/transcript.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"
#include "view_model/row_index.hpp"

namespace vessarin::agent_panel::transcript {

enum class NoticeCard : std::uint8_t { Campaign, Dispatch, RunSummary, Hook, NoteWithImages, PlainNote };
// The card of a notice entry: campaign, dispatch, then a summary's stack,
// then hook, images, plain note.
NoticeCard notice_card_kind(const sessions::TranscriptEntry& entry);

// The border of a campaign card.
enum class CampaignStatus : std::uint8_t { Listed, Finished, Active, Idle };
CampaignStatus campaign_status(const vessarin::chat_text::CampaignCardRecord& card,
                               std::span<const std::string> pending, const std::optional<std::string>& current,
                               std::span<const std::string> live);
ui::Color32 campaign_border_colour(CampaignStatus status, ui::Color32 accent);

// The status colour of a dispatch card: weak text while queued, cyan or
// amber while running, green once finished.
ui::Color32 dispatch_status_colour(const vessarin::chat_text::DispatchCard& card, ui::Color32 weak_text);

// Ran green, failed orange, blocked red, skipped grey; the frame's stroke is
// its colour's RGB × 0.55 with alpha 140.
ui::Color32 hook_status_colour(vessarin::chat_text::HookOutcome outcome);
ui::Color32 hook_frame_stroke(vessarin::chat_text::HookOutcome outcome);

// The progression row's animation: p = clamp((now − time) / 0.9, 0, 1)
// (1 for a record without a time), and the XP fraction shown at p.
float progression_progress(double now, double recorded_at);
float progression_xp_shown(float before, float after, float p);
// "LEVEL UP — {} reached Lv {} · {} runs" or "{} · Lv {} · {} runs".
std::string progression_title(const vessarin::chat_text::ProgressionRecord& record);

struct NoticeRowInputs {
  std::uint64_t row_key = 0;
  std::size_t row = 0;  // the row's position among the display rows
  const sessions::TranscriptEntry* entry = nullptr;
  std::span<const vessarin::view_model::TranscriptRow> rows;  // all display rows (files touched)
  std::span<const sessions::TranscriptEntry> entries;
  ChatImageTextures* images = nullptr;
  std::span<const jobs::BackgroundJobInfo> workspace_jobs;
  std::span<const std::string> pending_campaigns;
  std::optional<std::string> current_campaign;
  std::span<const std::string> live_campaigns;
  campaigns::CampaignCardSettings campaign_settings;
  std::span<const agent::roster::Agent> roster;
  const PortraitMap* portraits = nullptr;
  bool chrome_fx_suppressed = false;
};

// What a notice row asks for besides the slots.
struct NoticeRowResponse {
  std::optional<ImageAttachment> image_preview;
  std::optional<std::string> open_diff;
  std::optional<std::string> open_mission;
};

// Draws the row's card at the cursor, the full available width.
NoticeRowResponse draw_notice_row(ui::Context& ctx, const NoticeRowInputs& in, ConversationSlots& slots);

}  // namespace vessarin::agent_panel::transcript
