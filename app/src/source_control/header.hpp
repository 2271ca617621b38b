// The first row of the Source Control view: the branch button with its
// picker, Fetch, the status refresh and Sync (or Publish). Every action only
// asks the state (whose jobs run git off the frame); a branch to switch to or
// to create is handed back to the side bar, which carries it out after the
// row. The labels, looks and filter are computed by the pure functions here
// so they can be checked without a frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "git/base/status.hpp"
#include "source_control/source_control.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"

namespace vessarin::source_control {

inline constexpr ui::Color32 kHeaderAmber = ui::Color32::rgb(216, 162, 0);
inline constexpr float kPickerWidth = 360.0f;
inline constexpr float kPickerRowHeight = 25.0f;
inline constexpr float kPickerListHeight = 300.0f;
// Whole seconds of a sync after which its texts say it is still waiting.
inline constexpr std::int64_t kSyncWaitingSeconds = 15;

// The picker's fields and its open state, kept by the view's owner between
// frames; the side bar closes it after a request.
struct BranchPicker {
  bool open = false;
  std::string filter;
  bool create_mode = false;
  std::string new_name;
  // The branch button's rectangle, which the popup opens below.
  ui::Rect anchor;
  // Whether it was open when the button was pressed (the press itself closes it).
  bool open_at_press = false;
};

// What the header hands back for this frame.
struct HeaderRequests {
  std::optional<std::string> switch_to;
  std::optional<std::string> create;
};

// The branch icon, the branch (or "detached") and the caret, joined by spaces.
std::string branch_button_label(const std::optional<std::string>& branch);

// The filter as compared: white space trimmed, ASCII letters lowered.
std::string branch_needle(std::string_view filter);
// Indices of the branches matching the filter, in the list's order.
std::vector<std::size_t> filter_branches(const std::vector<std::string>& branches, std::string_view filter);
// The create request of a typed name: trimmed, none when nothing is left.
std::optional<std::string> branch_to_create(std::string_view typed);

// The Sync button's label, hover text, look and enabled state.
struct SyncButton {
  std::string label;
  std::string hover;
  bool amber = false;
  bool enabled = true;
  bool spinner = false;
  // A branch without commits and without any remote has nowhere to publish
  // to and nothing to publish: the button is left out.
  bool shown = true;
};
struct SyncFacts {
  bool syncing = false;
  std::uint8_t phase = 0;
  std::uint32_t sync_behind = 0;
  std::uint32_t sync_ahead = 0;
  std::optional<std::int64_t> elapsed_seconds;  // since the running sync started, when known
};
SyncButton sync_button_of(const git::GitStatusSnapshot& snapshot, const SyncFacts& sync);
// The facts of the state's sync at its clock's now.
SyncFacts sync_facts_of(const SourceControl& scm);

// The row, drawn into the caller's horizontal layout, then the picker while
// it is open (closed by the branch button, Escape or a click outside it).
void draw_scm_header(ui::Context& ctx, const git::GitStatusSnapshot& snapshot, SourceControl& scm,
                     BranchPicker& picker, HeaderRequests& requests);
// The Sync or Publish button of the row, in its look; a click starts the sync.
void draw_sync_button(ui::Context& ctx, const git::GitStatusSnapshot& snapshot, SourceControl& scm,
                      const SyncButton& sync);
// The picker's contents: title and count, filter, the matching rows (only
// those in view laid out), and the create controls.
void draw_branch_picker(ui::Context& ctx, const std::vector<std::string>& branches, bool loading,
                        const std::optional<std::string>& current, BranchPicker& picker,
                        HeaderRequests& requests);

}  // namespace vessarin::source_control
