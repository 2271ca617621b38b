// The composer's Git changes strip: under the composer, the working tree's
// uncommitted changes at a glance, so the operator can open a file or its
// diff without leaving the chat. A 26-point header (the git changes card with
// its expand toggle, kept open or closed under "agent_git_changes_drawer_v2")
// and, while expanded, the sections (conflicts, staged, working tree,
// untracked) sharing eight file rows, and a link to the rest in Source
// Control. It reads the source-control state's snapshot, never git; what a
// click asks for goes back as typed commands (open the file, show its diff,
// show Source Control).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "git/base/status.hpp"
#include "scm/status_snapshot.hpp"
#include "tool_cards/changes_strip.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"
#include "ui/icons.hpp"
#include "window_api/app_command.hpp"

namespace vessarin::agent_panel {

// Where the strip reads the source-control snapshot of the shown project.
// The window gives one; without it the strip is not drawn.
class GitStatusView {
 public:
  virtual ~GitStatusView() = default;
  // None until the first status of the workspace was read.
  virtual scm::SharedStatus git_status() const = 0;
};

inline constexpr const char* kGitStripId = "agent_git_changes_drawer_v2";
inline constexpr std::size_t kGitStripRows = 8;
inline constexpr float kGitRowHeight = 31.0f;
inline constexpr float kGitControlsWithCounts = 116.0f;
inline constexpr float kGitControlsPlain = 52.0f;
inline constexpr ui::Color32 kGitRemovedColor = ui::Color32::rgb(114, 122, 255);
inline constexpr ui::Color32 kGitAddedColor = ui::Color32::rgb(63, 174, 90);

// The kinds as the snapshot's lists are numbered.
enum class GitSectionKind : std::uint8_t { Staged = 0, WorkingTree = 1, Untracked = 2, Conflicts = 3 };

struct GitSectionStyle {
  GitSectionKind kind;
  std::string_view name;
  char32_t icon;
  ui::Color32 colour;
};
// In display order.
inline constexpr std::array<GitSectionStyle, 4> kGitSections = {{
    {GitSectionKind::Conflicts, "Conflicts", ui::code_point(ui::Icon::WarningCircle), ui::Color32::rgb(208, 87, 87)},
    {GitSectionKind::Staged, "Staged", ui::code_point(ui::Icon::CheckCircle), ui::Color32::rgb(57, 217, 138)},
    {GitSectionKind::WorkingTree, "Working tree", ui::code_point(ui::Icon::NotePencil), ui::Color32::rgb(255, 180, 84)},
    {GitSectionKind::Untracked, "Untracked", ui::code_point(ui::Icon::Plus), ui::Color32::rgb(90, 209, 230)},
}};

const std::vector<git::GitFileChange>& git_section_list(const git::GitStatusSnapshot& snapshot, GitSectionKind kind);
// The row's letter: "!" for conflicts, "U" for untracked, the index letter
// when staged, the working-tree letter otherwise ("?" shown as "U").
char git_strip_letter(const git::GitFileChange& entry, GitSectionKind kind);
ui::Color32 git_letter_colour(char letter);
// The path, or "{} (from {})" with the previous path.
std::string git_row_tooltip(const git::GitFileChange& entry);
// Room kept at the row's right for its controls.
float git_controls_room(const git::GitFileChange& entry);

// What the body shows: each drawn section with its rows, and the files left out.
struct GitStripSection {
  GitSectionKind kind;
  std::size_t count = 0;  // the whole list
  std::size_t rows = 0;   // drawn
};
struct GitStripPlan {
  std::vector<GitStripSection> sections;
  std::size_t more = 0;
};
GitStripPlan git_strip_plan(const git::GitStatusSnapshot& snapshot);

// The header card's numbers: all changed files, the branch ("HEAD" when
// detached), the line totals of the files that have counts.
tool_cards::ChangesSummaryData git_strip_summary(const git::GitStatusSnapshot* snapshot,
                                                 const std::optional<std::filesystem::path>& workspace);

// What the strip's clicks asked for this frame, as the window's commands.
struct GitStripRequests {
  std::vector<app::AppCommand> commands;
};

struct GitStripInput {
  bool& expanded;
  const git::GitStatusSnapshot* snapshot = nullptr;  // none: still loading
  std::optional<std::filesystem::path> workspace;
  float width = 1;
  ui::Color32 accent;
};

void draw_git_strip_body(ui::Context& ctx, const GitStripInput& in, GitStripRequests& out);
void draw_git_section_header(ui::Context& ctx, char32_t icon, std::string_view name, ui::Color32 colour,
                             std::size_t count);
void draw_git_file_rows(ui::Context& ctx, const std::vector<git::GitFileChange>& files, std::size_t rows,
                        GitSectionKind kind, const git::GitStatusSnapshot& snapshot,
                        const std::optional<std::filesystem::path>& workspace, GitStripRequests& out);
// One "+{}" or "-{}" chip; true when clicked.
bool line_count_chip(ui::Context& ctx, std::string_view text, bool added);
void draw_git_more_link(ui::Context& ctx, std::size_t more, GitStripRequests& out);

class ComposerToolsHost;
struct ComposerToolsState;
// The composer's step: the strip at full width over the host's snapshot,
// its expanded state kept under kGitStripId, its requests pushed as the
// host's commands. Nothing without a snapshot source or a workspace.
void draw_composer_git_strip(ComposerToolsHost& host, ui::Context& ctx, const std::optional<std::filesystem::path>& workspace,
                             float width, ui::Color32 accent);
// The room the strip took last frame, which the region's height makes.
float git_strip_room(const ComposerToolsState& state);

}  // namespace vessarin::agent_panel
