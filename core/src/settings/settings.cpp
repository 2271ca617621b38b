/*
 * Turns settings.json into a Settings value and back, and decides when and in which thread the
 * file is written. One table of rows, each pairing a key with a reader and a writer, drives both
 * directions. A load checks the text, parses it, folds a retired key, converts, limits the numbers
 * and runs the one-time repairs, while the relay key goes through the secret store instead of the
 * written file. SettingsFile gathers save requests, and Settings::save hands a finished text to
 * the shared Lane, which one job at a time empties; without a Post the caller writes directly. The
 * secret store has to be read by a load before a save may clear its relay key.
 */
#include "settings/settings.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <limits>
#include <span>
#include <system_error>

#include "credentials/codex_session.hpp"
#include "credentials/config_dirs.hpp"
#include "credentials/oauth.hpp"
#include "credentials/secret_store.hpp"
#include "util/fs.hpp"
#include "util/json.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace vessarin::settings {

namespace {

constexpr std::string_view kFileName = "settings.json";

// ---- enumerations -------------------------------------------------------

template <typename E>
struct Spellings;
// In these tables the position of a name is the numeric value of its enumerator, so the order has
// to follow the enum's declaration. Inserting an enumerator without its name at the same place
// shifts the meaning of stored values. The spelling is what the file holds, so changing one makes
// older files fail to convert.
template <>
struct Spellings<CodecSize> {
  static constexpr std::array<std::string_view, 2> names{"full", "compact"};
};
template <>
struct Spellings<PhoneTransport> {
  static constexpr std::array<std::string_view, 2> names{"Tailscale", "CloudRelay"};
};
template <>
struct Spellings<SidebarTab> {
  static constexpr std::array<std::string_view, 9> names{"Files",  "Search", "SourceControl", "Memory",    "Artifacts",
                                                         "Skills", "Agents", "Missions",      "Extensions"};
};
template <>
struct Spellings<ChatFont> {
  static constexpr std::array<std::string_view, 2> names{"sans", "monospace"};
};
template <>
struct Spellings<PermissionMode> {
  static constexpr std::array<std::string_view, 3> names{"Plan", "AcceptEdits", "Bypass"};
};
template <>
struct Spellings<BusySendMode> {
  static constexpr std::array<std::string_view, 2> names{"queue", "steer"};
};
template <>
struct Spellings<SandboxMode> {
  static constexpr std::array<std::string_view, 3> names{"advisory", "off", "os"};
};
template <>
struct Spellings<IndentStyle> {
  static constexpr std::array<std::string_view, 2> names{"Spaces", "Tabs"};
};
template <>
struct Spellings<CompletionTrigger> {
  static constexpr std::array<std::string_view, 2> names{"Automatic", "ManualOnly"};
};
template <>
struct Spellings<EditorFormatter> {
  static constexpr std::array<std::string_view, 2> names{"LanguageServer", "Prettier"};
};

template <typename E>
std::string_view spelling(E v) {
  // Indexes without a range check: the value has to be a declared enumerator that has a name in
  // its table.
  return Spellings<E>::names[static_cast<std::size_t>(v)];
}

// ---- reading ------------------------------------------------------------

Error bad(std::string_view key, std::string_view expected) {
  return Error(ErrorKind::InvalidData, std::string(key) + " is not " + std::string(expected));
}

// The read_value overloads share one contract: check the JSON type, return an error naming the key
// on a mismatch, and assign `out` only on success. Nothing is coerced, so 1 or "true" is refused
// for a bool.
Status read_value(std::string_view key, const Json& v, bool& out) {
  if (!v.is_boolean()) return bad(key, "true or false");
  out = v.get<bool>();
  return {};
}

Status read_value(std::string_view key, const Json& v, std::string& out) {
  if (!v.is_string()) return bad(key, "a text");
  out = v.get<std::string>();
  return {};
}

// Null is a valid value here and clears the path, which is different from an absent key:
// read_record skips that one and leaves the earlier value.
Status read_value(std::string_view key, const Json& v, std::optional<stdfs::path>& out) {
  if (v.is_null()) {
    out.reset();
    return {};
  }
  if (!v.is_string()) return bad(key, "a text or null");
  out = stdfs::path(v.get<std::string>());
  return {};
}

Status read_value(std::string_view key, const Json& v, std::optional<std::string>& out) {
  if (v.is_null()) {
    out.reset();
    return {};
  }
  if (!v.is_string()) return bad(key, "a text or null");
  out = v.get<std::string>();
  return {};
}

// Narrows by hand at the top of the range, because the language does not define the cast of a
// double too large for a float. For example 1e39 becomes infinity, which the limits later replace
// by a fallback, while 0.38 is simply rounded.
float to_f32(double d) {
  // Half an ulp above the largest float rounds to infinity.
  constexpr double kOverflow = 0x1.ffffffp127;
  if (std::isfinite(d) && std::fabs(d) >= kOverflow) return d < 0 ? -INFINITY : INFINITY;
  return static_cast<float>(d);
}

// Null is refused here, so one float written as null would fail the whole conversion. Infinity is
// let through; on a load, normalise deals with it.
Status read_value(std::string_view key, const Json& v, float& out) {
  if (!v.is_number()) return bad(key, "a number");
  out = to_f32(v.get<double>());
  return {};
}

template <typename U>
  requires std::is_unsigned_v<U>
Status read_value(std::string_view key, const Json& v, U& out) {
  // A negative number or one with a fraction part, such as -1 or 4.0, is not an unsigned JSON
  // number and is refused. The range is tested on 64 bits before the narrowing: 256 for a uint8_t
  // is an error, not 0. A bool also counts as an unsigned type, but its own overload is preferred
  // to this template.
  if (!v.is_number_unsigned() || v.get<std::uint64_t>() > std::numeric_limits<U>::max()) {
    return bad(key, "an integer from 0 to " + std::to_string(std::numeric_limits<U>::max()));
  }
  out = static_cast<U>(v.get<std::uint64_t>());
  return {};
}

template <typename T>
Status read_list(std::string_view key, const Json& v, std::vector<T>& out) {
  if (!v.is_array()) return bad(key, "a list of texts");
  // Collected apart and moved in at the end, so a wrong item in the middle leaves the old list
  // whole.
  std::vector<T> items;
  for (const Json& item : v) {
    if (!item.is_string()) return bad(key, "a list of texts");
    items.emplace_back(item.get<std::string>());
  }
  out = std::move(items);
  return {};
}
Status read_value(std::string_view key, const Json& v, std::vector<std::string>& out) { return read_list(key, v, out); }
Status read_value(std::string_view key, const Json& v, std::vector<stdfs::path>& out) { return read_list(key, v, out); }

Status read_value(std::string_view key, const Json& v, Position& out) {
  if (v.is_null()) {
    out.reset();
    return {};
  }
  // The size is tested before the two elements are touched. [10, 20.5] is accepted; a list of one
  // or three numbers is an error.
  if (!v.is_array() || v.size() != 2 || !v[0].is_number() || !v[1].is_number()) {
    return bad(key, "null or a pair of numbers");
  }
  out = std::make_pair(to_f32(v[0].get<double>()), to_f32(v[1].get<double>()));
  return {};
}

template <typename E>
  requires std::is_enum_v<E>
Status read_value(std::string_view key, const Json& v, E& out) {
  // Two forms name an enumerator: the plain text "compact", or an object with that single key and
  // a null value, {"compact": null}. The pointer refers into `v`, so no copy is made. The
  // comparison is exact, including case, and an unknown name is an error rather than a default.
  const std::string* name = nullptr;
  if (v.is_string()) {
    name = &v.get_ref<const std::string&>();
  } else if (v.is_object() && v.size() == 1 && v.begin().value().is_null()) {
    name = &v.begin().key();
  }
  if (name != nullptr) {
    const auto& names = Spellings<E>::names;
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] == *name) {
        out = static_cast<E>(i);
        return {};
      }
    }
  }
  return bad(key, "one of its allowed values");
}

// ---- writing ------------------------------------------------------------

// A JSON string in the file's escaping (control characters, quote and
// backslash escaped; everything else as is), invalid UTF-8 as U+FFFD.
void append_json_string(std::string& out, std::string_view raw) { out += json::dump_compact(Json(std::string(raw))); }

// The pretty writer: two spaces per level, "key": value, "," at line ends.
class Writer {
 public:
  std::string out;

  void open_object() {
    out += '{';
    ++depth_;
    first_ = true;
  }
  void close_object() { close('}'); }
  void open_array() {
    out += '[';
    ++depth_;
    first_ = true;
  }
  void close_array() { close(']'); }
  void key(std::string_view k) {
    next();
    append_json_string(out, k);
    out += ": ";
  }
  // Starts an array element.
  void element() { next(); }

 private:
  // Writes what stands before a member: a comma unless it is the first, a line end, and two spaces
  // per level. At depth 1 the first key gives a line end and two spaces, the second a comma before
  // the same.
  void next() {
    if (!first_) out += ',';
    out += '\n';
    out.append(static_cast<std::size_t>(depth_) * 2, ' ');
    first_ = false;
  }
  // An object or array with no members closes on the same line, as {} or []. Afterwards first_ is
  // false, because the container just closed is itself a member of its parent and the next one
  // there needs a comma.
  void close(char c) {
    --depth_;
    if (!first_) {
      out += '\n';
      out.append(static_cast<std::size_t>(depth_) * 2, ' ');
    }
    out += c;
    first_ = false;
  }
  // Number of containers open now; it returns to 0 when the outermost one is closed.
  int depth_ = 0;
  // Whether the innermost open container is still without a member.
  bool first_ = true;
};

void write_value(Writer& w, bool v) { w.out += v ? "true" : "false"; }
void write_value(Writer& w, const std::string& v) { append_json_string(w.out, v); }
void write_value(Writer& w, float v) { w.out += format_f32(v); }
template <typename U>
  requires std::is_unsigned_v<U>
void write_value(Writer& w, U v) {
  w.out += std::to_string(static_cast<std::uint64_t>(v));
}
template <typename E>
  requires std::is_enum_v<E>
void write_value(Writer& w, E v) {
  append_json_string(w.out, spelling(v));
}
// The JSON writer replaces invalid UTF-8 with U+FFFD, so such a path would come back as the name
// of a different file. Callers use this test to write null or to leave the entry out instead.
bool writable_path(const stdfs::path& p) { return text::is_valid_utf8(p.native()); }
void write_value(Writer& w, const std::optional<stdfs::path>& v) {
  if (v && writable_path(*v)) {
    append_json_string(w.out, v->native());
  } else {
    w.out += "null";
  }
}
void write_value(Writer& w, const std::optional<std::string>& v) {
  if (v) {
    append_json_string(w.out, *v);
  } else {
    w.out += "null";
  }
}
template <typename T>
void write_list(Writer& w, const std::vector<T>& items) {
  w.open_array();
  for (const T& item : items) {
    if constexpr (std::is_same_v<T, stdfs::path>) {
      // The skip has to come before element(), which already writes the comma and the indentation;
      // after it, a dropped path would leave a gap that is not valid JSON.
      if (!writable_path(item)) continue;
      w.element();
      append_json_string(w.out, item.native());
    } else {
      w.element();
      append_json_string(w.out, item);
    }
  }
  w.close_array();
}
void write_value(Writer& w, const std::vector<std::string>& v) { write_list(w, v); }
void write_value(Writer& w, const std::vector<stdfs::path>& v) { write_list(w, v); }
void write_value(Writer& w, const Position& v) {
  if (!v) {
    w.out += "null";
    return;
  }
  w.open_array();
  w.element();
  write_value(w, v->first);
  w.element();
  write_value(w, v->second);
  w.close_array();
}

// ---- records: rows in key order ------------------------------------------

template <typename R>
struct Row {
  std::string_view key;
  Status (*read)(R&, const Json&);
  void (*write)(Writer&, const R&);
  std::string_view section = {};  // of a row of the whole file: the section that holds the key
};

#define VESSARIN_ROW(R, field)                                                                   \
  Row<R> {                                                                                       \
    #field, [](R& r, const Json& v) -> Status { return read_value(#field, v, r.field); },       \
        [](Writer& w, const R& r) { write_value(w, r.field); }                                   \
  }

// A key of the whole file, held by the section S (a key another section holds
// does not compile).
#define VESSARIN_FILE_ROW(S, field)                                                                           \
  Row<Settings> {                                                                                             \
    #field, [](Settings& r, const Json& v) -> Status { return read_value(#field, v, section_of<S>(r).field); }, \
        [](Writer& w, const Settings& r) { write_value(w, section_of<S>(r).field); }, S::kSection              \
  }

// Declared ahead because the two depend on each other: the row tables below call these overloads,
// and their definitions further down use the tables.
Status read_value(std::string_view key, const Json& v, EditorLspSettings& out);
Status read_value(std::string_view key, const Json& v, EditorSettings& out);
void write_value(Writer& w, const EditorLspSettings& v);
void write_value(Writer& w, const EditorSettings& v);

// The order of a row table is the order in which keys are written, and also the meaning of each
// position when a record is given as an array.
const std::array<Row<EditorLspSettings>, 5> kLspRows{
    VESSARIN_ROW(EditorLspSettings, rust),   VESSARIN_ROW(EditorLspSettings, typescript),
    VESSARIN_ROW(EditorLspSettings, python), VESSARIN_ROW(EditorLspSettings, go),
    VESSARIN_ROW(EditorLspSettings, clangd),
};

const std::array<Row<EditorSettings>, 13> kEditorRows{
    VESSARIN_ROW(EditorSettings, fuzzy_completion),
    VESSARIN_ROW(EditorSettings, auto_pairs),
    VESSARIN_ROW(EditorSettings, indent_width),
    VESSARIN_ROW(EditorSettings, indent_style),
    VESSARIN_ROW(EditorSettings, completion_trigger),
    VESSARIN_ROW(EditorSettings, lsp),
    VESSARIN_ROW(EditorSettings, format_on_save),
    VESSARIN_ROW(EditorSettings, format_on_paste),
    VESSARIN_ROW(EditorSettings, format_on_type),
    VESSARIN_ROW(EditorSettings, organize_imports_on_save),
    VESSARIN_ROW(EditorSettings, formatter),
    VESSARIN_ROW(EditorSettings, semantic_highlight),
    VESSARIN_ROW(EditorSettings, inlay_hints),
};

// The number of slots has to match the number of rows. A missing row would leave a slot with null
// function pointers, which write_record would call. Adding a key takes a member in a section, a
// row here and a larger count; moving a row changes both the written order and the positions of
// the array form.
const std::array<Row<Settings>, 74> kSettingsRows{
    VESSARIN_FILE_ROW(ProjectsSettings, last_workspace),
    VESSARIN_FILE_ROW(GeneralSettings, theme),
    VESSARIN_FILE_ROW(CodecSettings, codec_size),
    VESSARIN_FILE_ROW(CodecSettings, codec_collapsed),
    VESSARIN_FILE_ROW(PhoneSettings, remote_public_url),
    VESSARIN_FILE_ROW(PhoneSettings, remote_ntfy_topic),
    VESSARIN_FILE_ROW(PhoneSettings, phone_companion_enabled),
    VESSARIN_FILE_ROW(PhoneSettings, remote_relay_url),
    VESSARIN_FILE_ROW(PhoneSettings, remote_relay_room),
    VESSARIN_FILE_ROW(PhoneSettings, remote_relay_key),
    VESSARIN_FILE_ROW(PhoneSettings, phone_transport),
    VESSARIN_FILE_ROW(PhoneSettings, phone_home_name),
    VESSARIN_FILE_ROW(GeneralSettings, tab),
    VESSARIN_FILE_ROW(ProjectsSettings, recents),
    VESSARIN_FILE_ROW(CodecSettings, codec_muted),
    VESSARIN_FILE_ROW(PerformanceSettings, reduced_effects),
    VESSARIN_FILE_ROW(PerformanceSettings, scanlines),
    VESSARIN_FILE_ROW(PerformanceSettings, scroll_speed),
    VESSARIN_FILE_ROW(ChatSettings, chat_font),
    VESSARIN_FILE_ROW(ChatSettings, chat_font_size),
    VESSARIN_FILE_ROW(ChatSettings, chat_focus_mode),
    VESSARIN_FILE_ROW(AgentSettings, agent_model),
    VESSARIN_FILE_ROW(AgentSettings, permission_mode),
    VESSARIN_FILE_ROW(AgentSettings, agent_panel_visible),
    VESSARIN_FILE_ROW(AgentSettings, agent_panel_ratio),
    VESSARIN_FILE_ROW(MissionSettings, mission_auto_continue),
    VESSARIN_FILE_ROW(MissionSettings, agent_handles_campaigns),
    VESSARIN_FILE_ROW(MissionSettings, agent_publishes_team_memory),
    VESSARIN_FILE_ROW(AgentSettings, busy_send_mode),
    VESSARIN_FILE_ROW(AgentSettings, manual_agent_pick),
    VESSARIN_FILE_ROW(AgentSettings, worktree_isolation),
    VESSARIN_FILE_ROW(MissionSettings, mission_concurrency),
    VESSARIN_FILE_ROW(AgentSettings, ask_timeout_secs),
    VESSARIN_FILE_ROW(StartupSettings, console_intro_seen),
    VESSARIN_FILE_ROW(StartupSettings, onboarding_done),
    VESSARIN_FILE_ROW(StartupSettings, last_seen_version),
    VESSARIN_FILE_ROW(MissionSettings, auto_memory_tidy),
    VESSARIN_FILE_ROW(MissionSettings, auto_prune_build_cache),
    VESSARIN_FILE_ROW(GeneralSettings, show_commit_avatars),
    VESSARIN_FILE_ROW(SafetySettings, sandbox_enabled),
    VESSARIN_FILE_ROW(SafetySettings, sandbox_mode),
    VESSARIN_FILE_ROW(SafetySettings, sandbox_grant_dirs),
    VESSARIN_FILE_ROW(SafetySettings, command_approval),
    VESSARIN_FILE_ROW(SafetySettings, edit_review),
    VESSARIN_FILE_ROW(SafetySettings, review_first_edit),
    VESSARIN_FILE_ROW(SafetySettings, quality_gate),
    VESSARIN_FILE_ROW(MissionSettings, ci_auto_fix),
    VESSARIN_FILE_ROW(MissionSettings, auto_draft_pr_on_campaign_finish),
    VESSARIN_FILE_ROW(ExtensionsSettings, disabled_extensions),
    VESSARIN_FILE_ROW(EditorSection, editor),
    VESSARIN_FILE_ROW(TerminalSettings, terminal_font_size),
    VESSARIN_FILE_ROW(TerminalSettings, terminal_attached),
    VESSARIN_FILE_ROW(TerminalSettings, terminal_dock_width),
    VESSARIN_FILE_ROW(TerminalSettings, terminal_dock_height),
    VESSARIN_FILE_ROW(TerminalSettings, terminal_dock_anchor_y),
    VESSARIN_FILE_ROW(TerminalSettings, terminal_fab_pos),
    VESSARIN_FILE_ROW(PerformanceDockSettings, performance_attached),
    VESSARIN_FILE_ROW(PerformanceDockSettings, performance_dock_anchor_y),
    VESSARIN_FILE_ROW(PerformanceDockSettings, performance_fab_pos),
    VESSARIN_FILE_ROW(DebugDockSettings, debug_attached),
    VESSARIN_FILE_ROW(DebugDockSettings, debug_dock_anchor_y),
    VESSARIN_FILE_ROW(DebugDockSettings, debug_fab_pos),
    VESSARIN_FILE_ROW(LearningDockSettings, learning_attached),
    VESSARIN_FILE_ROW(LearningDockSettings, learning_dock_anchor_y),
    VESSARIN_FILE_ROW(LearningDockSettings, learning_fab_pos),
    VESSARIN_FILE_ROW(DockablesSettings, console_dockable_enabled),
    VESSARIN_FILE_ROW(DockablesSettings, performance_dockable_enabled),
    VESSARIN_FILE_ROW(DockablesSettings, debug_dockable_enabled),
    VESSARIN_FILE_ROW(DockablesSettings, learning_dockable_enabled),
    VESSARIN_FILE_ROW(DockablesSettings, dockable_tabs_compact),
    VESSARIN_FILE_ROW(DockablesSettings, dockable_tabs_extended_default_migrated),
    VESSARIN_FILE_ROW(DockablesSettings, dockable_console_only_default_migrated),
    VESSARIN_FILE_ROW(ToursSettings, completed_tour_ids),
    VESSARIN_FILE_ROW(TerminalSettings, terminal_default_shell),
};

#undef VESSARIN_ROW
#undef VESSARIN_FILE_ROW

// These keys stand outside the row table because they are written only when set, after the table's
// keys, whereas a row is written on each save.
constexpr std::string_view kSourceRootKey = "self_rebuild_source_root";
constexpr std::string_view kGrokUsageUrlKey = "grok_usage_url";

// Keys owned by the sign-ins, which read them from the file themselves.
constexpr std::array<std::string_view, 5> kSignInSettingKeys = {
    credentials::kCodexClientIdSetting, credentials::kCodexIssuerSetting, credentials::kCodexCallbackPortSetting,
    credentials::kXaiClientIdSetting, credentials::kXaiIssuerSetting};

// Reads an object key by key (unknown keys ignored) or an array by position
// (surplus elements an error) into `out`, which holds the absent values.
template <typename R, std::size_t N>
Status read_record(std::string_view what, const Json& v, R& out, const std::array<Row<R>, N>& rows) {
  // Goes by the rows, not by the document's keys, so the outcome does not depend on the order in
  // the file. An absent key leaves `out` as the caller prepared it. The first wrong value stops
  // the reading with the earlier rows already stored, which is why the callers pass a local value
  // and drop it on failure.
  if (v.is_object()) {
    for (const Row<R>& row : rows) {
      auto it = v.find(std::string(row.key));
      if (it == v.end()) continue;
      if (auto st = row.read(out, *it); !st) return st;
    }
    return {};
  }
  if (v.is_array()) {
    // A shorter array is fine: with kLspRows, [false, true] sets rust and typescript and leaves
    // the other three. The bound also keeps rows[i] within the table.
    if (v.size() > N) return Error(ErrorKind::InvalidData, std::string(what) + " has more elements than keys");
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (auto st = rows[i].read(out, v[i]); !st) return st;
    }
    return {};
  }
  return bad(what, "an object");
}

// Leaves the object open on purpose: the caller calls close_object(), so that settings_json_text
// can add its optional keys after the rows. `skip` names one key to leave out.
template <typename R, std::size_t N>
void write_record(Writer& w, const R& value, const std::array<Row<R>, N>& rows, std::string_view skip = {}) {
  w.open_object();
  for (const Row<R>& row : rows) {
    if (row.key == skip) continue;
    w.key(row.key);
    row.write(w, value);
  }
}

Status read_value(std::string_view key, const Json& v, EditorLspSettings& out) {
  // Starts from the initialisers and not from what `out` holds, so keys missing in a nested object
  // get the fresh values. {"rust": false} gives rust off and the other four on.
  EditorLspSettings value;
  if (auto st = read_record(key, v, value, kLspRows); !st) return st;
  out = value;
  return {};
}

Status read_value(std::string_view key, const Json& v, EditorSettings& out) {
  // As for the language servers: absent keys fall back to the initialisers, and a failure in any
  // row, the nested lsp object included, leaves `out` alone.
  EditorSettings value;
  if (auto st = read_record(key, v, value, kEditorRows); !st) return st;
  out = value;
  return {};
}

void write_value(Writer& w, const EditorLspSettings& v) {
  write_record(w, v, kLspRows);
  w.close_object();
}

void write_value(Writer& w, const EditorSettings& v) {
  write_record(w, v, kEditorRows);
  w.close_object();
}

// ---- the load's steps ------------------------------------------------------

Settings absent_values() {
  // What a key missing from an existing file means, which differs from a fresh install in three
  // places. A file shows that the program has run before, so the first-run setup counts as done; a
  // missing repair flag means that repair has still to run. With no file at all these values are
  // not used.
  Settings s;
  s.onboarding_done = true;
  s.dockable_tabs_extended_default_migrated = false;
  s.dockable_console_only_default_migrated = false;
  return s;
}

// Step 4: the retired `agent_handles_memory` folds into the team-memory switch.
void fold_legacy_memory_key(Json& doc) {
  if (!doc.is_object()) return;
  std::optional<bool> old_value;
  auto it = doc.find("agent_handles_memory");
  if (it != doc.end()) {
    if (it->is_boolean()) old_value = it->get<bool>();
    // The erase may invalidate iterators, so the other key is looked up only after it.
    doc.erase(it);
  }
  std::optional<bool> new_value;
  auto current = doc.find("agent_publishes_team_memory");
  if (current != doc.end() && current->is_boolean()) new_value = current->get<bool>();
  // The switch ends up on only if neither key says false; a missing or non-boolean one counts as
  // true. Old false with new true gives false, old true alone gives true. With no boolean in
  // either, nothing is written, and a wrong type under the current key is still reported by the
  // conversion.
  if (old_value || new_value) doc["agent_publishes_team_memory"] = new_value.value_or(true) && old_value.value_or(true);
}

// The keys kept for their other readers, from a file that is an object.
Status read_kept(const Json& doc, KeptSettings& kept) {
  auto it = doc.find(std::string(kSourceRootKey));
  if (it != doc.end()) {
    // A null is accepted and leaves the value empty, so the next save no longer writes the key.
    if (auto st = read_value(kSourceRootKey, *it, kept.self_rebuild_source_root); !st) return st;
  }
  it = doc.find(std::string(kGrokUsageUrlKey));
  if (it != doc.end()) {
    if (auto st = read_value(kGrokUsageUrlKey, *it, kept.grok_usage_url); !st) return st;
  }
  for (std::string_view key : kSignInSettingKeys) {
    auto found = doc.find(std::string(key));
    // The value's type is not checked, since it is only carried along as JSON text. Entries are
    // appended, so `kept` has to arrive with an empty list.
    if (found != doc.end()) kept.kept_sign_in_settings.emplace_back(std::string(key), json::dump_compact(*found));
  }
  return {};
}

// Step 5.
Result<Settings> convert(const Json& doc) {
  Settings s = absent_values();
  if (auto st = read_record("settings", doc, s, kSettingsRows); !st) return st.error();
  // The array form has positions only for the table's rows, so the kept keys can come from an
  // object alone.
  if (doc.is_object()) {
    if (auto st = read_kept(doc, s); !st) return st.error();
  }
  return s;
}

// Tests for finiteness first, because NaN compares false with both bounds and would pass through
// the clamp. With a fallback of 13 and limits 9 to 28, a size of 40 gives 28, 5 gives 9 and
// infinity gives 13.
float limited(float v, float fallback, float lo, float hi) {
  if (!std::isfinite(v)) return fallback;
  return std::clamp(v, lo, hi);
}

// Step 7: the panel width of old files becomes a ratio.
void apply_legacy_panel_width(const Json& doc, Settings& s) {
  // A ratio in the file wins over the old width, even if the ratio itself could not be read.
  if (!doc.is_object() || doc.contains("agent_panel_ratio")) return;
  auto it = doc.find("agent_panel_width");
  if (it == doc.end() || !it->is_number()) return;
  // A width of 480 becomes 0.4; 900 would be 0.75 and is limited to 0.65.
  const float ratio = to_f32(it->get<double>()) / 1200.0f;
  s.agent_panel_ratio = limited(ratio, 0.38f, 0.15f, 0.65f);
}

// False for an empty position as well, so a caller that cares about the difference has to test for
// a value first.
bool finite_position(const Position& p) { return p && std::isfinite(p->first) && std::isfinite(p->second); }

// Steps 8 to 10, and every float finite so that a save never writes null.
void normalise(Settings& s) {
  // An enabled sandbox whose mode is Off contradicts itself; the switch wins and the mode becomes
  // Advisory.
  if (s.sandbox_mode == SandboxMode::Off && s.sandbox_enabled) s.sandbox_mode = SandboxMode::Advisory;
  if (s.agent_model == "grok-composer-2.5") s.agent_model = "grok-composer-2.5-fast";

  // Each fallback repeats the member's initialiser in its section, so a changed default has to be
  // changed in both places.
  s.terminal_font_size = limited(s.terminal_font_size, 13.0f, 9.0f, 28.0f);
  s.chat_font_size = limited(s.chat_font_size, 12.0f, 10.0f, 18.0f);
  s.agent_panel_ratio = limited(s.agent_panel_ratio, 0.38f, 0.15f, 0.65f);
  s.terminal_dock_width = limited(s.terminal_dock_width, 420.0f, 280.0f, 900.0f);
  s.terminal_dock_anchor_y = limited(s.terminal_dock_anchor_y, 0.9f, 0.05f, 0.95f);
  s.performance_dock_anchor_y = limited(s.performance_dock_anchor_y, 0.72f, 0.05f, 0.95f);
  s.debug_dock_anchor_y = limited(s.debug_dock_anchor_y, 0.55f, 0.05f, 0.95f);
  const float h = s.terminal_dock_height;
  // Zero is kept as a value of its own, outside the limits, and stands in for negative and
  // non-finite heights too. Any positive height is brought into the range: 50 becomes 140.
  s.terminal_dock_height = std::isfinite(h) && h > 0.0f ? std::clamp(h, 140.0f, 1200.0f) : 0.0f;
  for (Position* p : {&s.terminal_fab_pos, &s.performance_fab_pos, &s.debug_fab_pos}) {
    if (!finite_position(*p)) p->reset();
  }
  constexpr float kEpsilon = std::numeric_limits<float>::epsilon();
  // Works on the limited values, so it has to follow the clamps above. When the terminal and
  // performance docks both sit at 0.9, the second moves to 0.72 and they no longer share an
  // anchor.
  if (std::fabs(s.terminal_dock_anchor_y - 0.9f) < kEpsilon &&
      std::fabs(s.performance_dock_anchor_y - 0.9f) < kEpsilon) {
    s.performance_dock_anchor_y = 0.72f;
  }
  // The learning dock keeps what it read, but a value the file cannot hold
  // (null in a float's place) would cost the next load the whole file.
  const Settings fresh;
  // Only made finite, not limited: a finite scroll speed of any size is kept.
  if (!std::isfinite(s.scroll_speed)) s.scroll_speed = fresh.scroll_speed;
  if (!std::isfinite(s.learning_dock_anchor_y)) s.learning_dock_anchor_y = fresh.learning_dock_anchor_y;
  if (s.learning_fab_pos && !finite_position(s.learning_fab_pos)) s.learning_fab_pos.reset();
}

// Steps 11 and 12; true when either changed anything.
bool one_time_repairs(Settings& s) {
  bool changed = false;
  if (!s.dockable_tabs_extended_default_migrated) {
    s.dockable_tabs_compact = false;
    s.dockable_tabs_extended_default_migrated = true;
    changed = true;
  }
  if (!s.dockable_console_only_default_migrated) {
    s.console_dockable_enabled = true;
    s.performance_dockable_enabled = false;
    s.debug_dockable_enabled = false;
    s.learning_dockable_enabled = false;
    s.dockable_console_only_default_migrated = true;
    changed = true;
  }
  return changed;
}

// The text stages of the load: UTF-8, JSON, fold, convert. `doc` keeps the
// parsed value (for step 7) even when the conversion fails.
Result<Settings> read_settings_text(std::string_view text, std::optional<Json>& doc) {
  // Each stage returns at its first error. If this test or the parse fails, `doc` stays empty; if
  // only the conversion fails, it holds the parsed and folded document, and the caller has to test
  // for that.
  if (!text::is_valid_utf8(text)) return Error(ErrorKind::InvalidData, "the file is not UTF-8 text");
  json::ParseOptions options;
  options.reject_duplicate_keys = false;  // the last of a repeated key counts
  auto parsed = json::parse(text, options);
  if (!parsed) return parsed.error();
  doc = std::move(*parsed);
  // Must come before the conversion, which ignores unknown keys and would lose the retired switch.
  fold_legacy_memory_key(*doc);
  return convert(*doc);
}

}  // namespace

// These overloads give other files the same spellings that the reader and writer use, while the
// tables stay private here.
std::string_view stored_name(CodecSize v) { return spelling(v); }
std::string_view stored_name(PhoneTransport v) { return spelling(v); }
std::string_view stored_name(SidebarTab v) { return spelling(v); }
std::string_view stored_name(ChatFont v) { return spelling(v); }
std::string_view stored_name(PermissionMode v) { return spelling(v); }
std::string_view stored_name(BusySendMode v) { return spelling(v); }
std::string_view stored_name(SandboxMode v) { return spelling(v); }
std::string_view stored_name(IndentStyle v) { return spelling(v); }
std::string_view stored_name(CompletionTrigger v) { return spelling(v); }
std::string_view stored_name(EditorFormatter v) { return spelling(v); }

std::string settings_json_text(const Settings& settings) {
  Writer w;
  // The relay key has a row, so an older file that contains it can still be read, but it is left
  // out of the text here and goes to the secret store in write_now.
  write_record(w, settings, kSettingsRows, "remote_relay_key");
  if (settings.self_rebuild_source_root) {
    w.key(kSourceRootKey);
    write_value(w, settings.self_rebuild_source_root);
  }
  if (settings.grok_usage_url) {
    w.key(kGrokUsageUrlKey);
    write_value(w, settings.grok_usage_url);
  }
  for (const auto& [key, value] : settings.kept_sign_in_settings) {
    w.key(key);
    // Already JSON text from read_kept, so it is inserted as it is; running it through the string
    // writer would quote it a second time.
    w.out += value;
  }
  w.close_object();
  // The explicit move is needed because a member of a local object is otherwise copied on return.
  return std::move(w.out);
}

// The same steps as Settings::load but on a text alone: no file is moved or written and no secret
// store is asked. The caller learns from `repaired` that the result differs from the text by a
// one-time repair.
Result<ParsedSettings> parse_settings_text(std::string_view text) {
  std::optional<Json> doc;
  auto converted = read_settings_text(text, doc);
  if (!converted) return converted.error();
  ParsedSettings out{std::move(*converted), false};
  // `doc` surely has a value here, since a successful conversion implies a successful parse.
  apply_legacy_panel_width(*doc, out.settings);
  normalise(out.settings);
  out.repaired = one_time_repairs(out.settings);
  return out;
}

// Reads one section without judging the rest: a wrong value under another section's key does not
// matter here. The values come back as stored, with no fold, limits or repairs, so a
// terminal_font_size of 40 stays 40. The array form is refused because its positions span all
// sections.
template <class S>
  requires SettingsSection<S>
Result<S> read_section(std::string_view text) {
  if (!text::is_valid_utf8(text)) return Error(ErrorKind::InvalidData, "the file is not UTF-8 text");
  json::ParseOptions options;
  options.reject_duplicate_keys = false;  // the last of a repeated key counts, as at the load
  auto doc = json::parse(text, options);
  if (!doc) return doc.error();
  if (!doc->is_object()) return bad("settings", "an object");
  // Absent keys take the fresh-install values here, not those of absent_values().
  Settings whole;
  for (const Row<Settings>& row : kSettingsRows) {
    // Sections are matched by name, so each kSection has to be unique; two equal names would mix
    // their rows.
    if (row.section != S::kSection) continue;
    auto it = doc->find(std::string(row.key));
    if (it == doc->end()) continue;
    if (auto st = row.read(whole, *it); !st) return st.error();
  }
  // The kept keys have no rows, so the loop above finds nothing for this section.
  if constexpr (std::is_same_v<S, KeptSettings>) {
    if (auto st = read_kept(*doc, whole); !st) return st.error();
  }
  return section_of<S>(whole);
}

// The template's body is visible only in this file, so it is instantiated here for each section. A
// new section needs its own line, or callers fail to link.
#define VESSARIN_READ_SECTION(S) template Result<S> read_section<S>(std::string_view text);
VESSARIN_READ_SECTION(ProjectsSettings)
VESSARIN_READ_SECTION(GeneralSettings)
VESSARIN_READ_SECTION(CodecSettings)
VESSARIN_READ_SECTION(PhoneSettings)
VESSARIN_READ_SECTION(PerformanceSettings)
VESSARIN_READ_SECTION(ChatSettings)
VESSARIN_READ_SECTION(AgentSettings)
VESSARIN_READ_SECTION(MissionSettings)
VESSARIN_READ_SECTION(StartupSettings)
VESSARIN_READ_SECTION(SafetySettings)
VESSARIN_READ_SECTION(ExtensionsSettings)
VESSARIN_READ_SECTION(EditorSection)
VESSARIN_READ_SECTION(TerminalSettings)
VESSARIN_READ_SECTION(PerformanceDockSettings)
VESSARIN_READ_SECTION(DebugDockSettings)
VESSARIN_READ_SECTION(LearningDockSettings)
VESSARIN_READ_SECTION(DockablesSettings)
VESSARIN_READ_SECTION(ToursSettings)
VESSARIN_READ_SECTION(KeptSettings)
#undef VESSARIN_READ_SECTION

std::string corrupt_settings_warning(const stdfs::path& kept_as) {
  return "Your settings file could not be read; it was kept as " + kept_as.string() +
         " and the defaults are in use.";
}

Settings Settings::defaults() { return Settings(); }

// The writer job's side of a SettingsFile, shared with the job so that it
// outlives a file moved or gone while the job runs. Only one job runs at a
// time, so the relay key it keeps is touched by one thread at once.
struct SettingsFile::Lane {
  // A snapshot taken by the saving thread, so the job does not touch the live Settings value.
  struct Write {
    stdfs::path path;
    std::string text;
    std::string relay_key;
  };
  // The outcome of a load made by the job. The block on saves travels with it because that load
  // runs on a separate SettingsFile.
  struct Reloaded {
    SettingsLoad load;
    bool saves_blocked = false;
  };
  // Not owned: the store and the clock have to outlive the last job that uses this lane.
  credentials::SecretStore* secrets = nullptr;
  std::optional<stdfs::path> config_dir;
  const Clock* clock = nullptr;
  // Empty means that the store has not been read yet; an empty text means that it was read and
  // holds no key. write_now relies on this difference.
  std::optional<std::string> stored_relay_key;  // what the secret store holds, as far as known

  // Guards the fields that follow it. It is held only for short exchanges, not during file work,
  // so a save from the window does not wait for the disk.
  std::mutex mu;
  std::condition_variable idle;
  std::optional<Write> waiting;  // the newest text not yet written
  // A flag and not a count: several requests before the job gets to them lead to one reload.
  bool reload_waiting = false;
  // Set under the mutex just before a job is posted and cleared by run_lane when it finds no more
  // work; this keeps it to one job at a time.
  bool running = false;
  // Grows with each failed write of the job until take_save_errors empties it, whereas last_error
  // keeps only the latest outcome.
  std::vector<std::string> errors;
  std::optional<std::string> last_error;  // of the last write the job made
  std::optional<Reloaded> reloaded;
};

SettingsFile::SettingsFile(std::optional<stdfs::path> config_dir, credentials::SecretStore* secrets,
                           const Clock* clock)
    : config_dir_(std::move(config_dir)), secrets_(secrets), clock_(clock), lane_(std::make_shared<Lane>()) {
  lane_->secrets = secrets_;
  lane_->config_dir = config_dir_;
  lane_->clock = clock_;
}

// The value of save_pending_from may be gone by now: only the jobs are waited for.
SettingsFile::~SettingsFile() { wait_idle(); }
// Moving leaves the source with a null lane_, hence the tests for it in the methods that may still
// be called, such as the destructor's wait_idle. Assignment gives up the old lane without waiting;
// a job still running there holds its own shared_ptr.
SettingsFile::SettingsFile(SettingsFile&&) noexcept = default;
SettingsFile& SettingsFile::operator=(SettingsFile&&) noexcept = default;

// From here on, saves and reloads go to jobs. `post` has to queue the job and return: it is called
// with the lane's mutex held, and run_lane locks the same mutex, so running the job inside the
// call would block for ever.
void SettingsFile::write_in_jobs(Post post) { post_ = std::move(post); }

std::vector<std::string> SettingsFile::take_save_errors() {
  if (!lane_) return {};
  std::lock_guard lock(lane_->mu);
  // Hands over and empties the list in one step, so each message is reported once.
  return std::exchange(lane_->errors, {});
}

// Covers the whole way of a change: requested, waiting in the lane, or being written. A running
// reload also counts.
bool SettingsFile::writing() const {
  if (save_pending_) return true;
  if (!lane_) return false;
  std::lock_guard lock(lane_->mu);
  return lane_->running || lane_->waiting.has_value();
}

std::optional<std::string> SettingsFile::last_write_error() const {
  if (!lane_) return std::nullopt;
  std::lock_guard lock(lane_->mu);
  return lane_->last_error;
}

// The pending save has to be handed over before the wait, or the wait could end with the last
// change still unsaved. The value that pending_value_ points to must still be alive.
void SettingsFile::flush() {
  if (pending_value_ != nullptr) save_if_pending(*pending_value_);
  wait_idle();
}

void SettingsFile::wait_idle() {
  if (!lane_) return;
  std::unique_lock lock(lane_->mu);
  // Testing `running` alone is enough: run_lane clears it under this mutex only after finding
  // neither a waiting text nor a waiting reload.
  lane_->idle.wait(lock, [&] { return !lane_->running; });
}

// Without a Post the value is replaced before the return. With one, `settings` is untouched until
// take_reload hands over the answer.
void SettingsFile::reload(Settings& settings) {
  if (!post_) {
    settings = Settings::load(*this).settings;
    return;
  }
  // While this is set, Settings::save writes nothing, so the file to be read is not overwritten by
  // a new save. A text already waiting in the lane is still written first.
  reload_asked_ = true;
  std::lock_guard lock(lane_->mu);
  lane_->reload_waiting = true;
  // The running job looks for work again before it ends, so it picks the request up by itself.
  if (lane_->running) return;
  lane_->running = true;
  post_([lane = lane_] { run_lane(lane); });
}

// Meant to be called repeatedly: false means nothing was asked or the answer is not there yet. On
// true, the loaded value replaces `settings` entirely, including changes made since the request,
// and saving is allowed again unless the load blocked it.
bool SettingsFile::take_reload(Settings& settings) {
  if (!reload_asked_) return false;
  std::optional<Lane::Reloaded> answer;
  {
    std::lock_guard lock(lane_->mu);
    answer = std::exchange(lane_->reloaded, std::nullopt);
  }
  if (!answer) return false;
  reload_asked_ = false;
  saves_blocked_ = answer->saves_blocked;
  settings = std::move(answer->load.settings);
  return true;
}

Status SettingsFile::write_now(Lane& lane, const stdfs::path& path, const std::string& text,
                               const std::string& relay_key) {
  std::error_code ec;
  // The error is not looked at here; if the folder is still missing, the write at the end fails
  // and reports it.
  stdfs::create_directories(path.parent_path(), ec);

  // The store is written only when the key changed. An empty key clears the
  // entry, but only once the store's content is known (after a load), so a
  // save of a value that never read the store cannot wipe it.
  if (lane.secrets != nullptr && lane.stored_relay_key != relay_key) {
    if (!relay_key.empty()) {
      // Remembered only once the store has accepted it, so a failed attempt is repeated by the
      // next save.
      if (lane.secrets->set(kRelayKeySecretName, relay_key)) lane.stored_relay_key = relay_key;
    } else if (lane.stored_relay_key) {
      lane.secrets->delete_secret(kRelayKeySecretName);
      lane.stored_relay_key = relay_key;
    }
  }
  return fs::write_file_atomic(path, text);
}

// The writer job: the waiting text, then a waiting reload, until neither is
// left. A reload asked after a save reads what that save wrote.
void SettingsFile::run_lane(const std::shared_ptr<Lane>& lane) {
  for (;;) {
    std::optional<Lane::Write> write;
    bool reload = false;
    {
      std::lock_guard lock(lane->mu);
      if (lane->waiting) {
        // Taken out under the lock, so a save arriving during the write below fills the slot again
        // and gets the next round.
        write = std::exchange(lane->waiting, std::nullopt);
      } else if (lane->reload_waiting) {
        lane->reload_waiting = false;
        reload = true;
      } else {
        // Cleared in the same locked step that found no work. If the lock were released in
        // between, a save could see `running` still true, post no job, and its text would stay
        // unwritten.
        lane->running = false;
        lane->idle.notify_all();
        return;
      }
    }
    if (write) {
      const Status written = write_now(*lane, write->path, write->text, write->relay_key);
      std::lock_guard lock(lane->mu);
      // A successful write clears the error of an earlier one.
      lane->last_error.reset();
      if (!written) {
        lane->errors.push_back(written.error().message);
        lane->last_error = written.error().message;
      }
    } else if (reload) {
      // A separate file object with no Post, so a save made by the load's one-time repairs is
      // written right here. Its destructor waits on its own idle lane and returns at once.
      SettingsFile again(lane->config_dir, lane->secrets, lane->clock);
      Lane::Reloaded answer;
      answer.load = Settings::load(again);
      answer.saves_blocked = again.saves_blocked_;
      // Carries over what the load learnt about the secret store, so the next write compares with
      // the current key.
      lane->stored_relay_key = again.lane_->stored_relay_key;
      std::lock_guard lock(lane->mu);
      lane->reloaded = std::move(answer);
    }
  }
}

SettingsFile SettingsFile::for_user(credentials::SecretStore* secrets) {
  return SettingsFile(credentials::app_config_dir(), secrets);
}

std::optional<stdfs::path> SettingsFile::path() const {
  // Without a config folder there is no path: a load then gives the defaults, and a save succeeds
  // without writing.
  if (!config_dir_) return std::nullopt;
  return *config_dir_ / kFileName;
}

// Only marks the need and wakes the owner. Several requests before the next save_if_pending lead
// to one save.
void SettingsFile::request_save() {
  save_pending_ = true;
  if (wake_) wake_();
}

void SettingsFile::save_if_pending(Settings& settings) {
  if (!save_pending_) return;
  // Cleared before the attempt, so a failed save is not repeated until another request comes.
  save_pending_ = false;
  const Status saved = settings.save(*this);
  // A save made here (no writer job) or refused here has its answer now; a
  // job's write sets it when it is done.
  if (lane_ && (!saved || !post_)) {
    std::lock_guard lock(lane_->mu);
    lane_->last_error = saved ? std::nullopt : std::optional<std::string>(saved.error().message);
  }
}

SettingsLoad Settings::load(SettingsFile& file) {
  SettingsLoad out;
  const std::optional<stdfs::path> path = file.path();
  if (!path) return out;

  // Kept outside the conversion's result because the old panel width is applied even when the
  // conversion fails.
  std::optional<Json> doc;
  std::optional<Error> damage;
  auto bytes = fs::read_file(*path);
  if (bytes) {
    auto converted = read_settings_text(*bytes, doc);
    if (converted) {
      out.settings = std::move(*converted);
    } else {
      damage = converted.error();
    }
  } else if (bytes.error().kind != ErrorKind::NotFound) {
    // A missing file is not damage: it means a fresh install, which gets the defaults without a
    // warning. Other read errors are treated like unreadable content.
    damage = bytes.error();
  }
  if (damage) {
    // The file is kept for the operator before anything can replace it.
    const SystemClock system_clock;
    auto moved = fs::move_aside_corrupt(*path, file.clock_ ? *file.clock_ : system_clock);
    if (moved) {
      out.moved_to = *moved;
      out.warning = corrupt_settings_warning(*moved);
    } else {
      // The damaged file is still in its place, so save() has to refuse from now on or it would be
      // overwritten.
      file.saves_blocked_ = true;
      out.warning = "Your settings file could not be read and could not be moved aside (" + moved.error().message +
                    "); the defaults are in use and changes to settings will not be saved until the program restarts.";
    }
  }

  // Step 6: the credential store's relay key counts over the file's.
  if (file.secrets_ != nullptr) {
    std::optional<std::string> stored = file.secrets_->get(kRelayKeySecretName);
    // A missing or empty entry does not wipe a key read from the file.
    if (stored && !stored->empty()) out.settings.remote_relay_key = *stored;
    // Recording an empty text for a missing entry marks the store as read. If the file still holds
    // a key and the store none, the two now differ, so the next save puts the key into the store
    // while the written text omits it.
    file.lane_->stored_relay_key = stored.value_or("");
  }

  if (doc) apply_legacy_panel_width(*doc, out.settings);
  // Limits come before the repairs, so a save made by the repairs writes values already in range.
  normalise(out.settings);
  // A failed save is ignored here: the flags in the file then stay unset and the repairs run again
  // at the next load. Defaults used for a missing or damaged file have both flags set, so they are
  // not saved here.
  if (one_time_repairs(out.settings)) (void)out.settings.save(file);
  return out;
}

Status Settings::save(SettingsFile& file) {
  const std::optional<stdfs::path> path = file.path();
  if (!path || file.in_memory_only_) return {};
  // A restored file is read before anything may replace it.
  if (file.reload_asked_) return {};
  if (file.saves_blocked_) {
    return Error(ErrorKind::InvalidData, "the damaged settings file could not be moved aside, so it is not replaced");
  }
  // Removed from the live value too, so the list in memory matches the one in the file. This is
  // why save() is not const.
  std::erase_if(recents, [](const stdfs::path& p) { return !writable_path(p); });
  // The text is built in the calling thread; after this the job needs nothing from the Settings
  // value.
  SettingsFile::Lane::Write write{*path, settings_json_text(*this), remote_relay_key};
  if (!file.post_) return SettingsFile::write_now(*file.lane_, write.path, write.text, write.relay_key);
  std::lock_guard lock(file.lane_->mu);
  // Replaces a text that is still waiting. Three saves during one long write lead to one more
  // write, with the newest content.
  file.lane_->waiting = std::move(write);
  // With a job already running, filling the slot is enough. A success returned from here means
  // only that the text was handed over; a write error shows up later in take_save_errors and
  // last_write_error.
  if (!file.lane_->running) {
    file.lane_->running = true;
    file.post_([lane = file.lane_] { SettingsFile::run_lane(lane); });
  }
  return {};
}

}  // namespace vessarin::settings
