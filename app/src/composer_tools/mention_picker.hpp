// The composer's @-mention completion: while the last word of the prompt is
// an "@" token, a popup above the box offers the workspace files that match
// it best; the arrows move the highlight, Tab or a click puts "@path " in
// place of the word. The word is found by the same rules the send uses to
// spot a mention, so what the picker inserts is what the send attaches.
#pragma once

#include <imgui.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chat_parts/panel_services.hpp"
#include "chat_parts/project_session.hpp"
#include "ui/context.hpp"
#include "workspace/workspace_file_list.hpp"

namespace vessarin::agent_panel {

class ComposerToolsHost;

inline constexpr float kMentionPickerWidth = 420;
inline constexpr float kMentionListMaxHeight = 208;
inline constexpr float kPathPickerRowHeight = 24;
// Paths longer than this many characters show their start and end.
inline constexpr std::size_t kPickerPathShownChars = 70;

// The composer's text is a slash command (it begins with "/" and holds no
// line break): the command completion's, never a mention.
bool composer_command_mode(std::string_view text);

// The last word of `text` when it is an "@" mention being typed: `start` is
// the byte offset of its "@", `token` what follows. None when the word does
// not begin with "@" or its token holds another "@", a quote, ")", ",", ":",
// ";", "]" or "}". Words end at ASCII and Unicode white space.
struct MentionWord {
  std::size_t start = 0;
  std::string token;
  bool operator==(const MentionWord&) const = default;
};
std::optional<MentionWord> last_mention_word(std::string_view text);

// The query a token ranks files by: "\" turned into "/", lower case.
std::string mention_query_of(std::string_view token);

// `text` with its word from `word_start` on replaced by "@{path} ".
std::string insert_mention(std::string_view text, std::size_t word_start, std::string_view path);

// A path as a picker row shows it: whole up to 70 characters, else the first
// 27, "…", and the last 42.
std::string shorten_picker_path(std::string_view path);

// The rows of a path picker, 24 points each: the highlighted row filled with
// the selection colour at 0.28, a hovered one at 0.18; hovering moves the
// highlight, a click sets `picked`.
void draw_path_picker_rows(ui::Context& ctx, const std::vector<workspace::PathMatch>& matches,
                           std::size_t& highlighted, std::optional<std::size_t>& picked);

// What the popup shows this frame.
struct MentionPickerView {
  bool loading = false;
  const std::vector<workspace::PathMatch>* matches = nullptr;
  std::size_t* selected = nullptr;
  std::optional<std::size_t>* picked = nullptr;
};

// The popup's body: the title, the status line, the list (at most 208
// points high) and the key hint.
void draw_mention_picker(ui::Context& ctx, const MentionPickerView& view);

// Takes this frame's press of `key` for a composer popup (the mention picker,
// the command popup) unless Ctrl or Super is held (Shift and Alt do not
// matter), and keeps it from the text field drawn after.
bool take_popup_key(const ui::Context& ctx, ui::Key key);

// The composer's completion step for mentions, run before the box is drawn
// (its keys go before the field's). `box_top`: where the box will start.
void mention_completion_step(ComposerToolsHost& host, ChatChannel& chat, ui::Context& ctx,
                             const std::optional<std::filesystem::path>& workspace, ImVec2 box_top);

}  // namespace vessarin::agent_panel
