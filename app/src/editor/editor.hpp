// The editor of one open project: its tabs and the active one, the recent
// files, the navigation history, the list of Markdown previews, the periodic
// disk check and recovery pass, and the frame that draws it all in the
// centre (editor_frame.cpp). Every view opens files through `open_file`: a
// casual open replaces the last casual open (a preview tab), while a pinned
// tab or one with unsaved changes never goes away by itself. Everything here
// runs on the UI thread; the disk step, the pictures and the loads of large
// files do their reading on the blocking pool (a large file's tab shows its
// first lines, read-only, until its whole text is built).
//
// What this part of the window holds (app/ARCHITECTURE.md points here):
// The editor is held by the project's `ProjectRecord`, so a warm project keeps its tabs, and drawn as the centre
// view `CentreView::Editor` (`Editor::ui`, editor_frame.cpp). Beside it: the tab strip (`tab_strip.hpp`, whose
// requests the editor applies after drawing it); the image tab (`image_cache.hpp`: header size check, decoding on
// the blocking pool, upload on the UI thread) and the other-file view (`file_views.hpp`); a text tab's header line
// and its find, replace and go-to-line bars (`find_bars.hpp`: the language server badge, whose summaries
// `LspBadgeCache` keeps for 5 s; Ctrl+F, Ctrl+G, Escape, F3 and Shift+F3); the text view (`view/editor_view.hpp`:
// only the rows in sight laid out, wrapped Markdown rows, long code lines laid out around the part in sight;
// `view/view_input.hpp`: `handle_view_input` turns keys, text and pastes into motions and edits); the Markdown
// preview window (`preview/`: blocks cut once per revision, laid out only near the view, a file above 256 KiB
// paused until "Render full preview"); the unsaved-changes and disk-conflict windows (`editor_dialogs.hpp`); the
// watermark; the language server link (`lsp/lsp_client.hpp`: the worker "editor-lsp" started with the first file a
// server takes, documents opened and kept in sync by the shown view, replies filed by document URI, diagnostics
// stroked under the text); the language commands (`lsp/navigation_command.hpp`, `lsp/rename_command.hpp`) with the
// toolbar above the text and the Code Navigation panel beside it (`nav/`); formatting and the save sequence
// (`format.hpp`); and the saved layout (workspace_ui_state.cpp: `workspace-ui.json`). The engine's editor
// area documents itself in core/src/editor/text_core.hpp.
// Also here: the servers' workspace edits (`workspace_edit_window.hpp`); F2 (`rename_command.hpp`); F12, Shift+F12,
// the peek list and the agents' navigation entry (`navigation_command.hpp`); the completion popup, server
// completion, hover and signature help, underlines and inlay hints of the lines in sight (`view/completion_popup.hpp`,
// `view/language_requests.hpp`, `view/semantic.hpp`); the preview's diagrams: texture cache, render pool, views
// (`preview/mermaid.hpp`); what the agents' editor snapshot reads of an editor, every logic pass (`intel_source.hpp`).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <iosfwd>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "editor/base/disk_step.hpp"
#include "editor/editor_dialogs.hpp"
#include "editor/find_bars.hpp"
#include "editor/format.hpp"
#include "editor/image_cache.hpp"
#include "editor/lsp/lsp_client.hpp"
#include "editor/navigation.hpp"
#include "editor/navigation_command.hpp"
#include "editor/open_tab.hpp"
#include "editor/preview/preview_window.hpp"
#include "editor/symbols/tree_symbols.hpp"
#include "editor/tab_strip.hpp"
#include "lsp/records.hpp"
#include "lsp/workspace_edit.hpp"
#include "settings/settings.hpp"
#include "ui/context.hpp"
#include "ui/texture.hpp"
#include "workspace/local_state.hpp"

namespace vessarin {
class BlockingPool;
class Clock;
}  // namespace vessarin

namespace vessarin::editor {

namespace stdfs = std::filesystem;

enum class StatusKind : std::uint8_t { Working = 0, Info = 1, Error = 2 };

// The size from which a file opens in the background, and how much of its
// start the tab shows while it loads (a few screens of ordinary lines).
inline constexpr std::uint64_t kBackgroundOpenBytes = 8ull << 20;
inline constexpr std::size_t kFirstScreenBytes = 64 << 10;
// Drawn under the header of a tab whose file is still being read.
inline constexpr std::string_view kLoadingNotice = "Loading\u2026";

// What the window hands its editors.
// The system around the editor, reached from the UI thread.
class EditorSystemSide {
 public:
  virtual ~EditorSystemSide() = default;
  // Hands a file to the system's application: the error text on failure
  // (an executable is refused).
  virtual std::optional<std::string> open_with_system(const stdfs::path& path) = 0;
  // Opens an ordinary link of the Markdown preview through the system (the
  // preview's renderer hands it only web and mail addresses).
  virtual void open_link(std::string_view target) = 0;
  // The project's logo (PNG bytes), drawn faintly while no tab is open.
  virtual std::span<const std::uint8_t> watermark_png() = 0;
};

struct EditorServices {
  // Times the disk step and stamps recovery copies; outlives the editor.
  const Clock* clock = nullptr;
  // Where the disk step and the pictures do their reading; outlives the editor.
  BlockingPool* pool = nullptr;
  // Asks for a frame (called on the pool's threads).
  std::function<void()> wake;
  // None: nothing opens outside the editor, links open nothing, no logo.
  std::shared_ptr<EditorSystemSide> system;
  // Every text file is read and built on the pool; one of this many bytes
  // or more shows its first lines while the rest is read, and takes the
  // whole text when the load ends.
  std::uint64_t background_open_bytes = kBackgroundOpenBytes;
};

// What the last frame drew, for tests and the probe.
struct EditorLayout {
  std::vector<TabRect> tabs;
  ui::Rect strip;
  std::optional<ui::Rect> image_reload;
  std::optional<ui::Rect> image_open;
  std::optional<ui::Rect> picture;
  std::optional<ui::Rect> open_default_app;
  ui::Rect body;  // the active tab's content beside the side panel
  float side_panel_width = 0;
  // The buttons of the unsaved-changes, disk-conflict and workspace-edit
  // windows (the last one's check box under its label too).
  DialogButtons dialog_buttons;
  // The workspace-edit window's lines, while it is open.
  std::optional<std::vector<std::string>> workspace_edit_lines;
  std::optional<ui::Rect> watermark;  // the logo, while no tab is open
  // The Code Navigation panel's header message and its listed lines (peek,
  // outline, workspace symbols, Problems), and the toolbar's status text.
  DialogButtons nav_buttons;  // the toolbar's and the panel's controls
  std::string panel_header;
  std::vector<std::string> panel_lines;
  std::optional<std::string> toolbar_status;
};

// The side panel's share of a Text tab's width `available` (at least 1): a
// 280-point panel while open and the width is at least 360; else the panel
// switches off and a 28-point strip stays from 108 points on.
struct SidePanelLayout {
  float panel = 0;
  float strip = 0;
  bool open = false;
};
SidePanelLayout side_panel_layout(float available, bool open);

// The Code Navigation panel's pieces: the status colour by kind, a Problems
// line "{}  {}:{}:{}  {}" and the errors and warnings among the problems.
std::array<int, 3> status_rgb(StatusKind kind);
std::string problem_line(const lsp::LspDiagnostic& d);
std::pair<std::size_t, std::size_t> problem_counts(const std::vector<lsp::LspDiagnostic>& problems);

// The empty editor's logo: the smaller side of the free area x 0.42 within
// 140..340 points, below a space of 0.26 x height less half the logo (at
// least 12, in 1/32 points).
float watermark_edge(float width, float height);
float watermark_top_space(float height, float edge);

class Editor {
 public:
  static constexpr std::size_t kMaxRecentFiles = 100;
  static constexpr float kSidePanelWidth = 280;

  Editor(std::optional<stdfs::path> workspace_root, EditorServices services);
  ~Editor();
  Editor(const Editor&) = delete;
  Editor& operator=(const Editor&) = delete;

  // The frame, inside the profiling scope "editor.ui": shortcuts, the
  // periodic disk step, the tab strip and its actions, the active tab's
  // content by kind, the preview list kept tidy.
  void ui(ui::Context& ctx, const settings::EditorSettings& settings);

  // Focuses the tab of `path` when one is open; otherwise a preview tab
  // takes the place of the first unpinned preview tab, or goes at the end,
  // and the file is loaded into it (with the unsaved text the recovery store
  // kept for it) on the pool. The tab becomes active; a `line` (1-based)
  // puts the caret at the line's start, or, with a `text`, the find bar
  // selects that text on the line.
  // The text tab is there at once, read-only and reading "Loading…" (a
  // large file, background_open_bytes, shows its first lines meanwhile);
  // the frame after the load ends gives it the whole text, and the next one
  // reveals the line; a tab closed or replaced meanwhile drops the load.
  void open_file(const stdfs::path& path, std::optional<std::uint32_t> line = std::nullopt,
                 std::optional<std::string> text = std::nullopt);
  // The active text tab's view takes keyboard focus when it is next drawn.
  void focus_text();
  // Opens the location's file (a URI that is not a file URI keeps the
  // active tab) and selects its range, clamped to the text.
  void open_lsp_location(const lsp::LspLocation& location);

  // Closes a tab without unsaved changes at once; a dirty one waits for the
  // unsaved-changes decision (pending_close) and becomes active; one whose
  // save is being written is asked again once the save answers.
  void request_close_tab(std::size_t index);
  // Removes the tab and its recovery copy (no saving; a tab still loading
  // leaves the copy, which it has not taken yet), and tells its language
  // server the document closed; the active tab stays the same document where
  // it can. A tab whose save is being written goes once the save answers.
  void close_tab(std::size_t index);
  // Keeps the chosen tab, the pinned ones and those with unsaved changes
  // (the others' documents are closed on their servers).
  void close_other_tabs(std::size_t index);
  void record_recent_file(const stdfs::path& path);
  std::optional<EditorLocation> current_location() const;
  void go_to_location(const EditorLocation& location);
  // Alt+Left and Alt+Right.
  void navigate_back();
  void navigate_forward();

  // The Markdown preview list.
  void toggle_markdown_preview(std::size_t index);
  void close_preview_window(const stdfs::path& path);
  void fix_focused_preview();
  // Another view's request to preview a Markdown file: its preview joins
  // the list (once) and is shown.
  void open_preview(const stdfs::path& path);
  // Hands the file to the system's application: "Could not open {} — the
  // file no longer exists on disk." when it is gone, else the opener's error.
  std::optional<std::string> open_in_default_app(const stdfs::path& path) const;

  // The layout workspace-ui.json keeps: the tabs inside the workspace in
  // order, the active and pinned ones, the preview windows.
  workspace::WorkspaceUiRecord workspace_ui_record() const;
  // Writes it (nothing without a workspace root); failures are lines on `err`.
  void save_workspace_ui_state(std::ostream& err) const;
  // Reopens a saved layout in place of the open tabs: each file as a kept
  // tab with its recovered text, the last one active unless the saved active
  // one is open, the pinned ones pinned, the Markdown preview windows with
  // the last one shown.
  void restore_workspace_ui(const workspace::WorkspaceUiRestore& state);

  // The strip's requests, carried out in their fixed order (the frame calls
  // this after drawing the strip; tests call it directly).
  void apply_strip_requests(ui::Context& ctx, const TabStripRequests& requests);

  void set_status(StatusKind kind, std::string text);

  std::vector<OpenTab>& tabs() { return tabs_; }
  const std::vector<OpenTab>& tabs() const { return tabs_; }
  // The active index as stored: every use clamps it to the last tab.
  std::size_t active() const { return active_; }
  void set_active(std::size_t index) { active_ = index; }
  // The active tab, or null without tabs.
  OpenTab* active_tab();
  const std::optional<std::size_t>& pending_close() const { return pending_close_; }
  const std::optional<std::size_t>& dragging_tab() const { return dragging_tab_; }
  const std::deque<stdfs::path>& recent_files() const { return recent_files_; }
  NavigationHistory& navigation_history() { return navigation_; }
  const std::vector<stdfs::path>& preview_windows() const { return preview_windows_; }
  const std::optional<stdfs::path>& focused_preview() const { return focused_preview_; }
  const std::optional<stdfs::path>& workspace_root() const { return workspace_root_; }
  bool side_panel_open = false;
  const std::string& status_text() const { return status_text_; }
  StatusKind status_kind() const { return status_kind_; }
  const EditorLayout& layout() const { return layout_; }
  // The link with the language servers, shared by the tabs.
  LspClient& lsp_client() { return *lsp_; }
  const LspClient& lsp_client() const { return *lsp_; }
  ImageCache& images() { return images_; }
  // Whether the strip offers the Markdown preview's button.
  bool previews_offered = true;
  MarkdownPreviewState& preview_state() { return preview_state_; }
  // What the preview window drew last (nothing while it is closed).
  const std::optional<PreviewWindowLayout>& preview_layout() const { return preview_layout_; }
  // The performance panel's row of what the editor keeps: "editor docs {}
  // recent {} mermaid {} md blocks {}", the open tabs, the recent files, the
  // diagram pictures and the Markdown blocks cut for the previews.
  std::string retained_state_text() const;

  // Workspace edits from language servers (workspace_edit_apply.cpp): the
  // edit is planned and checked first, on the pool over rope snapshots of
  // the open tabs (it reads closed files); one document and no file
  // operations apply once the plan answers, anything more waits in
  // `pending_workspace_edit` for the window "editor_workspace_edit". A
  // refusal's text goes to `edit_message`. A newer edit replaces a plan
  // still being made. `then` runs once the request is over: refused,
  // waiting in the window, or applied (or refused) after its disk half.
  void apply_workspace_edit(Json edit, std::function<void()> then = {});
  // Checks the plan against the tabs now (a refusal found here is returned,
  // nothing changed), then writes the closed files on the pool while the
  // tabs it changes are read-only; its answer, in a later frame, changes
  // those tabs in memory after the same check. Any failure undoes every
  // disk step, last first, and leaves the tabs as they were; the outcome
  // is `last_workspace_edit_error` and, for a refusal, `edit_message`. One
  // plan at a time: a call while one runs is refused as Io.
  std::optional<lsp::WorkspaceEditError> apply_edit_plan(lsp::WorkspaceEditPlan plan);
  // A plan being made or a plan's disk half running.
  bool workspace_edit_busy() const { return edit_plan_job_ != nullptr || edit_apply_.has_value(); }
  // How the last plan whose disk half ran ended (none: applied).
  std::optional<lsp::WorkspaceEditError> last_workspace_edit_error;
  // What the last failed apply could not put back (a mode, a rename), one
  // line each; the refusal's text names them after the error.
  std::vector<std::string> rollback_problems;
  std::optional<lsp::WorkspaceEditPlan> pending_workspace_edit;
  bool allow_file_operations = false;
  std::optional<std::string> edit_message;
  // Rename (F2, lsp/rename_command.cpp): the box opens on the identifier at the
  // caret; its Apply sends the name; the reply becomes a workspace edit.
  void open_rename_prompt();
  void request_rename();
  std::optional<std::string> rename_input;
  std::optional<LspPendingRequest> pending_rename;
  // Code actions (Ctrl+., code_action_command.cpp): asked at the caret with
  // every diagnostic of the document; the offered ones listed in the side
  // panel; a click applies an action's edit, never its command.
  void request_code_actions();
  void choose_code_action(std::size_t index);
  std::vector<lsp::LspCodeAction> code_actions;
  std::optional<LspPendingRequest> pending_code_actions;
  // The language commands' answers, matched to their requests and applied
  // in a fixed order (navigation, rename, code actions); the frame calls it
  // while a text tab is shown.
  void drain_language_results();
  // Definition, type definition, implementations and references (F12,
  // Shift+F12, navigation_command.cpp): one answer opens with the origin on
  // the history first, several wait in `peek`, whose click does the same.
  void request_navigation(lsp::NavigationKind kind);
  void choose_peek_result(std::size_t index);
  std::optional<PendingNavigation> pending_navigation;
  std::optional<PeekList> peek;
  // The last answer with its origin, for the agents' editor intelligence.
  std::optional<NavigationEntry> navigation_entry;
  // Organize imports (Shift+Alt+O, and before a save when the setting asks):
  // the first offered source action whose edit passes the checks applies; a
  // save goes on with or without one.
  void request_organize_imports(bool continue_save);
  std::optional<LspPendingRequest> pending_organize_imports;
  // Formatting (Shift+Alt+F, the toolbar's and the panel's "Format Document",
  // format.cpp): the active tab, by its language server or by Prettier on the
  // blocking pool; a range (a selection, a paste) or the whole document.
  void format_document(std::optional<std::pair<std::size_t, std::size_t>> range, bool continue_save,
                       const settings::EditorSettings& settings);
  // Ctrl+S: the save sequence of the active tab; a second Ctrl+S on the same
  // tab while it runs changes nothing, one on another tab saves the first at
  // once.
  void start_save(const settings::EditorSettings& settings);
  // Runs the sequence's step at its position (given up after 8 s).
  void advance_save_steps();
  const std::optional<SaveSequence>& save_sequence() const { return save_sequence_; }
  // Whether a tab's file is still being read, or a line, a place or a
  // location waits to be revealed once it is.
  bool loads_pending() const { return !loads_.empty(); }
  // Whether a save of the tab is being written on the pool.
  bool saving(const OpenTab& tab) const;
  bool saves_pending() const { return !saves_.empty(); }
  // Whether the conflict window's choice waits for its read of the disk.
  bool conflict_read_pending() const { return conflict_read_.has_value(); }
  // Whether the periodic disk check's job is on the pool.
  bool disk_step_running() const { return disk_step_->in_flight(); }
  std::optional<PendingFormat> pending_format;
  // Whether a Prettier run is under way.
  bool prettier_running() const { return prettier_job_.has_value(); }
  // The Code Navigation panel's workspace symbol search.
  void search_workspace_symbols();
  std::string workspace_symbol_query;
  std::optional<LspPendingRequest> pending_workspace_symbols;

 private:
  void shortcuts(ui::Context& ctx, const settings::EditorSettings& settings);
  // A new tab of `path`: a text file's load (with its recovered unsaved
  // text) started on the pool; a picture or another file's size read.
  OpenTab load_open_tab(const stdfs::path& path);
  // The loads in flight on the pool, by tab id. A finished one is taken by
  // the next frame: the tab gets the text, or, gone since, the result is
  // let go on the pool (a large text takes a while to free).
  struct LoadSlot;
  struct TabLoad {
    std::uint64_t tab_id = 0;
    std::shared_ptr<LoadSlot> slot;
    // What the open asked to reveal once the text is there, done the
    // frame after the tab took it.
    std::optional<std::uint32_t> line;
    std::optional<std::string> text;
    // A place asked for while the tab held only its first lines (Back or
    // Forward, a server's location), put in the whole text as it arrives;
    // the latest ask wins.
    std::optional<EditorLocation> place;
    std::optional<lsp::LspLocation> server_place;
    bool taken = false;
  };
  void start_load(const EditorTab& tab);
  void take_finished_loads();
  TabLoad* load_of(const OpenTab& tab);
  // The open's reveal of a line, now or, while the tab loads, at its end.
  void reveal_or_defer(OpenTab& tab, std::optional<std::uint32_t> line, std::optional<std::string> text);
  // The load of a tab that still holds only its first lines, else none.
  TabLoad* pending_load_of(const OpenTab& tab);
  // Puts the caret at a place in the tab's text as it is now.
  static void place_in_tab(OpenTab& tab, const EditorLocation& location);
  static void place_in_tab(OpenTab& tab, const lsp::LspLocation& location);
  std::vector<TabLoad> loads_;
  // The saves in flight on the pool, one per tab: the tab keeps taking edits
  // (and stays dirty for them); the answer sets its baseline, conflict and
  // notice in a later frame.
  struct SaveSlot;
  enum class AfterSave : std::uint8_t {
    Nothing,
    CloseIfWritten,  // the unsaved-changes window's Save
    AskClose,        // a close asked meanwhile: asked again, as if new
    Close,           // closed without saving meanwhile: closed then
  };
  struct TabSave {
    std::uint64_t tab_id = 0;
    std::uint64_t revision = 0;
    std::shared_ptr<SaveSlot> slot;
    AfterSave after = AfterSave::Nothing;
    // Ctrl+S pressed again while it ran: the text as it is then is saved
    // once this one is written.
    bool again = false;
  };
  // Starts the tab's save on the pool with its text as it is now; false
  // when one is already running for it (whose `after` then becomes the
  // stronger of the two).
  bool start_tab_save(OpenTab& tab, bool force, AfterSave after = AfterSave::Nothing);
  void take_finished_saves();
  TabSave* save_of(const OpenTab& tab);
  std::vector<TabSave> saves_;
  // The frame's wake-up for the pool's jobs whose slots the editor may let go
  // before they end (a save, a preview's read): silent once the editor is
  // gone.
  struct WakeHub;
  std::shared_ptr<WakeHub> wake_hub_;
  std::function<void()> job_wake() const;
  void periodic_step();
  // The unsaved-changes window of pending_close, then the disk-conflict
  // window of the first tab with a conflict (editor_dialogs.cpp).
  void draw_unsaved_window(ui::Context& ctx);
  void draw_conflict_window(ui::Context& ctx);
  void draw_workspace_edit_window(ui::Context& ctx);
  // The panel's rename row, the offered code actions and a refused edit's
  // reason; and the replies the commands wait for.
  void draw_rename_row(ui::Context& ctx, float width);
  void take_code_action_results();
  void take_navigation_results();
  void take_workspace_symbol_results();
  // Whether the reply answered the organize-imports request (it is applied).
  bool take_organize_imports_result(lsp::event::CodeActions& result);
  void organize_imports_for(OpenTab& tab, bool continue_save);
  // Formatting (format.cpp): one tab by the options; the replies; the paste
  // and typing triggers the view left; the Prettier run's end; the sequence
  // moved on, its time limit, and the save that ends it.
  void format_tab(OpenTab& tab, std::optional<std::pair<std::size_t, std::size_t>> range, bool continue_save,
                  const FormatOptions& options);
  void format_with_prettier(OpenTab& tab, std::optional<std::pair<std::size_t, std::size_t>> range,
                            bool continue_save);
  void take_format_results();
  void format_triggers(OpenTab& tab, const settings::EditorSettings& settings);
  void poll_prettier_job();
  void move_save_sequence_on();
  void save_sequence_step(ui::Context& ctx);
  void finish_save_sequence();
  OpenTab* text_tab_at(const stdfs::path& path);
  // The tab's latest text to its server before a request about it.
  void sync_tab_to_server(OpenTab& tab);
  // A closed tab takes its save sequence and formatting with it.
  void forget_format_work(const stdfs::path& path);
  // The Code Navigation panel (nav/code_navigation_panel.cpp) and the
  // toolbar above the text (nav/editor_toolbar.cpp).
  void draw_code_navigation_panel(ui::Context& ctx, const settings::EditorSettings& settings, float width,
                                  float height);
  void draw_editor_toolbar(ui::Context& ctx, const settings::EditorSettings& settings);
  // Whether the active file's language features are ready, else the
  // header message that says why not.
  std::optional<std::string> language_header_message(const settings::EditorSettings& settings);
  void draw_code_actions();
  // The logo and the key-cap rows of the empty editor (editor_watermark.cpp).
  void draw_watermark(ui::Context& ctx);
  void draw_strip(ui::Context& ctx);
  void move_dragged_tab(ui::Context& ctx);
  void draw_active_tab(ui::Context& ctx, const settings::EditorSettings& settings);
  void draw_text_tab(ui::Context& ctx, OpenTab& tab, const settings::EditorSettings& settings);
  // The tab `draw_text_tab` was given is still the active one at the same
  // place (opening a file may move every tab).
  bool tab_still_shown(const OpenTab& tab) const;
  // The header, the find and go-to-line bars, and the matches handed to the
  // view.
  void draw_text_bars(ui::Context& ctx, OpenTab& tab, const settings::EditorSettings& settings);
  void draw_image_tab(ui::Context& ctx, OpenTab& tab);
  void draw_other_tab(ui::Context& ctx, OpenTab& tab);
  void tidy_previews();
  // didClose for a tab's document, when its view announced it.
  void close_on_server(const OpenTab& tab);
  void draw_preview_window(ui::Context& ctx, const ui::Rect& region);
  // The text the preview shows for `path` and its revision; nothing when
  // the file cannot be read.
  std::optional<std::pair<std::string_view, std::uint64_t>> preview_text(const stdfs::path& path);
  void close_all_previews();
  std::size_t clamped_active() const;
  // Swaps tabs i and j and renumbers what points at them.
  void swap_tabs(std::size_t i, std::size_t j);

  std::optional<stdfs::path> workspace_root_;
  EditorServices services_;
  std::vector<OpenTab> tabs_;
  std::size_t active_ = 0;
  std::optional<std::size_t> pending_close_;
  std::optional<std::size_t> dragging_tab_;
  std::deque<stdfs::path> recent_files_;
  NavigationHistory navigation_;
  std::vector<stdfs::path> preview_windows_;
  std::optional<stdfs::path> focused_preview_;
  // The preview's caches by path: what the preview window keeps of each file.
  // A closed file's text is read on the pool; the window reads "Loading…"
  // meanwhile.
  struct PreviewReadSlot;
  struct PreviewRead {
    std::shared_ptr<PreviewReadSlot> slot;  // while the read runs
    std::string text;
  };
  std::map<stdfs::path, PreviewRead> preview_text_cache_;
  MarkdownPreviewState preview_state_;
  std::optional<PreviewWindowLayout> preview_layout_;
  // The open tab's text as last handed to the preview, kept until its
  // version changes.
  struct ShownTabText {
    stdfs::path path;
    std::uint64_t version = 0;
    std::string text;
  };
  std::optional<ShownTabText> shown_tab_text_;
  // The disk-conflict window's editor side, made when its conflict is first
  // shown.
  struct ConflictText {
    std::uint64_t tab_id = 0;
    TabConflict conflict;
    std::string text;
  };
  std::optional<ConflictText> conflict_text_;
  // The disk read of the conflict window's Reload, Keep local or dismissal,
  // on the pool: the window's buttons are off until a later frame applies
  // its answer (dropped when the tab or its conflict went meanwhile).
  struct ConflictReadSlot;
  struct ConflictRead {
    std::uint64_t tab_id = 0;
    TabConflict conflict;
    std::optional<ConflictChoice> choice;  // none: the window was dismissed
    std::shared_ptr<ConflictReadSlot> slot;
  };
  std::optional<ConflictRead> conflict_read_;
  void start_conflict_read(const EditorTab& tab, std::optional<ConflictChoice> choice);
  void take_conflict_read();
  std::string status_text_;
  StatusKind status_kind_ = StatusKind::Info;
  std::unique_ptr<PeriodicDiskStep> disk_step_;
  LspBadgeCache lsp_badges_;
  std::unique_ptr<LspClient> lsp_;
  ImageCache images_;
  EditorLayout layout_;
  bool strip_overflows_ = false;
  float strip_tab_height_ = 0;
  // The logo's texture, made once the window has a GL context.
  std::optional<ui::Texture> watermark_;
  bool watermark_tried_ = false;
  // The rename box takes the keyboard the frame it opens.
  bool rename_focus_ = false;
  // The organize-imports request in flight is a step of the save sequence.
  bool organize_continue_save_ = false;
  std::optional<SaveSequence> save_sequence_;
  // The Prettier run on the pool: raising `stop` ends its process group.
  struct PrettierJob {
    stdfs::path path;
    std::int32_t version = 0;
    std::optional<std::pair<std::size_t, std::size_t>> range;
    bool continue_save = false;
    CancelFlag stop;
    std::future<PrettierOutcome> outcome;
    PrettierJob() = default;
    PrettierJob(PrettierJob&&) = default;
    PrettierJob& operator=(PrettierJob&&) = default;
    ~PrettierJob() { stop.cancel(); }
  };
  std::optional<PrettierJob> prettier_job_;
  // Whether format on paste and on type were on in the last frame.
  bool format_on_paste_was_on_ = false;
  bool format_on_type_was_on_ = false;
  // Workspace edits in flight. A text tab as a plan read it: an answer that
  // finds the tab at another version is stale.
  struct TabSeen {
    std::uint64_t tab_id = 0;
    std::uint64_t version = 0;
  };
  struct EditPlanJob {
    std::mutex mutex;
    std::optional<lsp::EditOutcome<lsp::WorkspaceEditPlan>> done;
  };
  struct DiskStepsJob {
    std::mutex mutex;
    bool finished = false;
    std::optional<lsp::WorkspaceEditError> error;
    std::vector<std::string> rollback_problems;
    std::vector<lsp::DiskUndoEntry> undo;  // the steps done, when they all were
  };
  struct EditApply {
    std::shared_ptr<DiskStepsJob> job;
    std::shared_ptr<const lsp::WorkspaceEditPlan> plan;
    // Per document change: the tab changed in memory (0: written on disk)
    // and its version when the disk half started.
    std::vector<std::uint64_t> tab_ids;
    std::vector<std::uint64_t> versions;
    // The tabs a rename moves, with their new paths.
    std::vector<std::pair<std::uint64_t, stdfs::path>> moved;
    bool from_window = false;
    std::function<void()> then;
  };
  std::optional<lsp::WorkspaceEditError> start_edit_plan(lsp::WorkspaceEditPlan plan, const std::vector<TabSeen>& seen,
                                                         bool from_window);
  // Takes a plan's answer (held while a disk half runs) and a disk half's.
  void take_workspace_edit_answers();
  void finish_edit_apply(EditApply apply, std::optional<lsp::WorkspaceEditError> error,
                         std::vector<std::string> problems, std::vector<lsp::DiskUndoEntry> undo);
  std::shared_ptr<EditPlanJob> edit_plan_job_;
  std::vector<TabSeen> edit_plan_seen_;     // the tabs the running plan read
  std::function<void()> edit_plan_then_;    // the running plan's `then`
  std::vector<TabSeen> pending_edit_seen_;  // those `pending_workspace_edit` read
  std::optional<EditApply> edit_apply_;
  // The syntax tree's outline of the shown text, read once per version on
  // the pool over a rope snapshot: a 2 MB document takes far longer than a
  // frame to parse. The panel shows the last answer for the tab's path
  // while a newer version is read; one reading at a time.
  struct OutlineCache {
    stdfs::path path;
    std::uint64_t version = 0;
    std::vector<symbols::EditorSymbol> symbols;
  };
  struct OutlineJob {
    std::mutex mutex;
    std::optional<OutlineCache> done;  // set by the job
  };
  // Takes a finished reading and starts one for the tab's version when the
  // last answer is older; the shown outline is `outline_cache_` when its
  // path is the tab's.
  void refresh_outline(const EditorTab& tab);
  std::optional<OutlineCache> outline_cache_;
  std::shared_ptr<OutlineJob> outline_job_;
  // Parses kept per document, so a reading after an edit re-parses only
  // what changed.
  std::shared_ptr<symbols::SymbolParseCache> outline_parses_ = std::make_shared<symbols::SymbolParseCache>(2);
};

}  // namespace vessarin::editor
