/*
 * Turns path text from tools into resolved paths and refuses what falls outside the allowed area.
 * Workspace arguments pass two boundary checks, one on the normalised text and one after links are
 * followed; external paths are resolved first and then tested against network mounts and closed
 * folders. The name and configuration predicates work on their own, but the configuration check
 * expects a root and a path that are both already resolved, since it compares components and does
 * not follow links in them. Refusals come back as Error values whose text is ready to show.
 */
#include "workspace/workspace_paths.hpp"

#include <sys/stat.h>
#include <sys/vfs.h>

#include <array>
#include <cerrno>
#include <optional>
#include <system_error>
#include <vector>

#include "platform/paths.hpp"
#include "util/fs.hpp"
#include "util/text.hpp"

namespace vessarin::workspace {

namespace {

// Workspace files the agent must never write: each one widens what agents may
// run or load (pre-approved commands, hook programs, MCP servers, the tool
// posture of agent classes). Relative to the resolved workspace root.
constexpr std::array<std::string_view, 5> kProtectedRelative = {
    ".vessarin/agent/command-allowlist.json", ".vessarin/hooks.json", ".vessarin/mcp.json", ".mcp.json",
    ".vessarin/brain/agent-classes.json"};

// Network file systems (statfs magic numbers): NFS, SMB, CIFS, SMB2, Coda, AFS, 9P.
constexpr std::array<unsigned long, 7> kNetworkFsMagic = {0x6969UL,     0x517BUL,     0xFF534D42UL, 0xFE534D42UL,
                                                          0x73757245UL, 0x5346414FUL, 0x01021997UL};

// ENOTDIR arises when a parent in the path is a regular file. It counts as absence here, so the
// search for an existing ancestor climbs on to that file instead of stopping with an error.
bool is_not_found(const std::error_code& ec) {
  return ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory;
}

std::string error_text(const std::error_code& ec) { return ec.message(); }

stdfs::path canonical_or_self(const stdfs::path& p) {
  std::error_code ec;
  stdfs::path c = stdfs::canonical(p, ec);
  return ec ? p : c;
}

}  // namespace

// Lists the key names but not their values, so a call that used a wrong name, such as "path",
// shows its mistake without its contents being copied into the message.
std::string missing_file_path_error(std::string_view tool, const Json& args) {
  std::string keys;
  if (args.is_object()) {
    for (auto it = args.begin(); it != args.end(); ++it) {
      if (!keys.empty()) keys += ", ";
      keys += it.key();
    }
  }
  return std::string(tool) + ": missing file_path (received arg keys: [" + keys + "])";
}

// Works on the text alone and never consults the disk: "/a/../../b" becomes "/b", and a relative
// "../x" becomes "x". Because a link before ".." is not followed, the result can differ from what
// the kernel would open, which is why resolve_workspace_path checks again after resolving.
stdfs::path normalize_path(const stdfs::path& path) {
  stdfs::path out = path.root_path();
  std::vector<stdfs::path> kept;
  for (const stdfs::path& part : path.relative_path()) {
    const std::string& s = part.native();
    if (s.empty() || s == ".") continue;
    if (s == "..") {
      if (!kept.empty()) kept.pop_back();
      continue;
    }
    kept.push_back(part);
  }
  for (const auto& part : kept) out /= part;
  return out;
}

stdfs::path canonical_root_or_normal(const stdfs::path& root) {
  std::error_code ec;
  stdfs::path c = stdfs::canonical(root, ec);
  return ec ? normalize_path(root) : c;
}

Result<stdfs::path> resolve_workspace_path(const stdfs::path& root, std::string_view argument) {
  const std::string arg(argument);
  const stdfs::path given{arg};
  // An absolute argument replaces the root rather than being appended to it, so it has to pass the
  // same boundary test as a relative one.
  const stdfs::path joined = normalize_path(given.is_absolute() ? given : root / given);
  const stdfs::path norm_root = normalize_path(root);
  // An empty root has no boundary to be outside of; it is refused below,
  // where the boundary is established.
  if (!norm_root.empty() && !fs::path_within(norm_root, joined)) {
    return Error(ErrorKind::PermissionDenied,
                 "Refused: " + arg + " resolves outside the workspace (" + joined.string() + ").");
  }

  std::error_code ec;
  // canonical() fails when the root does not exist. Without a resolved root the final comparison
  // would have nothing reliable to compare with, so the call is refused instead of falling back to
  // the lexical form.
  const stdfs::path canon_root = stdfs::canonical(root, ec);
  if (ec) {
    return Error(ErrorKind::PermissionDenied,
                 "Refused: cannot establish the workspace boundary at " + root.string() + ": " + error_text(ec));
  }

  auto unsafe = [&](const std::string& why) {
    return Error(ErrorKind::PermissionDenied,
                 "Refused: cannot resolve " + arg + " safely within the workspace: " + why);
  };

  // The deepest ancestor that exists, looked at without following a final
  // link; the names below it (not yet created) are kept and re-appended.
  stdfs::path existing = joined;
  std::vector<stdfs::path> missing;
  // For "new/a.txt" under "/w" with no "new" folder, `missing` collects "a.txt" and then "new",
  // and `existing` ends at "/w". The names were gathered from the deepest upwards, so they are
  // appended in reverse to give "/w/new/a.txt".
  for (;;) {
    std::error_code st_ec;
    // symlink_status sees a dangling link as an existing entry. The climb stops there and
    // canonical() below fails, so the argument is refused; with status() the link would look like
    // a name not yet created.
    const stdfs::file_status st = stdfs::symlink_status(existing, st_ec);
    if (!st_ec && st.type() != stdfs::file_type::not_found) break;
    // Errors other than absence, such as a folder that may not be searched, leave the true
    // location unknown and end in a refusal.
    if (st_ec && !is_not_found(st_ec)) return unsafe(error_text(st_ec));
    const stdfs::path parent = existing.parent_path();
    if (!existing.has_filename() || parent.empty() || parent == existing) {
      return unsafe(error_text(st_ec ? st_ec : std::make_error_code(std::errc::no_such_file_or_directory)));
    }
    missing.push_back(existing.filename());
    existing = parent;
  }

  stdfs::path resolved = stdfs::canonical(existing, ec);
  if (ec) return unsafe(error_text(ec));
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) resolved /= *it;

  // Compares the resolved path with the resolved root. Using `norm_root` here would wrongly refuse
  // every path in a workspace that is itself reached through a link.
  if (!fs::path_within(canon_root, resolved)) {
    return Error(ErrorKind::PermissionDenied,
                 "Refused: " + arg + " resolves through a link outside the workspace (" + resolved.string() + ").");
  }
  return resolved;
}

std::string workspace_relative(const stdfs::path& canonical_root, const stdfs::path& resolved) {
  const std::optional<stdfs::path> rel = fs::path_below(canonical_root, resolved);
  return rel ? rel->generic_string() : std::string();
}

std::string display_path(const stdfs::path& path) { return text::lossy_utf8(path.string()); }

std::string workspace_path_key(const stdfs::path& path) { return display_path(canonical_or_self(path)); }

bool is_network_path(std::string_view raw) {
  const std::string t = text::to_lower_ascii(text::trim(raw));
  // The verbatim UNC form is tested before the general verbatim prefix below, because it starts
  // with the same characters: "//?/unc/server/share" is a network path, while "//?/c:/x" is not.
  if (t.size() > 7 && (t.starts_with("\\\\?\\unc\\") || t.starts_with("//?/unc/"))) return true;
  if (t.size() < 4) return (t.size() == 2 || t.size() == 3) && (t.starts_with("\\\\") || t.starts_with("//"));
  if (t.starts_with("\\\\?\\") || t.starts_with("//?/")) return false;
  return t.starts_with("\\\\") || t.starts_with("//");
}

Result<stdfs::path> validate_external_path(std::string_view raw) {
  const std::string trimmed(text::trim(raw));
  if (trimmed.empty()) return Error(ErrorKind::InvalidInput, "ReadExternal: path is empty.");
  const std::string lower = text::to_lower_ascii(trimmed);
  // These texts are not absolute paths and would fail further down anyway; testing them first
  // gives a message that names the real mistake.
  for (std::string_view scheme : {"file:", "smb:", "http:", "https:", "ftp:"}) {
    if (lower.starts_with(scheme)) {
      return Error(ErrorKind::InvalidInput, "ReadExternal: use an absolute local file path, not a URL.");
    }
  }
  if (is_network_path(trimmed)) {
    return Error(ErrorKind::InvalidInput, "ReadExternal: network / UNC paths are not allowed.");
  }
  if (!stdfs::path(trimmed).is_absolute()) {
    return Error(ErrorKind::InvalidInput,
                 "ReadExternal: path must be absolute so it cannot be confused with a workspace file.");
  }
  std::error_code ec;
  // The remaining checks use the resolved form, so a link in an ordinary folder that leads into
  // /proc is judged by its target. The path must exist, or canonical() fails.
  const stdfs::path canon = stdfs::canonical(trimmed, ec);
  if (ec) return Error(ErrorKind::NotFound, "ReadExternal: cannot resolve " + trimmed + ": " + error_text(ec));

  // A network mount is the local form of a share: reading it may stall on
  // the network, so it is refused like a UNC path.
  struct statfs sfs {};
  bool network = is_network_path(canon.string());
  if (!network && ::statfs(canon.c_str(), &sfs) == 0) {
    for (unsigned long magic : kNetworkFsMagic) {
      if (static_cast<unsigned long>(sfs.f_type) == magic) network = true;
    }
  }
  if (network) {
    return Error(ErrorKind::PermissionDenied,
                 "ReadExternal: path resolves to a network / UNC location, which is not allowed.");
  }

  // The kernel's pseudo files (process environments, devices) and
  // Vessarin's own per-user folders (settings, grants, the secret store) are
  // never reference material.
  std::vector<stdfs::path> closed = {"/proc", "/sys", "/dev"};
  // Both folders are resolved because `canon` is: if the configuration folder is a link, its
  // unresolved name would not match. A folder that cannot be resolved is compared in its
  // normalised form.
  for (const stdfs::path& own : {platform::user_config_dir(), platform::user_data_dir()}) {
    closed.push_back(canonical_or_self(normalize_path(own)));
  }
  for (const stdfs::path& c : closed) {
    if (fs::path_within(c, canon)) {
      return Error(ErrorKind::PermissionDenied,
                   "ReadExternal: " + display_path(canon) +
                       " is a system or Vessarin-internal location, which is not allowed.");
    }
  }
  return canon;
}

// Judges the name alone and opens nothing. Within the .env family the template words win wherever
// they stand: ".env.local" is sensitive, while ".env.example" and ".env.dist" are not.
bool is_sensitive_file(std::string_view path_text) {
  const std::size_t cut = path_text.find_last_of("/\\");
  const std::string name =
      text::to_lower_ascii(cut == std::string_view::npos ? path_text : path_text.substr(cut + 1));
  if (name.empty()) return false;
  if (name.starts_with(".env")) {
    for (std::string_view word : {"example", "sample", "template"}) {
      if (name.find(word) != std::string::npos) return false;
    }
    if (name == ".env") return true;
    return !name.ends_with(".dist");
  }
  for (std::string_view exact :
       {"id_rsa", "id_ed25519", "id_dsa", "id_ecdsa", ".npmrc", ".pypirc", ".netrc", ".pgpass", "credentials"}) {
    if (name == exact) return true;
  }
  for (std::string_view suffix : {".pem", ".key", ".p12", ".pfx", ".keystore", ".jks", ".ppk"}) {
    if (name.ends_with(suffix)) return true;
  }
  return false;
}

// Protected workspace files are matched by their whole relative path, so a "hooks.json" in another
// folder is not affected. The per-user configuration folder is tested in every case, whether or
// not `resolved` lies in the workspace.
bool is_protected_config_path(const stdfs::path& canonical_root, const stdfs::path& resolved) {
  if (fs::path_within(canonical_root, resolved)) {
    const std::string rel = workspace_relative(canonical_root, resolved);
    for (std::string_view p : kProtectedRelative) {
      if (rel == p) return true;
    }
  }
  const stdfs::path config = canonical_or_self(normalize_path(platform::user_config_dir()));
  return fs::path_within(config, resolved);
}

std::string protected_config_refusal(std::string_view tool, std::string_view path_text) {
  return std::string(tool) + " refused: " + std::string(path_text) +
         " decides what agents may run or load (command allow-list, hooks, MCP servers, agent classes). Agents "
         "never change it; ask the operator to make this change.";
}

// The replace handler matters for bytes that are not valid UTF-8: with the default strict handler
// dump() would throw on them. Valid non-ASCII characters stay unescaped.
std::string quote_literal(std::string_view text) {
  return Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Pads but never cuts: 42 becomes "   42", and 123456 keeps its six digits and widens the column.
std::string line_number_5(std::size_t number) {
  std::string n = std::to_string(number);
  if (n.size() < 5) n.insert(0, 5 - n.size(), ' ');
  return n;
}

}  // namespace vessarin::workspace
