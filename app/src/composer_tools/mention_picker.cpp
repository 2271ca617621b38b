/*
 * Finds the "@" word at the end of the prompt, ranks the workspace's files against it, and turns a
 * key press or a row click into a replaced word. mention_completion_step drives it: it parses the
 * text, refreshes a cached ranking, takes the keys, and then draws the popup. The query, the
 * highlight and the ranking stay in the host's tools state between calls. The pick is a local
 * value that either Tab or a click fills, and both go through apply_mention_pick.
 */
#include "composer_tools/mention_picker.hpp"

#include <algorithm>
#include <utility>

#include "composer_tools/composer_tools_host.hpp"
#include "composer_tools/composer_tools_state.hpp"
#include "ui/fonts.hpp"
#include "ui/icons.hpp"
#include "ui/input.hpp"
#include "ui/layers.hpp"
#include "ui/visuals.hpp"
#include "ui/widgets.hpp"
#include "util/text.hpp"
#include "widgets/card_text.hpp"
#include "widgets/row_widgets.hpp"

namespace vessarin::agent_panel {

namespace {

// These are the code points Unicode gives the White_Space property. Leaving one out would glue two
// words together and hide a mention typed after it.
bool mention_white_space(char32_t c) {
  if ((c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680) return true;
  if (c >= 0x2000 && c <= 0x200A) return true;
  return c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool mention_stop_char(char c) {
  switch (c) {
    case '@': case '"': case '\'': case ')': case ',': case ':': case ';': case ']': case '}':
      return true;
    default:
      return false;
  }
}


// The offset must come from the text as it stands now, since the text is cut there. The space that
// insert_mention adds leaves an empty last word, so the next completion step finds no mention and
// shows no popup.
void apply_mention_pick(ChatChannel& chat, ComposerToolsHost& host, std::size_t word_start, const std::string& path) {
  chat.prompts.composer_text = insert_mention(chat.prompts.composer_text, word_start, path);
  host.composer_text_replaced();
  host.focus_composer();
  host.composer_caret_to_end();
  ComposerToolsState& state = host.tools_state();
  state.mention_query.reset();
  state.mention_selected = 0;
}

}  // namespace

// Takes at most one press per call, so a caller that asks once per frame moves the highlight by
// one row at most.
bool take_popup_key(const ui::Context& ctx, ui::Key key) {
  for (const ui::KeyPress& k : ctx.input().keys) {
    if (k.key != key || k.mods.ctrl || k.mods.super) continue;
    // Consumed with the modifiers it was pressed with, which is how Shift or Alt held down still
    // matches.
    if (!ctx.consume_key(key, k.mods)) continue;
    ui::hide_key_press_from_toolkit(key);
    return true;
  }
  return false;
}

bool composer_command_mode(std::string_view text) {
  return text.starts_with('/') && text.find('\n') == std::string_view::npos;
}

// Remembers the offset just after the latest white space: "see @src/ma" gives start 4 and token
// "src/ma". Text ending in white space leaves an empty word and "a@b" does not begin with "@", so
// neither counts. A lone "@" is a mention with an empty token.
std::optional<MentionWord> last_mention_word(std::string_view text) {
  std::size_t word = 0;
  for (std::size_t at = 0; at < text.size();) {
    const text::DecodedChar d = text::decode_char(text.substr(at));
    // Advancing by at least one byte keeps the loop moving when the decoder reports a length of
    // zero.
    const std::size_t len = std::max<std::size_t>(1, d.length);
    at += len;
    if (d.valid && mention_white_space(d.cp)) word = at;
  }
  const std::string_view w = text.substr(word);
  if (!w.starts_with('@')) return std::nullopt;
  const std::string_view token = w.substr(1);
  if (std::any_of(token.begin(), token.end(), mention_stop_char)) return std::nullopt;
  return MentionWord{word, std::string(token)};
}

std::string mention_query_of(std::string_view token) {
  std::string q(token);
  std::replace(q.begin(), q.end(), '\\', '/');
  return text::to_lower_ascii(q);
}

// Drops everything from the offset on, which loses nothing as long as the word is the last one. An
// offset past the end keeps the whole text and appends.
std::string insert_mention(std::string_view text, std::size_t word_start, std::string_view path) {
  std::string out(text.substr(0, std::min(word_start, text.size())));
  out += '@';
  out.append(path);
  out += ' ';
  return out;
}

std::string shorten_picker_path(std::string_view path) {
  std::vector<std::size_t> starts;  // byte offset of each character
  for (std::size_t at = 0; at < path.size();) {
    starts.push_back(at);
    at += std::max<std::size_t>(1, text::decode_char(path.substr(at)).length);
  }
  if (starts.size() <= kPickerPathShownChars) return std::string(path);
  // 27 characters, the ellipsis and 42 characters make 70, the length of the longest path shown
  // whole. Of 80 characters, 0 to 26 and 38 to 79 stay and 11 are dropped. Cutting at recorded
  // character starts never splits a multi-byte character.
  std::string out(path.substr(0, starts[27]));
  out += "\u2026";
  out.append(path.substr(starts[starts.size() - 42]));
  return out;
}

void draw_path_picker_rows(ui::Context& ctx, const std::vector<workspace::PathMatch>& matches,
                           std::size_t& highlighted, std::optional<std::size_t>& picked) {
  const ui::Visuals& v = ctx.visuals();
  const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  for (std::size_t i = 0; i < matches.size(); ++i) {
    // The rows share one button name, so the index on the ID stack is what tells them apart.
    ImGui::PushID(static_cast<int>(i));
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const bool clicked = ImGui::InvisibleButton("path_row", ImVec2(width, kPathPickerRowHeight));
    const bool hovered = ImGui::IsItemHovered();
    ImGui::PopID();
    const ImVec2 q(p.x + width, p.y + kPathPickerRowHeight);
    // The fill is chosen before hovering moves the highlight, so a newly hovered row gets the
    // lighter fill in this frame.
    if (i == highlighted) {
      dl->AddRectFilled(p, q, ui::scale_color(v.selection_bg, 0.28f).packed(), 4);
    } else if (hovered) {
      dl->AddRectFilled(p, q, ui::scale_color(v.selection_bg, 0.18f).packed(), 4);
    }
    if (hovered) {
      highlighted = i;
      ui::set_cursor(ui::Cursor::PointingHand);
    }
    const std::string label = "@" + shorten_picker_path(matches[i].path);
    dl->PushClipRect(ImVec2(p.x + 8, p.y + 3), ImVec2(q.x - 8, q.y - 3), true);
    dl->AddText(ImVec2(p.x + 8, p.y + 3), v.text_color().packed(), label.c_str());
    dl->PopClipRect();
    if (clicked) picked = i;
  }
}

void draw_mention_picker(ui::Context& ctx, const MentionPickerView& view) {
  const ui::Visuals& v = ctx.visuals();
  const std::size_t count = view.matches ? view.matches->size() : 0;
  ImGui::Dummy(ImVec2(kMentionPickerWidth - 12, 0));
  ImGui::TextUnformatted((ui::icon_text(ui::Icon::Paperclip) + " file context").c_str());
  ImGui::PushFont(widgets::small_font(false));
  ImGui::PushStyleColor(ImGuiCol_Text, v.weak_text_color().packed());
  ImGui::TextUnformatted(view.loading ? "Scanning workspace paths..."
                         : count > 0  ? "Pick a file to insert an @path token"
                                      : "No matching files");
  ImGui::PopStyleColor();
  ImGui::PopFont();
  ImGui::Dummy(ImVec2(1, 4));
  if (count > 0 && view.selected && view.picked) {
    ui::ScrollAreaOptions area;
    area.width = kMentionPickerWidth - 12;
    area.height = std::min(kMentionListMaxHeight, static_cast<float>(count) * kPathPickerRowHeight);
    // Without spacing the rows stack at exactly their own height, which the area's height above
    // counts on.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    ui::scroll_area(ctx, "mention_picker_rows", area,
                    [&] { draw_path_picker_rows(ctx, *view.matches, *view.selected, *view.picked); });
    ImGui::PopStyleVar();
  }
  ImGui::Separator();
  ImGui::PushFont(widgets::small_font(false));
  ImGui::PushStyleColor(ImGuiCol_Text, v.weak_text_color().packed());
  ImGui::TextUnformatted((ui::icon_text(ui::Icon::ArrowUp) + ui::icon_text(ui::Icon::ArrowDown) +
                          " navigate \u00b7 Tab pick \u00b7 Esc cancel")
                             .c_str());
  ImGui::PopStyleColor();
  ImGui::PopFont();
}

void mention_completion_step(ComposerToolsHost& host, ChatChannel& chat, ui::Context& ctx,
                             const std::optional<std::filesystem::path>& workspace, ImVec2 box_top) {
  // With a skill attached a leading slash is text, not a command: mentions complete then.
  const bool command_mode = !chat.prompts.selected_skill && !chat.prompts.pending_skill &&
                            composer_command_mode(chat.prompts.composer_text);
  if (!workspace || chat.run.running || command_mode) return;
  const std::optional<MentionWord> word = last_mention_word(chat.prompts.composer_text);
  if (!word) return;
  const std::string query = mention_query_of(word->token);
  ComposerToolsState& state = host.tools_state();
  // A new query reorders the list, so the highlight returns to the best match.
  if (state.mention_query != query) {
    state.mention_query = query;
    state.mention_selected = 0;
  }
  const MentionFiles files = host.mention_files();
  ComposerToolsState::MentionMatches& cache = state.mention_matches;
  // Ranking runs over the whole file list, so it is redone only when the query, the list's
  // revision or its size differs from the cached one.
  if (!cache.valid || cache.query != query || cache.revision != files.revision || cache.count != files.paths.size()) {
    cache.matches = workspace::rank_path_matches(files.paths, query);
    cache.query = query;
    cache.revision = files.revision;
    cache.count = files.paths.size();
    cache.valid = true;
  }
  const std::vector<workspace::PathMatch>& matches = cache.matches;
  std::optional<std::size_t> picked;
  // Keys only while the field has the focus: an Escape meant for a dialog
  // over the panel is not the picker's.
  const bool keys = host.composer_focused();
  if (keys && take_popup_key(ctx, ui::Key::Escape)) state.mention_query.reset();
  if (keys && !matches.empty()) {
    // The list can shrink while the query stays the same, so the kept highlight is brought back
    // into range before it is used as an index.
    state.mention_selected = std::min(state.mention_selected, matches.size() - 1);
    // Wraps at both ends: with 3 matches, Down from 2 gives 0 and Up from 0 gives 2.
    if (take_popup_key(ctx, ui::Key::Down)) state.mention_selected = (state.mention_selected + 1) % matches.size();
    if (take_popup_key(ctx, ui::Key::Up)) {
      state.mention_selected = state.mention_selected == 0 ? matches.size() - 1 : state.mention_selected - 1;
    }
    if (take_popup_key(ctx, ui::Key::Tab)) picked = state.mention_selected;
  }
  if (picked) {
    apply_mention_pick(chat, host, word->start, matches[*picked].path);
    // The word's offset belongs to the text before the pick, so nothing more is done with it in
    // this call.
    return;
  }
  // The popup sits just above the box; its height follows from its lines.
  const float line = ImGui::GetTextLineHeightWithSpacing();
  // Must follow the same formula as the scroll area in draw_mention_picker: 5 matches take 120
  // points, while 9 would take 216 and are held to 208.
  const float list =
      matches.empty() ? 0.0f : std::min(kMentionListMaxHeight, static_cast<float>(matches.size()) * kPathPickerRowHeight);
  const float height = 12 + line * 3 + 4 + list + 8;
  bool open = true;
  std::size_t selected = state.mention_selected;
  const MentionPickerView view{files.loading, &matches, &selected, &picked};
  ui::popup(ctx, "mention_picker", open, ImVec2(box_top.x, std::max(0.0f, box_top.y - height - 4)),
            [&] { draw_mention_picker(ctx, view); });
  // Written back before a click is applied, because apply_mention_pick sets the highlight to 0 and
  // a later write would undo that.
  state.mention_selected = selected;
  if (picked && *picked < matches.size()) apply_mention_pick(chat, host, word->start, matches[*picked].path);
}

}  // namespace vessarin::agent_panel
