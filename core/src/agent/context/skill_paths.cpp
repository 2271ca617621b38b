/*
 * Turns path globs into anchored regular expressions and picks the skills whose patterns match a
 * file. The path is first brought to the slash-separated, workspace-relative form that patterns
 * are written in, then tested against the patterns of each skill the lister returns. Patterns are
 * compiled at the moment of the test and not kept between calls.
 */
#include "agent/context/skill_paths.hpp"

#include <algorithm>
#include <optional>

#include "util/fs.hpp"
#include "util/regex.hpp"

namespace vessarin::agent::context {

struct PathGlob::Impl {
  std::optional<rx::SafeRegex> regex;
};

std::string glob_to_regex(std::string_view glob) {
  std::string out = "^";
  std::size_t i = 0;
  while (i < glob.size()) {
    const char c = glob[i];
    if (c == '*' && i + 1 < glob.size() && glob[i + 1] == '*') {
      if (i + 2 < glob.size() && glob[i + 2] == '/') {
        // Several "**/" in a row mean the same as one.
        if (!out.ends_with("(?:.*/)?")) out += "(?:.*/)?";
        i += 3;
      } else {
        out += ".*";
        i += 2;
      }
      continue;
    }
    switch (c) {
      case '*': out += "[^/]*"; break;
      case '?': out += "[^/]"; break;
      case '$': case '(': case ')': case '+': case '.': case '[': case '\\': case ']': case '^': case '{':
      case '|': case '}':
        out.push_back('\\');
        out.push_back(c);
        break;
      default: out.push_back(c);
    }
    ++i;
  }
  out += "$";
  return out;
}

PathGlob::PathGlob(std::string_view glob) : impl_(std::make_unique<Impl>()) {
  rx::SafeOptions options;
  options.multiline = false;  // "^" and "$" are the ends of the whole path
  auto compiled = rx::SafeRegex::compile(glob_to_regex(glob), options);
  // A failed compile leaves `regex` empty, which valid() reports and matches() answers with false.
  if (compiled) impl_->regex.emplace(std::move(*compiled));
}
PathGlob::~PathGlob() = default;
PathGlob::PathGlob(PathGlob&&) noexcept = default;
PathGlob& PathGlob::operator=(PathGlob&&) noexcept = default;

bool PathGlob::valid() const { return impl_->regex.has_value(); }

bool PathGlob::matches(std::string_view relative_path) const {
  return impl_->regex && impl_->regex->is_match(relative_path);
}

std::string skill_match_path(const std::filesystem::path& workspace_root, std::string_view path) {
  const std::filesystem::path p{std::string(path)};
  std::optional<std::filesystem::path> below;
  // Relative paths skip this lookup and are taken as already relative to the workspace; an
  // absolute path outside it stays whole apart from its leading slashes.
  if (!workspace_root.empty() && p.is_absolute()) below = fs::path_below(workspace_root, p);
  std::string rel = below ? below->generic_string() : std::string(path);
  std::replace(rel.begin(), rel.end(), '\\', '/');
  const std::size_t first = rel.find_first_not_of('/');
  // A path made up of slashes alone, or an empty one, yields an empty string, for which
  // skills_matching_path returns no skills.
  return first == std::string::npos ? std::string() : rel.substr(first);
}

std::vector<SkillPaths> skills_matching_path(const std::filesystem::path& workspace_root, std::string_view path,
                                             const SkillLister& list_skills) {
  std::vector<SkillPaths> out;
  const std::string rel = skill_match_path(workspace_root, path);
  if (rel.empty() || !list_skills) return out;
  for (SkillPaths& skill : list_skills(workspace_root)) {
    // The search stops at the first matching pattern, so a skill is listed once even when several
    // of its globs match.
    const bool hit = std::any_of(skill.patterns.begin(), skill.patterns.end(),
                                 [&](const std::string& pattern) { return PathGlob(pattern).matches(rel); });
    if (hit) out.push_back(std::move(skill));
  }
  return out;
}

std::string skill_pointer_text(std::string_view skill_name, std::string_view path) {
  std::string out = "\n\n[skill] The \"";
  out += skill_name;
  out += "\" skill applies to ";
  out += path;
  out += " \u2014 call SkillRead with name \"";
  out += skill_name;
  out += "\" to load its rules before continuing this kind of work.";
  return out;
}

}  // namespace vessarin::agent::context
