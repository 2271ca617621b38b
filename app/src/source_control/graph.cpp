/*
 * Flattens commit history into rows of one height and paints a requested range of them: lanes, ref
 * badges and subjects, plus the file list under an expanded commit. build_graph_rows makes the
 * list, and draw_graph_rows passes each row to the commit or the detail painter, which finds its
 * commit through the row's index into the history. Rows and history must therefore belong
 * together. The painters act on nothing themselves: hover, clicks and requests to open a diff
 * leave through GraphHandBack. Badge, status and avatar helpers stand beside them and share the
 * same colours and text measuring.
 */
#include "source_control/graph.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cfloat>
#include <cmath>

#include "ui/fonts.hpp"
#include "ui/icons.hpp"
#include "ui/visuals.hpp"

namespace vessarin::source_control {

namespace {

// Kept as text and parsed by lane_color on each call. avatar_color_index reduces its hash modulo 8
// to match this length, so change both together.
constexpr std::array<std::string_view, 8> kLanePalette = {"#4a9ed6", "#3fae5a", "#d8a200", "#c678dd",
                                                          "#d05757", "#56b6c2", "#e5a05a", "#9aa0e0"};
constexpr ui::Color32 kGraphRed = ui::Color32::rgb(208, 87, 87);
constexpr ui::Color32 kGraphGreen = ui::Color32::rgb(63, 174, 90);
constexpr ui::Color32 kGraphBlue = ui::Color32::rgb(74, 158, 214);
constexpr ui::Color32 kGraphAmber = ui::Color32::rgb(216, 162, 0);
constexpr ui::Color32 kGraphTeal = ui::Color32::rgb(86, 182, 194);
constexpr ui::Color32 kGraphGrey = ui::Color32::rgb(160, 160, 160);
// Shared by the edges of commit rows and the lines beside detail rows, so a lane keeps its
// thickness from one row to the next.
constexpr float kLaneStroke = 1.5f;

// Passes both ends of the text because a string_view need not end in a null byte. FLT_MAX sets no
// width limit, and a wrap of 0 keeps the text on one line.
ImVec2 graph_text_size(ImFont* font, float size, std::string_view text, float wrap = 0) {
  return font->CalcTextSizeA(size, FLT_MAX, wrap, text.data(), text.data() + text.size());
}

void graph_text(ImDrawList* dl, ImFont* font, float size, ImVec2 at, ui::Color32 color, std::string_view text,
                float wrap = 0, const ImVec4* clip = nullptr) {
  dl->AddText(font, size, at, color.packed(), text.data(), text.data() + text.size(), wrap, clip);
}

ui::Color32 graph_fade(ui::Color32 c, float k) { return ui::scale_color(c, k); }

// label is a view into the reference given to badge_look, so a look must not outlive that string.
struct BadgeLook {
  ui::Color32 color;
  ui::Icon icon;
  std::string_view label;
  bool head = false;
};

// The prefixes are tested before the slash: "HEAD -> feature/x" must become a head badge labelled
// "feature/x", not a teal one. The offsets 8 and 5 are the lengths of the two prefixes, so "tag:
// v2" is labelled "v2".
BadgeLook badge_look(std::string_view ref) {
  if (ref.starts_with("HEAD -> ")) return {kGraphGreen, ui::Icon::GitBranch, ref.substr(8), true};
  if (ref.starts_with("tag: ")) return {kGraphAmber, ui::Icon::TrashSimple, ref.substr(5)};
  if (ref.find('/') != std::string_view::npos) return {kGraphTeal, ui::Icon::GitBranch, ref};
  return {kGraphBlue, ui::Icon::GitBranch, ref};
}

ImFont* graph_font(float size) { return ui::proportional_font(size); }
// The font is picked by the GitBranch glyph alone, yet it draws each badge icon, so any icon added
// to badge_look must exist in that same font.
ImFont* graph_icon_font(float size) {
  return ui::font_with_glyph(ui::proportional_font(size), ui::code_point(ui::Icon::GitBranch), size);
}

// Draws a badge with its top-left at `at`.
ImVec2 draw_badge_at(ImDrawList* dl, ImVec2 at, std::string_view ref, bool small) {
  // Only paints and returns the box size; the ImGui cursor stays where it is. Callers advance by
  // the returned width or reserve the space themselves, as draw_ref_badge does.
  const BadgeLook look = badge_look(ref);
  const float size = small ? 11.0f : 12.0f;
  ImFont* font = graph_font(size);
  ImFont* icons = graph_icon_font(size);
  const ImVec2 icon = graph_text_size(icons, size, ui::icon_text(look.icon));
  const ImVec2 label = graph_text_size(font, size, look.label);
  const float pad_x = 5, pad_y = 1;
  const float space = graph_text_size(font, size, " ").x;
  // The padding adds 10 to the width and 2 to the height. ref_badge_size repeats this sum with
  // literal numbers, and commit rows centre badges by its answer, so the two must stay equal.
  const ImVec2 box(icon.x + space + label.x + 2 * pad_x, std::max(icon.y, label.y) + 2 * pad_y);
  const ui::Color32 fill = graph_fade(look.color, look.head ? 0.45f : 0.2f);
  const ui::Color32 stroke = look.head ? look.color : graph_fade(look.color, 0.55f);
  const ui::Color32 text = look.head ? ui::Color32::rgb(255, 255, 255) : look.color;
  dl->AddRectFilled(at, ImVec2(at.x + box.x, at.y + box.y), fill.packed(), 4);
  dl->AddRect(at, ImVec2(at.x + box.x, at.y + box.y), stroke.packed(), 4, 0, 1);
  graph_text(dl, icons, size, ImVec2(at.x + pad_x, at.y + pad_y), text, ui::icon_text(look.icon));
  graph_text(dl, font, size, ImVec2(at.x + pad_x + icon.x + space, at.y + pad_y), text, look.label);
  return box;
}

// Draws one edge within one row: t, m and b are its top, middle and bottom, and the commit's dot
// sits at m. Edges into a commit cover the upper half, edges to a parent the lower half, and
// passing edges the full height, so neighbouring rows join at their borders.
void draw_lane_edge(ImDrawList* dl, const git::LaneEdge& e, float left, float top) {
  const float t = top, m = top + kGraphRowHeight / 2, b = top + kGraphRowHeight;
  const float xf = lane_x(left, e.from), xt = lane_x(left, e.to);
  const ImU32 col = lane_color(e.color).packed();
  // Lanes less than half a point apart count as the same one and get a plain line. These cases
  // return before any path point is added, so nothing is left over for the next path on this draw
  // list.
  const bool straight = std::fabs(xt - xf) < 0.5f;
  // Direction of travel, which puts the 5-point corners on the correct side whether the edge runs
  // right or left.
  const float s = xt > xf ? 1.0f : -1.0f;
  switch (e.kind) {
    case git::LaneEdgeKind::IntoCommit:
      if (straight) {
        dl->AddLine(ImVec2(xf, t), ImVec2(xt, m), col, kLaneStroke);
        return;
      }
      dl->PathLineTo(ImVec2(xf, t));
      dl->PathLineTo(ImVec2(xf, m - 5));
      dl->PathBezierQuadraticCurveTo(ImVec2(xf, m), ImVec2(xf + 5 * s, m));
      dl->PathLineTo(ImVec2(xt, m));
      break;
    case git::LaneEdgeKind::ToParent:
      if (straight) {
        dl->AddLine(ImVec2(xf, m), ImVec2(xt, b), col, kLaneStroke);
        return;
      }
      dl->PathLineTo(ImVec2(xf, m));
      dl->PathLineTo(ImVec2(xt - 5 * s, m));
      dl->PathBezierQuadraticCurveTo(ImVec2(xt, m), ImVec2(xt, m + 5));
      dl->PathLineTo(ImVec2(xt, b));
      break;
    case git::LaneEdgeKind::StraightThrough:
      if (straight) {
        dl->AddLine(ImVec2(xf, t), ImVec2(xt, b), col, kLaneStroke);
        return;
      }
      // Changes lane with two rounded corners. From x 20 to x 31 it goes down to (20, m-5), curves
      // to (25, m), runs to (26, m), curves to (31, m+5) and drops to the bottom. Each curve
      // starts at the last point added.
      dl->PathLineTo(ImVec2(xf, t));
      dl->PathLineTo(ImVec2(xf, m - 5));
      dl->PathBezierQuadraticCurveTo(ImVec2(xf, m), ImVec2(xf + 5 * s, m));
      dl->PathLineTo(ImVec2(xt - 5 * s, m));
      dl->PathBezierQuadraticCurveTo(ImVec2(xt, m), ImVec2(xt, m + 5));
      dl->PathLineTo(ImVec2(xt, b));
      break;
  }
  // Strokes the collected points as an open line and empties the path, ready for the next edge.
  dl->PathStroke(col, 0, kLaneStroke);
}

ui::Color32 graph_row_highlight(const ui::Visuals& look) { return ui::scale_color(look.selection_bg, 0.3f); }

// Fields of out are written only when something happens and are never reset here, so a reused
// GraphHandBack keeps its earlier values until the caller clears them.
void draw_commit_row(const GraphRowsView& view, const GraphRow& row, std::size_t index, GraphHandBack& out) {
  const git::HistoryRow& h = (*view.history)[row.commit];
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // Read before the button is submitted, because submitting it moves the cursor to the next row.
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  // At least 1, since ImGui does not accept an invisible button of zero width.
  const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x);
  // Rows share one button label, so the row index is what keeps their ImGui ids apart.
  ImGui::PushID(static_cast<int>(index));
  ImGui::InvisibleButton("scm_graph_commit_row", ImVec2(width, kGraphRowHeight));
  ImGui::PopID();
  // Refers to the last submitted item, so this and the click test below must come before any other
  // item is added.
  const bool hovered = ImGui::IsItemHovered();
  const float left = origin.x, top = origin.y, middle = top + kGraphRowHeight / 2;
  // Painted before lanes and text so that it lies beneath them. The row stays lit while its card
  // is open or its files are expanded, not just under the pointer.
  if (hovered || view.card_commit == row.commit || view.expanded == h.commit.hash)
    dl->AddRectFilled(origin, ImVec2(left + width, top + kGraphRowHeight), graph_row_highlight(view.visuals).packed());
  if (hovered) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    out.hovered = GraphHover{row.commit, middle};
  }
  if (ImGui::IsItemClicked(ImGuiMouseButton_Left)) out.clicked_commit = h.commit.hash;

  const float area = graph_area_width(view.graph_width);
  // Lanes beyond the graph's width are cut off here instead of running under the badges and the
  // subject. Each push needs its pop before the row ends, or later drawing would stay clipped.
  dl->PushClipRect(origin, ImVec2(left + area, top + kGraphRowHeight), true);
  for (const auto& e : h.edges) draw_lane_edge(dl, e, left, top);
  const ImVec2 dot(lane_x(left, h.lane), middle);
  const ImU32 col = lane_color(h.color).packed();
  // The head commit gets a larger dot with its centre filled in the panel's colour, so it reads as
  // a ring.
  if (git::is_head_commit(h.commit.references)) {
    dl->AddCircleFilled(dot, 5.5f, col);
    dl->AddCircleFilled(dot, 2.0f, view.panel_fill.packed());
  } else {
    dl->AddCircleFilled(dot, 4.0f, col);
  }
  dl->PopClipRect();

  const ImVec4 clip(left + area + 6, top, left + width, top + kGraphRowHeight);
  dl->PushClipRect(ImVec2(clip.x, clip.y), ImVec2(clip.z, clip.w), true);
  float x = left + area + 6;
  const auto refs = git::display_refs(h.commit.references);
  // At most two badges are drawn and the rest become a count: five refs give two badges and "+3".
  // x moves on by each width plus a gap of 5, so the subject starts right after whatever was
  // drawn.
  for (std::size_t i = 0; i < refs.size() && i < 2; ++i) {
    const ImVec2 size = ref_badge_size(refs[i], true);
    x += draw_badge_at(dl, ImVec2(x, middle - size.y / 2), refs[i], true).x + 5;
  }
  const ui::Visuals& look = view.visuals;
  if (refs.size() > 2) {
    const std::string more = "+" + std::to_string(refs.size() - 2);
    const ImVec2 size = graph_text_size(graph_font(11), 11, more);
    graph_text(dl, graph_font(11), 11, ImVec2(x, middle - size.y / 2), look.weak_text_color(), more);
    x += size.x + 5;
  }
  const ImVec2 subject = graph_text_size(graph_font(13.5f), 13.5f, h.commit.subject);
  graph_text(dl, graph_font(13.5f), 13.5f, ImVec2(x, middle - subject.y / 2), look.text_color(), h.commit.subject, 0,
             &clip);
  dl->PopClipRect();
}

void draw_detail_row(const GraphRowsView& view, const GraphRow& row, std::size_t index, GraphHandBack& out) {
  const git::HistoryRow& h = (*view.history)[row.commit];
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x);
  ImGui::PushID(static_cast<int>(index));
  ImGui::InvisibleButton("scm_graph_file_row", ImVec2(width, kGraphRowHeight));
  ImGui::PopID();
  const float left = origin.x, top = origin.y, middle = top + kGraphRowHeight / 2;
  // Only file rows react to the pointer. Loading, error and summary rows still submit the button,
  // which reserves their height and keeps the rows evenly spaced.
  const bool file = row.kind == GraphRowKind::File;
  const bool hovered = file && ImGui::IsItemHovered();
  // Hash and path must both match, as the same path can be changed by many commits.
  const bool selected = file && view.selected && view.selected->hash == h.commit.hash && view.selected->path == row.path;
  if (hovered || selected)
    dl->AddRectFilled(origin, ImVec2(left + width, top + kGraphRowHeight), graph_row_highlight(view.visuals).packed());
  if (hovered) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    ImGui::SetTooltip("Open commit diff");
  }
  if (file && ImGui::IsItemClicked(ImGuiMouseButton_Left)) out.open_diff = OpenCommitDiff{row.path, h.commit.hash};

  const float area = graph_area_width(view.graph_width);
  dl->PushClipRect(origin, ImVec2(left + area, top + kGraphRowHeight), true);
  // Continues the lanes down past the details. Edges into the commit ended at its dot and are
  // skipped; the others left the commit row at their target lane, so a vertical line there meets
  // them without a gap.
  for (const auto& e : h.edges)
    if (e.kind != git::LaneEdgeKind::IntoCommit)
      dl->AddLine(ImVec2(lane_x(left, e.to), top), ImVec2(lane_x(left, e.to), top + kGraphRowHeight),
                  lane_color(e.color).packed(), kLaneStroke);
  dl->PopClipRect();

  const ui::Visuals& look = view.visuals;
  const float x = left + area + 12;
  ImFont* small = graph_font(11.5f);
  auto line = [&](ui::Color32 color, const std::string& text) {
    const ImVec2 size = graph_text_size(small, 11.5f, text);
    graph_text(dl, small, 11.5f, ImVec2(x, middle - size.y / 2), color, text);
  };
  switch (row.kind) {
    case GraphRowKind::File: {
      const char letter = status_letter(row.status);
      const std::string word(status_kind_name(letter));
      const ImVec2 ws = graph_text_size(small, 11.5f, word);
      graph_text(dl, small, 11.5f, ImVec2(x, middle - ws.y / 2), status_kind_color(letter), word);
      // A rename or copy with a known old path reads "old → new"; the bytes are the UTF-8 arrow.
      const std::string path = row.old_path.empty() ? row.path : row.old_path + " \xe2\x86\x92 " + row.path;
      ImFont* mono = ui::monospace_font(12);
      const ImVec2 ps = graph_text_size(mono, 12, path);
      graph_text(dl, mono, 12, ImVec2(x + ws.x + 6, middle - ps.y / 2), look.text_color(), path);
      break;
    }
    case GraphRowKind::MoreFiles:
      line(look.weak_text_color(), "+" + std::to_string(row.more) + " more changed files");
      break;
    case GraphRowKind::DetailsLoading:
      line(look.weak_text_color(), "Loading changed files\xe2\x80\xa6");
      break;
    case GraphRowKind::DetailsFailed:
      line(kGraphRed, "Couldn't load changed files: " + row.error);
      break;
    case GraphRowKind::NoFiles:
      line(look.weak_text_color(), "No changed files reported.");
      break;
    // Not reached from draw_graph_rows, which sends commit rows to the other painter.
    case GraphRowKind::Commit:
      break;
  }
}

}  // namespace

// Emits one row per commit, and below the expanded one either its files or a single row telling
// why there are none. An expanded hash that is not in the history adds nothing.
std::vector<GraphRow> build_graph_rows(const std::vector<git::HistoryRow>& history,
                                       const std::optional<std::string>& expanded,
                                       const std::map<std::string, CommitFilesEntry, std::less<>>& files) {
  std::vector<GraphRow> rows;
  // Room for the shown files plus one "more" row, the most an expanded commit can add.
  rows.reserve(history.size() + (expanded ? kExpandedFilesShown + 1 : 0));
  for (std::size_t i = 0; i < history.size(); ++i) {
    rows.push_back(GraphRow{GraphRowKind::Commit, i, {}, {}, {}, 0, {}});
    if (!expanded || history[i].commit.hash != *expanded) continue;
    const auto found = files.find(*expanded);
    // A commit without an entry counts as loading, so the row appears even before a request has
    // been recorded.
    if (found == files.end() || found->second.state == CommitFilesState::Loading) {
      rows.push_back(GraphRow{GraphRowKind::DetailsLoading, i, {}, {}, {}, 0, {}});
    } else if (found->second.state == CommitFilesState::Failed) {
      rows.push_back(GraphRow{GraphRowKind::DetailsFailed, i, {}, {}, {}, 0, found->second.error});
    } else if (found->second.files.empty()) {
      rows.push_back(GraphRow{GraphRowKind::NoFiles, i, {}, {}, {}, 0, {}});
    } else {
      const auto& list = found->second.files;
      for (std::size_t f = 0; f < list.size() && f < kExpandedFilesShown; ++f)
        rows.push_back(GraphRow{GraphRowKind::File, i, list[f].status, list[f].path, list[f].old_path, 0, {}});
      // With three files above the limit, the row carries more = 3. A list exactly at the limit
      // gets no such row.
      if (list.size() > kExpandedFilesShown)
        rows.push_back(GraphRow{GraphRowKind::MoreFiles, i, {}, {}, {}, list.size() - kExpandedFilesShown, {}});
    }
  }
  return rows;
}

// Counts at least one lane and at most kGraphVisibleLanes, at 11 points each plus 4. A history
// with widest 0 still gets 15 points.
float graph_area_width(unsigned widest) {
  return 11.0f * static_cast<float>(std::max(1u, std::min(widest, kGraphVisibleLanes))) + 4.0f;
}

// Accepts exactly "#rrggbb" in either case; anything else gives grey. "#4a9ed6" becomes 74, 158,
// 214, where 4a is 4 * 16 + 10.
ui::Color32 parse_hex_color(std::string_view text) {
  if (text.size() != 7 || text[0] != '#') return kGraphGrey;
  std::array<std::uint8_t, 3> c{};
  for (std::size_t i = 0; i < 3; ++i) {
    int v = 0;
    for (std::size_t j = 0; j < 2; ++j) {
      const char ch = text[1 + i * 2 + j];
      int d = -1;
      if (ch >= '0' && ch <= '9') d = ch - '0';
      if (ch >= 'a' && ch <= 'f') d = ch - 'a' + 10;
      if (ch >= 'A' && ch <= 'F') d = ch - 'A' + 10;
      if (d < 0) return kGraphGrey;
      v = v * 16 + d;
    }
    c[i] = static_cast<std::uint8_t>(v);
  }
  return ui::Color32::rgb(c[0], c[1], c[2]);
}

// Indexes past the palette wrap round, so lane 8 has the colour of lane 0.
ui::Color32 lane_color(unsigned index) { return parse_hex_color(kLanePalette[index % kLanePalette.size()]); }

// Draws rows [first, end) from the current cursor. end is cut to the list, so an overlong range is
// fine, and a first beyond it draws nothing.
void draw_graph_rows(const GraphRowsView& view, std::size_t first, std::size_t end, GraphHandBack& out) {
  if (!view.rows || !view.history) return;
  end = std::min(end, view.rows->size());
  for (std::size_t i = first; i < end; ++i) {
    const GraphRow& row = (*view.rows)[i];
    // A row whose index no longer fits the history is skipped without reserving any height.
    if (row.commit >= view.history->size()) continue;
    if (row.kind == GraphRowKind::Commit) {
      draw_commit_row(view, row, i, out);
    } else {
      draw_detail_row(view, row, i, out);
    }
  }
}

// Only the first character counts, so a rename with a score such as "R100" gives 'R'. An empty
// status gives '?', which the two functions below show as a grey "changed".
char status_letter(std::string_view status) { return status.empty() ? '?' : status.front(); }

std::string_view status_kind_name(char letter) {
  switch (letter) {
    case '!': return "conflict";
    case 'A': return "added";
    case 'C': return "copied";
    case 'D': return "deleted";
    case 'M': return "modified";
    case 'R': return "renamed";
    case 'U': return "untracked";
    default: return "changed";
  }
}

ui::Color32 status_kind_color(char letter) {
  switch (letter) {
    case '!':
    case 'D': return kGraphRed;
    case 'A':
    case 'U': return kGraphGreen;
    case 'C':
    case 'R': return kGraphBlue;
    case 'M': return kGraphAmber;
    default: return kGraphGrey;
  }
}

ImVec2 ref_badge_size(std::string_view reference, bool small) {
  const BadgeLook look = badge_look(reference);
  const float size = small ? 11.0f : 12.0f;
  const ImVec2 icon = graph_text_size(graph_icon_font(size), size, ui::icon_text(look.icon));
  const ImVec2 label = graph_text_size(graph_font(size), size, look.label);
  return ImVec2(icon.x + graph_text_size(graph_font(size), size, " ").x + label.x + 10,
                std::max(icon.y, label.y) + 2);
}

// Draws at the cursor, then submits a dummy of the same size so that the layout moves past the
// badge.
ImVec2 draw_ref_badge(std::string_view reference, bool small) {
  const ImVec2 size = draw_badge_at(ImGui::GetWindowDrawList(), ImGui::GetCursorScreenPos(), reference, small);
  ImGui::Dummy(size);
  return size;
}

// Takes the first character of up to two words: "ada lovelace byron" gives "AL", and a blank name
// gives an empty string.
std::string avatar_initials(std::string_view name) {
  std::string out;
  std::size_t i = 0;
  for (int words = 0; words < 2; ++words) {
    while (i < name.size() && std::isspace(static_cast<unsigned char>(name[i]))) ++i;
    if (i >= name.size()) break;
    // One whole UTF-8 character; only ASCII letters change case.
    std::size_t len = 1;
    // The lead byte tells the length of the character. substr stops at the end of the name, so a
    // cut-off sequence cannot read past it.
    const auto lead = static_cast<unsigned char>(name[i]);
    if (lead >= 0xF0) len = 4;
    else if (lead >= 0xE0) len = 3;
    else if (lead >= 0xC0) len = 2;
    std::string ch(name.substr(i, len));
    if (ch.size() == 1 && ch[0] >= 'a' && ch[0] <= 'z') ch[0] = static_cast<char>(ch[0] - 'a' + 'A');
    out += ch;
    while (i < name.size() && !std::isspace(static_cast<unsigned char>(name[i]))) ++i;
  }
  return out;
}

// The same name gives the same colour each time. For "Al", 65 * 31 + 108 = 2123, which is 75
// modulo 256 and then index 3. The unsigned cast keeps non-ASCII names independent of the
// signedness of char.
unsigned avatar_color_index(std::string_view name) {
  unsigned h = 0;
  for (const char c : name) h = (h * 31 + static_cast<unsigned char>(c)) % 256;
  return h % 8;
}

// Returns null unless the picture is ready and present, and draw_commit_avatar then falls back to
// initials. The pointer borrows the entry's texture and must not be kept after that entry changes.
const ui::Texture* loaded_avatar(const std::map<std::string, CommitAvatar, std::less<>>& avatars,
                                 std::string_view email) {
  const auto found = avatars.find(email);
  if (found == avatars.end() || found->second.state != AvatarState::Ready || !found->second.texture) return nullptr;
  return &*found->second.texture;
}

void draw_commit_avatar(const ui::Texture* image, std::string_view name, float size) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(size, size));
  const ImVec2 end(at.x + size, at.y + size);
  if (image && image->handle().id && image->handle().width > 0 && image->handle().height > 0) {
    // The centred square of the picture, drawn as a circle.
    const float w = static_cast<float>(image->handle().width), h = static_cast<float>(image->handle().height);
    const float side = std::min(w, h);
    // Texture coordinates of the centred square: a 200 by 100 picture gives side 100 and spans
    // 0.25 to 0.75 across and 0 to 1 down. The size check above keeps these divisions from
    // dividing by zero.
    const ImVec2 uv0((w - side) / 2 / w, (h - side) / 2 / h);
    const ImVec2 uv1(uv0.x + side / w, uv0.y + side / h);
    dl->AddImageRounded(image->handle().id, at, end, uv0, uv1, IM_COL32_WHITE, std::clamp(size / 2, 0.0f, 255.0f));
    return;
  }
  const ImVec2 centre(at.x + size / 2, at.y + size / 2);
  dl->AddCircleFilled(centre, size / 2, lane_color(avatar_color_index(name)).packed());
  const std::string initials = avatar_initials(name);
  // A blank name leaves the plain coloured circle.
  if (initials.empty()) return;
  const float text = 0.42f * size;
  const ImVec2 ts = graph_text_size(graph_font(text), text, initials);
  graph_text(dl, graph_font(text), text, ImVec2(centre.x - ts.x / 2, centre.y - ts.y / 2),
             ui::Color32::rgb(255, 255, 255), initials);
}

}  // namespace vessarin::source_control
