/*
 * Creates, previews, installs and archives the SKILL.md files of a project. A source string is
 * first sorted into repository or web address, and source_documents turns either into a list of
 * whole documents held in memory, from which both preview_skill and install_skill work. New and
 * installed skills are written through write_skill_file, while archive_skill marks a record and
 * then renames a folder, all under the brain write lock. SkillWorkshop only supplies its stored
 * clock, notices and certificate file to the free functions.
 */
#include "skills/skill_authoring.hpp"

#include <algorithm>
#include <exception>
#include <system_error>
#include <thread>

#include "brain/base/confine.hpp"
#include "brain/base/write_lock.hpp"
#include "brain/rpg/skill_stats.hpp"
#include "git/base/clone.hpp"
#include "skills/skill_download.hpp"
#include "skills/skills_library.hpp"
#include "util/encoding.hpp"
#include "util/slug.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace vessarin::skills {

namespace {

constexpr std::size_t kExcerptChars = 400;
constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr std::string_view kNoNameText = "SKILL.md is missing a `name` frontmatter field.";
constexpr std::string_view kTooLargeText = "Skill content exceeds the size limit.";

// A slug is accepted only when slugify leaves it unchanged: `review-pr` passes, and text that
// slugify would rewrite is refused rather than quietly corrected.
bool is_slug_form(std::string_view slug) { return !slug.empty() && text::slugify(slug) == slug; }

// Title and description each fill one quoted front matter line, and escape_frontmatter_value
// leaves line breaks alone, so a break let through here could start a line of its own in the front
// matter.
bool holds_line_break(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

// A non-blank front matter value, else nothing.
std::optional<std::string> present_value(std::string_view document, std::string_view key) {
  auto value = frontmatter_value(document, key);
  if (!value || text::is_blank(*value)) return std::nullopt;
  return value;
}

// symlink_status does not follow links, so a link to a directory is not a real one. A missing or
// unreadable path also gives false.
bool is_real_dir(const stdfs::path& path) {
  std::error_code ec;
  return stdfs::symlink_status(path, ec).type() == stdfs::file_type::directory;
}

// The skill's file relative to the workspace: what the confined writer takes,
// so no folder on the way (".vessarin", "skills", the skill's) may be a link.
stdfs::path skill_file(std::string_view slug) {
  return stdfs::path(".vessarin") / "skills" / std::string(slug) / "SKILL.md";
}

Status write_skill_file(const stdfs::path& workspace, std::string_view slug, std::string_view bytes) {
  return brain::write_inside(workspace, workspace, skill_file(slug), bytes);
}

// git_clone's failures as the skill tools word them.
Error clone_error(const Error& error) {
  // Matched against the start of the error text and then cut off, so "failed to run git: X"
  // becomes "git clone failed to start: X". Any other wording takes the general message below,
  // with the error kind kept in both cases.
  static constexpr std::string_view kStartFailed = "failed to run git: ";
  if (error.message.starts_with(kStartFailed)) {
    return Error(error.kind, "git clone failed to start: " + error.message.substr(kStartFailed.size()));
  }
  return Error(error.kind, "git clone failed: " + error.message);
}

// The documents of a source: a clone's, or the one fetched; and the kind.
Result<std::vector<std::string>> source_documents(std::string_view source, const SkillSourceOptions& options,
                                                  std::string& kind) {
  if (auto address = git_skill_source(source)) {
    // Set before the work starts, so the caller's kind is filled in even when cloning fails.
    kind = "git";
    return clone_skill_repository(*address, options);
  }
  kind = "url";
  auto fetched = fetch_skill_url(source, options);
  if (!fetched) return std::move(fetched).error();
  return std::vector<std::string>{std::move(*fetched)};
}

// Removes repeated byte order marks, not just one. The result is a view into the argument, which
// has to outlive it.
std::string_view without_boms(std::string_view document) {
  while (document.starts_with(kBom)) document.remove_prefix(kBom.size());
  return document;
}

// The folder "_archived" inside the project's skills folder, made when
// missing; nothing when a folder on the way is not a real folder.
std::optional<stdfs::path> archive_folder(const stdfs::path& workspace) {
  const stdfs::path skills = project_skills_dir(workspace);
  // Both parents are checked before anything is created, because create_directory would follow a
  // link in the path and make the folder elsewhere.
  if (!is_real_dir(workspace / ".vessarin") || !is_real_dir(skills)) return std::nullopt;
  const stdfs::path archived = skills / "_archived";
  std::error_code ec;
  stdfs::create_directory(archived, ec);
  // The error code above is not consulted: this check covers a failed creation as well as an
  // "_archived" that already existed as a file or a link.
  if (!is_real_dir(archived)) return std::nullopt;
  return archived;
}

}  // namespace

// Works character by character in one pass, so a backslash added before a quote is not itself
// doubled: a"b\c becomes a\"b\\c.
std::string escape_frontmatter_value(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '"') {
      out += "\\\"";
    } else {
      out += c;
    }
  }
  return out;
}

// All checks run before the first write, so a refused call leaves the disk as it was.
Result<std::string> create_skill(const stdfs::path& workspace, std::string_view slug, std::string_view title,
                                 std::string_view description, std::string_view body) {
  // The parameters are narrowed to their trimmed text first, so the checks and the file use the
  // same values: a title of blanks counts as missing, and a newline at the end of a description
  // does not count as a line break.
  slug = text::trim(slug);
  title = text::trim(title);
  description = text::trim(description);
  body = text::trim(body);
  const auto refuse = [](std::string text) { return Error(ErrorKind::InvalidInput, std::move(text)); };
  if (slug.empty()) return refuse("SkillCreate: missing slug.");
  if (!is_slug_form(slug)) {
    return refuse("SkillCreate: slug must be lowercase ASCII words separated by hyphens (e.g. `review-pr`).");
  }
  if (title.empty()) return refuse("SkillCreate: missing title.");
  if (holds_line_break(title)) return refuse("SkillCreate: title must be a single line.");
  if (description.empty()) return refuse("SkillCreate: missing description.");
  if (holds_line_break(description)) return refuse("SkillCreate: description must be a single line.");
  if (body.empty()) return refuse("SkillCreate: missing body.");
  std::string file = "---\nname: \"" + escape_frontmatter_value(title) + "\"\ndescription: \"" +
                     escape_frontmatter_value(description) + "\"\n---\n\n";
  file.append(body).push_back('\n');
  // Measured on the finished file, so front matter and added escapes count too, and a body just
  // under the limit can still be refused.
  if (file.size() > kSkillTextLimitBytes) return refuse("SkillCreate: generated SKILL.md exceeds the size limit.");
  std::error_code ec;
  const stdfs::path folder = project_skills_dir(workspace) / std::string(slug);
  // Only a definite "not found" lets the call go on. A plain file, a dangling link or a path whose
  // status cannot be read all count as taken, so nothing there is written over.
  if (stdfs::symlink_status(folder, ec).type() != stdfs::file_type::not_found) {
    return refuse("SkillCreate: skill slug `" + std::string(slug) +
                  "` already exists. Deprecate it first with SkillDeprecate if you want to replace it.");
  }
  if (Status written = write_skill_file(workspace, slug, file); !written) return written.error();
  return std::string(slug);
}

std::optional<std::string> git_skill_source(std::string_view source) {
  source = text::trim(source);
  // Tested before the "://" check below, so an https address ending in ".git" is cloned, while one
  // ending in "SKILL.md" is left to be fetched.
  if (source.size() >= 4 && (source.starts_with("git@") || source.starts_with("ssh://") || source.ends_with(".git"))) {
    return std::string(source);
  }
  if (source.find("://") != std::string_view::npos) return std::nullopt;
  const std::size_t slash = source.find('/');
  const bool one_slash = slash != std::string_view::npos && source.find('/', slash + 1) == std::string_view::npos;
  const bool spaced = std::any_of(source.begin(), source.end(), [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  });
  // The shorthand needs exactly one slash with text on both sides: "owner/repo" passes, while
  // "a/b/c", "/repo" and "owner/" do not. The ".md" test keeps something like "docs/SKILL.md" from
  // being taken for a repository.
  if (!one_slash || spaced || source.ends_with(".md") || slash == 0 || slash + 1 == source.size()) return std::nullopt;
  return "https://github.com/" + std::string(source) + ".git";
}

// A file that does not qualify is skipped without an error, so one bad document does not stop the
// others in a repository from being collected.
void collect_skill_document(std::vector<std::string>& documents, const stdfs::path& clone,
                            const stdfs::path& relative) {
  // The size first, so a huge file is never read whole; the read itself is
  // confined (a link leading out of the clone is refused).
  std::error_code ec;
  const auto size = stdfs::file_size(clone / relative, ec);
  // A missing file ends here as well, since file_size then sets ec.
  if (ec || size > kSkillTextLimitBytes) return;
  auto text = brain::read_inside(clone, clone, relative);
  // The size is tested again on the bytes actually read, as the first figure came from a separate
  // look at the file.
  if (!text || text->size() > kSkillTextLimitBytes || !text::is_valid_utf8(*text)) return;
  // Only the presence of the field matters here; a name that is there but blank is turned down
  // later by present_value.
  if (!frontmatter_value(*text, "name")) return;
  documents.push_back(std::move(*text));
}

Result<std::vector<std::string>> clone_skill_repository(std::string_view address, const SkillSourceOptions& options) {
  std::error_code ec;
  // The random part gives each clone its own folder, so two running at once do not collide. ec is
  // examined right after, before the path is used.
  const stdfs::path clone = stdfs::temp_directory_path(ec) / ("halvicor-skill-" + encoding::uuid_v4());
  if (ec) return Error("git clone failed to start: " + ec.message());
  git::CloneLimits limits;
  limits.clock = options.clock;
  limits.stop = options.stop;
  // Only the current files are read, so one commit of history is enough.
  limits.depth = 1;
  const Status cloned = git::git_clone(address, clone, limits);
  if (!cloned) {
    // A failed clone may leave a partial folder behind. Reusing ec here does no harm, because the
    // error returned comes from cloned.
    stdfs::remove_all(clone, ec);
    return clone_error(cloned.error());
  }
  std::vector<std::string> documents;
  collect_skill_document(documents, clone, "SKILL.md");
  const stdfs::path skills = clone / "skills";
  if (is_real_dir(skills)) {
    std::vector<std::string> names;
    for (const auto& entry : stdfs::directory_iterator(skills, ec)) {
      // is_directory follows links, so the separate is_symlink test is what keeps linked folders
      // out.
      if (entry.is_directory(ec) && !entry.is_symlink(ec)) names.push_back(entry.path().filename().string());
    }
    // By name, so every machine installs one repository's skills in the
    // same order.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) collect_skill_document(documents, clone, stdfs::path("skills") / name / "SKILL.md");
  }
  // The documents are already copies in memory, so the folder can go before the empty check, and
  // both outcomes below leave through this removal.
  stdfs::remove_all(clone, ec);
  if (documents.empty()) return Error(ErrorKind::NotFound, "No SKILL.md found in that repository (root or skills/<name>/).");
  return documents;
}

Result<std::string> fetch_skill_url(std::string_view address, const SkillSourceOptions& options) {
  address = text::trim(address);
  if (!address.starts_with("https://")) return Error(ErrorKind::InvalidInput, "Only https:// skill URLs are allowed.");
  SkillFetchOptions fetch;
  fetch.clock = options.clock;
  fetch.ca_file = options.ca_file;
  std::optional<Result<std::string>> outcome;
  {
    // The inner block makes the jthread join at its closing brace, so outcome is read only after
    // the worker has finished, and the locals captured by reference outlive it.
    std::jthread worker([&] {
      try {
        outcome.emplace(fetch_skill_text(address, fetch));
      } catch (...) {
        outcome.reset();
      }
    });
  }
  if (!outcome) return Error("fetch thread panicked");
  return std::move(*outcome);
}

Result<brain::SkillSourcePreview> preview_skill(std::string_view source, const SkillSourceOptions& options) {
  std::string kind;
  auto documents = source_documents(source, options, kind);
  if (!documents) return std::move(documents).error();
  // A successful source holds at least one document: a clone without any is an error, and a fetch
  // gives exactly one.
  const std::string_view document = documents->front();
  const auto name = present_value(document, "name");
  if (!name) return Error(ErrorKind::InvalidData, std::string(kNoNameText));
  brain::SkillSourcePreview preview;
  preview.slug = text::slugify(*name);
  preview.name = *name;
  // A missing description is shown as empty text here, although install_skill refuses such a
  // document.
  preview.description = frontmatter_value(document, "description").value_or("");
  preview.body_excerpt = std::string(text::take_chars(text::trim(skill_body(document)), kExcerptChars));
  preview.kind = kind;
  return preview;
}

// Each document is checked and written before the next is looked at. If the third of three has no
// description, the call returns an error although the first two are already on disk, and their
// slugs are not returned.
Result<std::vector<std::string>> install_skill(const stdfs::path& workspace, std::string_view source,
                                               const SkillSourceOptions& options) {
  std::string kind;
  auto documents = source_documents(source, options, kind);
  if (!documents) return std::move(documents).error();
  std::vector<std::string> slugs;
  for (const std::string& whole : *documents) {
    // The stripped view is what gets measured, parsed and written, so byte order marks neither
    // count toward the limit nor reach the installed file.
    const std::string_view document = without_boms(whole);
    if (document.size() > kSkillTextLimitBytes) return Error(ErrorKind::InvalidData, std::string(kTooLargeText));
    const auto name = present_value(document, "name");
    if (!name) return Error(ErrorKind::InvalidData, std::string(kNoNameText));
    if (!present_value(document, "description")) {
      return Error(ErrorKind::InvalidData, "SKILL.md is missing a `description` frontmatter field.");
    }
    // The folder comes from the document's name, not from its folder in the repository. Unlike
    // create_skill, there is no check for an existing folder, so a name with the slug of an
    // installed skill is written to that skill's path.
    const std::string slug = text::slugify(*name);
    // A name that is not blank can still slug to nothing, and an empty slug would make the path
    // "skills/SKILL.md", outside any skill's own folder.
    if (slug.empty()) return Error(ErrorKind::InvalidData, "The skill name does not yield a valid slug.");
    if (Status written = write_skill_file(workspace, slug, document); !written) return written.error();
    slugs.push_back(slug);
  }
  return slugs;
}

Result<bool> archive_skill(const stdfs::path& workspace, std::string_view slug, const Clock& clock,
                           const NoticeSink& notices) {
  // Held until the function returns, so the records are read, changed and saved, and the folder
  // moved, under one lock.
  auto lock = brain::BrainWriteLock::acquire(workspace, clock);
  if (!lock) return std::move(lock).error();
  // The skill whose folder is the slug, else the first whose name has that
  // slug form. A title rarely slugs to its folder's name ("Bisect bugs" in
  // "bisect"); matching by name alone would archive only the record, leave
  // the folder listed, and the next sync would clear the archive again.
  std::optional<brain::InstalledSkill> skill;
  std::vector<brain::InstalledSkill> listed = list_skills(workspace);
  // Two full passes rather than one combined test: a folder match anywhere in the list wins over a
  // name match that comes earlier.
  for (const bool by_folder : {true, false}) {
    for (brain::InstalledSkill& candidate : listed) {
      if ((by_folder ? candidate.slug : text::slugify(candidate.name)) == slug) {
        skill = std::move(candidate);
        break;
      }
    }
    if (skill) break;
  }
  // A records file that cannot be read is neither searched nor saved over.
  auto records = brain::rpg::load_skill_stats_for_change(workspace, clock, notices);
  // Null when the records could not be loaded; a matching project folder can still be moved then.
  // record points into this vector, so nothing may be added or removed while it is in use.
  std::vector<brain::SkillStat>* stats = records ? &*records : nullptr;
  brain::SkillStat* record = nullptr;
  if (stats != nullptr) {
    for (brain::SkillStat& stat : *stats) {
      if (stat.slug == slug) {
        record = &stat;
        break;
      }
    }
  }
  if (!skill && record == nullptr) return false;
  // Comes before any change, so a refused team skill keeps its record as it was.
  if (skill && skill->team) {
    return Error(ErrorKind::InvalidInput, "SkillDeprecate: `" + std::string(slug) +
                                              "` is a shared team skill. Remove `.vessarin-team/skills/" +
                                              std::string(slug) +
                                              "` and share the team brain instead of deprecating it locally.");
  }
  if (record != nullptr) {
    record->archived = true;
    // The record is saved before the folder moves, so a failed save returns with the folder still
    // in its place.
    if (Status saved = brain::rpg::save_skill_stats(workspace, *stats, clock); !saved) return saved.error();
  }
  if (skill) {
    // Only a real folder directly inside the project's skills folder moves,
    // into a real "_archived" folder; otherwise the record alone is archived.
    const stdfs::path folder = skill->path.parent_path();
    // Compares the paths as written, without resolving links, so a skill listed from any other
    // location is not moved.
    if (folder.parent_path() == project_skills_dir(workspace) && is_real_dir(folder)) {
      if (auto archived = archive_folder(workspace)) {
        std::error_code ec;
        // The folder keeps its own name in the archive, which differs from slug when the skill was
        // found by its name.
        stdfs::rename(folder, *archived / folder.filename(), ec);
      }
    }
  }
  return true;
}

// The clock is held by reference and has to outlive the workshop; the notice sink and the
// certificate path are owned.
SkillWorkshop::SkillWorkshop(const Clock& clock, NoticeSink notices, std::string ca_file)
    : clock_(clock), notices_(std::move(notices)), ca_file_(std::move(ca_file)) {}

// Built anew for each call, because the stop flag belongs to the call while the clock and
// certificate file belong to the workshop.
SkillSourceOptions SkillWorkshop::options(const CancelFlag& stop) const {
  SkillSourceOptions o;
  o.clock = &clock_;
  o.stop = stop;
  o.ca_file = ca_file_;
  return o;
}

Result<std::string> SkillWorkshop::write_new_skill(const stdfs::path& workspace, const brain::NewSkill& skill) {
  return create_skill(workspace, skill.slug, skill.title, skill.description, skill.body);
}

Result<bool> SkillWorkshop::archive_skill(const stdfs::path& workspace, std::string_view slug) {
  // The namespace qualifier is needed: inside the class the bare name finds this member, which
  // hides the free function.
  return skills::archive_skill(workspace, slug, clock_, notices_);
}

Result<brain::SkillSourcePreview> SkillWorkshop::preview_skill_source(const std::string& source,
                                                                      const CancelFlag& stop) {
  return preview_skill(source, options(stop));
}

Result<std::vector<std::string>> SkillWorkshop::install_skills_from_source(const stdfs::path& workspace,
                                                                          const std::string& source,
                                                                          const CancelFlag& stop) {
  return install_skill(workspace, source, options(stop));
}

}  // namespace vessarin::skills
