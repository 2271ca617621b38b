// The clone dialog: pull a git repository onto this machine and open it as
// the active project. The operator pastes a URL or picks one of their own
// GitHub repositories (listed through `gh` when it runs), types or browses
// for a destination, and "Clone & open" clones on the blocking pool through
// git::git_clone, which refuses anything but a remote address before git
// starts. Nothing here waits in a frame: the `gh` probe, the listing and the
// clone are pool jobs whose one message the logic pass polls.
//
// Its feature (clone_feature.hpp) owns one `CloneDialog`: it opens it by
// command, draws it in its dialog place (the modal closes only by "Cancel" or
// a finished clone), answers its Browse with the folder dialog and hands the
// clone to the window to open as the project (`CloneDialog::poll` hands back
// the folder).
//
// What this part of the window holds (app/ARCHITECTURE.md points here):
// Opened by `cmd::OpenDialog{kCloneDialog}` (the welcome card's "Clone a repository…", the palette's "Clone
// Repository…") with fresh fields each time; the form (clone_form.cpp), the folder name derived from the URL for
// "Browse…", the checks of "Clone & open" ("~/" is the home folder), the `gh repo list` job and its strict reading
// (repo_listing.cpp; no `gh` or a failed listing: no picker, no message); the clone's stop flag is raised when the
// window goes, and Cancel drops both receivers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/context.hpp"
#include "util/cancel.hpp"
#include "util/channel.hpp"
#include "util/result.hpp"

namespace vessarin::app::clone_dialog {

namespace stdfs = std::filesystem;

// One repository as `gh repo list --json` prints it.
struct GhRepo {
  std::string name_with_owner;  // "nameWithOwner"
  std::string url;              // "url", the HTTPS clone address
  std::string ssh_url;          // "sshUrl"
  std::optional<std::string> description;
  bool is_private = false;      // "isPrivate"
  bool operator==(const GhRepo&) const = default;
};

// The dialog's fields while it is open; touched by the UI thread only.
struct CloneDialogState {
  std::optional<std::size_t> selection;  // an index into `repos`
  std::string url;
  std::string destination;
  std::vector<GhRepo> repos;
  std::optional<std::string> error;
  bool cloning = false;
  bool loading = false;
  // A field's text was set from outside (a picked entry, a browsed folder):
  // the field shows it next frame even while it is being edited.
  bool url_replaced = false;
  bool destination_replaced = false;
  // The picker's list opens when the dialog is next drawn (suggestions to show).
  bool open_picker = false;
};

// What one frame of the form asked for.
struct CloneRequests {
  bool browse = false;
  bool clone = false;
  bool cancel = false;
};

// Where the last frame drew the dialog's parts (screen points), for tests.
struct CloneDialogLayout {
  bool shown = false;
  ui::Rect dialog;
  ui::Rect picker;
  ui::Rect url_field;
  ui::Rect destination_field;
  ui::Rect browse;
  ui::Rect clone;
  ui::Rect cancel;
};

inline constexpr float kCloneDialogWidth = 460;
// The `gh repo list` arguments: the first 200 repositories of the account.
std::vector<std::string> gh_repo_list_args();

// The new folder's name from a repository URL: trimmed, trailing "/"
// removed, the last non-empty piece between "/" and ":" separators, a final
// ".git" dropped, trimmed again; "repo" when nothing is left.
std::string folder_name_from_url(std::string_view url);

// `text` with a leading "~/" (or a lone "~") put under `home`: the operator
// types the shell's short form, and git would make a folder named "~".
std::string expand_home(std::string_view text, const stdfs::path& home);

// A valid "Clone & open": the trimmed URL and the destination folder.
struct CloneTarget {
  std::string url;
  stdfs::path destination;
};
// The checks before a clone starts, in order: "Enter a repository URL.",
// "Choose a destination folder.", "{} already exists." (anything on disk at
// the destination, a dangling link included). `home` expands a leading "~/".
Result<CloneTarget> validate_clone_request(std::string_view url, std::string_view destination, const stdfs::path& home);

// `gh repo list`'s standard output read strictly: a JSON array of objects
// whose declared fields have their declared types ("could not parse gh repo
// list: {}" otherwise). Keys it does not declare are skipped.
Result<std::vector<GhRepo>> parse_gh_repo_list(std::string_view json);

// The listing job's body: runs `gh` (found on PATH) and returns the list, or
// "failed to run gh: {}", `gh`'s trimmed error output ("gh repo list
// failed" when empty), or the parse error. Blocks; the pool runs it.
Result<std::vector<GhRepo>> list_github_repos(const CancelFlag& stop);

// The clone job's body: git::git_clone of `target`; the destination on
// success, else git_clone's error text.
Result<stdfs::path> clone_worker(const CloneTarget& target, const CancelFlag& stop);

// What the logic pass's poll did.
struct ClonePoll {
  std::optional<stdfs::path> opened;  // a finished clone: open it as the project
  bool changed = false;               // the dialog's state changed
};

// Draws the form's content for one frame (the caller holds the modal).
CloneRequests draw_clone_dialog(ui::Context& ctx, CloneDialogState& state, CloneDialogLayout& layout);

class CloneDialog {
 public:
  // What the dialog asks of the window besides its own jobs.
  struct Hooks {
    stdfs::path home;  // for "~/" in the destination
  };

  explicit CloneDialog(Hooks hooks) : hooks_(std::move(hooks)) {}
  // Raises the jobs' stop flag: a clone still running when the window goes
  // must not hold the process's exit until git's limit.
  ~CloneDialog();
  CloneDialog(const CloneDialog&) = delete;
  CloneDialog& operator=(const CloneDialog&) = delete;

  bool is_open() const { return state_.has_value(); }
  CloneDialogState* state() { return state_ ? &*state_ : nullptr; }
  const CloneDialogLayout& layout() const { return layout_; }
  bool listing_running() const { return listing_ != nullptr; }
  bool clone_running() const { return clone_ != nullptr; }
  // Counts the openings: an answer meant for one opening is not taken by
  // the next.
  std::uint64_t opening() const { return openings_; }

  // Opens the dialog with fresh fields and starts the listing (loading set);
  // nothing when it is open already.
  void open(const ui::Context& ctx);
  // Opens it with `suggestions` in the picker in place of the account's
  // listing (no `gh` runs): the screenshot's fixture.
  void open_with_suggestions(std::vector<GhRepo> suggestions);

  // The modal and its form for one frame; returns the requests drawn. The
  // caller carries out browse (a folder picked: `set_browsed_folder`) and
  // then calls `apply`.
  CloneRequests draw(ui::Context& ctx);
  // The picked folder joined with the name derived from the URL.
  void set_browsed_folder(const stdfs::path& folder);
  // The form's error line says `text` (nothing while the dialog is closed).
  void set_error(std::string text);
  // Clone & open and Cancel, in that order.
  void apply(const ui::Context& ctx, const CloneRequests& requests);

  // The logic pass's steps, clone first, each one non-blocking read.
  ClonePoll poll();

 private:
  void start_clone(const ui::Context& ctx, CloneTarget target);
  void close();

  Hooks hooks_;
  std::optional<CloneDialogState> state_;
  CloneDialogLayout layout_;
  ChannelPtr<Result<stdfs::path>> clone_;
  ChannelPtr<Result<std::vector<GhRepo>>> listing_;
  CancelFlag stop_;
  std::uint64_t openings_ = 0;
};

}  // namespace vessarin::app::clone_dialog
