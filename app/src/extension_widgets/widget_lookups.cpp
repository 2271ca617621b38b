/*
 * Turns the loose words and numbers of extension records into colours, glyphs, sizes, texts and
 * actions, without drawing or keeping state. Names are trimmed and lower-cased, then searched for
 * in small constant tables, and an unknown one falls back to the theme's accent or the puzzle
 * piece. The numeric helpers guard against zero counts and values that are not numbers, so
 * renderers can use their results directly.
 */
#include "extension_widgets/widget_lookups.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "extensions/view_data.hpp"
#include "ui/icons.hpp"
#include "util/text.hpp"

namespace vessarin::app::extension_widgets {

namespace {

struct ToneEntry {
  std::string_view word;
  ui::Color32 color;
};

constexpr ui::Color32 kToneGreen = ui::Color32::rgb(57, 217, 138);
constexpr ui::Color32 kToneRed = ui::Color32::rgb(208, 87, 87);
constexpr ui::Color32 kToneAmber = ui::Color32::rgb(216, 162, 0);
constexpr ui::Color32 kToneCyan = ui::Color32::rgb(90, 209, 230);
constexpr ui::Color32 kToneViolet = ui::Color32::rgb(157, 140, 255);

// Words must be written in lower case here, because the lookup lowers the input before comparing:
// " Warn " becomes "warn" and gives amber. An upper-case entry would never match.
constexpr ToneEntry kTones[] = {
    {"ok", kToneGreen},     {"green", kToneGreen},   {"red", kToneRed},       {"err", kToneRed},
    {"error", kToneRed},    {"warn", kToneAmber},    {"warning", kToneAmber}, {"amber", kToneAmber},
    {"cyan", kToneCyan},    {"link", kToneCyan},     {"violet", kToneViolet}, {"purple", kToneViolet},
};

struct IconEntry {
  std::string_view name;
  ui::Icon icon;
};

// Several names may share an icon. As with the tones, names must be lower case, and the first
// match wins.
constexpr IconEntry kIcons[] = {
    {"ok", ui::Icon::CheckCircle}, {"check", ui::Icon::CheckCircle}, {"check-circle", ui::Icon::CheckCircle},
    {"git", ui::Icon::GitBranch}, {"branch", ui::Icon::GitBranch}, {"git-branch", ui::Icon::GitBranch},
    {"bolt", ui::Icon::Lightning}, {"lightning", ui::Icon::Lightning}, {"star", ui::Icon::Sparkle},
    {"sparkle", ui::Icon::Sparkle}, {"flag", ui::Icon::Flag}, {"missions", ui::Icon::Flag},
    {"flag-banner", ui::Icon::Flag}, {"warn", ui::Icon::Warning}, {"warning", ui::Icon::Warning},
    {"link", ui::Icon::Globe}, {"globe", ui::Icon::Globe}, {"brain", ui::Icon::Brain}, {"memory", ui::Icon::Brain},
    {"robot", ui::Icon::Robot}, {"clock", ui::Icon::Clock}, {"chart", ui::Icon::ChartBar},
    {"chart-bar", ui::Icon::ChartBar}, {"pulse", ui::Icon::Heartbeat}, {"heartbeat", ui::Icon::Heartbeat},
    {"caret", ui::Icon::CaretRight}, {"chevron", ui::Icon::CaretRight}, {"caret-right", ui::Icon::CaretRight},
    {"chevron-right", ui::Icon::CaretRight}, {"circle", ui::Icon::Circle}, {"folder", ui::Icon::FolderOpen},
    {"compass", ui::Icon::Compass},
};

// The hover highlight's share of the selection fill.
constexpr float kHoverFillFactor = 0.28f;

// Whole-number counts of the meter sources.
constexpr float kDirtyFilesForFull = 12;

}  // namespace

ThemeRoles theme_roles(const ui::Visuals& v) {
  ThemeRoles roles;
  roles.text = v.text_color();
  // The theme's text override takes precedence; without one, strong text uses the foreground of
  // active widgets.
  roles.strong = v.override_text.value_or(v.active.fg_stroke.color);
  roles.weak = v.weak_text_color();
  roles.selection_fill = v.selection_bg;
  roles.selection_stroke = v.selection_stroke.color;
  roles.error = v.error;
  roles.outline = v.noninteractive.bg_stroke;
  roles.radius = v.noninteractive.rounding;
  return roles;
}

ui::Color32 accent_color(const ui::Visuals& v) {
  return v.selection_stroke.color.is_transparent() ? v.selection_bg : v.selection_stroke.color;
}

std::optional<ui::Color32> known_tone_color(std::string_view tone) {
  const std::string word = text::to_lower_ascii(text::trim(tone));
  for (const ToneEntry& entry : kTones) {
    if (entry.word == word) return entry.color;
  }
  // Returning nothing instead of a default lets a caller tell an unknown word from a known one;
  // tone_color is the variant that fills in the accent.
  return std::nullopt;
}

ui::Color32 tone_color(std::string_view tone, const ui::Visuals& visuals) {
  return known_tone_color(tone).value_or(accent_color(visuals));
}

char32_t named_icon_glyph(std::string_view name) {
  const std::string key = text::to_lower_ascii(text::trim(name));
  for (const IconEntry& entry : kIcons) {
    if (entry.name == key) return ui::code_point(entry.icon);
  }
  return ui::code_point(ui::Icon::PuzzlePiece);
}

ui::Color32 hover_fill(ui::Color32 selection_fill) { return ui::scale_color(selection_fill, kHoverFillFactor); }

std::string_view action_hover_text(const ext::ExtAction& action) {
  // Indexed by the action variant's position, so the texts must stand in the order of its
  // alternatives. The assertion below checks only their number; swapping two alternatives would
  // still compile.
  static constexpr std::string_view kTexts[] = {"Open in browser",  "Open in editor", "Open panel", "Open on the board",
                                                "Run in terminal",  "Call MCP tool",  "Refresh"};
  static_assert(std::size(kTexts) == std::variant_size_v<ext::ExtAction::Kind>);
  return kTexts[action.kind.index()];
}

std::string counted_heading(std::string_view title, std::size_t count) {
  std::string out(title);
  if (count > 0) out += "  \u00B7  " + std::to_string(count);
  return out;
}

float table_column_width(float width, std::size_t columns) {
  // Avoids dividing by zero for a table without columns.
  if (columns == 0) return 48;
  // Width 400 with 4 columns gives 98 each. Width 200 with 5 would give 38.4, so each gets 48 and
  // the columns together are wider than the table.
  return std::max(48.0f, (width - 8) / static_cast<float>(columns));
}

// Rounding down keeps cells on whole points: width 401 gives 196, leaving one point unused.
float grid_cell_width(float width) { return width >= 400 ? std::floor((width - 8) / 2) : width; }

// The source must match exactly, case included, after trimming; any other text keeps the meter's
// own value. "ship.ready" is all or nothing: 1 only when the branch is not behind, no file is
// changed and no mission is blocked.
float meter_fraction(const ext::ViewMeter& meter, const ext::WorkbenchSnapshot& facts) {
  const std::string_view source = text::trim(meter.source);
  float f = meter.value;
  if (source == "ship.ready") {
    f = facts.git_behind == 0 && facts.git_dirty == 0 && facts.missions_blocked.empty() ? 1.0f : 0.0f;
  } else if (source == "git.dirty_ratio") {
    // Every changed file counts, also those beyond the rows the snapshot keeps.
    const std::size_t changed = std::max<std::size_t>(facts.git_dirty, facts.git_changes.size());
    // 3 changed files give 0.25, and 12 or more give a full meter.
    f = std::min(1.0f, static_cast<float>(changed) / kDirtyFilesForFull);
  } else if (source == "missions.done_ratio") {
    // Without missions the ratio is 0 rather than a division by zero.
    f = facts.missions_total == 0 ? 0.0f
                                  : static_cast<float>(facts.missions_done) / static_cast<float>(facts.missions_total);
  }
  // Has to come before the clamp, which would pass NaN through because comparisons with it are
  // false.
  if (std::isnan(f)) return 0;
  return std::clamp(f, 0.0f, 1.0f);
}

std::string percent_text(float fraction) {
  const float f = std::isnan(fraction) ? 0.0f : std::clamp(fraction, 0.0f, 1.0f);
  // Rounds to the nearest whole number, so 0.256 reads "26%". Limiting the fraction first keeps
  // the text between "0%" and "100%".
  return std::to_string(static_cast<int>(std::lround(f * 100))) + "%";
}

ext::ExtAction form_submit_action(const ext::ViewForm& form, std::string_view typed) {
  // A form without an action still answers a submit, by refreshing the view; the typed text is not
  // used then.
  if (!form.action) return ext::ExtAction{ext::ExtAction::RefreshView{}};
  ext::PlaceholderValues values;
  values["value"] = std::string(typed);
  // The same text is stored under both names, so an action may refer to it by the general name or
  // by the form's own id.
  values[std::string(text::trim(form.id))] = std::string(typed);
  return ext::fill_action_placeholders(*form.action, values, ext::ValueOrigin::Typed);
}

}  // namespace vessarin::app::extension_widgets
