/*
 * Moves brain content in and out of backup bundles and writes and reads the manifest that
 * describes one. A selection copy goes from categories to the entry table to copy_bundle_entry,
 * which hands a folder to copy_tree and a file to replace_with_copy, so file bytes pass through
 * that one function. The check functions walk the same source folders as the copies but write
 * nothing; they have to run before a copy to be of use. Counting treats problems as zero, while
 * copying and manifest parsing stop at the first error and return it.
 */
#include "brain/base/bundle.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>

#include <nlohmann/json.hpp>

#include "util/fs.hpp"
#include "util/text.hpp"
#include "util/unique_fd.hpp"

namespace vessarin::brain {

namespace {

// Indexed by the value of BrainBundleCategory, so the order has to match the enum;
// parse_bundle_category turns a position back into a category by the same rule.
constexpr std::array<std::string_view, 5> kNames = {"memory", "skills", "agents", "artifacts", "progress"};

// The rows follow the enum order too, as bundle_entries indexes them by category. Names are
// relative to the brain folder and may be a file or a folder; copy_bundle_entry finds out which at
// copy time.
const std::array<std::vector<std::string_view>, 5>& entry_table() {
  static const std::array<std::vector<std::string_view>, 5> table = {{
      {"memories.json", "edges.json", "memory-use-events.jsonl", "credit-events.jsonl"},
      {"skills", "skills.json"},
      {"agents.json", "agent-classes.json", "agents", "avatars", "agent-notes.md"},
      {"artifacts", "artifacts.json"},
      {"achievements.json", "quests.json", "changes.jsonl", "run-telemetry.jsonl", "campaigns.json",
       "automations.json"},
  }};
  return table;
}

Error io_error(const stdfs::path& path, const std::error_code& ec) {
  return Error(ErrorKind::Io, path.string() + ": " + ec.message(), ec.value());
}

enum class Kind { Missing, Link, Folder, File };
// Uses lstat, so a link is reported as a link, whatever it points to. Any lstat failure counts as
// Missing, not just an absent name. File means everything that is neither link nor folder, so a
// FIFO lands there too and is refused later by replace_with_copy.
Kind kind_of(const stdfs::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return Kind::Missing;
  if (S_ISLNK(st.st_mode)) return Kind::Link;
  return S_ISDIR(st.st_mode) ? Kind::Folder : Kind::File;
}

Status copy_one_file(const stdfs::path& from, const stdfs::path& to) { return replace_with_copy(from, to); }

Status make_dirs(const stdfs::path& dir) {
  std::error_code ec;
  stdfs::create_directories(dir, ec);
  if (ec) return io_error(dir, ec);
  return {};
}

Error link_in_the_way(const stdfs::path& folder) { return Error(ErrorKind::InvalidData, folder.string() + " is a link"); }

// Copies the tree; `top_files` counts the files of the top level. A
// destination folder that is a link is refused: making or filling it would
// write wherever the link points.
Status copy_tree(const stdfs::path& source, const stdfs::path& destination, std::uint64_t* top_files) {
  // This has to come before make_dirs: create_directories accepts a link to an existing folder as
  // if it were the folder, and the copy would then go on through it.
  if (kind_of(destination) == Kind::Link) return link_in_the_way(destination);
  if (auto st = make_dirs(destination); !st) return st;
  std::error_code ec;
  stdfs::directory_iterator it(source, ec);
  if (ec) return io_error(source, ec);
  for (; it != stdfs::directory_iterator(); it.increment(ec)) {
    if (ec) return io_error(source, ec);
    const stdfs::path entry = it->path();
    const std::string name = entry.filename().string();
    switch (kind_of(entry)) {
      case Kind::Missing:
      case Kind::Link: continue;  // links are never followed out of the brain
      case Kind::Folder:
        // Only a folder of this name is skipped; a plain file called .index is copied like others.
        if (name == ".index") continue;
        // Passing nullptr keeps files of subfolders out of the count: a source with a.json, b.json
        // and sub/c.json counts 2.
        if (auto st = copy_tree(entry, destination / name, nullptr); !st) return st;
        break;
      case Kind::File:
        if (auto st = copy_one_file(entry, destination / name); !st) return st;
        if (top_files != nullptr) ++*top_files;
        break;
    }
  }
  // A failed increment can leave the iterator at its end, which stops the loop before the check
  // inside it runs. Without this line a listing cut short would pass as a full copy.
  if (ec) return io_error(source, ec);
  return {};
}

// The folders a copy of `source` into `destination` would enter, each
// checked on the destination's side: the first one that is a link.
Status check_tree_destination(const stdfs::path& source, const stdfs::path& destination) {
  // A destination that doesn't exist yet is Missing, not Link, so it passes and the walk goes on
  // through the source.
  if (kind_of(destination) == Kind::Link) return link_in_the_way(destination);
  std::error_code ec;
  stdfs::directory_iterator it(source, ec);
  if (ec) return io_error(source, ec);
  for (; it != stdfs::directory_iterator(); it.increment(ec)) {
    if (ec) return io_error(source, ec);
    const std::string name = it->path().filename().string();
    // Skips what copy_tree skips, so a link at a place the copy would never enter raises no error.
    // The two skip rules have to change together.
    if (name == ".index" || kind_of(it->path()) != Kind::Folder) continue;
    if (auto st = check_tree_destination(it->path(), destination / name); !st) return st;
  }
  if (ec) return io_error(source, ec);
  return {};
}

Error invalid(std::string message) { return Error(ErrorKind::InvalidData, std::move(message)); }

// The members of a record given as an object or as an array in key order.
class Fields {
 public:
  static Result<Fields> of(const Json& value, std::string_view type, const std::vector<std::string_view>& keys) {
    if (!value.is_object() && !value.is_array()) {
      return invalid("invalid type: expected " + std::string(type));
    }
    // Only too many elements are refused here. A shorter array passes, and its absent tail shows
    // up as missing fields when they are asked for.
    if (value.is_array() && value.size() > keys.size()) {
      return invalid("invalid length " + std::to_string(value.size()) + ", expected " + std::string(type) +
                     " with " + std::to_string(keys.size()) + " elements");
    }
    return Fields(value, keys);
  }
  // nullptr when missing.
  const Json* get(std::string_view key) const {
    if (value_->is_object()) {
      auto it = value_->find(std::string(key));
      return it == value_->end() ? nullptr : &*it;
    }
    // In the array form a field's position is its index in keys: for the summary [3, 1, 2, 0],
    // "agents" is at index 2 and gives 2. Reordering a key list therefore changes how arrays are
    // read.
    for (std::size_t i = 0; i < keys_->size(); ++i) {
      if ((*keys_)[i] == key) return i < value_->size() ? &(*value_)[i] : nullptr;
    }
    return nullptr;
  }
  Result<const Json*> required(std::string_view key) const {
    // A key that is present with a null value is not missing here; the typed readers below then
    // refuse it as a wrong type.
    const Json* v = get(key);
    if (v == nullptr) return invalid("missing field `" + std::string(key) + "`");
    return v;
  }

 private:
  Fields(const Json& value, const std::vector<std::string_view>& keys) : value_(&value), keys_(&keys) {}
  // Both members are borrowed, so the JSON value and the key list must outlive the Fields object.
  // The callers use static key lists and a document that stays alive while they read.
  const Json* value_;
  const std::vector<std::string_view>* keys_;
};

Error wrong(std::string_view key, std::string_view expected) {
  return invalid("invalid type for `" + std::string(key) + "`: expected " + std::string(expected));
}

Result<std::string> text_of(const Fields& f, std::string_view key) {
  auto v = f.required(key);
  if (!v) return v.error();
  if (!(*v)->is_string()) return wrong(key, "a text");
  return (*v)->get<std::string>();
}
Result<bool> bool_of(const Fields& f, std::string_view key) {
  auto v = f.required(key);
  if (!v) return v.error();
  if (!(*v)->is_boolean()) return wrong(key, "true or false");
  return (*v)->get<bool>();
}
Result<std::uint64_t> u64_of(const Fields& f, std::string_view key) {
  auto v = f.required(key);
  if (!v) return v.error();
  // Refuses -1, 2.0 and "2" alike: the value has to be held as an unsigned integer, with no
  // conversion from signed, floating or text values.
  if (!(*v)->is_number_unsigned()) return wrong(key, "an unsigned 64-bit integer");
  return (*v)->get<std::uint64_t>();
}

// Evaluates the expression once and either stores its value or makes the enclosing function return
// the error. It hides a return, so it fits only in functions whose result can be built from an
// Error. The do/while form makes it a single statement.
#define VESSARIN_TRY_SET(out, expr) \
  do {                              \
    auto r_ = (expr);               \
    if (!r_) return r_.error();     \
    out = std::move(*r_);           \
  } while (0)

Result<BrainSummary> summary_of(const Json& value) {
  static const std::vector<std::string_view> keys = {"memories", "skills", "agents", "artifacts"};
  auto f = Fields::of(value, "struct BrainSummary", keys);
  if (!f) return f.error();
  BrainSummary s;
  VESSARIN_TRY_SET(s.memories, u64_of(*f, "memories"));
  VESSARIN_TRY_SET(s.skills, u64_of(*f, "skills"));
  VESSARIN_TRY_SET(s.agents, u64_of(*f, "agents"));
  VESSARIN_TRY_SET(s.artifacts, u64_of(*f, "artifacts"));
  return s;
}

Result<ProjectEntry> project_of(const Json& value) {
  static const std::vector<std::string_view> keys = {"name", "original_path", "slug", "summary"};
  auto f = Fields::of(value, "struct ProjectEntry", keys);
  if (!f) return f.error();
  ProjectEntry p;
  VESSARIN_TRY_SET(p.name, text_of(*f, "name"));
  VESSARIN_TRY_SET(p.original_path, text_of(*f, "original_path"));
  VESSARIN_TRY_SET(p.slug, text_of(*f, "slug"));
  auto summary = f->required("summary");
  if (!summary) return summary.error();
  // The first star unwraps the Result, the second follows the pointer into the parsed document.
  VESSARIN_TRY_SET(p.summary, summary_of(**summary));
  return p;
}

Json summary_json(const BrainSummary& s) {
  Json o = Json::object();
  o["memories"] = s.memories;
  o["skills"] = s.skills;
  o["agents"] = s.agents;
  o["artifacts"] = s.artifacts;
  return o;
}

}  // namespace

// The enum value is used as the index without a range check, so it must be one of the declared
// categories; bundle_entries relies on the same.
std::string_view to_text(BrainBundleCategory category) { return kNames[static_cast<std::size_t>(category)]; }

const std::vector<std::string_view>& bundle_entries(BrainBundleCategory category) {
  return entry_table()[static_cast<std::size_t>(category)];
}

std::optional<BrainBundleCategory> parse_bundle_category(std::string_view name) {
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    if (kNames[i] == name) return static_cast<BrainBundleCategory>(i);
  }
  return std::nullopt;
}

std::vector<BrainBundleCategory> parse_bundle_categories(const std::vector<std::string>& names) {
  std::vector<BrainBundleCategory> out;
  for (const auto& n : names) {
    // Repeats are kept: "skills", "x", "skills" gives Skills twice. A later copy then just
    // replaces the same files again.
    if (auto c = parse_bundle_category(n)) out.push_back(*c);
  }
  return out;
}

std::uint64_t count_json_items(const stdfs::path& file, std::string_view key) {
  auto bytes = fs::read_file(file);
  if (!bytes) return 0;
  json::ParseOptions options;
  // Counting is lenient, so a repeated key doesn't turn the whole count into 0.
  options.reject_duplicate_keys = false;
  auto doc = json::parse(*bytes, options);
  if (!doc) return 0;
  if (doc->is_array()) return doc->size();
  if (doc->is_object()) {
    auto it = doc->find(std::string(key));
    // With the key "memories", {"memories": [1, 2]} counts 2, while {"memories": {}} falls through
    // to 0.
    if (it != doc->end() && it->is_array()) return it->size();
  }
  return 0;
}

BrainSummary brain_summary(const stdfs::path& brain_folder) {
  BrainSummary s;
  s.memories = count_json_items(brain_folder / "memories.json", "memories");
  s.agents = count_json_items(brain_folder / "agents.json", "agents");
  std::error_code ec;
  // A missing or unreadable folder sets ec and the loop body never runs. An error midway ends the
  // loop and keeps what was counted so far. Testing ec first means the iterator isn't compared
  // after a failure.
  for (stdfs::directory_iterator it(brain_folder / "skills", ec); !ec && it != stdfs::directory_iterator();
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.starts_with('_') || name.starts_with('.')) continue;
    // A linked skill folder isn't counted, in line with the copy, which skips links.
    if (kind_of(it->path()) == Kind::Folder) ++s.skills;
  }
  ec.clear();
  for (stdfs::directory_iterator it(brain_folder / "artifacts", ec); !ec && it != stdfs::directory_iterator();
       it.increment(ec)) {
    const std::string ext = it->path().extension().string();
    // Looks at the extension alone, in any letter case, so notes.MD counts. A name that is just
    // ".md" has no extension for std::filesystem and doesn't.
    if (text::equals_ignore_ascii_case(ext, ".md")) ++s.artifacts;
  }
  return s;
}

Status replace_with_copy(const stdfs::path& from, const stdfs::path& to) {
  // Without blocking: a FIFO put where a file was expected fails here
  // instead of waiting for a writer.
  UniqueFd in(::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!in) {
    // O_NOFOLLOW makes open fail with ELOOP when the last part of the path is a link.
    if (errno == ELOOP) return invalid(from.string() + " is a link");
    return fs::os_error(errno, from.string());
  }
  struct stat st {};
  // Asks the open descriptor rather than the path, so the type and mode belong to the very file
  // that is read below, even if the name is changed meanwhile.
  if (::fstat(in.get(), &st) != 0) return fs::os_error(errno, from.string());
  if (!S_ISREG(st.st_mode)) return invalid(from.string() + " is not a file");
  // The temporary file sits in the folder of the target because rename works only within one file
  // system.
  const stdfs::path temp = to.parent_path() / fs::unique_temp_name(to.filename().string());
  // O_EXCL makes the open fail if the name is already taken, so no existing file is overwritten.
  // The source's permission bits are passed on, less what the umask removes; set-user-ID and
  // similar bits are masked off.
  UniqueFd out(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, st.st_mode & 0777));
  if (!out) return fs::os_error(errno, temp.string());
  // Every failure from here on goes through this, so that no temporary file stays behind. The
  // error number is passed by value because closing and unlinking can change errno.
  const auto fail = [&](int err, const stdfs::path& what) {
    out.reset();
    ::unlink(temp.c_str());
    return fs::os_error(err, what.string());
  };
  std::array<char, 64 * 1024> buffer{};
  for (;;) {
    const ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno, from);
    }
    if (n == 0) break;
    if (const int err = fs::write_all(out.get(), std::string_view(buffer.data(), static_cast<std::size_t>(n)));
        err != 0) {
      return fail(err, to);
    }
  }
  // Some write errors are reported only at close. Checking before the rename keeps the old file in
  // place when the new one isn't complete.
  if (const int err = out.close_checked(); err != 0) return fail(err, to);
  // rename() replaces whatever has the name, a link included, and never
  // writes through it.
  if (::rename(temp.c_str(), to.c_str()) != 0) return fail(errno, to);
  return {};
}

Status check_copy_destination(const stdfs::path& source, const stdfs::path& destination) {
  return check_tree_destination(source, destination);
}

Status check_restore_destination(const stdfs::path& source, const stdfs::path& destination,
                                 const std::vector<BrainBundleCategory>& categories) {
  for (BrainBundleCategory c : categories) {
    for (std::string_view name : bundle_entries(c)) {
      const stdfs::path from = source / std::string(name);
      // Single files need no check, and missing entries or links are skipped by the copy as well.
      if (kind_of(from) != Kind::Folder) continue;
      if (auto st = check_tree_destination(from, destination / std::string(name)); !st) return st;
    }
  }
  return {};
}

Status copy_bundle_entry(const stdfs::path& source, const stdfs::path& destination, std::string_view name) {
  const stdfs::path from = source / std::string(name);
  const stdfs::path to = destination / std::string(name);
  switch (kind_of(from)) {
    case Kind::Missing:
    case Kind::Link: return {};
    case Kind::Folder: return copy_dir_recursive(from, to);
    case Kind::File:
      // The entry may be the first thing written to the destination, and replace_with_copy doesn't
      // create the folder for its temporary file.
      if (auto st = make_dirs(to.parent_path()); !st) return st;
      return copy_one_file(from, to);
  }
  return {};
}

Status copy_dir_recursive(const stdfs::path& source, const stdfs::path& destination) {
  return copy_tree(source, destination, nullptr);
}

Result<std::uint64_t> copy_dir_into_bundle(const stdfs::path& source, const stdfs::path& destination) {
  std::uint64_t count = 0;
  if (auto st = copy_tree(source, destination, &count); !st) return st.error();
  return count;
}

Status copy_brain_selection(const stdfs::path& source, const stdfs::path& destination,
                            const std::vector<BrainBundleCategory>& categories) {
  if (auto st = make_dirs(destination); !st) return st;
  // These two are copied with every selection, even one with no categories.
  for (std::string_view name : {"brain.toml", ".gitignore"}) {
    if (auto st = copy_bundle_entry(source, destination, name); !st) return st;
  }
  for (BrainBundleCategory c : categories) {
    for (std::string_view name : bundle_entries(c)) {
      if (auto st = copy_bundle_entry(source, destination, name); !st) return st;
    }
  }
  return {};
}

std::string manifest_text(const BackupManifest& m) {
  Json o = Json::object();
  o["format"] = m.format;
  o["created_epoch"] = m.created_epoch;
  o["created_display"] = m.created_display;
  o["machine"] = m.machine;
  o["app_version"] = m.app_version;
  Json categories = Json::array();
  for (const auto& c : m.categories) categories.push_back(c);
  o["categories"] = std::move(categories);
  o["has_settings"] = m.has_settings;
  o["has_themes"] = m.has_themes;
  o["theme_count"] = m.theme_count;
  o["has_global_agents"] = m.has_global_agents;
  o["has_global_brain"] = m.has_global_brain;
  // An absent summary is written as four zeros, so it reads back as a summary of zeros and not as
  // absent.
  o["global_summary"] = summary_json(m.global_summary.value_or(BrainSummary{}));
  Json projects = Json::array();
  for (const auto& p : m.projects) {
    Json e = Json::object();
    e["name"] = p.name;
    e["original_path"] = p.original_path;
    e["slug"] = p.slug;
    e["summary"] = summary_json(p.summary);
    projects.push_back(std::move(e));
  }
  o["projects"] = std::move(projects);
  return json::dump_pretty(o);
}

Result<BackupManifest> parse_manifest(std::string_view text) {
  auto doc = json::parse(text);
  if (!doc) {
    const std::string& msg = doc.error().message;
    const auto at = msg.find("duplicate key \"");
    if (at != std::string::npos && msg.ends_with('"')) {
      // 15 is the length of the searched text including its opening quote. For duplicate key
      // "machine" at position 0 the message has 23 characters, so the name starts at 15 and is 23
      // - 1 - 15 = 7 long.
      const auto start = at + 15;
      return invalid("duplicate field `" + msg.substr(start, msg.size() - 1 - start) + "`");
    }
    return doc.error();
  }
  // Same order as manifest_text writes, and the order the array form is read in. Unknown keys of
  // an object are ignored, since fields are looked up by name.
  static const std::vector<std::string_view> keys = {
      "format",     "created_epoch",     "created_display",  "machine",        "app_version",
      "categories", "has_settings",      "has_themes",       "theme_count",    "has_global_agents",
      "has_global_brain", "global_summary", "projects"};
  auto f = Fields::of(*doc, "struct BackupManifest", keys);
  if (!f) return f.error();
  BackupManifest m;
  // Any text is accepted and kept; it isn't compared with kFormat here.
  VESSARIN_TRY_SET(m.format, text_of(*f, "format"));
  VESSARIN_TRY_SET(m.created_epoch, u64_of(*f, "created_epoch"));
  VESSARIN_TRY_SET(m.created_display, text_of(*f, "created_display"));
  VESSARIN_TRY_SET(m.machine, text_of(*f, "machine"));
  VESSARIN_TRY_SET(m.app_version, text_of(*f, "app_version"));
  auto categories = f->required("categories");
  if (!categories) return categories.error();
  if (!(*categories)->is_array()) return wrong("categories", "a list of texts");
  for (const Json& c : **categories) {
    if (!c.is_string()) return wrong("categories", "a list of texts");
    // Names are kept as written, known or not; parse_bundle_categories is what drops unknown ones.
    m.categories.push_back(c.get<std::string>());
  }
  VESSARIN_TRY_SET(m.has_settings, bool_of(*f, "has_settings"));
  VESSARIN_TRY_SET(m.has_themes, bool_of(*f, "has_themes"));
  VESSARIN_TRY_SET(m.theme_count, u64_of(*f, "theme_count"));
  VESSARIN_TRY_SET(m.has_global_agents, bool_of(*f, "has_global_agents"));
  VESSARIN_TRY_SET(m.has_global_brain, bool_of(*f, "has_global_brain"));
  // Optional, unlike the fields above: both an absent key and null leave it unset. The same holds
  // for projects, which then stays empty.
  if (const Json* g = f->get("global_summary"); g != nullptr && !g->is_null()) {
    VESSARIN_TRY_SET(m.global_summary, summary_of(*g));
  }
  if (const Json* p = f->get("projects"); p != nullptr && !p->is_null()) {
    if (!p->is_array()) return wrong("projects", "a list of struct ProjectEntry");
    for (const Json& e : *p) {
      auto entry = project_of(e);
      if (!entry) return entry.error();
      m.projects.push_back(std::move(*entry));
    }
  }
  return m;
}

#undef VESSARIN_TRY_SET

}  // namespace vessarin::brain
