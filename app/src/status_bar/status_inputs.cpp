/*
 * Computes the values the status bar shows from plain arguments, keeping no state between calls.
 * The source control and caret functions reduce a snapshot or a document to small records, and an
 * empty optional means there is nothing to show. The readout and phone functions choose a text
 * together with a tone, testing their cases in order of precedence. The extension functions filter
 * the installed extensions into items, and later find the view for an item that has no action of
 * its own.
 */
#include "status_bar/status_inputs.hpp"

#include <algorithm>
#include <cmath>

#include "brain/telemetry/run_perf_fill.hpp"
#include "util/text.hpp"

namespace vessarin::app::status_bar {

std::uint64_t scm_changed_count(const scm::SharedStatus& status) {
  if (!status) return 0;
  const git::GitStatusSnapshot& g = status->git();
  if (!g.is_repo || g.error) return 0;
  // The lengths are added without comparing paths: a file listed as both staged and unstaged adds
  // 2.
  return g.staged.size() + g.unstaged.size() + g.untracked.size() + g.conflicted.size();
}

std::optional<ScmRecord> scm_record(const scm::SharedStatus& status) {
  if (!status) return std::nullopt;
  const git::GitStatusSnapshot& g = status->git();
  // A snapshot that is no repository or carries an error still yields a record, with `valid` false
  // and `changed` 0; only a null snapshot yields none.
  ScmRecord record;
  record.branch = g.branch;
  record.changed = scm_changed_count(status);
  record.ahead = g.ahead;
  record.behind = g.behind;
  record.valid = g.is_repo && !g.error;
  return record;
}

std::optional<CaretPosition> caret_position(const editor::EditorDocument& document,
                                            const std::vector<editor::Selection>& selections) {
  if (selections.empty()) return std::nullopt;
  // The head may lie past the end of the document, so it is clamped before the line lookup uses
  // it.
  const std::size_t head = std::min(selections.front().head, document.size());
  const std::size_t line0 = document.line_of_char(head);
  const std::size_t start = document.line_start(line0);
  CaretPosition at;
  at.line = line0 + 1;
  // With a line starting at character 20 and the head at 23, the column is 23 - 20 + 1 = 4. The
  // inner min keeps the unsigned subtraction from wrapping should the start ever exceed the head.
  at.column = head - std::min(start, head) + 1;
  at.carets = selections.size();
  return at;
}

std::string path_extension_text(const std::filesystem::path& path) {
  const std::string ext = path.extension().string();
  // The extension still has its dot here, so a name ending in a bare dot gives "." and counts as
  // having none. A name such as ".bashrc" has no extension by the rules of std::filesystem.
  if (ext.size() < 2 || !text::is_valid_utf8(ext)) return {};
  return ext.substr(1);
}

std::string language_label(std::string_view ext) {
  struct Row {
    std::string_view extension;
    std::string_view label;
  };
  static constexpr Row kLabels[] = {
      {"", "Plain Text"},      {"c", "C"},          {"h", "C"},
      {"rs", "Rust"},          {"js", "JavaScript"}, {"mjs", "JavaScript"},
      {"cjs", "JavaScript"},   {"ts", "TypeScript"}, {"tsx", "TSX"},
      {"jsx", "JSX"},          {"py", "Python"},    {"go", "Go"},
      {"cc", "C++"},           {"cpp", "C++"},      {"cxx", "C++"},
      {"hpp", "C++"},          {"css", "CSS"},      {"html", "HTML"},
      {"htm", "HTML"},         {"json", "JSON"},    {"toml", "TOML"},
      {"yaml", "YAML"},        {"yml", "YAML"},     {"sh", "Shell"},
      {"bash", "Shell"},       {"md", "Markdown"},  {"markdown", "Markdown"},
  };
  for (const Row& row : kLabels) {
    if (row.extension == ext) return std::string(row.label);
  }
  // Reached only when no row matched: "zig" becomes "ZIG", and "RS" stays "RS" because the table
  // matches exact case. Bytes outside a to z are kept, so multi-byte UTF-8 characters survive.
  std::string upper(ext);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

std::string_view span_short_name(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  // "a.b.paint" gives "paint", while "paint" and "paint." come back whole, so a non-empty name
  // never shortens to nothing.
  if (dot == std::string_view::npos || dot + 1 == name.size()) return name;
  return name.substr(dot + 1);
}

// Scans the whole list, so the result does not depend on its order; among equal p95 values the
// first row wins. The pointer refers into `spans` and is valid only as long as that vector is
// unchanged. Null means the list was empty or held only umbrella scopes.
const perf_panel::SpanRow* hottest_span(const std::vector<perf_panel::SpanRow>& spans) {
  const perf_panel::SpanRow* best = nullptr;
  for (const perf_panel::SpanRow& row : spans) {
    if (brain::telemetry::is_umbrella_scope(row.name)) continue;
    if (best == nullptr || row.p95 > best->p95) best = &row;
  }
  return best;
}

Readout perf_readout(const std::deque<float>& frame_times, const std::vector<perf_panel::SpanRow>& spans) {
  if (frame_times.empty()) return {"perf", Tone::Text};
  const perf_panel::FrameRateStats rate = perf_panel::frame_rate_stats(frame_times);
  // lround has no usable result for infinity or NaN, so a rate that is not finite shows as 0 fps.
  const long fps = std::isfinite(rate.fps) ? std::lround(rate.fps) : 0;
  Readout out;
  out.text = std::to_string(fps) + " fps";
  if (const perf_panel::SpanRow* hot = hottest_span(spans)) {
    // The text rounds but the tone compares the raw value: a p95 of 16.5 prints "17ms" and keeps
    // the Text tone, while 33.4 prints "33ms" in Red. Below 1.0 the span is left out and only the
    // frame rate shows.
    if (hot->p95 >= 1.0f) {
      out.text += "  ";
      out.text += span_short_name(hot->name);
      out.text += ' ';
      out.text += std::to_string(std::lround(hot->p95));
      out.text += "ms";
    }
    if (hot->p95 > 33.3f) {
      out.tone = Tone::Red;
    } else if (hot->p95 > 16.6f) {
      out.tone = Tone::Amber;
    }
  }
  return out;
}

namespace {

std::tm local_time(std::time_t now) {
  std::tm tm{};
  if (localtime_r(&now, &tm) == nullptr) (void)gmtime_r(&now, &tm);
  return tm;
}

std::string format_time(std::time_t now, const char* format) {
  const std::tm tm = local_time(now);
  // The longer format used here needs 19 characters plus the terminator for a four-digit year.
  // strftime returns 0 when the result does not fit, which would give an empty string, so a longer
  // format needs a larger buffer.
  char buf[32];
  const std::size_t n = std::strftime(buf, sizeof buf, format, &tm);
  return std::string(buf, n);
}

}  // namespace

std::string clock_text(std::time_t now) { return format_time(now, "%H:%M"); }
std::string clock_hover(std::time_t now) { return "Local time  \u00b7  " + format_time(now, "%Y-%m-%d %H:%M:%S"); }

// The result lies between 1 and 60: second 0 gives 60, second 42 gives 18 and second 59 gives 1.
// It is never 0, so a repaint timed by it always lies ahead.
int seconds_to_next_minute(std::time_t now) {
  const std::tm tm = local_time(now);
  // A leap second reads 60: the minute changes one second later.
  return 60 - std::min(tm.tm_sec, 59);
}

// The server state decides first, and only state 2 goes on to look at the transport. Label and
// hover are views of string literals, so the chip does not depend on the arguments; a text
// composed at run time would need an owning member instead.
PhoneChip phone_chip(std::uint8_t server_state, settings::PhoneTransport transport, std::string_view public_url,
                     const std::optional<PhoneShared>& shared, bool start_failed) {
  switch (server_state) {
    case 1:
      return {"Phone starting", Tone::Amber, "Starting the local phone companion host."};
    case 3:
      return {"Phone stopping", Tone::Amber, "Stopping the local phone companion host."};
    case 2:
      break;
    default:
      // The failure is consulted only when the server counts as off, so a new start shows as
      // starting even if the previous one failed.
      if (start_failed) {
        return {"Phone off", Tone::Weak,
                "The phone server could not start: no port it tries on 127.0.0.1 was free. Click to open Phone "
                "settings."};
      }
      return {"Phone off", Tone::Weak, "Phone companion is off. Click to open Phone settings."};
  }
  if (transport == settings::PhoneTransport::CloudRelay) {
    // A companion that shares no state reads as relay 0 with no phone, which ends at "Relay setup"
    // below.
    const PhoneShared state = shared.value_or(PhoneShared{});
    // Tested before the relay byte, so a connected phone shows as live whatever the relay reports.
    if (state.phone_connected) {
      return {"Phone live", Tone::Green,
              "A phone is connected to the active cloud relay session. Click to manage Phone settings."};
    }
    switch (state.relay) {
      case 1:
        return {"Relay connecting", Tone::Amber,
                "The local phone host is online and is connecting to the cloud relay."};
      case 2:
        return {"Relay ready", Tone::Green,
                "The cloud relay is ready. Open Phone settings and scan a QR to connect a phone."};
      case 3:
        return {"Relay offline", Tone::Red,
                "The cloud relay is configured but the desktop cannot connect. Click to open Phone settings."};
      default:
        return {"Relay setup", Tone::Amber,
                "Cloud relay is selected but no relay endpoint is configured. Click to open Phone settings."};
    }
  }
  // Any transport other than the cloud relay ends up here. The URL is only tested for being blank,
  // not for being well formed.
  if (text::trim(public_url).empty()) {
    return {"Phone setup", Tone::Amber,
            "The local phone host is online, but no Tailscale URL is configured. Click to finish Phone settings."};
  }
  return {"Phone Tailscale", Tone::Green,
          "The local phone host is online and a Tailscale URL is configured. Tailscale Serve must be running for "
          "phone access."};
}

namespace {

// The match is exact, so the caller trims the source first; " git.branch " would otherwise pass as
// a foreign source.
bool is_bar_git_source(std::string_view source) {
  static constexpr std::string_view kOwn[] = {"git.branch", "git.status", "git.dirty", "git.ahead", "git.behind"};
  return std::find(std::begin(kOwn), std::end(kOwn), source) != std::end(kOwn);
}

// At most kExtensionTextChars characters, "…" after a cut; never splits a character.
std::string cut_item_text(std::string text) {
  std::size_t chars = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted, so a two-byte "é"
    // counts once.
    if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) continue;
    // True only at the first byte of character 81, so a text of exactly 80 characters is returned
    // uncut, and the cut falls on a character boundary.
    if (chars == kExtensionTextChars) {
      text.resize(at);
      text += "\u2026";
      return text;
    }
    ++chars;
  }
  return text;
}

}  // namespace

std::vector<ExtensionStatusItem> extension_status_items(const std::vector<extensions::InstalledExtension>& extensions,
                                                        const std::vector<std::string>& disabled,
                                                        const extensions::WorkbenchSnapshot& facts) {
  std::vector<ExtensionStatusItem> items;
  for (const extensions::InstalledExtension& ext : extensions) {
    if (!extensions::extension_enabled(ext.manifest.id, disabled)) continue;
    const std::optional<extensions::StatusBarContribution>& bar = ext.manifest.status_bar;
    if (!bar) continue;
    const std::string_view source = text::trim(bar->source);
    // Blankness is judged on the manifest's own fields, before the source is resolved, so an item
    // whose source currently yields no text is still listed.
    if (text::trim(bar->text).empty() && text::trim(bar->icon).empty() && source.empty()) continue;
    if (is_bar_git_source(source)) continue;
    ExtensionStatusItem item;
    // Skipped extensions make an item's index differ from its extension's index, so the item
    // carries the id for first_view_of to search by.
    item.extension_id = ext.manifest.id;
    item.text = cut_item_text(extensions::source_text(facts, bar->source, bar->text));
    item.icon = bar->icon;
    item.extension_name = ext.manifest.name;
    item.action = bar->action;
    items.push_back(std::move(item));
  }
  return items;
}

std::optional<ExtensionViewTarget> first_view_of(const std::vector<extensions::InstalledExtension>& extensions,
                                                 std::string_view extension_id) {
  for (const extensions::InstalledExtension& ext : extensions) {
    if (ext.manifest.id != extension_id) continue;
    // The search ends at the first extension with this id, even when it has no views. The check
    // also has to come before front(), which is undefined on an empty vector.
    if (ext.manifest.views.empty()) return std::nullopt;
    const extensions::ViewContribution& view = ext.manifest.views.front();
    return ExtensionViewTarget{ext.manifest.id, view.id, view.title};
  }
  return std::nullopt;
}

}  // namespace vessarin::app::status_bar
