// What a text tab shows above its text: the header line (the path, the
// unsaved-changes dot, the language server's badge), the find bar's two rows
// (find and replace) and the go-to-line bar. The bars edit the tab's
// `FindBar` and its document themselves; the container opens them, sets
// their focus requests and refreshes the match list before drawing them.
// UI thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "editor/base/find.hpp"
#include "editor/open_tab.hpp"
#include "lsp/servers.hpp"
#include "settings/settings.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"

namespace vessarin {
class Clock;
}

namespace vessarin::editor {

namespace stdfs = std::filesystem;

inline constexpr float kFindFieldWidth = 160;
inline constexpr float kGoToLineFieldWidth = 90;
inline constexpr std::uint8_t kLspReadyRgb[3] = {90, 209, 230};
inline constexpr std::uint8_t kLspMissingRgb[3] = {216, 162, 0};

// The language server summaries the header shows, asked again for an
// extension once its answer is older than kRefreshMs or the settings
// changed: the search for the programs is too slow for every frame.
class LspBadgeCache {
 public:
  static constexpr std::int64_t kRefreshMs = 5000;
  explicit LspBadgeCache(const Clock* clock) : clock_(clock) {}
  const std::optional<lsp::LspStatusSummary>& summary(const std::string& extension,
                                                      const settings::EditorLspSettings& settings);

 private:
  struct Entry {
    std::optional<lsp::LspStatusSummary> summary;
    settings::EditorLspSettings settings;
    std::int64_t at = 0;
  };
  const Clock* clock_;
  std::map<std::string, Entry> entries_;
};

// The badge's colour: ready, missing, or the weak text colour when off.
ui::Color32 lsp_badge_color(const lsp::LspStatusSummary& summary, ui::Color32 weak);

// "LSP · {}" coloured by the server's state with its hint on hover; nothing
// without a summary (no server serves the extension).
void show_lsp_badge(ui::Context& ctx, const std::optional<lsp::LspStatusSummary>& summary);

// The header line: the path as stored, weak; the unsaved dot; the badge.
void show_document_header(ui::Context& ctx, const OpenTab& tab, const std::optional<lsp::LspStatusSummary>& summary);

// "{current}/{count}", or "0/0" without matches.
std::string find_count_text(std::size_t current, std::size_t count);

// The find row: the query field, the three option toggles, an error, the
// count and the previous and next buttons.
void show_find_row(ui::Context& ctx, FindBar& bar, const EditorDocument& doc, ViewSelections& sel,
                   const FindMatchList& matches);

// The replace row: the replacement field, "Replace", "Replace all" (both only
// with matches) and "Close".
void show_replace_row(ui::Context& ctx, FindBar& bar, EditorDocument& doc, ViewSelections& sel,
                      const FindMatchList& matches);

// What a submitted go-to-line input asks for: nothing (blank), nothing but
// the bar closes (not a number), or a line.
struct GoToLineInput {
  enum class Kind : std::uint8_t { Blank, Invalid, Line };
  Kind kind = Kind::Blank;
  std::uint64_t line = 0;
  bool operator==(const GoToLineInput&) const = default;
};
// Digits with an optional leading "+", after trimming; a lone sign, any
// other character or more than 64 bits is invalid.
GoToLineInput parse_go_to_line(std::string_view input);
// Carries out a submitted input; false when the bar stays open (blank).
bool submit_go_to_line(FindBar& bar, const EditorDocument& doc, ViewSelections& sel);

// "Go to line:", the line field, "Go" and "Close".
void show_go_to_line_bar(ui::Context& ctx, FindBar& bar, const EditorDocument& doc, ViewSelections& sel);

}  // namespace vessarin::editor
