/*
 * Builds the rail's tabs from a project's chats and carries out what clicks on the rail ask for.
 * The shown chat lives in `visible` and the others in `channels`; switching, opening and closing
 * move whole records between the two and keep the foreground flags in step. A close request
 * reaches close_channel at once for an idle chat, while for a working one it is parked in
 * pending_close. draw_close_confirmation then asks the operator, and apply_close_answer closes the
 * chat or drops the request.
 */
#include "agent_panel/parts/channel_tabs.hpp"

#include <algorithm>
#include <type_traits>
#include <utility>

#include <imgui.h>

#include "chat_parts/chat_channel.hpp"
#include "ui/layers.hpp"
#include "ui/layout.hpp"
#include "ui/visuals.hpp"
#include "ui/widgets.hpp"
#include "util/text.hpp"

namespace vessarin::agent_panel {

namespace {

// Empty text counts as blank too, so an empty mission title falls through to the agent's name.
bool tab_text_is_blank(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  });
}

// The UTF-8 character at the start of `s` (a stray byte alone).
std::string_view tab_first_char(std::string_view s) {
  // Reads the first byte, so `s` must not be empty; the callers pass words, which have at least
  // one byte. The lead byte gives the length: 0xD0 announces 2 bytes, 0xE3 announces 3.
  const auto c = static_cast<unsigned char>(s[0]);
  std::size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
  // A character cut off by the end of the text is treated as a stray byte.
  if (n > s.size()) n = 1;
  for (std::size_t i = 1; i < n; ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return s.substr(0, 1);
  }
  return s.substr(0, n);
}

// White space as the name splitter sees it: ASCII blanks and the common
// Unicode spaces (no-break, ideographic, the en/em family).
std::size_t tab_space_len(std::string_view s) {
  // Returns the byte length of the space at the start, or 0 when there is none. The text must not
  // be empty.
  const auto c = static_cast<unsigned char>(s[0]);
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
  if (s.size() >= 2 && c == 0xC2 && (static_cast<unsigned char>(s[1]) == 0xA0 || static_cast<unsigned char>(s[1]) == 0x85)) {
    return 2;
  }
  if (s.size() >= 3 && c == 0xE2 && static_cast<unsigned char>(s[1]) == 0x80) {
    const auto d = static_cast<unsigned char>(s[2]);
    // These are U+2000 to U+200A, the line and paragraph separators U+2028 and U+2029, and the
    // narrow no-break space U+202F.
    if ((d >= 0x80 && d <= 0x8A) || d == 0xA8 || d == 0xA9 || d == 0xAF) return 3;
  }
  if (s.size() >= 3 && c == 0xE3 && static_cast<unsigned char>(s[1]) == 0x80 && static_cast<unsigned char>(s[2]) == 0x80) {
    return 3;
  }
  return 0;
}

// The words are views into `text` and are valid only as long as it is.
std::vector<std::string_view> tab_split_words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t i = 0, start = 0;
  while (i < text.size()) {
    const std::size_t n = tab_space_len(text.substr(i));
    if (n > 0) {
      // Leading blanks and runs of blanks give no empty words: in "Code  Scout" the second blank
      // finds i equal to start and adds nothing.
      if (i > start) words.push_back(text.substr(start, i - start));
      i += n;
      start = i;
    } else {
      // Stepping by single bytes is enough, because the multi-byte spaces begin with lead bytes,
      // which do not occur inside another valid character.
      ++i;
    }
  }
  if (start < text.size()) words.push_back(text.substr(start));
  return words;
}

// Upper case of one character: ASCII, Latin-1, Latin Extended-A pairs,
// Greek and Cyrillic; "ß" becomes "SS". Other characters are kept.
std::string tab_upper_char(std::string_view ch) {
  if (ch.size() == 1) {
    const char c = ch[0];
    return std::string(1, c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
  }
  if (ch.size() != 2) return std::string(ch);
  const auto b0 = static_cast<unsigned char>(ch[0]);
  const auto b1 = static_cast<unsigned char>(ch[1]);
  // Joins the payload bits of a two-byte character: "é" is C3 A9, which gives 0xE9, and the
  // Latin-1 case below lowers it to 0xC9, "É".
  char32_t cp = ((b0 & 0x1Fu) << 6) | (b1 & 0x3Fu);
  if (cp == 0xDF) return "SS";
  if (cp >= 0xE0 && cp <= 0xFE && cp != 0xF7) {
    cp -= 0x20;
  } else if (cp == 0xFF) {
    // The capital of "ÿ" lies outside Latin-1, so the usual distance of 0x20 does not apply.
    cp = 0x178;
  } else if (cp >= 0x100 && cp <= 0x17F && cp != 0x130 && cp != 0x131 && cp != 0x138 && cp != 0x149) {
    // Capital and small letters are neighbours here. Mostly the small one is odd, as 0x101 after
    // 0x100, but in these two stretches it is even, as 0x13A after 0x139.
    const bool odd_lower = (cp >= 0x139 && cp <= 0x148) || (cp >= 0x179 && cp <= 0x17E);
    if (odd_lower ? (cp % 2 == 0) : (cp % 2 == 1)) --cp;
  } else if (cp >= 0x3B1 && cp <= 0x3C9 && cp != 0x3C2) {
    // Final sigma, 0x3C2, is kept out of this case because 0x20 below it there is no letter.
    cp -= 0x20;
  } else if (cp >= 0x430 && cp <= 0x44F) {
    cp -= 0x20;
  } else if (cp >= 0x450 && cp <= 0x45F) {
    // These small letters sit 0x50 above their capitals: 0x451 becomes 0x401.
    cp -= 0x50;
  } else {
    return std::string(ch);
  }
  std::string out;
  text::append_utf8(out, cp);
  return out;
}

const ChatChannel* close_target_chat(const ProjectSession& shown, std::optional<std::size_t> target) {
  if (!target) return &shown.visible;
  // An index past the list gives null, which callers must check. The pointer is good until the
  // chats are moved or the list changes.
  if (*target >= shown.channels.size()) return nullptr;
  return &shown.channels[*target];
}

}  // namespace

std::string channel_label(const ChatChannel& chat) {
  if (chat.mission_focus && !tab_text_is_blank(chat.mission_focus->title)) return chat.mission_focus->title;
  if (chat.agent) return chat.agent->display_name;
  return "New chat";
}

std::string channel_initials(const ChatChannel& chat) {
  if (!chat.agent) return "\u00b7\u00b7";
  const std::vector<std::string_view> words = tab_split_words(chat.agent->display_name);
  if (words.empty()) return "A";
  // "code scout" gives "CS". A first letter "ß" contributes two characters, so the result can be
  // longer than two.
  std::string out = tab_upper_char(tab_first_char(words[0]));
  if (words.size() >= 2) out += tab_upper_char(tab_first_char(words[1]));
  return out;
}

ui::Color32 channel_status_color(const ChatChannel& chat) {
  // The order of the tests is the priority: an error hides a waiting question, and a question
  // hides the running state.
  if (chat.report.last_error) return kStatusRed;
  if (chat.run.pending_question) return kStatusCyan;
  if (chat.run.running) return kStatusAmber;
  return kStatusGreen;
}

std::vector<ChannelTab> build_channel_tabs(const ProjectSession& project, const RosterCache& roster) {
  std::vector<ChannelTab> tabs;
  tabs.reserve(project.channels.size() + 1);
  auto tab_of = [&](const ChatChannel& chat, std::optional<std::size_t> index) {
    ChannelTab tab;
    // The position in `channels`, not in the sorted tabs, so a click still names the right chat
    // after sorting.
    tab.index = index;
    tab.label = channel_label(chat);
    tab.initials = channel_initials(chat);
    tab.sort_key = chat.channel_id;
    tab.status_color = channel_status_color(chat);
    // The shown chat is being read, so its tab carries no unread count.
    tab.unread = index ? chat.unread : 0;
    tab.is_foreground = !index;
    tab.is_lead = chat.is_lead;
    if (chat.agent && !roster.agent_avatars.empty()) {
      auto it = roster.agent_avatars.find(chat.agent->id);
      if (it != roster.agent_avatars.end()) tab.avatar = it->second.handle();
    }
    return tab;
  };
  tabs.push_back(tab_of(project.visible, std::nullopt));
  for (std::size_t i = 0; i < project.channels.size(); ++i) tabs.push_back(tab_of(project.channels[i], i));
  if (tabs.size() >= 2) {
    std::stable_sort(tabs.begin(), tabs.end(), [](const ChannelTab& a, const ChannelTab& b) {
      if (a.is_lead != b.is_lead) return a.is_lead;
      return a.sort_key < b.sort_key;
    });
  }
  return tabs;
}

void mark_lead_chat(ProjectSession& project) {
  // With ids 4, 2 and 7 the chat with id 2 becomes the lead. Every flag is written again, so an
  // earlier lead loses its mark.
  std::uint64_t lead = project.visible.channel_id;
  for (const ChatChannel& c : project.channels) lead = std::min(lead, c.channel_id);
  project.visible.is_lead = project.visible.channel_id == lead;
  for (ChatChannel& c : project.channels) c.is_lead = c.channel_id == lead;
}

// Showing another chat moves two whole records between the shown place and
// the list. Only the empty record made first may fail (it allocates); the
// move assignments after it cannot, so no chat is ever left half-moved.
static_assert(std::is_nothrow_move_assignable_v<ChatChannel>);

void switch_to_channel(ProjectSession& project, std::size_t index) {
  if (index >= project.channels.size()) return;
  ChatChannel leaving;
  project.visible.foreground_flag->store(false);
  leaving = std::move(project.visible);
  project.visible = std::move(project.channels[index]);
  // The leaving chat takes the slot of the arriving one, so the other chats keep their indexes.
  project.channels[index] = std::move(leaving);
  project.visible.foreground_flag->store(true);
  project.visible.unread = 0;
}

void close_channel(ChatTabParts parts, std::optional<std::size_t> target) {
  ProjectSession& shown = parts.shown;
  if (!target) {
    // Refused before anything is touched, so the lead chat's run goes on.
    if (shown.visible.is_lead) return;
    // Both flags are set while the record is still in place; after the move below `visible`
    // belongs to another chat.
    shown.visible.cancel_flag->store(true);
    shown.visible.foreground_flag->store(false);
    if (parts.services.release_desktop_control) parts.services.release_desktop_control();
    if (!shown.channels.empty()) {
      // With A and C in the list, A becomes the shown chat and C is left as the only background
      // one. The erase removes the emptied slot.
      shown.visible = std::move(shown.channels.front());
      shown.channels.erase(shown.channels.begin());
      shown.visible.unread = 0;
    } else {
      shown.visible = parts.ids.new_chat();
    }
    shown.visible.foreground_flag->store(true);
    return;
  }
  if (*target >= shown.channels.size()) return;
  ChatChannel& chat = shown.channels[*target];
  if (chat.is_lead) return;
  // Must come before the erase, which ends the life of the record `chat` refers to.
  chat.cancel_flag->store(true);
  shown.channels.erase(shown.channels.begin() + static_cast<std::ptrdiff_t>(*target));
}

void apply_rail_outcomes(ChatTabParts parts, const RailOutcomes& outcomes) {
  ProjectSession& shown = parts.shown;
  if (outcomes.new_chat) {
    // Made before the shown chat is moved, so a failure here leaves the project as it was.
    ChatChannel fresh = parts.ids.new_chat();
    fresh.project_folder = shown.visible.project_folder;
    shown.visible.foreground_flag->store(false);
    shown.channels.push_back(std::move(shown.visible));
    shown.visible = std::move(fresh);
    shown.visible.foreground_flag->store(true);
    return;
  }
  if (outcomes.close_request) {
    // The outer optional says that a close was asked for, the inner one which chat: none means the
    // shown one.
    const std::optional<std::size_t> target = *outcomes.close_request;
    const ChatChannel* chat = close_target_chat(shown, target);
    if (!chat) return;
    if (!chat->run.running && !chat->run.pending_question) {
      close_channel(parts, target);
    } else {
      parts.pending_close = target;
    }
    return;
  }
  if (outcomes.switch_request) switch_to_channel(shown, *outcomes.switch_request);
}

std::string close_confirm_message(const std::string& label) {
  return "\"" + label + "\" is still working. Closing it stops the agent. Close anyway?";
}

void apply_close_answer(ChatTabParts parts, CloseAnswer answer, bool dismissed) {
  if (!parts.pending_close) return;
  if (answer == CloseAnswer::Close) close_channel(parts, *parts.pending_close);
  // No answer and no dismissal keeps the request pending, so the modal is drawn again next frame.
  if (answer != CloseAnswer::None || dismissed) parts.pending_close.reset();
}

CloseConfirmFrame draw_close_confirmation(ui::Context& ctx, ChatTabParts parts) {
  CloseConfirmFrame frame;
  if (!parts.pending_close) return frame;
  frame.shown = true;
  auto last_rect = [] {
    return ui::Rect{ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y, ImGui::GetItemRectMax().x,
                    ImGui::GetItemRectMax().y};
  };
  const ChatChannel* chat = close_target_chat(parts.shown, *parts.pending_close);
  const std::string label = chat ? channel_label(*chat) : std::string();
  CloseAnswer answer = CloseAnswer::None;
  const ui::ModalResponse r = ui::Modal("close-chat-confirm").show(ctx, [&] {
    const float width = 320;
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    // An item of the full width keeps the modal from shrinking to its shorter texts.
    ImGui::Dummy(ImVec2(width, 0));
    ImGui::TextUnformatted("Close this chat?");
    // The message goes through "%s" because a label may contain percent signs.
    ImGui::TextWrapped("%s", close_confirm_message(label).c_str());
    ImGui::PopTextWrapPos();
    ImGui::Dummy(ImVec2(0, 10));
    if (ImGui::Button("Keep open")) answer = CloseAnswer::KeepOpen;
    frame.keep_open = last_rect();
    ImGui::SameLine();
    const ui::Color32 red = ui::Color32::rgb(192, 58, 58);
    ImGui::PushStyleColor(ImGuiCol_Button, red.packed());
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ui::scale_color(red, 1.15f).packed());
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, ui::scale_color(red, 0.85f).packed());
    if (ImGui::Button("Close chat")) answer = CloseAnswer::Close;
    frame.close_chat = last_rect();
    ImGui::PopStyleColor(3);
  });
  // Applied after the modal is drawn, since closing changes the chats the label was taken from.
  apply_close_answer(parts, answer, r.close_requested);
  return frame;
}

}  // namespace vessarin::agent_panel
