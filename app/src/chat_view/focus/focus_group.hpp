// The Focus view's action groups: one collapsible summary row per run of tool
// calls (activity glyph, title, a count that rolls up with a green pulse
// while the run grows) that opens into the list of its actions. Each action
// is one compact line ("Edited lib.rs +3 -1", "Ran make test") that opens in
// place into its diff, its shell output or its result card; an edit's body
// starts with the file change header and its open-in-editor button.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "chat_parts/conversation_slots.hpp"
#include "chat_text/tool_actions.hpp"
#include "chat_view/transcript/row_slots.hpp"
#include "sessions/transcript.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"
#include "view_model/focus_rows.hpp"

namespace vessarin::agent_panel::focus {

inline constexpr ui::Color32 kAddedText = ui::Color32::rgb(96, 200, 120);
inline constexpr ui::Color32 kRemovedText = ui::Color32::rgb(224, 112, 112);
inline constexpr float kFocusScrollMax = 240;
inline constexpr float kFocusLogRow = 18;

// What one action's line shows.
struct FocusActionHeader {
  vessarin::chat_text::ToolActionKind kind = vessarin::chat_text::ToolActionKind::Other;
  std::string verb;
  std::string target;
  std::size_t added = 0;
  std::size_t removed = 0;
  bool target_is_path = false;
  bool operator==(const FocusActionHeader&) const = default;
};
// By the call's kind: "Read" and the file name; "Ran" and the command; an
// edit's file name and diff counts (while it is open: "file" and no counts);
// any other call its finished label and intent.
FocusActionHeader focus_action_header(const sessions::TranscriptTool& tool, bool expanded);

// The tool name a result card is chosen by: the summary's first word, else
// the call's name.
std::string_view focus_card_tool_name(const sessions::TranscriptTool& tool);

// The path in small strong text, "+{}" and "-{}" when not zero and, with an
// open path, an icon button "Open in editor" that writes `open_request`.
void draw_file_change_header(ui::Context& ctx, std::string_view path, std::size_t added, std::size_t removed,
                             const std::optional<std::string>& open_path, std::optional<std::string>& open_request);

// The listed actions (entry indices) of an open group.
void draw_focus_actions(ui::Context& ctx, std::span<const sessions::TranscriptEntry> entries,
                        std::span<const std::size_t> items, const transcript::MarkdownContext& markdown,
                        vessarin::view_model::FocusViewState& state, ConversationSlots& slots);

// One group at the full available width; its open flag and bump live in `state`.
void draw_focus_group(ui::Context& ctx, std::span<const sessions::TranscriptEntry> entries,
                      const vessarin::view_model::FocusGroup& group, bool reduced_effects,
                      const transcript::MarkdownContext& markdown, vessarin::view_model::FocusViewState& state,
                      ConversationSlots& slots);

}  // namespace vessarin::agent_panel::focus
