/*
 * Seeds a project's local folder, renames legacy folders, and saves and restores the editor's open
 * files. Seeding can be repeated: a file that exists is kept, with one exception for an MCP file
 * still byte-identical to an earlier seed. Restoring takes saved paths as unproven input: the
 * document's shape is checked first and a fault there drops it whole, then each entry is checked
 * alone and a bad one is left out. Saving writes the same four keys that restoring reads, and
 * reports failures to a stream instead of returning them.
 */
#include "workspace/local_state.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <iterator>
#include <ostream>
#include <system_error>

#include "platform/paths.hpp"
#include "util/fs.hpp"
#include "util/json.hpp"
#include "util/text.hpp"
#include "workspace/workspace_paths.hpp"

namespace vessarin::workspace {

namespace {

// The lone * is the only pattern, so git ignores everything in the folder, this file included.
constexpr std::string_view kGitignore =
    "# Vessarin keeps this project's local working state here (your chats,\n"
    "# the project brain and memories, telemetry, and derived indexes). It is\n"
    "# machine-local by default and intentionally NOT tracked by git, so opening\n"
    "# this folder restores your conversation and memory without polluting the\n"
    "# repo's history. (The shared team brain lives in ../.vessarin-team/, tracked.)\n"
    "*\n";

// The link itself is examined, so a dangling link counts as present. A failed look gives false,
// which is why write_file_if_missing inspects the error separately.
bool exists_at_all(const stdfs::path& path) {
  std::error_code ec;
  return stdfs::symlink_status(path, ec).type() != stdfs::file_type::not_found && !ec;
}

}  // namespace

std::string_view local_state_gitignore() { return kGitignore; }

std::string project_mcp_json(std::string_view url) {
  // dump adds the quotes and escapes the text, so a quote or backslash in the URL cannot break the
  // JSON around it.
  const std::string quoted = nlohmann::json(std::string(url)).dump();
  // The ${...} placeholder is written literally; the token's value never enters this text.
  return "{\n"
         "  \"mcpServers\": {\n"
         "    \"vessarin\": {\n"
         "      \"type\": \"http\",\n"
         "      \"url\": " + quoted + ",\n"
         "      \"headers\": {\n"
         "        \"Authorization\": \"Bearer ${VESSARIN_MCP_TOKEN}\"\n"
         "      }\n"
         "    }\n"
         "  }\n"
         "}\n";
}

// is_seeded_without_token compares files with this text byte for byte, so even a changed space
// here would stop earlier seeds from being recognised.
std::string project_mcp_json_without_token(std::string_view url) {
  const std::string quoted = nlohmann::json(std::string(url)).dump();
  return "{\n"
         "  \"mcpServers\": {\n"
         "    \"vessarin\": {\n"
         "      \"type\": \"http\",\n"
         "      \"url\": " + quoted + "\n"
         "    }\n"
         "  }\n"
         "}\n";
}

namespace {

// The file as an earlier fresh open seeded it, for any of the server's ports:
// nobody changed it, so it may gain the header.
bool is_seeded_without_token(const stdfs::path& path) {
  std::error_code ec;
  // A link is not followed and does not count as seeded, so the rewrite is not applied to it.
  if (stdfs::symlink_status(path, ec).type() != stdfs::file_type::regular) return false;
  const auto size = stdfs::file_size(path, ec);
  // A seeded text is far shorter than this, so a large file is ruled out before it is read.
  if (ec || size > 4096) return false;
  auto text = fs::read_file(path);
  if (!text) return false;
  // Tries the 20 ports from 7700 to 7719; a single edited byte makes every comparison fail and the
  // file is kept.
  for (int port = 7700; port <= 7719; ++port) {
    if (*text == project_mcp_json_without_token("http://127.0.0.1:" + std::to_string(port) + "/mcp")) return true;
  }
  return false;
}

// Three cases: an untouched seed is replaced, a missing file is created, and anything else is left
// as it stands.
void write_project_mcp_json(const stdfs::path& path, const std::string& url) {
  if (is_seeded_without_token(path)) {
    fs::WriteOptions options;
    options.sync = false;
    (void)fs::write_file_atomic(path, project_mcp_json(url), options);
    return;
  }
  write_file_if_missing(path, project_mcp_json(url));
}

}  // namespace

void write_file_if_missing(const stdfs::path& path, std::string_view bytes) {
  std::error_code ec;
  (void)stdfs::symlink_status(path, ec);
  if (!ec && exists_at_all(path)) return;
  // Any error but "nothing there" (a folder we may not read, a path through
  // a file) means we cannot tell: leave it.
  if (ec && ec != std::errc::no_such_file_or_directory) return;
  // Error codes from here on are dropped, so a seed that cannot be written does not stop the
  // caller.
  stdfs::create_directories(path.parent_path(), ec);
  fs::WriteOptions options;
  options.sync = false;  // a starter file lost in a crash comes back at the next open
  (void)fs::write_file_atomic(path, bytes, options);
}

void prepare_local_state(const stdfs::path& folder, const std::optional<std::string>& mcp_url) {
  const platform::WorkspacePaths paths{folder};
  std::error_code ec;
  for (const char* sub : {"memory", "wiki", "skills"}) stdfs::create_directories(paths.dot() / sub, ec);
  write_file_if_missing(paths.dot() / ".gitignore", kGitignore);
  // Without a URL the MCP file is neither created nor upgraded.
  if (mcp_url) write_project_mcp_json(paths.project_mcp_json(), *mcp_url);
  for (const SeededSkill& skill : seeded_skills()) {
    write_file_if_missing(paths.skills() / skill.name / "SKILL.md", skill.text);
  }
}

std::vector<stdfs::path> migrate_legacy_folders(const stdfs::path& folder, std::ostream& err) {
  static constexpr std::pair<const char*, const char*> kRenames[] = {
      {".halvicor", platform::kProjectFolder},
      {".halvicor-team", platform::kTeamBrainFolder},
  };
  std::vector<stdfs::path> moved;
  for (const auto& [legacy, current] : kRenames) {
    const stdfs::path from = folder / legacy, to = folder / current;
    std::error_code ec;
    // Only a real folder is moved; a link with the legacy name stays.
    if (stdfs::symlink_status(from, ec).type() != stdfs::file_type::directory) continue;
    // When both names exist nothing is merged, and the legacy folder remains beside the current
    // one.
    if (exists_at_all(to)) continue;
    stdfs::rename(from, to, ec);
    // Only renames that worked are returned and logged.
    if (!ec) moved.push_back(to);
  }
  for (const stdfs::path& to : moved) err << "[vessarin] migrated workspace directory to " << to.string() << '\n';
  return moved;
}

bool paths_equal(const stdfs::path& a, const stdfs::path& b) {
  return normalize_path(a) == normalize_path(b);
}

bool is_nested_in(const stdfs::path& request, const stdfs::path& candidate) {
  // A folder is not nested in itself, and an empty candidate contains nothing.
  if (candidate.empty() || paths_equal(request, candidate)) return false;
  // path_within takes the containing folder first, the reverse of this function's order.
  return fs::path_within(candidate, request);
}

std::string project_display_name(const stdfs::path& path) {
  stdfs::path p = normalize_path(path);
  const stdfs::path name = p.filename();
  // A root such as "/" has no filename, so the whole path is shown instead.
  if (!name.empty()) return text::lossy_utf8(name.string());
  return text::lossy_utf8(path.string());
}

std::string nested_project_message(const stdfs::path& folder, const stdfs::path& outer) {
  return "\u201c" + project_display_name(folder) + "\u201d is inside the project \u201c" +
         project_display_name(outer) +
         "\u201d. They keep separate .vessarin brains and chats, so this opens as its own project \u2014 if you "
         "meant the outer one, switch to it.";
}

namespace {

// An entry of workspace-ui.json as a file inside the workspace, or nothing.
std::optional<stdfs::path> inside_entry(const stdfs::path& folder, const stdfs::path& canonical_root,
                                        const Json& entry) {
  if (!entry.is_string()) return std::nullopt;
  const stdfs::path rel(entry.get<std::string>());
  // is_absolute alone is not enough: on Windows "C:x" and "\\x" are not absolute, yet joining them
  // would discard all or part of `folder`.
  if (rel.empty() || rel.is_absolute() || rel.has_root_name() || rel.has_root_directory()) return std::nullopt;
  for (const auto& part : rel) {
    if (part == "..") return std::nullopt;
  }
  const stdfs::path joined = folder / rel;
  std::error_code ec;
  // Resolves links in the part that exists, so a link inside the workspace that leads outside is
  // refused, while a file that is missing can still pass.
  const stdfs::path real = stdfs::weakly_canonical(joined, ec);
  if (ec || !fs::path_within(canonical_root, real)) return std::nullopt;
  // The unresolved path is returned, so the entry keeps the name it has in the workspace.
  return joined;
}

bool is_regular(const stdfs::path& p) {
  std::error_code ec;
  return stdfs::is_regular_file(p, ec);
}

}  // namespace

WorkspaceUiRead read_workspace_ui(const stdfs::path& folder) {
  const stdfs::path file = platform::WorkspacePaths{folder}.workspace_ui();
  WorkspaceUiRead out;
  auto bytes = fs::read_file(file);
  // A missing or unreadable file gives an empty result without a warning; only content that was
  // read can cause one.
  if (!bytes) return out;
  auto parsed = json::parse(*bytes);
  std::string problem;
  Json doc;
  if (parsed && parsed->is_array()) {
    // The array form: the four values in the record's order.
    static constexpr const char* kKeys[] = {"files", "active", "pinned", "preview_windows"};
    // [["a.md"], "a.md"] becomes {"files": ["a.md"], "active": "a.md"}. A short array leaves the
    // later keys absent, and values past the fourth are dropped.
    Json object = Json::object();
    for (std::size_t i = 0; i < parsed->size() && i < std::size(kKeys); ++i) object[kKeys[i]] = (*parsed)[i];
    *parsed = std::move(object);
  }
  if (!parsed) {
    problem = parsed.error().message;
  } else if (doc = std::move(*parsed); !doc.is_object()) {
    problem = "not a JSON object";
  } else {
    // Absent keys are fine. One wrong type rejects the whole document, and with several faults the
    // last one found is reported.
    for (const char* key : {"files", "pinned", "preview_windows"}) {
      if (doc.contains(key) && !doc[key].is_array()) problem = std::string("\"") + key + "\" is not a list";
    }
    if (doc.contains("active") && !doc["active"].is_null() && !doc["active"].is_string()) {
      problem = "\"active\" is not a text";
    }
  }
  if (!problem.empty()) {
    out.warning = "[editor] ignoring " + file.string() + ": " + problem;
    return out;
  }
  // Computed once; inside_entry compares each resolved entry with this root.
  const stdfs::path root = canonical_root_or_normal(folder);
  WorkspaceUiRestore state;
  auto list = [&](const char* key) {
    std::vector<stdfs::path> v;
    if (!doc.contains(key)) return v;
    for (const Json& e : doc[key]) {
      if (auto p = inside_entry(folder, root, e)) v.push_back(*p);
    }
    return v;
  };
  // Keeps the first of equal paths in saved order and drops files that no longer exist.
  for (const stdfs::path& p : list("files")) {
    bool open = false;
    for (const stdfs::path& q : state.files) open = open || paths_equal(p, q);
    if (is_regular(p) && !open) state.files.push_back(p);
  }
  // Pinned entries and the active one are only checked for lying inside the workspace; they may
  // name missing files or files not in the list above.
  state.pinned = list("pinned");
  if (doc.contains("active") && doc["active"].is_string()) state.active = inside_entry(folder, root, doc["active"]);
  for (const stdfs::path& p : list("preview_windows")) {
    // Lower-cased first, so "README.MD" is restored too.
    const std::string ext = text::to_lower_ascii(p.extension().string());
    if (is_regular(p) && (ext == ".md" || ext == ".markdown")) state.preview_windows.push_back(p);
  }
  out.state = std::move(state);
  return out;
}

std::optional<std::string> workspace_ui_relative(const stdfs::path& root, const stdfs::path& path) {
  auto r = root.begin();
  auto p = path.begin();
  for (; r != root.end(); ++r, ++p) {
    // A trailing separator of the root is an empty last component.
    if (r->empty() && std::next(r) == root.end()) break;
    if (p == path.end() || *r != *p) return std::nullopt;
  }
  stdfs::path rest;
  for (; p != path.end(); ++p) {
    // A trailing separator yields an empty component, which is skipped.
    if (!p->empty()) rest /= *p;
  }
  // The path is the root itself, which has no relative name.
  if (rest.empty()) return std::nullopt;
  std::string out = text::lossy_utf8(rest.generic_string());
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

std::string workspace_ui_json(const WorkspaceUiRecord& record) {
  Json doc = Json::object();
  doc["files"] = record.files;
  // Null is what read_workspace_ui accepts as no active file.
  doc["active"] = record.active ? Json(*record.active) : Json(nullptr);
  doc["pinned"] = record.pinned;
  doc["preview_windows"] = record.preview_windows;
  return json::dump_pretty(doc);
}

void write_workspace_ui(const stdfs::path& folder, const WorkspaceUiRecord& record, std::ostream& err) {
  const platform::WorkspacePaths paths{folder};
  std::error_code ec;
  stdfs::create_directories(paths.dot(), ec);
  if (ec) {
    err << "[editor] cannot create " << paths.dot().string() << ": " << ec.message() << '\n';
    return;
  }
  std::string bytes;
  // The text is built in full before the file is touched, so a throw here leaves the earlier file
  // in place.
  try {
    bytes = workspace_ui_json(record);
  } catch (const std::exception& e) {
    err << "[editor] cannot serialize workspace UI: " << e.what() << '\n';
    return;
  }
  const stdfs::path file = paths.workspace_ui();
  if (const Status written = fs::write_file_atomic(file, bytes); !written) {
    err << "[editor] cannot write " << file.string() << ": " << written.error().message << '\n';
  }
}

}  // namespace vessarin::workspace
