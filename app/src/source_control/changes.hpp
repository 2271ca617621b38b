// The commit box and the file sections of the Source Control view: the
// snapshot's conflicted, staged, unstaged and untracked entries as rows with
// a status letter, the name and folder, review-mark chips and their actions
// (stage, unstage, and the discard-type actions behind one confirmation).
// Each section lists at most 240 rows until the operator asks for the whole
// of it, and draws only the rows in view. Rows act on the entries' status
// paths (git's bytes), which the state's jobs run at the snapshot's top. The
// pure pieces (letters, names, texts, the actions a row offers) are here so
// they can be checked without a frame.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "git/base/status.hpp"
#include "source_control/source_control.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"

namespace vessarin::source_control {

inline constexpr std::size_t kChangeSectionCap = 240;
inline constexpr float kChangeRowHeight = 28.0f;
inline constexpr float kChangeSectionMaxHeight = 420.0f;
inline constexpr ui::Color32 kCommentColor = ui::Color32::rgb(86, 182, 194);

// The order the sections are drawn in.
inline constexpr std::array<ChangeSectionKind, 4> kChangeSectionOrder = {
    ChangeSectionKind::Conflicted, ChangeSectionKind::Staged, ChangeSectionKind::Unstaged,
    ChangeSectionKind::Untracked};

std::string_view change_section_title(ChangeSectionKind kind);
const std::vector<git::GitFileChange>& section_entries(const git::GitStatusSnapshot& snapshot, ChangeSectionKind kind);
// '!' for a conflict, 'U' untracked, else the side's own letter.
char change_letter(const git::GitFileChange& entry, ChangeSectionKind kind);
// The part after the last '/' or '\' (the whole path without one).
std::string_view change_name(std::string_view path);
// The part before the last '/' (empty without one).
std::string_view change_folder(std::string_view path);
// A path as a row shows it: line breaks, tabs and other control characters
// written as escapes, so a name cannot break the row.
std::string shown_path(std::string_view path);
// "Show 1 more untracked".
std::string show_more_text(std::size_t more, ChangeSectionKind kind);

// What a row's buttons are, right to left.
struct ChangeRowAction {
  enum class Kind { Stage, Unstage, Discard };
  Kind kind = Kind::Stage;
  char32_t icon = 0;
  std::string_view hover;
  DiscardKind discard = DiscardKind::Restore;  // Discard
  bool operator==(const ChangeRowAction&) const = default;
};
std::vector<ChangeRowAction> change_row_actions(ChangeSectionKind kind, bool untracked, bool rename, bool deleted);

struct DiscardTexts {
  std::string_view verb;
  std::string_view explanation;
  std::string_view button;
};
DiscardTexts discard_texts(DiscardKind kind);
// "Discard changes in a.txt? This restores the file from Git."
std::string discard_question(const PendingDiscard& discard);

struct CommitButton {
  std::string label;
  bool enabled = false;
};
CommitButton commit_button_of(std::size_t staged, bool committing, std::string_view message);
std::string_view commit_hint(std::size_t staged);

// The commit box: the message field and its button.
void draw_commit_box(ui::Context& ctx, SourceControl& scm, const git::GitStatusSnapshot& snapshot);
// The content of the side bar's changes area: the waiting confirmation,
// then the four sections (or "Working tree clean.").
void draw_changes_area(ui::Context& ctx, SourceControl& scm, const git::GitStatusSnapshot& snapshot);
void draw_change_section(ui::Context& ctx, SourceControl& scm, std::string_view title,
                         const std::vector<git::GitFileChange>& entries, ChangeSectionKind kind);
void draw_change_section_header(std::string_view title, ChangeSectionKind kind,
                                const std::vector<git::GitFileChange>& entries, std::size_t count, SourceControl& scm);
void draw_change_row(ui::Context& ctx, SourceControl& scm, const git::GitFileChange& entry, ChangeSectionKind kind);
void draw_discard_confirmation(ui::Context& ctx, const PendingDiscard& discard, SourceControl& scm);

}  // namespace vessarin::source_control
