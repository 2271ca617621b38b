// The Source Control view of the side bar: one of four states while the
// workspace is not a readable repository; else the branch header, the commit
// box, one banner (sync running, a job's error, a sync's result), the review
// rows, and the changes area above the resizable commit graph panel. The view
// owns no git logic: what it asks for is a job of the state. The pure pieces
// (which state, which banner, the panel's heights, the hover card's arrow)
// are here so they can be checked without a frame.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "git/base/history.hpp"
#include "git/base/status.hpp"
#include "scm_handoff/handoff_prompts.hpp"
#include "source_control/header.hpp"
#include "source_control/source_control.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"
#include "ui/painter.hpp"

namespace vessarin::source_control {

inline constexpr ui::Color32 kInfoAccent = ui::Color32::rgb(86, 182, 194);
inline constexpr ui::Color32 kErrorAccent = ui::Color32::rgb(208, 87, 87);
inline constexpr ui::Color32 kSuccessAccent = ui::Color32::rgb(57, 217, 138);
// What the git runner says when the git program cannot be started; the
// Git-missing state is told by this prefix alone.
inline constexpr std::string_view kGitMissingPrefix = "Git is not installed, or is not on PATH";
inline constexpr float kGraphPanelMin = 90.0f;
inline constexpr float kGraphStripHeight = 22.0f;
inline constexpr int kHoverGraceFrames = 10;
// Bytes of a job's error the banner shows.
inline constexpr std::size_t kBannerTextLimit = 1'000;

// What the view is given by the window.
struct SidebarServices {
  // Opens an address in the operator's browser; a failure is not the view's.
  std::function<void(std::string_view)> open_link;
  // The Git-missing card's body and "Get Git"'s address.
  std::string git_install_hint;
  std::string git_download_url;
  // Probes git again and stores the answer for every later detection; runs a
  // process, so "Check again" posts it.
  std::function<void()> redetect_git;
  std::function<void(std::function<void()>)> post;
  // Where the AI requests read the linked missions and campaigns (none: the
  // workspace's files).
  std::shared_ptr<scm_handoff::LinkedContextSource> linked_context;
};


// What the view keeps between frames beyond the toolkit's memory.
struct SidebarUi {
  BranchPicker picker;
  // "Check again": the re-detection job runs; `redetected` is raised when it ended.
  bool rechecking = false;
  std::shared_ptr<std::atomic<bool>> redetected = std::make_shared<std::atomic<bool>>(false);
};

enum class SidebarState { Reading, NotRepository, GitMissing, Unavailable, Repository };
SidebarState sidebar_state_of(const git::GitStatusSnapshot* snapshot);

enum class BannerKind { None, Syncing, Error, NoticeCard, NoticeRow };
// The one banner shown: a running sync, then an error, then a notice (a
// card over changes, a line on a clean tree).
BannerKind banner_of(const SourceControl& scm, const git::GitStatusSnapshot& snapshot);
bool has_changes(const git::GitStatusSnapshot& snapshot);

// "Pulling 2 commits...", "Pushing...", "Publishing this branch...".
std::string sync_progress_label(std::uint8_t phase, std::uint32_t behind, std::uint32_t ahead);
// The syncing banner's body: the label, and from 15 s on the waiting line.
std::string sync_banner_body(std::uint8_t phase, std::uint32_t behind, std::uint32_t ahead,
                             std::optional<std::int64_t> elapsed_seconds);

// The graph panel's default height and its range for the height H left.
struct GraphPanelHeights {
  float initial = kGraphPanelMin;
  float min = kGraphPanelMin;
  float max = kGraphPanelMin;
};
GraphPanelHeights graph_panel_heights(float available);

// Where the hover card's arrow meets it: the row's y inside the card inset
// by 8 at both ends; a card under 16 points takes its middle.
float hover_arrow_y(float row_y, float card_top, float card_bottom);

// The first parent of the history row whose hash is `hash` or begins with
// it; none for a root commit or an unknown hash.
std::optional<std::string> first_parent_of(const std::vector<git::HistoryRow>& history, std::string_view hash);

// One card the full available width: the icon and title strong in the
// accent, the body and the hint (when given) weak below.
void draw_notice_card(ui::Context& ctx, ui::Color32 accent, char32_t icon, std::string_view title,
                      std::string_view body, std::optional<std::string_view> hint = std::nullopt);

// A line from 8 points before x0 to 8 after x1 at y, its clip widened so
// the ends show; a stroke of width 0 or less paints nothing.
void paint_extended_hline(const ui::Painter& painter, float x0, float x1, float y, const ui::Stroke& stroke);

// The re-detection "Check again" started has ended: a fresh status read.
void finish_git_recheck(SidebarUi& view, SourceControl& scm);

// The view, inside the scope "scm.sidebar".
void draw_source_control_sidebar(ui::Context& ctx, SourceControl& scm, SidebarUi& view,
                                 const SidebarServices& services);

}  // namespace vessarin::source_control
