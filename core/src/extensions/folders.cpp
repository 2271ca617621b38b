/*
 * Resolves where extensions live and where one may be installed from, and writes new extension
 * folders that each hold an extension.json. The folder resolve_extension_dir returns can serve as
 * the `extensions_root` of the functions that create, name or install into it. Each write makes
 * its folder first and then puts the manifest text in it. Nothing is remembered between calls: the
 * disk is asked each time, so a name found free stays free only until something creates it. Disk
 * failures come back as errors with a message.
 */
#include "extensions/folders.hpp"

#include <unistd.h>

#include <cstdint>
#include <span>
#include <system_error>

#include "platform/paths.hpp"
#include "util/fs.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace vessarin::extensions {

namespace data {
// Manifest bytes with an explicit length, which the two sample functions below view as text.
std::span<const std::uint8_t> hello_json();
std::span<const std::uint8_t> pulse_json();
}  // namespace data

namespace stdfs = std::filesystem;

namespace {

// Looks at the entry itself without following links, so a dangling symlink still counts as taken.
// A lookup that fails, for example on a folder that may not be searched, counts as no entry.
bool folders_entry_exists(const stdfs::path& p) {
  std::error_code ec;
  return stdfs::symlink_status(p, ec).type() != stdfs::file_type::not_found && !ec;
}

// Makes missing parents too and succeeds when the folder is already there. A caller that needs a
// new folder has to check for an existing one beforehand.
Result<stdfs::path> folders_create_dir(const stdfs::path& dir) {
  std::error_code ec;
  stdfs::create_directories(dir, ec);
  if (ec) return Error("cannot create " + dir.string() + ": " + ec.message());
  return dir;
}

}  // namespace

// The slug becomes a folder name, and since neither "." nor "/" passes, it cannot name a path
// outside its root. The empty check must come first because front() and back() need at least one
// character.
bool is_valid_slug(std::string_view slug) {
  if (slug.empty() || slug.size() > 64) return false;
  if (slug.front() == '-' || slug.back() == '-') return false;
  // Starts as a value no slug character has, so the first character never looks like a repeated
  // hyphen. In "a--b" the second hyphen finds `previous` already "-" and fails.
  char previous = 0;
  for (const char c : slug) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    if (!ok || (c == '-' && previous == '-')) return false;
    previous = c;
  }
  return true;
}

// Resolving has a side effect: the chosen folder exists on disk afterwards. A missing
// `global_root` matters only when the scope asks for it, so " Project " works without one.
Result<stdfs::path> resolve_extension_dir(const stdfs::path& workspace, const std::optional<stdfs::path>& global_root,
                                          std::string_view scope) {
  const std::string word = text::to_lower_ascii(text::trim(scope));
  if (word.empty() || word == "project") {
    return folders_create_dir(platform::WorkspacePaths{workspace}.extensions());
  }
  if (word == "global") {
    if (!global_root) return Error("ExtCreate: no global extensions directory");
    return folders_create_dir(*global_root);
  }
  return Error("scope must be \"project\" or \"global\" (got " + word + ")");
}

// With base "/w", "packs/a.ZIP" gives "/w/packs/a.ZIP", its letter case kept. Only the presence of
// a manifest or the file extension is tested here, not whether the content can be read.
Result<stdfs::path> resolve_install_source(const stdfs::path& base, const std::string& source) {
  stdfs::path path(source);
  if (!path.is_absolute()) path = base / path;
  std::error_code ec;
  // The regular-file test comes first, so a folder named "x.zip" falls through and is accepted
  // only if it holds extension.json.
  if (stdfs::is_regular_file(path, ec) && text::to_lower_ascii(path.extension().string()) == ".zip") return path;
  ec.clear();
  if (stdfs::exists(path / "extension.json", ec)) return path;
  return Error("ExtInstall: " + path.string() + " has no extension.json (and is not a .zip share-pack)");
}

// Builds the manifest from the inside out: the JSON library copies a named value when it is
// stored, so each card, table and view has to be complete before it goes into its parent.
std::string starter_manifest_text(std::string_view id, std::string_view name, std::string_view description) {
  // A blank name falls back to the id. The result titles the extension and both of its views.
  const std::string shown = text::is_blank(name) ? std::string(id) : std::string(name);
  Json m = Json::object();
  m["id"] = std::string(id);
  m["name"] = shown;
  m["version"] = "0.1.0";
  m["author"] = "you";
  m["description"] = text::is_blank(description) ? std::string("Starter extension. Edit extension.json and Reload.")
                                                  : std::string(description);
  Json main_view = Json::object();
  main_view["id"] = "main";
  main_view["title"] = shown;
  main_view["icon"] = "puzzle";
  main_view["body"] = "Edit this extension.json. Reload picks up changes. Samples installs Hello and Pulse.";
  Json card = Json::object();
  card["title"] = "Getting started";
  card["icon"] = "sparkle";
  card["body"] = "Bind a live source or add actions. Tables, forms, and trees are in the component catalog.";
  main_view["cards"] = Json::array({card});
  Json name_col = Json::object();
  name_col["id"] = "name";
  name_col["title"] = "Name";
  Json status_col = Json::object();
  status_col["id"] = "status";
  status_col["title"] = "Status";
  Json row = Json::object();
  row["name"] = "hello";
  row["status"] = "ready";
  Json table = Json::object();
  table["title"] = "Example table";
  table["columns"] = Json::array({name_col, status_col});
  table["items"] = Json::array({row});
  main_view["tables"] = Json::array({table});
  // An action in object form, `type` beside its fields. The relative path is taken from the
  // workspace folder when the action runs.
  Json open = Json::object();
  open["type"] = "open-path";
  open["path"] = "AGENTS.md";
  Json action = Json::object();
  action["title"] = "Open AGENTS.md";
  action["action"] = open;
  main_view["actions"] = Json::array({action});
  Json float_view = Json::object();
  float_view["id"] = "float";
  float_view["title"] = shown;
  float_view["icon"] = "puzzle";
  float_view["placement"] = "dockable";
  float_view["body"] = "This is a Dockable \xE2\x80\x94 attach it to the agent seam or drag it free.";
  Json float_card = Json::object();
  float_card["title"] = "Not a side panel";
  float_card["icon"] = "sparkle";
  float_card["body"] = "Set placement to dockable on a view in extension.json.";
  float_view["cards"] = Json::array({float_card});
  // Goes in last, since a later change to either view would not reach the copies held here.
  m["views"] = Json::array({main_view, float_view});
  return json::dump_pretty(m);
}

// The slug is checked before it is joined to the root. The existence check must then come before
// the folder is made, because making it succeeds on an existing folder and the write would replace
// the manifest there.
Result<stdfs::path> create_extension(const stdfs::path& extensions_root, std::string_view slug, std::string_view name,
                                     std::string_view description) {
  if (!is_valid_slug(slug)) return Error("slug must be lowercase letters, digits, and hyphens (e.g. `ship-check`)");
  const stdfs::path dir = extensions_root / std::string(slug);
  if (folders_entry_exists(dir)) return Error("extension folder `" + std::string(slug) + "` already exists");
  if (auto made = folders_create_dir(dir); !made) return made.error();
  const std::string text = starter_manifest_text("dev.local." + std::string(slug), name, description);
  if (Status written = fs::write_file_atomic(dir / "extension.json", text); !written) {
    return Error("cannot write extension.json: " + written.error().message);
  }
  return dir;
}

// With "untitled" and "untitled-2" taken, the result is "untitled-3". Nothing is reserved, and the
// process-id name at the end is returned without a look at the disk; create_extension makes its
// own check.
std::string next_untitled_slug(const stdfs::path& extensions_root) {
  if (!folders_entry_exists(extensions_root / "untitled")) return "untitled";
  for (int n = 2; n <= 999; ++n) {
    std::string name = "untitled-" + std::to_string(n);
    if (!folders_entry_exists(extensions_root / name)) return name;
  }
  return "untitled-" + std::to_string(::getpid());
}

// The view points at the sample bytes without copying them. Use its size, as no terminating zero
// is promised.
std::string_view hello_sample_manifest() {
  const auto bytes = data::hello_json();
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::string_view pulse_sample_manifest() {
  const auto bytes = data::pulse_json();
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Unlike create_extension, this accepts folders that already exist, so it can be run again. It
// stops at the first failure, and a "sample" folder written before "pulse" failed stays.
Status install_samples(const stdfs::path& extensions_root) {
  const std::pair<const char*, std::string_view> samples[] = {{"sample", hello_sample_manifest()},
                                                              {"pulse", pulse_sample_manifest()}};
  for (const auto& [folder, text] : samples) {
    auto made = folders_create_dir(extensions_root / folder);
    if (!made) return made.error();
    if (Status written = fs::write_file_atomic(*made / "extension.json", text); !written) {
      return Error("cannot write extension.json: " + written.error().message);
    }
  }
  return {};
}

}  // namespace vessarin::extensions
