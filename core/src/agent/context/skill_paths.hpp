// Skills that declare path patterns (globs such as "src/**/*.rs") apply to
// the files those patterns match; a tool call that names such a file gets a
// short pointer to the skill. Patterns come from skill files in the project
// or the team folder, so they are compiled for linear-time matching:
// no pattern, however many "**" it holds, can make a match slow.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vessarin::agent::context {

// An installed skill as path matching sees it.
struct SkillPaths {
  std::string name;                   // the skill's name, which SkillRead finds it by
  std::vector<std::string> patterns;  // globs, workspace-relative with "/"
  bool operator==(const SkillPaths&) const = default;
};

// The installed skills of a workspace (a project skill hiding the team's of
// the same slug), in the listing's order.
using SkillLister = std::function<std::vector<SkillPaths>(const std::filesystem::path& workspace_root)>;

// The anchored regular expression of a glob: "**/" -> "(?:.*/)?" (repeats
// collapsed), "**" -> ".*", "*" -> "[^/]*", "?" -> "[^/]", the characters
// $ ( ) + . [ \ ] ^ { | } escaped, everything else literal.
std::string glob_to_regex(std::string_view glob);

// One compiled glob; a pattern that does not compile matches nothing.
class PathGlob {
 public:
  explicit PathGlob(std::string_view glob);
  ~PathGlob();
  PathGlob(PathGlob&&) noexcept;
  PathGlob& operator=(PathGlob&&) noexcept;
  bool matches(std::string_view relative_path) const;
  bool valid() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// `path` relative to `workspace_root` when it lies under it (else whole),
// with "\" turned into "/" and leading "/" removed.
std::string skill_match_path(const std::filesystem::path& workspace_root, std::string_view path);

// The skills with a pattern matching `path`, in the lister's order.
std::vector<SkillPaths> skills_matching_path(const std::filesystem::path& workspace_root, std::string_view path,
                                             const SkillLister& list_skills);

// The pointer appended to a tool result for a matched skill.
std::string skill_pointer_text(std::string_view skill_name, std::string_view path);

}  // namespace vessarin::agent::context
