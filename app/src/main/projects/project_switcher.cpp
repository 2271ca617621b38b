/*
 * Turns project folders and saved sessions into the lists and short texts the project views show.
 * The open list comes from the panel's parked sessions and feeds the offer list, which adds the
 * recent projects behind it. Saved chats are grouped by project through a listing callback, and
 * the title and hover helpers word single chats. Folders are compared with
 * `workspace::paths_equal` throughout, and no state is kept between calls.
 */
#include "main/projects/project_switcher.hpp"

#include <algorithm>

#include "agent_panel/agent_panel.hpp"
#include "workspace/local_state.hpp"

namespace vessarin::app {

namespace {

bool contains_path(std::span<const stdfs::path> list, const stdfs::path& p) {
  return std::any_of(list.begin(), list.end(), [&](const stdfs::path& q) { return workspace::paths_equal(p, q); });
}

bool is_utf8_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

// A trailing separator leaves `filename()` empty, so "/work/demo/" takes "demo" from its parent
// path; a bare root has no relative part and shows as the whole path.
std::string project_display_name(const stdfs::path& path) {
  stdfs::path name = path.filename();
  if (name.empty() && path.has_relative_path()) name = path.parent_path().filename();
  const std::string text = name.empty() ? path.string() : name.string();
  // Lossy decoding: a byte that is not part of valid UTF-8 shows as U+FFFD.
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t n = 0;
    // Bytes that cannot start a character, such as a stray continuation byte, leave `n` at 0.
    if (c < 0x80) {
      n = 1;
    } else if (c >= 0xC2 && c <= 0xDF) {
      n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      n = 3;
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 4;
    }
    // The length test comes first, so the loop never reads past the end of a cut-off sequence.
    bool ok = n > 0 && i + n <= text.size();
    for (std::size_t k = 1; ok && k < n; ++k) ok = is_utf8_continuation(text[i + k]);
    if (ok) {
      out.append(text, i, n);
      i += n;
    } else {
      out += "\xEF\xBF\xBD";
      // Only one byte is skipped, so a valid character right after a broken lead byte is kept.
      ++i;
    }
  }
  return out;
}

std::vector<SwitcherEntry> switcher_open_list(const agent_panel::AgentPanel& panel,
                                              const std::optional<stdfs::path>& active) {
  // The project shown last comes first.
  std::vector<const agent_panel::ProjectSession*> parked;
  agent_panel::for_each_parked_session(panel, [&](const agent_panel::ProjectSession& s) { parked.push_back(&s); });
  // Sorts pointers, not sessions; equal stamps keep the order they were visited in.
  std::stable_sort(parked.begin(), parked.end(), [](const agent_panel::ProjectSession* a,
                                                    const agent_panel::ProjectSession* b) {
    return a->shown_stamp > b->shown_stamp;
  });
  std::vector<SwitcherEntry> out;
  for (const agent_panel::ProjectSession* s : parked) {
    if (s->folder.empty()) continue;
    if (active && workspace::paths_equal(*active, s->folder)) continue;
    out.push_back({s->folder, project_display_name(s->folder),
                   panel.project_has_active_run(s->folder).value_or(agent_panel::ProjectRunStatus::Idle)});
  }
  return out;
}

std::vector<stdfs::path> switcher_offer_list(std::span<const SwitcherEntry> open, std::span<const stdfs::path> recents,
                                             const std::optional<stdfs::path>& active) {
  std::vector<stdfs::path> out;
  // The first mention wins: with A active, B open and recents A, B, C, the result is B, C.
  auto offer = [&](const stdfs::path& p) {
    if (active && workspace::paths_equal(*active, p)) return;
    if (contains_path(out, p)) return;
    out.push_back(p);
  };
  for (const SwitcherEntry& e : open) offer(e.path);
  for (const stdfs::path& r : recents) offer(r);
  return out;
}

// 300 available gives 292; below 208 the minimum of 200 holds, above 448 the maximum of 440.
float switcher_popup_width(float available) { return std::clamp(available - 8.0f, 200.0f, 440.0f); }

std::vector<SavedChatGroup> build_saved_chat_groups(
    const std::optional<stdfs::path>& active, std::span<const stdfs::path> recents,
    const std::function<std::vector<sessions::SessionSummary>(const stdfs::path&)>& list) {
  std::vector<SavedChatGroup> groups;
  std::vector<stdfs::path> seen;
  auto add = [&](const stdfs::path& p) {
    if (contains_path(seen, p)) return;
    // Marked before listing, so `list` runs once per folder even when it finds nothing.
    seen.push_back(p);
    std::vector<sessions::SessionSummary> sessions = list(p);
    if (sessions.empty()) return;
    groups.push_back({p, project_display_name(p), std::move(sessions)});
  };
  if (active) add(*active);
  for (const stdfs::path& r : recents) add(r);
  return groups;
}

std::string saved_chat_title(std::string_view first_user_prompt) {
  std::string t;
  for (std::size_t i = 0; i < first_user_prompt.size(); ++i) {
    const char c = first_user_prompt[i];
    // Drops the CR of a CRLF pair, so the line break becomes one space, not two.
    if (c == '\r' && i + 1 < first_user_prompt.size() && first_user_prompt[i + 1] == '\n') continue;
    t += (c == '\n' || c == '\r') ? ' ' : c;
  }
  const auto first = t.find_first_not_of(" \t\v\f");
  if (first == std::string::npos) return "(untitled conversation)";
  t = t.substr(first, t.find_last_not_of(" \t\v\f") - first + 1);
  // Characters are counted as code points.
  std::size_t chars = 0;
  std::size_t cut = std::string::npos;
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (is_utf8_continuation(t[i])) continue;
    // The byte offset where the 60th character starts: a 61-character title keeps 59 plus the
    // ellipsis, while one of exactly 60 returns whole.
    if (chars == 59) cut = i;
    ++chars;
  }
  if (chars <= 60) return t;
  return t.substr(0, cut) + "\u2026";
}

std::string saved_chat_hover(const sessions::SessionSummary& summary, bool other_project) {
  // Keeps the first 16 characters, so YYYY-MM-DDTHH:MM:SS shows as date, space, hours and minutes.
  std::string when = summary.updated_at.substr(0, std::min<std::size_t>(16, summary.updated_at.size()));
  std::replace(when.begin(), when.end(), 'T', ' ');
  return std::to_string(summary.turn_count) + " turns \u00b7 " + when +
         (other_project ? " \u00b7 switches to that project" : "");
}

}  // namespace vessarin::app
