// The writing side of the skills library: a new project skill written from a
// proven workflow, a look at a skill from outside before it is installed,
// installing skills from a git repository or from an https address of one
// SKILL.md, and deprecating a skill (its record archived, its folder moved to
// ".vessarin/skills/_archived/").
//
// Sources come from a model or a repository, so nothing cloned or fetched
// runs: clones go through git::git_clone (remote transports only, ext and
// file transports off, "--" before the address, a time limit and the caller's
// stop flag), a clone's documents are read confined to the clone (a SKILL.md
// linked to a file outside counts as no document), and every write and move
// goes through the confined writer and real folders only, so a workspace that
// ships ".vessarin/skills" or "_archived" as a link cannot send them
// elsewhere.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brain/base/progression_services.hpp"
#include "util/cancel.hpp"
#include "util/notice_sink.hpp"
#include "util/result.hpp"

namespace vessarin {
class Clock;
}

namespace vessarin::skills {

namespace stdfs = std::filesystem;

// Where a source's skills come from and how long getting them may take.
struct SkillSourceOptions {
  const Clock* clock = nullptr;  // the clone's and the download's limits; null: the system clock
  CancelFlag stop;               // raised: a clone under way is ended
  std::string ca_file;           // the download's certificate roots; empty: the system's
};

// Backslashes doubled, then double quotes escaped with a backslash.
std::string escape_frontmatter_value(std::string_view text);

// Writes ".vessarin/skills/{slug}/SKILL.md" (front matter with the escaped
// title and description, a blank line, the body); returns the slug or the
// "SkillCreate: …" message of the first check that fails.
Result<std::string> create_skill(const stdfs::path& workspace, std::string_view slug, std::string_view title,
                                 std::string_view description, std::string_view body);

// The clone address when the trimmed source is a git repository: the text
// itself when it begins with "git@" or "ssh://" or ends with ".git" (and is
// at least 4 characters long), GitHub's address for the owner/repo
// shorthand; nothing for a source to be fetched as an address.
std::optional<std::string> git_skill_source(std::string_view source);

// Appends the text of `relative` inside `clone` when it counts as a document:
// read confined to the clone, valid UTF-8, at most 262,144 bytes, with a
// front matter name.
void collect_skill_document(std::vector<std::string>& documents, const stdfs::path& clone,
                            const stdfs::path& relative);

// A shallow clone into a temporary folder (removed afterwards): the root
// SKILL.md, then skills/<folder>/SKILL.md of each real folder by name.
Result<std::vector<std::string>> clone_skill_repository(std::string_view address,
                                                        const SkillSourceOptions& options = {});

// One document from an https address, downloaded on a thread of its own.
Result<std::string> fetch_skill_url(std::string_view address, const SkillSourceOptions& options = {});

// The first document of a source, read without installing it.
Result<brain::SkillSourcePreview> preview_skill(std::string_view source, const SkillSourceOptions& options = {});

// Installs every document of a source in order; the slugs written. The first
// document that fails ends the call with its message; those before it stay.
Result<std::vector<std::string>> install_skill(const stdfs::path& workspace, std::string_view source,
                                               const SkillSourceOptions& options = {});

// Under the brain write lock: archives the record of `slug` and moves the
// project skill of that folder name (else the first whose name has that slug
// form) into "_archived/". False when neither exists; a team skill is
// refused with its text.
Result<bool> archive_skill(const stdfs::path& workspace, std::string_view slug, const Clock& clock,
                           const NoticeSink& notices);

// The engine's skill library and installer over the functions above.
class SkillWorkshop final : public brain::SkillLibrary, public brain::SkillInstaller {
 public:
  SkillWorkshop(const Clock& clock, NoticeSink notices, std::string ca_file = {});
  Result<std::string> write_new_skill(const stdfs::path& workspace, const brain::NewSkill& skill) override;
  Result<bool> archive_skill(const stdfs::path& workspace, std::string_view slug) override;
  Result<brain::SkillSourcePreview> preview_skill_source(const std::string& source, const CancelFlag& stop) override;
  Result<std::vector<std::string>> install_skills_from_source(const stdfs::path& workspace, const std::string& source,
                                                              const CancelFlag& stop) override;

 private:
  SkillSourceOptions options(const CancelFlag& stop) const;
  const Clock& clock_;
  NoticeSink notices_;
  std::string ca_file_;
};

}  // namespace vessarin::skills
