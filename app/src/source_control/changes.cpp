/*
 * Draws the list of uncommitted changes afresh on each call from a git status snapshot, and turns
 * clicks into calls on `SourceControl`, which holds the state that outlives a frame: selection,
 * review marks, pending discard, commit message and expanded sections. `draw_changes_area` is the
 * outer entry point: it goes from section to header and rows, and each row asks
 * `change_row_actions` which buttons it gets. Staging and unstaging start straight from a button,
 * whereas discarding only records a request that the confirmation box, drawn at the top of the
 * area, carries out or drops. The commit box is a separate entry point that works from the same
 * snapshot. The functions without a `ui::Context` choose labels, letters and actions, so these
 * rules can be followed apart from the drawing.
 */
#include "source_control/changes.hpp"

#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "source_control/graph.hpp"
#include "source_control/header.hpp"
#include "source_control/change_impact.hpp"
#include "source_control/worktrees.hpp"
#include "ui/icons.hpp"
#include "ui/layers.hpp"
#include "ui/visuals.hpp"
#include "ui/widgets.hpp"
#include "util/text.hpp"
#include "widgets/card_text.hpp"

namespace vessarin::source_control {

namespace {

constexpr ui::Color32 kDiscardRed = ui::Color32::rgb(208, 87, 87);

// Takes the colour by value, so the caller's copy keeps its own alpha. Alpha runs from 0 to 255:
// 41 gives a tint of about 16 percent, 140 and 166 give borders of about 55 and 65 percent.
ui::Color32 with_alpha(ui::Color32 c, std::uint8_t alpha) {
  c.a = alpha;
  return c;
}

// Text clipped at `right`, never wrapped.
void clipped_text(ImDrawList* list, ImVec2 at, float right, ui::Color32 colour, std::string_view text) {
  // Rows keep calling this after they have run out of room, so a start at or past `right` must
  // draw nothing instead of building an inverted clip rectangle.
  if (text.empty() || right <= at.x) return;
  const ImVec4 clip(at.x, at.y - 2, right, at.y + ImGui::GetTextLineHeight() + 2);
  list->AddText(ImGui::GetFont(), ImGui::GetFontSize(), at, colour.packed(), text.data(), text.data() + text.size(),
                0.0f, &clip);
}

// The width of a small button showing `label`: a point wider than its text
// and padding, and 2 points of padding above and below, so an icon's glyph,
// which reaches past the line, is never cut at the button's edge.
float small_button_width(const std::string& label) {
  // The `true` leaves out everything from "##" on, so a bare glyph and the same glyph with an id
  // suffix measure the same. The row relies on this: it reserves space with the bare glyph and
  // then draws the button with its id.
  return ImGui::CalcTextSize(label.c_str(), nullptr, true).x + ImGui::GetStyle().FramePadding.x * 2 + 2.0f;
}

bool small_button(const std::string& label) {
  // Only the vertical padding changes. The horizontal value is pushed back as it was, so the width
  // measured inside this push equals the one callers measure outside it.
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(ImGui::GetStyle().FramePadding.x, 2));
  const bool clicked = ImGui::Button(label.c_str(), ImVec2(small_button_width(label), 0));
  ImGui::PopStyleVar();
  return clicked;
}

// Reports through the two references. The hover test refers to the last item submitted, so it has
// to follow the button directly, before anything else is drawn.
void small_icon_button(std::string_view id, char32_t icon, std::string_view hover, bool& clicked, bool& hovered) {
  const std::string label = widgets::glyph_text(icon) + "##" + std::string(id);
  clicked = small_button(label);
  hovered = ImGui::IsItemHovered();
  if (hovered) ui::tooltip(hover);
}

// What the row needs back from its actions: where its text must stop, and whether a click belongs
// to a button and not to the row.
struct RowActionsOut {
  float left = 0;       // the leftmost edge the actions took
  bool hovered = false;  // the pointer is on one of them
};

// The row's buttons and chips, drawn from `right` leftwards on the row's line.
RowActionsOut draw_change_row_actions(const git::GitFileChange& entry, ChangeSectionKind kind, SourceControl& scm,
                                      bool untracked, bool rename, bool deleted, const ReviewMark* mark, float right,
                                      float middle) {
  RowActionsOut out;
  out.left = right;
  const float small_height = ImGui::GetTextLineHeight() + 4.0f;
  float x = right;
  // Steps left by the button's width, puts the cursor there centred on `middle`, then leaves a gap
  // of 4. With `right` at 396 and two buttons 20 wide, the first starts at 376 and the second at
  // 352, and `x` ends at 348. The first action in the list is therefore the rightmost button.
  const auto place = [&](float width) {
    x -= width;
    ImGui::SetCursorScreenPos(ImVec2(x, middle - small_height * 0.5f));
    x -= 4.0f;
  };
  for (const ChangeRowAction& action : change_row_actions(kind, untracked, rename, deleted)) {
    place(small_button_width(widgets::glyph_text(action.icon)));
    bool clicked = false, hovered = false;
    const char* id = action.kind == ChangeRowAction::Kind::Stage     ? "stage"
                     : action.kind == ChangeRowAction::Kind::Unstage ? "unstage"
                                                                     : "discard";
    small_icon_button(id, action.icon, action.hover, clicked, hovered);
    out.hovered |= hovered;
    // A click does not end the loop: the remaining buttons and the chips are still drawn in this
    // frame.
    if (!clicked) continue;
    switch (action.kind) {
      case ChangeRowAction::Kind::Stage:
        // Without a root nothing is staged, and banners already on screen stay as they are.
        if (!scm.root()) break;
        scm.clear_banners();
        scm.stage_paths({entry.git_path});
        break;
      case ChangeRowAction::Kind::Unstage:
        if (!scm.root()) break;
        scm.clear_banners();
        scm.unstage_paths({entry.git_path});
        break;
      case ChangeRowAction::Kind::Discard:
        // Only asks; the file is left alone until the confirmation box is accepted. The original
        // path prefers the git-side spelling and falls back to `orig_path` when there is none.
        scm.ask_discard(PendingDiscard{entry.git_path, entry.path,
                                       entry.git_orig_path ? entry.git_orig_path : entry.orig_path, action.discard});
        break;
    }
  }
  ImDrawList* list = ImGui::GetWindowDrawList();
  // The chips are painted straight into the draw list and are not items, so they never set
  // `hovered`, and a click on one still selects the row. The 10 added to the width is 5 of padding
  // on each side of the word.
  if (mark != nullptr && mark->decision != ReviewDecision::None) {
    const bool approved = mark->decision == ReviewDecision::Approved;
    const char* word = approved ? "approved" : "rejected";
    const ui::Color32 colour = approved ? kApprovedColor : kRejectedColor;
    const ImVec2 size = ImGui::CalcTextSize(word);
    x -= size.x + 10.0f;
    const ImVec2 a(x, middle - size.y * 0.5f - 1.0f), b(x + size.x + 10.0f, middle + size.y * 0.5f + 1.0f);
    list->AddRectFilled(a, b, with_alpha(colour, 41).packed(), 4.0f);
    list->AddRect(a, b, with_alpha(colour, 140).packed(), 4.0f, 0, 1.0f);
    list->AddText(ImVec2(x + 5.0f, middle - size.y * 0.5f), colour.packed(), word);
    x -= 4.0f;
  }
  // Independent of the decision: a mark with a note but no verdict shows just this word, and a
  // note of nothing but whitespace counts as none.
  if (mark != nullptr && !text::trim(mark->note).empty()) {
    const ImVec2 size = ImGui::CalcTextSize("comment");
    x -= size.x;
    list->AddText(ImVec2(x, middle - size.y * 0.5f), kCommentColor.packed(), "comment");
    x -= 4.0f;
  }
  out.left = x;
  return out;
}

}  // namespace

std::string_view change_section_title(ChangeSectionKind kind) {
  switch (kind) {
    case ChangeSectionKind::Conflicted:
      return "Merge conflicts";
    case ChangeSectionKind::Staged:
      return "Staged changes";
    case ChangeSectionKind::Unstaged:
      return "Changes";
    case ChangeSectionKind::Untracked:
      return "Untracked";
  }
  return "";
}

// Returns a reference into `snapshot`, so the result is valid only while the snapshot lives and is
// unchanged. Untracked leaves the switch and takes the final return, which gives every path a list
// to refer to.
const std::vector<git::GitFileChange>& section_entries(const git::GitStatusSnapshot& snapshot, ChangeSectionKind kind) {
  switch (kind) {
    case ChangeSectionKind::Conflicted:
      return snapshot.conflicted;
    case ChangeSectionKind::Staged:
      return snapshot.staged;
    case ChangeSectionKind::Unstaged:
      return snapshot.unstaged;
    case ChangeSectionKind::Untracked:
      break;
  }
  return snapshot.untracked;
}

// Staged rows read the index column and unstaged rows the working-tree column, so one file listed
// in both sections can show a different letter in each. Conflicted and untracked rows ignore both
// columns and use fixed letters.
char change_letter(const git::GitFileChange& entry, ChangeSectionKind kind) {
  switch (kind) {
    case ChangeSectionKind::Conflicted:
      return '!';
    case ChangeSectionKind::Staged:
      return entry.index;
    case ChangeSectionKind::Unstaged:
      return entry.working_tree;
    case ChangeSectionKind::Untracked:
      break;
  }
  return 'U';
}

std::string_view change_name(std::string_view path) {
  const std::size_t cut = path.find_last_of("/\\");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

// Gives the part before the last slash without the slash: "src/ui/a.cpp" gives "src/ui", and a
// file at the top gives an empty view. Like `change_name`, it returns a view into the caller's
// text, which must outlive it.
std::string_view change_folder(std::string_view path) {
  const std::size_t cut = path.rfind('/');
  return cut == std::string_view::npos ? std::string_view() : path.substr(0, cut);
}

// Makes a path fit for one line of display: a newline becomes a backslash and an n, and byte 0x1B
// becomes "\x1b". Backslashes already in the path are not doubled, so the result cannot be turned
// back into the path and must not be passed to git.
std::string shown_path(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (const char c : path) {
    // Where `char` is signed, UTF-8 bytes of 0x80 and above would be negative and pass the `<
    // 0x20` test below. The cast keeps them out of it, so non-ASCII names come through unchanged.
    const auto u = static_cast<unsigned char>(c);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (u < 0x20 || u == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", u);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out;
}

// Lowers ASCII capitals only, which is enough for the fixed section titles: 40 more staged rows
// give "Show 40 more staged changes".
std::string show_more_text(std::size_t more, ChangeSectionKind kind) {
  std::string title(change_section_title(kind));
  for (char& c : title) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return "Show " + std::to_string(more) + " more " + title;
}

// The order of the result is the order of drawing from the right edge inwards. Staged rows can
// only be unstaged, so a discard is offered on the other sections alone. The `DiscardKind` in
// Stage and Unstage entries just fills the field; it is read only when a Discard button is
// clicked.
std::vector<ChangeRowAction> change_row_actions(ChangeSectionKind kind, bool untracked, bool rename, bool deleted) {
  using K = ChangeRowAction::Kind;
  if (kind == ChangeSectionKind::Staged)
    return {{K::Unstage, ui::code_point(ui::Icon::Minus), "Unstage", DiscardKind::Restore}};
  std::vector<ChangeRowAction> out{{K::Stage, ui::code_point(ui::Icon::Plus), "Stage", DiscardKind::Restore}};
  // The first match wins. A conflicted row has the letter '!', so it is neither untracked, renamed
  // nor deleted and ends in the last branch.
  if (untracked) {
    out.push_back({K::Discard, ui::code_point(ui::Icon::X), "Delete untracked file", DiscardKind::DeleteUntracked});
  } else if (rename) {
    out.push_back(
        {K::Discard, ui::code_point(ui::Icon::X), "Undo rename and restore the old path", DiscardKind::UndoRename});
  } else if (deleted) {
    out.push_back({K::Discard, ui::code_point(ui::Icon::X), "Restore deleted file from Git", DiscardKind::Restore});
  } else {
    out.push_back({K::Discard, ui::code_point(ui::Icon::X), "Discard working-tree changes", DiscardKind::Restore});
  }
  return out;
}

DiscardTexts discard_texts(DiscardKind kind) {
  switch (kind) {
    case DiscardKind::Restore:
      return {"Discard changes in", "This restores the file from Git.", "Discard changes"};
    case DiscardKind::DeleteUntracked:
      return {"Delete", "This removes the untracked file from disk.", "Delete file"};
    case DiscardKind::UndoRename:
      break;
  }
  return {"Undo rename for", "This restores the old path and removes the renamed path from the working tree.",
          "Undo rename"};
}

// Names just the last part of the path, with control characters escaped, so the question stays on
// one line: "Discard changes in a.cpp? This restores the file from Git."
std::string discard_question(const PendingDiscard& discard) {
  const DiscardTexts texts = discard_texts(discard.kind);
  return std::string(texts.verb) + " " + shown_path(change_name(discard.shown_path)) + "? " +
         std::string(texts.explanation);
}

// A running commit wins over everything else and disables the button. With files staged, the count
// is shown even while the message is blank: 3 staged files and a message of spaces give "Commit
// (3)", disabled.
CommitButton commit_button_of(std::size_t staged, bool committing, std::string_view message) {
  if (committing) return {"Committing\xe2\x80\xa6", false};
  if (staged == 0) return {ui::icon_text(ui::Icon::Check) + " Commit", false};
  return {ui::icon_text(ui::Icon::Check) + " Commit (" + std::to_string(staged) + ")", !text::trim(message).empty()};
}

std::string_view commit_hint(std::size_t staged) {
  return staged != 0 ? "Commit message (staged changes)\xe2\x80\xa6" : "Stage changes to commit\xe2\x80\xa6";
}

void draw_commit_box(ui::Context& ctx, SourceControl& scm, const git::GitStatusSnapshot& snapshot) {
  ui::TextFieldOptions field;
  field.multiline = true;
  field.hint = std::string(commit_hint(snapshot.staged.size()));
  field.height = ImGui::GetTextLineHeight() * 4 + ImGui::GetStyle().FramePadding.y * 2;
  (void)ui::text_field(ctx, "scm_commit_message", scm.commit_message(), field);
  // Worked out after the text field has run, so a character typed in this frame already counts
  // towards enabling the button.
  const CommitButton button = commit_button_of(snapshot.staged.size(), scm.committing(), scm.commit_message());
  ImGui::BeginDisabled(!button.enabled);
  const bool clicked = ImGui::Button((button.label + "##scm_commit").c_str());
  ImGui::EndDisabled();
  if (clicked && button.enabled) scm.commit();
}

void draw_discard_confirmation(ui::Context& ctx, const PendingDiscard& discard, SourceControl& scm) {
  const ui::Visuals& v = ctx.visuals();
  ImDrawList* list = ImGui::GetWindowDrawList();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x);
  const float spacing = ImGui::GetStyle().ItemSpacing.y;
  // The frame belongs behind the text and buttons, but its height is known only once they are laid
  // out. The content therefore goes to channel 1 first and the background to channel 0 afterwards;
  // merging puts channel 0 underneath. Split and merge must stay paired on the same draw list.
  list->ChannelsSplit(2);
  list->ChannelsSetCurrent(1);
  ImGui::BeginGroup();
  // The layout adds `ItemSpacing.y` after the dummy, so only the remainder is requested: with a
  // spacing of 4 the dummy is 2 high and the gap is 6. A spacing above 6 clamps the dummy to 0.
  ImGui::Dummy(ImVec2(width, std::max(0.0f, 6.0f - spacing)));
  ImGui::Indent(6.0f);
  const std::string question = discard_question(discard);
  const ImVec2 line = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(std::max(1.0f, width - 12.0f), ImGui::GetTextLineHeight()));
  clipped_text(list, line, at.x + width - 6.0f, kDiscardRed, question);
  // draw_discard_confirmation_buttons
  const DiscardTexts texts = discard_texts(discard.kind);
  const bool confirm = ImGui::Button((std::string(texts.button) + "##scm_discard_confirm").c_str());
  ImGui::SameLine();
  const bool cancel = ImGui::Button("Cancel##scm_discard_cancel");
  ImGui::Unindent(6.0f);
  ImGui::Dummy(ImVec2(width, std::max(0.0f, 6.0f - spacing)));
  ImGui::EndGroup();
  // The last item is now the whole group, so its bottom edge is the bottom of the box. This has to
  // be read right after `EndGroup`.
  const ImVec2 end(at.x + width, ImGui::GetItemRectMax().y);
  list->ChannelsSetCurrent(0);
  list->AddRectFilled(at, end, v.inactive.bg_fill.packed(), v.inactive.rounding.nw);
  list->AddRect(at, end, v.inactive.bg_stroke.color.packed(), v.inactive.rounding.nw, 0,
                std::max(1.0f, v.inactive.bg_stroke.width));
  list->ChannelsMerge();
  // The clicks are acted on only after the channels are merged, when nothing further reads
  // `discard`.
  if (confirm) {
    scm.confirm_discard();
  } else if (cancel) {
    scm.cancel_discard();
  }
}

void draw_change_section_header(std::string_view title, ChangeSectionKind kind,
                                const std::vector<git::GitFileChange>& entries, std::size_t count, SourceControl& scm) {
  ImGui::TextUnformatted(title.data(), title.data() + title.size());
  ImGui::SameLine();
  const bool staged = kind == ChangeSectionKind::Staged;
  // The section number in the id keeps the "+" buttons of different sections apart, since they
  // share one label and one window.
  const std::string id = std::string(staged ? ui::icon_text(ui::Icon::Minus) : std::string("+")) +
                         "##scm_section_all_" + std::to_string(static_cast<int>(kind));
  const bool clicked = small_button(id);
  if (ImGui::IsItemHovered()) ui::tooltip(staged ? "Unstage all" : "Stage all");
  ImGui::SameLine();
  const std::string n = std::to_string(count);
  ImGui::TextUnformatted(n.c_str());
  if (!clicked || !scm.root()) return;
  std::vector<std::string> paths;
  paths.reserve(entries.size());
  // Takes every entry of the section, including those beyond the row cap that are not on screen.
  for (const git::GitFileChange& entry : entries) paths.push_back(entry.git_path);
  scm.clear_banners();
  if (staged) {
    scm.unstage_paths(std::move(paths));
  } else {
    scm.stage_paths(std::move(paths));
  }
}

void draw_change_row(ui::Context& ctx, SourceControl& scm, const git::GitFileChange& entry, ChangeSectionKind kind) {
  const ui::Visuals& v = ctx.visuals();
  const char letter = change_letter(entry, kind);
  const bool deleted = letter == 'D';
  const bool untracked = kind == ChangeSectionKind::Untracked;
  // Both conditions are needed: an entry can carry an original path under another letter, and then
  // it gets the plain discard and not the undo of a rename.
  const bool rename = entry.orig_path.has_value() && letter == 'R';
  const bool staged_side = kind == ChangeSectionKind::Staged;
  const auto& selected = scm.selected_change();
  // A selection that carries a revision is not a working-tree change, so it highlights no row here
  // even if the path matches. The side is compared too, so a file that is both staged and unstaged
  // lights up in one section only.
  const bool is_selected =
      selected && !selected->revision && selected->path == entry.git_path && selected->staged == staged_side;
  // The key includes the side, so the staged and unstaged rows of one file look up separate marks.
  // A mark that exists but is empty is treated like no mark.
  const auto found = scm.file_marks().find(file_review_key(staged_side, entry.git_path));
  const ReviewMark* mark = found != scm.file_marks().end() && !found->second.empty() ? &found->second : nullptr;
  const ui::Color32 colour = status_kind_color(letter);

  // Scopes the fixed ids "scm_change_row", "stage", "unstage" and "discard" to this path. The same
  // path may appear in another section without a clash, as each section's rows live in their own
  // child window.
  ImGui::PushID(entry.git_path.c_str());
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x);
  ImGui::InvisibleButton("scm_change_row", ImVec2(width, kChangeRowHeight));
  // The invisible button covers the full row and is submitted first. Without allowing overlap it
  // would keep the hover, and the action buttons drawn on top of it could not be clicked.
  ImGui::SetItemAllowOverlap();
  const bool row_clicked = ImGui::IsItemClicked(ImGuiMouseButton_Left);
  const bool row_hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenOverlapped);
  // Remembers where the next row starts, because placing the action buttons moves the cursor. It
  // is restored after the text is drawn.
  const ImVec2 after = ImGui::GetCursorScreenPos();
  ImDrawList* list = ImGui::GetWindowDrawList();
  const ImVec2 end(at.x + width, at.y + kChangeRowHeight);
  if (is_selected) {
    list->AddRectFilled(at, end, with_alpha(colour, 41).packed(), 4.0f);
    list->AddRect(at, end, with_alpha(colour, 166).packed(), 4.0f, 0, 1.0f);
  } else if (row_hovered) {
    ui::set_cursor(ui::Cursor::PointingHand);
    list->AddRectFilled(at, end, ui::scale_color(v.hovered.weak_bg_fill, 0.22f).packed(), 4.0f);
  }
  const float middle = at.y + kChangeRowHeight * 0.5f;
  // The actions come before the text because their left edge sets where the text is cut: if they
  // end at 348, the text may run to 344.
  const RowActionsOut actions =
      draw_change_row_actions(entry, kind, scm, untracked, rename, deleted, mark, end.x - 4.0f, middle);
  // Left to right: the letter, the name, the folder, where it came from.
  const float text_y = middle - ImGui::GetTextLineHeight() * 0.5f;
  const float right = actions.left - 4.0f;
  float x = at.x + 6.0f;
  const char letter_text[2] = {letter, 0};
  clipped_text(list, ImVec2(x, text_y), right, colour, letter_text);
  x += ImGui::CalcTextSize(letter_text).x + 3.0f;
  const std::string name = shown_path(change_name(entry.path));
  clipped_text(list, ImVec2(x, text_y), right, v.text_color(), name);
  // Advances by the full width even when the name was clipped. Once `x` passes `right`, the folder
  // and the origin draw nothing.
  x += ImGui::CalcTextSize(name.c_str()).x + 6.0f;
  const std::string folder = shown_path(change_folder(entry.path));
  if (!folder.empty()) {
    clipped_text(list, ImVec2(x, text_y), right, v.weak_text_color(), folder);
    x += ImGui::CalcTextSize(folder.c_str()).x + 6.0f;
  }
  if (entry.orig_path) {
    clipped_text(list, ImVec2(x, text_y), right, v.weak_text_color(), "from " + shown_path(*entry.orig_path));
  }
  ImGui::SetCursorScreenPos(after);
  ImGui::PopID();
  // A press on an action button also counts as a press on the row beneath it, so without the hover
  // test, staging a file would select it as well.
  if (row_clicked && !actions.hovered) scm.select_change(entry.git_path, staged_side);
}

void draw_change_section(ui::Context& ctx, SourceControl& scm, std::string_view title,
                         const std::vector<git::GitFileChange>& entries, ChangeSectionKind kind) {
  const std::size_t n = entries.size();
  if (n == 0) return;
  // `r` is the number of rows listed and `n - r` the number held back. A section 40 entries over
  // the cap lists the cap's worth and offers 40 more; one at or under the cap holds back none, so
  // no button appears.
  const std::size_t r = scm.shown_in_full(kind) ? n : std::min(n, kChangeSectionCap);
  scm.count_change_rows(r, n - r);
  ImGui::Dummy(ImVec2(1, std::max(0.0f, 6.0f - ImGui::GetStyle().ItemSpacing.y)));
  draw_change_section_header(title, kind, entries, n, scm);
  // The child grows with its rows up to a maximum height and scrolls beyond it.
  const float height = std::min(static_cast<float>(r) * kChangeRowHeight, kChangeSectionMaxHeight);
  const std::string id = "scm_section_" + std::to_string(static_cast<int>(kind));
  ImGui::BeginChild(id.c_str(), ImVec2(0, height), false);
  // Rows touch: no spacing between them, so a list of up to 15 rows shows
  // all of them in its height.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
  ImGuiListClipper clipper;
  // The clipper submits only the visible rows, so it needs the exact distance between them. The
  // spacing read here is the 0 pushed just above, which makes that distance `kChangeRowHeight`; a
  // row of another height would put the scrolling out of step.
  clipper.Begin(static_cast<int>(r), kChangeRowHeight + ImGui::GetStyle().ItemSpacing.y);
  while (clipper.Step()) {
    for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
      draw_change_row(ctx, scm, entries[static_cast<std::size_t>(i)], kind);
    }
  }
  ImGui::PopStyleVar();
  ImGui::EndChild();
  if (r < n) {
    const std::string label = show_more_text(n - r, kind) + "##scm_more_" + std::to_string(static_cast<int>(kind));
    // `r` is already fixed for this frame, so the additional rows can appear from the next draw at
    // the earliest.
    if (ImGui::Button(label.c_str())) scm.show_in_full(kind);
    if (ImGui::IsItemHovered()) ui::tooltip("Render the full section. This can be slower in very large repositories.");
  }
}

void draw_changes_area(ui::Context& ctx, SourceControl& scm, const git::GitStatusSnapshot& snapshot) {
  if (scm.pending_discard()) {
    // A copy: confirming takes it out of the state.
    const PendingDiscard discard = *scm.pending_discard();
    draw_discard_confirmation(ctx, discard, scm);
  }
  draw_orphan_worktrees(ctx, kOrphanAmber, scm);
  draw_change_impact_area(ctx, scm, snapshot);
  bool any = false;
  for (const ChangeSectionKind kind : kChangeSectionOrder) {
    const std::vector<git::GitFileChange>& entries = section_entries(snapshot, kind);
    any |= !entries.empty();
    draw_change_section(ctx, scm, change_section_title(kind), entries, kind);
  }
  // The clean message depends on the sections walked above being empty, and not on the
  // confirmation box, the worktrees or the impact card, which may still be drawn above it.
  if (any) return;
  ImGui::Dummy(ImVec2(1, std::max(0.0f, 4.0f - ImGui::GetStyle().ItemSpacing.y)));
  ImGui::PushStyleColor(ImGuiCol_Text, ctx.visuals().weak_text_color().packed());
  ImGui::TextUnformatted("Working tree clean.");
  ImGui::PopStyleColor();
}

}  // namespace vessarin::source_control
