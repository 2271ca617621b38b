/*
 * Turns the sub-folders of an extensions root into parsed manifests and derives from them what the
 * window and the agents use. load_extensions_in reads one root, and scan_extension_roots runs it
 * on the per-user and project roots and merges the two results by id. A folder that cannot be used
 * costs only itself: it is skipped or adds a problem, and the walk goes on. The agent tools are
 * built from a fresh read of the project root, while the view collectors work on a list the caller
 * already holds. No state is kept between calls.
 */
#include "extensions/loader.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <system_error>

#include "platform/paths.hpp"
#include "util/fs.hpp"
#include "util/text.hpp"
#include "util/text_case.hpp"

namespace vessarin::extensions {

namespace stdfs = std::filesystem;

namespace {

std::string loader_subject(const stdfs::path& entry) {
  std::string name = entry.filename().string();
  return text::is_valid_utf8(name) ? name : std::string("?");
}

// Each lower-cased key is computed once, before sorting, instead of in every comparison. The sort
// must stay stable: equal names keep the order they arrive in, which scan_extension_roots uses to
// order ties by id.
void sort_by_name(std::vector<InstalledExtension>& list) {
  std::vector<std::pair<std::string, InstalledExtension>> keyed;
  keyed.reserve(list.size());
  for (InstalledExtension& e : list) keyed.emplace_back(text::to_lower_unicode(e.manifest.name), std::move(e));
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  list.clear();
  for (auto& [key, e] : keyed) list.push_back(std::move(e));
}

// The result points into `extensions`, so that vector must outlive the refs and must not be
// resized or reordered while they are in use.
std::vector<ExtensionViewRef> views_placed(const std::vector<InstalledExtension>& extensions,
                                           const std::vector<std::string>& disabled, ViewPlacement placement) {
  std::vector<ExtensionViewRef> out;
  for (const InstalledExtension& e : extensions) {
    if (!extension_enabled(e.manifest.id, disabled)) continue;
    for (const ViewContribution& v : e.manifest.views) {
      if (v.placement != placement || text::is_blank(v.id) || text::is_blank(v.title)) continue;
      out.push_back(ExtensionViewRef{&e, &v});
    }
  }
  return out;
}

}  // namespace

stdfs::path extensions_dir(const stdfs::path& workspace) { return platform::WorkspacePaths{workspace}.extensions(); }

LoadedExtensions load_extensions_in(const stdfs::path& root, bool in_project) {
  LoadedExtensions out;
  std::error_code ec;
  stdfs::directory_iterator it(root, ec);
  // A root that does not exist is a normal state and stays silent. One that exists but cannot be
  // listed, such as a plain file in its place, becomes a problem under its full path.
  if (ec) {
    std::error_code exists_ec;
    if (stdfs::exists(root, exists_ec)) {
      out.problems.push_back({root.string(), "cannot read extensions folder: " + ec.message()});
    }
    return out;
  }
  for (stdfs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    std::error_code entry_ec;
    // This test follows symbolic links, so a link to a folder counts as an extension folder. Plain
    // files beside the folders are passed over.
    if (!it->is_directory(entry_ec) || entry_ec) continue;
    const stdfs::path dir = it->path();
    const std::string subject = loader_subject(dir);
    const stdfs::path manifest_path = dir / "extension.json";
    std::error_code query_ec;
    (void)stdfs::status(manifest_path, query_ec);
    // A missing file sets the error code too, so a folder without extension.json is skipped
    // silently. Problems are recorded only from the read onwards.
    if (query_ec) continue;
    Result<std::string> bytes = fs::read_file(manifest_path);
    if (!bytes) {
      out.problems.push_back({subject, "cannot read extension.json: " + bytes.error().message});
      continue;
    }
    Result<Manifest> manifest = parse_manifest(*bytes);
    if (!manifest) {
      out.problems.push_back({subject, "invalid extension.json: " + manifest.error().message});
      continue;
    }
    if (text::is_blank(manifest->id) || text::is_blank(manifest->name)) {
      out.problems.push_back({subject, "extension.json is missing required id or name"});
      continue;
    }
    out.extensions.push_back(InstalledExtension{std::move(*manifest), dir, in_project});
  }
  sort_by_name(out.extensions);
  return out;
}

LoadedExtensions scan_extension_roots(const std::optional<stdfs::path>& global_root,
                                      const std::optional<stdfs::path>& workspace) {
  LoadedExtensions global;
  if (global_root) {
    std::error_code ec;
    // A failure here is not reported: load_extensions_in then finds the root missing and gives
    // nothing, or records a problem if something unlistable is in its place.
    stdfs::create_directories(*global_root, ec);
    global = load_extensions_in(*global_root, false);
  }
  LoadedExtensions project;
  if (workspace) {
    const stdfs::path root = extensions_dir(*workspace);
    std::error_code ec;
    if (stdfs::is_directory(root, ec)) project = load_extensions_in(root, true);
  }
  std::map<std::string, InstalledExtension> by_id;
  // The order of the two parts decides who wins. If both roots hold id "acme.git", the per-user
  // entry goes in first and the project one overwrites it, bringing its own folder and in_project
  // = true.
  for (LoadedExtensions* part : {&global, &project}) {
    for (InstalledExtension& e : part->extensions) {
      // The id is copied out first because the extension holding it is moved in the next
      // statement.
      std::string id = e.manifest.id;
      by_id.insert_or_assign(std::move(id), std::move(e));
    }
  }
  LoadedExtensions out;
  // The map yields ascending ids, and the stable sort below keeps that order among equal names.
  for (auto& [id, e] : by_id) out.extensions.push_back(std::move(e));
  sort_by_name(out.extensions);
  out.problems = std::move(global.problems);
  for (ExtensionLoadError& p : project.problems) out.problems.push_back(std::move(p));
  return out;
}

bool extension_enabled(std::string_view id, const std::vector<std::string>& disabled) {
  return std::find(disabled.begin(), disabled.end(), id) == disabled.end();
}

std::optional<std::string> tool_name_segment(std::string_view text) {
  std::string out;
  bool gap = false;
  for (const char c : text::trim(text)) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!keep) {
      gap = true;
      continue;
    }
    // The underscore is written only when another kept character follows, so leading and trailing
    // gaps vanish: "--Git  log!" gives "Git_log". Bytes outside ASCII count as gaps.
    if (gap && !out.empty()) out.push_back('_');
    gap = false;
    out.push_back(c);
  }
  if (out.empty()) return std::nullopt;
  return out;
}

// Unlike tool_name_segment, this leaves the inner characters alone: " git " and "log-all" give
// "mcp__git__log-all".
std::optional<std::string> mcp_tool_name(std::string_view server, std::string_view tool) {
  const std::string_view s = text::trim(server);
  const std::string_view t = text::trim(tool);
  if (s.empty() || t.empty()) return std::nullopt;
  return "mcp__" + std::string(s) + "__" + std::string(t);
}

std::vector<ExtensionAgentTool> load_extension_agent_tools(const stdfs::path& workspace) {
  std::vector<ExtensionAgentTool> out;
  std::set<std::string> used;
  const LoadedExtensions loaded = load_extensions_in(extensions_dir(workspace), true);
  for (const InstalledExtension& e : loaded.extensions) {
    for (const ToolContribution& tool : e.manifest.tools) {
      bool usable = false;
      if (const auto* run = std::get_if<ExtAction::RunCommand>(&tool.action.kind)) {
        usable = !text::is_blank(run->command);
      } else if (const auto* mcp = std::get_if<ExtAction::InvokeMcp>(&tool.action.kind)) {
        usable = mcp_tool_name(mcp->server, mcp->tool).has_value();
      }
      if (!usable) continue;
      const std::optional<std::string> first = tool_name_segment(e.manifest.id);
      const std::optional<std::string> second = tool_name_segment(tool.name);
      if (!first || !second) continue;
      std::string name = "ext__" + *first + "__" + *second;
      // Different ids can reduce to one segment: tool "log" of "acme.git" and of "acme-git" both
      // become "ext__acme_git__log". The first in name order keeps it. The name is claimed before
      // the description is checked, so a tool with a blank description still holds its name.
      if (used.count(name) != 0) continue;
      used.insert(name);
      if (text::is_blank(tool.description)) continue;
      out.push_back(ExtensionAgentTool{std::move(name), e.manifest.id, std::string(text::trim(tool.name)),
                                       std::string(text::trim(tool.description)), tool.action});
    }
  }
  return out;
}

std::vector<ExtensionViewRef> collect_extension_contributions(const std::vector<InstalledExtension>& extensions,
                                                              const std::vector<std::string>& disabled) {
  return views_placed(extensions, disabled, ViewPlacement::Panel);
}

std::vector<ExtensionViewRef> collect_dockable_extension_views(const std::vector<InstalledExtension>& extensions,
                                                               const std::vector<std::string>& disabled) {
  return views_placed(extensions, disabled, ViewPlacement::Dock);
}

void forget_missing_extension_view(std::optional<ExtensionViewSelection>& selection,
                                   const std::vector<InstalledExtension>& extensions,
                                   const std::vector<std::string>& disabled) {
  if (!selection) return;
  // Only Panel views are searched, so a selection is also cleared when its view has become a Dock
  // view or its title is now blank.
  for (const ExtensionViewRef& ref : collect_extension_contributions(extensions, disabled)) {
    if (ref.extension->manifest.id == selection->extension_id && ref.view->id == selection->view_id) return;
  }
  selection.reset();
}

}  // namespace vessarin::extensions
