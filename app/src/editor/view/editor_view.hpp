// The text view of an editor tab: the state it keeps beside the tab's
// document and carets (scrolling, blink, the laid out rows, folds, hover and
// mouse drag), and the frame that draws it. Only the rows in sight are laid
// out; a line's layout is kept until the line changes, and the kept layouts
// are trimmed to the neighbourhood of the visible rows once there are many.
// A Markdown file's lines wrap at the view's width, each row as tall as its
// text; a very long code line is laid out only around the part in sight.
// The carets are the tab's `ViewSelections` (with their reveal and blink
// requests).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "editor/base/file_tab.hpp"
#include "editor/base/find.hpp"
#include "editor/complete/completion.hpp"
#include "editor/highlight/query_highlighter.hpp"
#include "editor/highlight_worker/highlight_worker.hpp"
#include "editor/view/language_requests.hpp"
#include "editor/view/semantic.hpp"
#include "editor/view/view_input.hpp"
#include "lsp/records.hpp"
#include "settings/settings.hpp"
#include "ui/context.hpp"
#include "ui/painter.hpp"
#include "ui/text_layout.hpp"

namespace vessarin::editor {

class LanguageFeatures;

// Foldable line ranges and the ones collapsed (by start line).
struct FoldRange {
  std::size_t start_line = 0;
  std::size_t end_line = 0;
  bool operator==(const FoldRange&) const = default;
};
struct FoldState {
  std::vector<FoldRange> ranges;
  std::set<std::size_t> collapsed;
  // Whether a collapsed range hides `line` (its start line stays shown).
  bool is_hidden(std::size_t line) const;
};
// Expands every range that holds `line` (start ≤ line ≤ end).
void unfold_line(FoldState& folds, std::size_t line);

// Cached layouts past this many are trimmed to the lines within
// kGalleyKeepLines of the visible rows.
inline constexpr std::size_t kGalleyCacheLimit = 240;
inline constexpr std::size_t kGalleyKeepLines = 64;

// The colours of one frame's rows.
struct ViewColors {
  ui::Color32 text;
  ui::Color32 weak;
  ui::Color32 selection;
  ui::Color32 current_line;
  ui::Color32 find;
  ui::Color32 find_current;
  ui::Color32 find_outline;
};
ViewColors view_colors(const ui::Visuals& visuals);

// The gutter's width: the digit "0" times the line count's digits (at least
// three), plus 12 points.
float gutter_width(float digit_width, std::size_t line_count);

// Rows [first, end) to lay out for the visible part [top, bottom) of a code
// view's content: one past the last partly visible row; at the document's end
// the window moves back so it keeps its size.
std::pair<std::size_t, std::size_t> visible_code_rows(float top, float bottom, float line_height,
                                                      std::size_t line_count);

// Rows [first, end) of a markdown view's content for the visible part
// [top, top + height): from the first line whose bottom (the sum of the row
// heights up to it) is below `top` (the last line when none is) until the
// rows reach top + max(height, line_height). `above` is the height of the
// rows before `first`.
struct WrappedRows {
  std::size_t first = 0;
  std::size_t end = 0;
  float above = 0;
};
WrappedRows visible_wrapped_rows(const std::vector<float>& row_heights, float top, float height, float line_height);
// The same from the rows' running totals: `row_tops[i]` is the height of the
// rows before row i (one more entry than `row_heights`), found by halving.
WrappedRows visible_wrapped_rows(const std::vector<float>& row_heights, const std::vector<float>& row_tops,
                                 float top, float height, float line_height);
// The running totals of `row_heights` from row `from` on (`row_tops` kept
// before it), added in order so they equal the heights summed one by one.
void settle_row_tops(const std::vector<float>& row_heights, std::vector<float>& row_tops, std::size_t from);

// Fills the part of a (wrapped) galley between columns `from` and `to`, one
// rectangle per visual row, offset by `origin`.
void paint_range_on_galley(const ui::Painter& painter, ImVec2 origin, const ui::Galley& galley, std::size_t from,
                           std::size_t to, ui::Color32 fill, float radius);

// The vertical offset that brings a caret row [y, y + height) into a viewport
// of `viewport` points scrolled to `offset`, two line heights from its edges.
float reveal_offset(float y, float height, float offset, float viewport, float line_height);

// One line's layout: its text without the break, coloured by `spans`
// (character columns), the rest in `color`; `wrap_width` not positive or
// infinite: one row. Only columns [from, to) when given (capped at the line).
ui::Galley layout_line(const EditorDocument& doc, std::size_t line,
                       const std::vector<highlight::HighlightSpan>* spans, float font_size, ui::Color32 color,
                       float wrap_width, std::size_t from = 0,
                       std::size_t to = std::numeric_limits<std::size_t>::max());

// A code line longer than this many characters is laid out only around the
// part in sight, from a table of where its characters go.
inline constexpr std::size_t kLongLineColumns = 4096;
inline constexpr std::size_t kLineWindowStep = 512;
struct LineWindow {
  std::size_t first = 0;           // the first column of the line's kept layout
  float left = 0;                  // that column's x in the whole line
  float width = 0;                 // the whole line's width
  std::vector<float> checkpoints;  // ui::row_checkpoints of the line
  // After an edit of the line: `checkpoints` holds only the columns before
  // the change, the rest is measured on the next use.
  bool partial = false;
};
// Cuts a long line's table back to the columns before `changed` (a
// character offset in the document), marking it partial.
void keep_long_line_before(const EditorDocument& doc, std::size_t line, LineWindow& window, std::size_t changed);
// Where a long line's table puts `column` (capped at the line's length).
float window_column_x(const EditorDocument& doc, std::size_t line, const LineWindow& window, std::size_t column);
// The columns [first, end) of a long line to lay out for its visible part
// [left, right) (points from the line's start), a step of margin each side.
std::pair<std::size_t, std::size_t> window_columns(const LineWindow& window, std::size_t line_len, float left,
                                                   float right);

// The minimap: a strip this wide at the view's right edge while the content
// is taller than the region; whole-document colours only up to this many
// lines (larger documents colour the lines that have been in sight).
inline constexpr float kMinimapWidth = 72;
inline constexpr std::size_t kMinimapWholeDocumentLines = 5000;
inline constexpr float kMinimapFrameMin = 12;
struct MinimapBar {
  ui::Rect rect;
  ui::Color32 color;
};
// Every how many lines a bar is drawn, and how tall each bar is.
std::size_t minimap_step(std::size_t line_count, float height);
float minimap_bar_height(std::size_t line_count, float height);
// The bars of the sampled lines in `rect`: one per line shaped by its
// indentation and length (a point a character) in `color`, then one per
// span of its colours on top.
std::vector<MinimapBar> minimap_bars(const EditorDocument& doc,
                                     const std::map<std::size_t, std::vector<highlight::HighlightSpan>>& spans,
                                     const ui::Rect& rect, ui::Color32 color);
// The sampled lines themselves: each line's number, length and indentation
// (counted as far as the strip reaches), the lines without text left out;
// and the bars of such a sample.
struct MinimapLine {
  std::size_t line = 0;
  std::size_t len = 0;
  std::size_t indent = 0;
  bool operator==(const MinimapLine&) const = default;
};
std::vector<MinimapLine> minimap_lines(const EditorDocument& doc, const ui::Rect& rect);
std::vector<MinimapBar> minimap_bars(const std::vector<MinimapLine>& lines, std::size_t line_count,
                                     const std::map<std::size_t, std::vector<highlight::HighlightSpan>>& spans,
                                     const ui::Rect& rect, ui::Color32 color);
// The offset a click at `y` asks for: that part of the document centred.
float minimap_scroll_for(float y, const ui::Rect& rect, float content_height, float visible_height);
// The frame of the part in sight, inside `rect`.
ui::Rect minimap_frame(const ui::Rect& rect, float scroll_y, float content_height, float visible_height);

// The columns [from, to) of `line` a diagnostic's stroke runs under: its ends
// in either order, clamped to the line's text; `to` is at least `from` + 1
// (a stroke under an empty line or the line's end still shows). Nothing
// when the diagnostic does not touch the line.
std::optional<std::pair<std::size_t, std::size_t>> diagnostic_columns(const EditorDocument& doc,
                                                                      const lsp::LspDiagnostic& diagnostic,
                                                                      std::size_t line);
// A diagnostic stroke's colour by severity and brightness.
ui::Color32 diagnostic_color(lsp::DiagnosticSeverity severity, bool dark);
inline constexpr float kDiagnosticStrokeWidth = 1.5f;
inline constexpr float kDiagnosticStrokeLift = 2;   // above the row's bottom
inline constexpr float kDiagnosticStrokeMin = 4;    // the shortest stroke

// Frame facts the rows are painted with.
struct RowPaint {
  bool focused = false;
  bool caret_visible = false;
  float line_height = 0;
  float gutter = 0;
  // Markdown views wrap their lines at `wrap_width`; code rows never wrap.
  bool markdown = false;
  float wrap_width = 0;
  ui::Rect text_area;
  ViewColors colors;
  std::size_t line_count = 1;
};

// The document version a part of the view was made, sent or asked at;
// nothing before the first. Every cache, request and answer of the view is
// tagged with one, and all of them ask the one question: `is_for` the
// version of the text shown.
class TextVersion {
 public:
  TextVersion() = default;
  explicit TextVersion(std::uint64_t at) : at_(at) {}
  // The rule: a tagged answer belongs to the text shown only at its version.
  bool is_for(std::uint64_t shown) const { return at_ && *at_ == shown; }
  bool known() const { return at_.has_value(); }
  // The tag itself (known() first).
  std::uint64_t at() const { return *at_; }
  void mark(std::uint64_t at) { at_ = at; }
  void reset() { at_.reset(); }
  bool operator==(const TextVersion&) const = default;

 private:
  std::optional<std::uint64_t> at_;
};

// The text view: scrolling, the laid out rows and lines, the caret, the
// pointer, the folds and the find bar's matches.
struct TextView {
  // Scrolling, after the last frame.
  float scroll_y = 0;
  float scroll_x = 0;
  std::optional<float> pending_scroll_y;  // applied by the next frame
  float viewport_height = 0;
  std::size_t visible_rows = 20;
  // The rows drawn last frame, [first, end).
  std::size_t drawn_first = 0;
  std::size_t drawn_end = 0;
  // Markdown views: every line's row height, and the wrap width the kept
  // layouts were made for.
  std::vector<float> row_heights;
  // Their running totals, good up to and including row `row_tops_valid`'s
  // top: a change of one row's height adds the rest again once, not every
  // frame.
  std::vector<float> row_tops;
  std::size_t row_tops_valid = 0;
  float wrap_width = 0;
  // A row's height changed (or rows went) from `line` on.
  void row_heights_changed_from(std::size_t line) { row_tops_valid = std::min(row_tops_valid, line); }
  // `row_tops` brought up to `row_heights`.
  const std::vector<float>& settled_row_tops();

  // The kept layouts of lines, and the long lines' tables among them.
  std::map<std::size_t, ui::Galley> line_galleys;
  std::map<std::size_t, LineWindow> line_windows;

  // Caret blink and the primary caret as painted this frame (screen points:
  // its left x and its row's bottom).
  double blink_start = 0;
  bool caret_valid = false;
  ImVec2 caret_pos{0, 0};
  bool dragging = false;
  std::string preedit;  // input-method composition, empty when none
  std::size_t preedit_cursor = 0;  // characters into `preedit`, within it

  FoldState folds;

  // The find bar's matches to paint (sorted by start) and the current one;
  // the container hands them over every frame.
  FindMatchList find_matches;
  std::optional<FindMatch> find_current;

  bool focused = false;  // held keyboard focus in the last frame
  // One-shot: the view takes keyboard focus the next time it is drawn, as a
  // click in it would (a bar closed over it, a file just created).
  bool focus_request = false;
};

// The colours of the text: the exchange with the highlight worker (the
// worker, none before the first frame or when no thread could be started:
// the view then stays uncoloured), the per-line spans and the theme
// brightness they were made for.
struct Highlighting {
  std::shared_ptr<highlight_worker::HighlightLink> link;
  bool unavailable = false;
  // The document version of the last `Update` sent, and the version the
  // worker is told with each `Update` and that its lines must carry (the
  // document's, raised past the last one told when only the brightness
  // changed, so lines coloured for the old brightness never land).
  TextVersion sent_version;
  TextVersion exchange_version;
  // The version the per-line caches match.
  TextVersion synced_version;
  std::optional<std::size_t> rehighlight_from;
  bool rehighlight_all = true;
  bool last_dark = true;
  std::map<std::size_t, std::vector<highlight::HighlightSpan>> line_spans;
};

// A language server's answer for the view, with the document version it was
// asked for: drawn only while that is the version shown.
template <typename T>
struct TaggedAnswer {
  TextVersion version;
  std::vector<T> items;
  bool shown_at(std::uint64_t shown) const { return version.is_for(shown); }
};

// The link with the language server (editor/lsp/): whether the document
// was announced (or the attempt made, once per view), the version last sent
// or passed over, the version the outline was last asked for, the
// diagnostics painted under the text (copied from the client every frame),
// and the server's underlines and inlay hints (semantic.hpp) with the lines
// last asked for.
struct LanguageState {
  bool opened = false;
  TextVersion sent_version;
  TextVersion outline_version;
  std::vector<lsp::LspDiagnostic> diagnostics;
  TaggedAnswer<SemanticSpan> semantic;
  TaggedAnswer<InlayHint> inlay;
  std::optional<RangeAsked> range_request;
  bool range_step_ran = false;  // this frame's language features reached the ask
};

// The completion popup (its sources read this document), an entry accepted
// by a key or a click (applied by the next step of the frame) with the
// commit character that accepted it (typed after it lands), and the
// server's side: the last request, since when one waits for the throttle
// (frame clock) and the entry waiting for its resolution.
struct CompletionPopup {
  complete::CompletionState state = complete::CompletionState::for_document();
  std::optional<complete::CompletionEntry> accepted;
  std::optional<std::string> commit_character;
  std::optional<CompletionRequest> request;
  std::optional<double> throttle;
  std::optional<AwaitingResolve> awaiting_resolve;
};

// The hover: the character under the pointer, as (line, UTF-16 column),
// where the pointer was and since when it rests; whether the rested
// character is still to be asked about, the reply wanted, the text shown
// (kept until the pointer rests on another character or the focus goes),
// and the document version the request was sent for.
struct HoverPopup {
  std::optional<std::pair<std::size_t, std::size_t>> pos;
  std::optional<ImVec2> pointer;
  double since = 0;
  bool unasked = false;
  std::optional<PendingReply> pending;
  std::optional<lsp::LspHover> text;
  TextVersion version;
};

// The signature help: the reply wanted and the help shown.
struct SignaturePopup {
  std::optional<PendingReply> pending;
  std::optional<lsp::LspSignatureHelp> help;
};

// The popups over the text (language_requests.hpp, completion_popup.hpp),
// and what the keys and typed text asked of them.
struct Popups {
  ViewTriggers triggers;
  CompletionPopup completion;
  HoverPopup hover;
  SignaturePopup signature;
};

// The minimap: whether the last frame drew it, the version its
// whole-document colour request went out at (the worker's exchange
// version), and its sample as measured for a version of the text and a size
// of its strip.
struct Minimap {
  bool shown = false;
  TextVersion colours_asked;
  struct Shape {
    TextVersion version;
    float width = 0;
    float height = 0;
    std::vector<MinimapLine> lines;
  };
  std::optional<Shape> shape;
};

// Settings, copied in every frame.
struct ViewOptions {
  bool auto_pairs = true;
  bool auto_completion = true;
  bool fuzzy_completion = false;
  bool semantic_highlight = false;
  bool show_inlay_hints = false;
  std::string indent_unit = "    ";
};

struct EditorView {
  static constexpr float kFontSize = 13;

  std::string language;  // the file-type key
  std::optional<std::filesystem::path> path;

  TextView text;
  Highlighting highlighting;
  LanguageState language_state;
  Popups popups;
  Minimap minimap;
  ViewOptions options;

  // Draws the view into the rest of the current region; `lsp` is the
  // editor's language server link (none: the view stays without one).
  void show(ui::Context& ctx, EditorTab& tab, const settings::EditorSettings& settings,
            LanguageFeatures* lsp = nullptr);

  // One frame's language server work for the shown view, after its keys:
  // the document announced and kept in sync, the outline asked for once per
  // version, the caret's line unfolded, the worker's events filed, fold
  // replies of this version applied and the diagnostics copied in.
  void update_language_features(ui::Context& ctx, EditorTab& tab, LanguageFeatures& client);

  // Applies an accepted entry as one history step, leaves one caret after
  // it and closes the popup.
  void apply_completion(EditorTab& tab, const complete::CompletionEntry& entry);
  // The view's own selection setter: the free one, and the popup closes.
  void set_selection(ViewSelections& sel, std::size_t anchor, std::size_t head, RevealMode mode);

  // Drops the caches of lines from the document's first changed line on.
  void sync_with_document(EditorDocument& doc);

  // Paints rows [first, end) in the current scroll area at the cursor.
  void paint_rows(ui::Context& ctx, EditorTab& tab, std::size_t first, std::size_t end, const RowPaint& paint);

  // Draws the minimap in `rect` (after the scroll area) and asks once per
  // `Update` for the colours of a document short enough.
  void show_minimap(ui::Context& ctx, const EditorDocument& doc, const ui::Rect& rect, float content_height,
                    float visible_height);
  // The whole-document colour request of the minimap; true when sent.
  bool ask_minimap_colours(std::size_t line_count);

  // The toolkit id keyboard focus is held by.
  ImGuiID focus_id() const { return focus_id_; }
  // Where the first painted row's text began last frame (screen points).
  float first_row_top() const { return first_row_top_; }
  float text_left() const { return text_left_; }
  float line_height() const { return line_height_; }

 private:
  // One frame's measures of the view, and the scroll it asks for.
  struct FrameShape {
    RowPaint paint;
    ImVec2 size{0, 0};
    ImVec2 region_min{0, 0};
    ImVec2 text_size{0, 0};
    float content_height = 0;
    bool with_minimap = false;
  };
  struct ScrollAsk {
    std::optional<ImVec2> scroll;
    bool revealed = false;
    RevealMode reveal_mode = RevealMode::Vertical;
    bool from_pending = false;
    bool asked_again = false;
  };
  // The steps of `show`, part by part.
  void copy_settings(ViewSelections& sel, const settings::EditorSettings& settings);
  FrameShape measure_frame(const ui::Visuals& visuals, const EditorDocument& doc, float digit_width);
  ScrollAsk ask_scroll(const EditorDocument& doc, ViewSelections& sel, const FrameShape& shape);
  void hold_short_scroll(ui::Context& ctx, ViewSelections& sel, const ScrollAsk& ask, float content_height);
  bool take_focus(RowPaint& paint);
  void take_frame_input(ui::Context& ctx, EditorTab& tab, LanguageFeatures* lsp, bool handed_focus);
  void blink_caret(ui::Context& ctx, ViewSelections& sel, RowPaint& paint);
  void draw_rows_in_sight(ui::Context& ctx, EditorTab& tab, const FrameShape& shape, bool revealed);
  void show_over_text(ui::Context& ctx, EditorTab& tab, const FrameShape& shape);

  void drag_selection(ui::Context& ctx, EditorTab& tab, std::size_t first, std::size_t end, const RowPaint& paint);
  const ui::Galley& galley_of(const EditorDocument& doc, std::size_t line, const RowPaint& paint);
  // The table of a long line, made once per change of the line.
  LineWindow& long_line(const EditorDocument& doc, std::size_t line);

  ImGuiID focus_id_ = 0;
  // The last frame's scroll was asked again (the area could not take it).
  bool scroll_asked_again_ = false;
  std::optional<ui::Rect> ime_rect_sent_;
  float first_row_top_ = 0;  // screen y of the first painted row
  float text_left_ = 0;      // screen x of the rows' text origin
  float line_height_ = 0;
  bool heights_changed_ = false;
  std::optional<std::pair<std::size_t, std::size_t>> hover_char_;  // (line, column) hover_pos was counted for  // the last paint measured wrapped rows anew
};

// Starts a view's highlight worker; null when it cannot.
using HighlightStarter = std::function<std::unique_ptr<highlight_worker::HighlightLink>()>;

// One frame's trade with the worker: it is started when the view has none,
// a change of brightness empties the colour caches, an `Update` goes out when
// the text or the brightness changed (from the lowest changed line), and the
// waiting results for the last `Update`'s version fill `line_spans`.
void exchange_highlights(EditorView& view, const EditorDocument& doc, bool dark, const HighlightStarter& start);

// The selection setters of the view: one selection, a reveal request and the
// blink restarted.
void set_selection(ViewSelections& sel, std::size_t anchor, std::size_t head, RevealMode mode);
// One-based `line` (0 counts as 1, past the end is the last line): the caret
// to its first character, revealed vertically.
void goto_line(ViewSelections& sel, const EditorDocument& doc, std::size_t line);

}  // namespace vessarin::editor
