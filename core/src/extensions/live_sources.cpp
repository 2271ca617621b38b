/*
 * Turns source names and "{name}" templates into texts, truth values and tone words over one
 * snapshot. resolve_source_text is the base: interpolation calls it for each placeholder it fills,
 * and source_text and source_tone fall back on it. is_source_truthy judges the counts and lists
 * directly, and both tones and visibility build on its answer. Nothing is stored between calls and
 * the snapshot is only read, so results depend on the arguments alone.
 */
#include "extensions/live_sources.hpp"

#include <array>
#include <charconv>

#include "util/text.hpp"

namespace vessarin::extensions {

namespace {

// The names a "{name}" placeholder may use, in the order they are filled,
// with their placeholders.
constexpr std::array<std::string_view, 14> kInterpolationKeys = {
    "workspace.name", "git.branch",    "git.dirty",        "git.ahead",    "git.behind",
    "git.status",     "missions.open", "missions.blocked", "missions.done", "missions.total",
    "missions.summary", "memory.count", "skills.count",    "ship.ready"};
// Entry k must belong to entry k of kInterpolationKeys, since the same index picks the token to
// find and the name to resolve. It is also the bit number in a 32-bit mask, which limits how far
// both lists can grow.
constexpr std::array<std::string_view, 14> kInterpolationTokens = {
    "{workspace.name}", "{git.branch}",    "{git.dirty}",        "{git.ahead}",    "{git.behind}",
    "{git.status}",     "{missions.open}", "{missions.blocked}", "{missions.done}", "{missions.total}",
    "{missions.summary}", "{memory.count}", "{skills.count}",    "{ship.ready}"};

// Words a source's own text may give as its tone.
constexpr std::array<std::string_view, 12> kToneWords = {"ok",    "red",   "err",   "warn",   "cyan",   "link",
                                                         "green", "amber", "error", "violet", "purple", "warning"};

// Bit k set when the text holds kInterpolationTokens[k].
std::uint32_t placeholders_in(std::string_view text) {
  std::uint32_t present = 0;
  // The search moves on by one character, not past a match, so in "{{git.dirty}" the second brace
  // is still tried. Each token ends in "}", so none is the beginning of another and a brace sets
  // at most one bit.
  for (std::size_t at = text.find('{'); at != std::string_view::npos; at = text.find('{', at + 1)) {
    const std::string_view rest = text.substr(at);
    for (std::size_t k = 0; k < kInterpolationTokens.size(); ++k) {
      if (rest.starts_with(kInterpolationTokens[k])) present |= 1u << k;
    }
  }
  return present;
}

// Source names are short ASCII words: most need no trimming, and the full
// Unicode trim runs only when an end is not a plain printable byte.
std::string_view trim_key(std::string_view key) {
  // Where char is signed, bytes of multi-byte UTF-8 characters are negative and fail the first
  // test; where it is unsigned, the second test catches them. Either way such an end goes to the
  // full trim.
  const auto plain = [](char c) { return c > ' ' && static_cast<unsigned char>(c) < 0x80; };
  if (!key.empty() && plain(key.front()) && plain(key.back())) return key;
  return text::trim(key);
}

// Commits that are only ahead do not count against it: behind, changed files and blocked missions
// do.
bool ship_ready(const WorkbenchSnapshot& f) {
  return f.git_behind == 0 && f.git_dirty == 0 && f.missions_blocked.empty();
}

// An absent branch and an empty one look the same to callers. The view points into the snapshot
// and must not outlive it.
std::string_view branch_of(const WorkbenchSnapshot& f) {
  return f.git_branch ? std::string_view(*f.git_branch) : std::string_view();
}

std::string count_text(std::size_t n) { return std::to_string(n); }

// The whole text must be a number: "12" and "0.0" are, "12 files" is not. from_chars skips no
// leading spaces, so the caller trims first.
bool reads_as_nonzero_number(std::string_view s, bool& is_number) {
  double value = 0;
  const auto* end = s.data() + s.size();
  const auto [ptr, ec] = std::from_chars(s.data(), end, value);
  is_number = !s.empty() && ec == std::errc() && ptr == end;
  return is_number && value != 0;
}

}  // namespace

// The fallback never replaces a count, so a zero reads "0". Callers can rely on the fallback
// coming back unchanged for an unknown name.
std::string resolve_source_text(const WorkbenchSnapshot& f, std::string_view key, std::string_view fallback) {
  key = trim_key(key);
  if (key == "workspace.name") {
    return text::is_blank(f.workspace_name) ? std::string(fallback) : f.workspace_name;
  }
  if (key == "git.branch") return text::is_blank(branch_of(f)) ? std::string(fallback) : std::string(branch_of(f));
  if (key == "git.dirty") return count_text(f.git_dirty);
  if (key == "git.ahead") return count_text(f.git_ahead);
  if (key == "git.behind") return count_text(f.git_behind);
  if (key == "git.status") {
    // An empty branch (not a blank one) reads "-".
    const std::string_view branch = branch_of(f);
    // Branch "main" with three changed files reads "main · 3 dirty". The fallback plays no part
    // here.
    return std::string(branch.empty() ? std::string_view("-") : branch) + " · " + count_text(f.git_dirty) + " dirty";
  }
  // Mission counts for open and blocked are list lengths, so they stop at kWorkbenchRows, while
  // git.dirty has its own uncapped counter.
  if (key == "missions.open") return count_text(f.missions_open.size());
  if (key == "missions.blocked") return count_text(f.missions_blocked.size());
  if (key == "missions.done") return count_text(f.missions_done);
  if (key == "missions.total") return count_text(f.missions_total);
  if (key == "missions.summary") {
    return count_text(f.missions_open.size()) + " open · " + count_text(f.missions_blocked.size()) + " blocked";
  }
  if (key == "memory.count") return count_text(f.memory_count);
  if (key == "skills.count") return count_text(f.skills_count);
  if (key == "ship.ready") return ship_ready(f) ? "ready" : "not ready";
  return std::string(fallback);
}

std::string interpolate_sources(const WorkbenchSnapshot& facts, std::string_view text) {
  if (text.find('{') == std::string_view::npos) return std::string(text);
  std::string out(text);
  std::string next;
  // Which placeholders the text holds, found in one pass over its braces;
  // found again only after a value was put in (it may bring later ones).
  std::uint32_t present = placeholders_in(out);
  // Each name gets one turn, which keeps values that contain placeholders from looping. With a
  // branch named "{git.dirty}" and three changed files, "on {git.branch}" becomes "on {git.dirty}"
  // and then "on 3". A value that brings in "{workspace.name}" leaves it as written, since that
  // turn has passed.
  for (std::size_t k = 0; k < kInterpolationKeys.size(); ++k) {
    if ((present & (1u << k)) == 0) continue;
    const std::string_view token = kInterpolationTokens[k];
    std::size_t at = out.find(token);
    const std::string value = resolve_source_text(facts, kInterpolationKeys[k], "");
    // Each occurrence of this key in the text as it stands; what a value
    // brings in is not searched again for this key, only for later ones.
    next.clear();
    std::size_t from = 0;
    // For "{git.dirty}/{git.dirty}" with two changed files, the token is 11 long: the first match
    // at 0 appends "2" and sets `from` to 11, the second at 12 appends "/" and "2", giving "2/2".
    for (; at != std::string::npos; at = out.find(token, from)) {
      next.append(out, from, at - from).append(value);
      from = at + token.size();
    }
    next.append(out, from, std::string::npos);
    // Swapping lets both buffers keep their capacity for the next name.
    out.swap(next);
    if (value.find('{') != std::string::npos) present = placeholders_in(out);
  }
  return out;
}

// Any "{" in the template makes it win over the source, even if it is no known placeholder. With
// source "git.branch" and template "no branch", the result is "main" on that branch and "no
// branch" without one.
std::string source_text(const WorkbenchSnapshot& facts, std::string_view key, std::string_view templ) {
  std::string filled = interpolate_sources(facts, templ);
  if (templ.find('{') != std::string_view::npos) return filled;
  if (!text::is_blank(key)) return resolve_source_text(facts, key, filled);
  return filled;
}

// Known names are judged by their numbers and lists, not their texts, because a text such as "0
// open · 0 blocked" is not blank. Some names here, such as "git.changes" and
// "missions.done_ratio", have a truth value but no text in resolve_source_text.
bool is_source_truthy(const WorkbenchSnapshot& f, std::string_view key) {
  key = trim_key(key);
  if (key.empty()) return true;
  // The row list counts as well as the number, so either one alone makes the source hold.
  if (key == "git.dirty" || key == "git.changes" || key == "git.dirty_ratio") {
    return f.git_dirty != 0 || !f.git_changes.empty();
  }
  if (key == "git.ahead") return f.git_ahead != 0;
  if (key == "git.behind") return f.git_behind != 0;
  if (key == "git.branch") return !text::is_blank(branch_of(f));
  if (key == "workspace.name") return !text::is_blank(f.workspace_name);
  if (key == "git.status") return !text::is_blank(branch_of(f)) || f.git_dirty != 0 || f.git_ahead != 0;
  if (key == "ship.ready") return ship_ready(f);
  if (key == "missions.open") return !f.missions_open.empty();
  if (key == "missions.blocked") return !f.missions_blocked.empty();
  if (key == "missions.summary") return !f.missions_open.empty() || !f.missions_blocked.empty();
  if (key == "missions.done") return f.missions_done != 0;
  if (key == "memory.count") return f.memory_count != 0;
  if (key == "skills.count") return f.skills_count != 0;
  if (key == "missions.total" || key == "missions.done_ratio") return f.missions_total != 0;
  const std::string value = resolve_source_text(f, key, "");
  if (value == "not ready" || value == "-") return false;
  bool is_number = false;
  const bool nonzero = reads_as_nonzero_number(text::trim(value), is_number);
  if (is_number) return nonzero;
  return !text::is_blank(value);
}

// Work in progress is amber and trouble is red, both green at zero. Names outside these groups,
// such as "missions.done", go on to the text comparison, where a count like "5" matches no tone
// word and gives the fallback.
std::string source_tone(const WorkbenchSnapshot& f, std::string_view key, std::string_view fallback) {
  key = trim_key(key);
  if (key.empty()) return std::string(fallback);
  if (key == "git.dirty" || key == "git.changes" || key == "git.dirty_ratio" || key == "git.ahead" ||
      key == "missions.open") {
    return is_source_truthy(f, key) ? "amber" : "green";
  }
  if (key == "git.behind" || key == "missions.blocked") return is_source_truthy(f, key) ? "red" : "green";
  if (key == "ship.ready") return ship_ready(f) ? "green" : "red";
  std::string value = resolve_source_text(f, key, fallback);
  const std::string word = text::to_lower_ascii(text::trim(value));
  for (const std::string_view tone : kToneWords) {
    // Compared trimmed and in lower case but returned as resolved, so a branch named "Red" gives
    // "Red".
    if (word == tone) return value;
  }
  return std::string(fallback);
}

// The blank test on `hide_when` is essential: a blank name counts as holding, so without it a
// widget with no hide condition would be hidden. An unknown name hides the widget when used in
// `when` and has no effect in `hide_when`.
bool is_visible(const WorkbenchSnapshot& facts, std::string_view when, std::string_view hide_when) {
  return (trim_key(when).empty() || is_source_truthy(facts, when)) &&
         (trim_key(hide_when).empty() || !is_source_truthy(facts, hide_when));
}

}  // namespace vessarin::extensions
