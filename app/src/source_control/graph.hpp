// The commit graph of the Source Control view: the rows of the history with
// their lanes, dots, reference badges and subjects, the detail rows under the
// expanded commit, and the hover card of a commit; with the small helpers the
// diff view and the other source-control views share (status words and
// colours, reference badges, author pictures). Drawing reads the laid-out
// history (git::layout_history_lanes) and the state's maps and changes
// nothing but what it hands back.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "git/base/history.hpp"
#include "source_control/source_control.hpp"
#include "ui/color.hpp"
#include "ui/visuals.hpp"

namespace vessarin::source_control {

inline constexpr float kGraphRowHeight = 26.0f;
inline constexpr std::size_t kExpandedFilesShown = 80;
inline constexpr unsigned kGraphVisibleLanes = 4;

// One row of the graph list: a commit, or a detail row of the expanded one.
enum class GraphRowKind { Commit, File, MoreFiles, DetailsLoading, DetailsFailed, NoFiles };
struct GraphRow {
  GraphRowKind kind = GraphRowKind::Commit;
  std::size_t commit = 0;  // index into the history rows
  std::string status;      // File: git's status token
  std::string path;        // File
  std::string old_path;    // File, renames and copies
  std::size_t more = 0;    // MoreFiles
  std::string error;       // DetailsFailed
};

// The list drawn this frame: every commit, and under the expanded one its
// files (at most kExpandedFilesShown, then a more-files row) or its state.
std::vector<GraphRow> build_graph_rows(const std::vector<git::HistoryRow>& history,
                                       const std::optional<std::string>& expanded,
                                       const std::map<std::string, CommitFilesEntry, std::less<>>& files);

struct GraphHover {
  std::size_t commit = 0;  // index into the history rows
  float middle_y = 0;      // the row's vertical centre
};
struct OpenCommitDiff {
  std::string path;
  std::string hash;
};
// What the rows hand back each frame (all empty at its start).
struct GraphHandBack {
  std::optional<GraphHover> hovered;
  std::optional<std::string> clicked_commit;
  std::optional<OpenCommitDiff> open_diff;
};

struct GraphRowsView {
  const std::vector<GraphRow>* rows = nullptr;
  const std::vector<git::HistoryRow>* history = nullptr;
  unsigned graph_width = 1;                   // widest lane count
  std::optional<std::size_t> card_commit;     // whose card shows
  std::optional<std::string> expanded;        // expanded commit's hash
  std::optional<OpenCommitDiff> selected;     // the diff view's commit file
  ui::Color32 panel_fill = ui::Color32::rgb(30, 30, 34);
  ui::Visuals visuals = ui::Visuals::dark_defaults();  // the theme's look
};

// Width of the graph area for a widest lane count: 11 · max(1, min(n, 4)) + 4.
float graph_area_width(unsigned widest);
// x of lane k from the row's left edge: 7 + 11·k.
inline float lane_x(float left, unsigned k) { return left + 7.0f + 11.0f * static_cast<float>(k); }
// The lane palette colour of an index (modulo 8).
ui::Color32 lane_color(unsigned index);
// "#rrggbb" as an opaque colour; anything else grey (160, 160, 160).
ui::Color32 parse_hex_color(std::string_view text);

// Draws rows [first, end) of the list, one kGraphRowHeight row each from the
// cursor down, and fills `out`.
void draw_graph_rows(const GraphRowsView& view, std::size_t first, std::size_t end, GraphHandBack& out);

// What the card's hash row and link asked for.
struct CommitCardAction {
  bool copied_hash = false;
  std::optional<std::string> open_address;  // "{web}/commit/{hash}"
  ImVec2 subject_min, subject_max;          // where the subject was drawn
};
// The contents of a commit's hover card (at most 440 points wide) at the
// cursor; `stats` once counted, `web_address` when the remote has one.
CommitCardAction draw_commit_card(const git::LogCommit& commit,
                                  const std::map<std::string, CommitAvatar, std::less<>>& avatars,
                                  const std::optional<git::CommitStats>& stats,
                                  const std::optional<std::string>& web_address,
                                  const ui::Visuals& visuals = ui::Visuals::dark_defaults());

// The word and colour of a status letter ("modified", amber, ...); the first
// character of git's token, '?' for an empty one.
std::string_view status_kind_name(char letter);
ui::Color32 status_kind_color(char letter);
char status_letter(std::string_view status);

// One reference badge at the cursor (small: the commit rows' 11 points,
// else 12); gives its size.
ImVec2 draw_ref_badge(std::string_view reference, bool small);
ImVec2 ref_badge_size(std::string_view reference, bool small);

// An author's picture at the cursor, S by S: the texture as a circle, else
// the name's initials on a palette colour.
void draw_commit_avatar(const ui::Texture* image, std::string_view name, float size);
// The first letters of the first two words, upper case.
std::string avatar_initials(std::string_view name);
// The palette index a name's initials circle takes.
unsigned avatar_color_index(std::string_view name);
// The avatar map's texture for an e-mail, when one is loaded.
const ui::Texture* loaded_avatar(const std::map<std::string, CommitAvatar, std::less<>>& avatars,
                                 std::string_view email);

}  // namespace vessarin::source_control
