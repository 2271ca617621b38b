// What the status bar shows, gathered fresh every frame and computed without
// drawing: the source-control record, the caret record of the editor's active
// text tab, the language label of a file extension, the performance readout,
// the phone chip and the items extensions contribute. Everything here is a
// plain function of its arguments, so the bar's tables are tested without a
// window (status_bar.hpp draws them).
#pragma once

#include <cstdint>
#include <ctime>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "editor/base/document.hpp"
#include "editor/base/selections.hpp"
#include "extensions/live_sources.hpp"
#include "extensions/loader.hpp"
#include "lsp/servers.hpp"
#include "perf_panel/perf_figures.hpp"
#include "scm/status_snapshot.hpp"
#include "settings/settings.hpp"
#include "ui/color.hpp"

namespace vessarin::app::status_bar {

// The bar's fixed colours.
inline constexpr ui::Color32 kRed = ui::Color32::rgb(0xd0, 0x57, 0x57);
inline constexpr ui::Color32 kAmber = ui::Color32::rgb(0xd8, 0xa2, 0x00);
inline constexpr ui::Color32 kGreen = ui::Color32::rgb(0x39, 0xd9, 0x8a);
inline constexpr ui::Color32 kCyan = ui::Color32::rgb(0x5a, 0xd1, 0xe6);

// Which colour an item takes; Text and Weak are the theme's.
enum class Tone : std::uint8_t { Text, Weak, Dim, Red, Amber, Green, Cyan };

// The source-control snapshot as the bar reads it.
struct ScmRecord {
  std::optional<std::string> branch;  // absent: a detached head
  std::uint64_t changed = 0;          // the four lists' lengths summed
  std::uint32_t ahead = 0;
  std::uint32_t behind = 0;
  bool valid = false;  // a repository whose status could be read
};

// The editor's active text tab as the bar reads it.
struct CaretRecord {
  std::string language;
  std::optional<lsp::LspStatusSummary> lsp;
  bool dirty = false;
  std::uint64_t line = 1;    // 1-based, of the first selection's head
  std::uint64_t column = 1;  // 1-based, in characters from the line's start
  std::uint64_t carets = 1;
};

struct StatusInputs {
  std::optional<ScmRecord> scm;
  std::optional<CaretRecord> caret;
  ui::Color32 text_colour = ui::Color32::rgb(0xff, 0x00, 0xc8);
};

// The changed files of the source-control snapshot (its staged, unstaged,
// untracked and conflicted lists); 0 without a readable snapshot.
std::uint64_t scm_changed_count(const scm::SharedStatus& status);

// None without a snapshot.
std::optional<ScmRecord> scm_record(const scm::SharedStatus& status);

struct CaretPosition {
  std::uint64_t line = 1;
  std::uint64_t column = 1;
  std::uint64_t carets = 1;
};
// Where the first selection's head is (a head past the end counts as the
// end); none without any selection.
std::optional<CaretPosition> caret_position(const editor::EditorDocument& document,
                                            const std::vector<editor::Selection>& selections);

// The extension of `path` without its dot; empty when it has none or it is
// not valid UTF-8.
std::string path_extension_text(const std::filesystem::path& path);
// The language mode shown for an extension (exact, case-sensitive): the
// table's label, "Plain Text" for none, else the extension in ASCII upper case.
std::string language_label(std::string_view extension);

// ---- performance readout ----
struct Readout {
  std::string text;
  Tone tone = Tone::Text;
};
// The part of a span's name after its last ".", the whole name when that is empty.
std::string_view span_short_name(std::string_view name);
// The hottest span below the umbrella scopes: `spans` come hottest p95 first.
const perf_panel::SpanRow* hottest_span(const std::vector<perf_panel::SpanRow>& spans);
Readout perf_readout(const std::deque<float>& frame_times, const std::vector<perf_panel::SpanRow>& spans);

// ---- clock ----
// The local time as "%H:%M" and the tooltip's "%Y-%m-%d %H:%M:%S" (UTC when
// the local time cannot be had).
std::string clock_text(std::time_t now);
std::string clock_hover(std::time_t now);
// Seconds until the minute changes: 60 minus the current second.
int seconds_to_next_minute(std::time_t now);

// ---- phone chip ----
// The companion's state shared with the window: the relay's byte (0 not
// configured, 1 connecting, 2 ready, 3 offline) and whether a phone is on.
struct PhoneShared {
  std::uint8_t relay = 0;
  bool phone_connected = false;
};
struct PhoneChip {
  std::string_view label;
  Tone tone = Tone::Weak;
  std::string_view hover;
};
// `server_state`: 0 off, 1 starting, 2 running, 3 stopping (others: off).
// `start_failed`: the last start found no port, so an off companion that
// the operator left on says why.
PhoneChip phone_chip(std::uint8_t server_state, settings::PhoneTransport transport, std::string_view public_url,
                     const std::optional<PhoneShared>& shared, bool start_failed = false);

// ---- extension items ----
struct ExtensionStatusItem {
  std::string extension_id;
  std::string text;
  std::string icon;
  std::string extension_name;
  std::optional<extensions::ExtAction> action;
};
// A label shows at most this many characters of an item's text ("…" after).
inline constexpr std::size_t kExtensionTextChars = 80;
// The items of the enabled extensions in their order: those with a status
// contribution that is not all blank, leaving out the git sources the bar
// shows itself; each text resolved against `facts`.
std::vector<ExtensionStatusItem> extension_status_items(const std::vector<extensions::InstalledExtension>& extensions,
                                                        const std::vector<std::string>& disabled,
                                                        const extensions::WorkbenchSnapshot& facts);

// What a click on an item without an action opens: the extension's first
// view; none when the extension is gone or has no view.
struct ExtensionViewTarget {
  std::string extension_id;
  std::string view_id;
  std::string title;
};
std::optional<ExtensionViewTarget> first_view_of(const std::vector<extensions::InstalledExtension>& extensions,
                                                 std::string_view extension_id);

}  // namespace vessarin::app::status_bar
