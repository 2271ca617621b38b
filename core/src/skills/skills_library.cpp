#include "skills/skills_library.hpp"

#include <algorithm>
#include <stdexcept>
#include <system_error>

#include "brain/base/confine.hpp"
#include "platform/confined_io.hpp"
#include "platform/paths.hpp"
#include "util/fs.hpp"
#include "util/regex.hpp"
#include "util/text.hpp"

namespace vessarin::skills {

namespace {

rx::Pcre2Regex compile_multiline(const std::string& pattern) {
  rx::Pcre2Options options;
  options.multiline = true;
  auto compiled = rx::Pcre2Regex::compile(pattern, options);
  if (!compiled) throw std::logic_error("skill file pattern: " + compiled.error().message);
  return std::move(*compiled);
}

const rx::Pcre2Regex& heading_pattern() {
  static const rx::Pcre2Regex compiled = compile_multiline(R"(^\s*#\s+(.+?)\s*$)");
  return compiled;
}

std::string key_pattern(std::string_view key) { return "^" + std::string(key) + R"(:\s*(.+)$)"; }

// The keys the listing reads on every skill, compiled once; others are
// compiled when asked for.
struct KeyPatterns {
  rx::Pcre2Regex name = compile_multiline(key_pattern("name"));
  rx::Pcre2Regex description = compile_multiline(key_pattern("description"));
  rx::Pcre2Regex globs = compile_multiline(key_pattern("globs"));
};

const KeyPatterns& key_patterns() {
  static const KeyPatterns compiled;
  return compiled;
}

// The front matter block: the text between the opening "---" and the line
// feed of the closing one; `close` is that line feed's offset.
struct FrontMatter {
  std::string_view block;
  std::size_t close = 0;
};

std::optional<FrontMatter> front_matter(std::string_view text) {
  if (!text.starts_with("---")) return std::nullopt;
  const std::size_t close = text.find("\n---", 3);
  if (close == std::string_view::npos) return std::nullopt;
  return FrontMatter{text.substr(3, close - 3), close};
}

bool is_quote(char c) { return c == '"' || c == '\''; }

std::string_view trim_quotes(std::string_view s) {
  while (!s.empty() && is_quote(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_quote(s.back())) s.remove_suffix(1);
  return s;
}

// The first line of the body with text that is neither a heading nor a rule.
std::string body_description(std::string_view body) {
  std::size_t start = 0;
  while (start < body.size()) {
    std::size_t end = body.find('\n', start);
    if (end == std::string_view::npos) end = body.size();
    const std::string_view line = text::trim(body.substr(start, end - start));
    if (!line.empty() && !line.starts_with('#') && !line.starts_with("---")) {
      return std::string(text::take_chars(line, kBodyDescriptionChars));
    }
    start = end + 1;
  }
  return {};
}

// Drops "." and lets each ".." remove the component before it; asks nothing
// of the file system.
stdfs::path normalize_path_lexically(const stdfs::path& path) {
  stdfs::path out;
  for (const stdfs::path& part : path) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (out.has_filename()) out = out.parent_path();
      continue;
    }
    out /= part;
  }
  return out;
}

// The components of `path` below `folder`, when it equals or lies below it.
std::optional<stdfs::path> below(const stdfs::path& folder, const stdfs::path& path) {
  auto f = folder.begin();
  auto p = path.begin();
  for (; f != folder.end(); ++f, ++p) {
    if (p == path.end() || *f != *p) return std::nullopt;
  }
  stdfs::path rest;
  for (; p != path.end(); ++p) rest /= *p;
  return rest;
}

// The whole file as UTF-8 text, confined to `folder`; a refusal is the
// skills' own refusal.
Result<std::string> read_confined(const stdfs::path& workspace, const stdfs::path& folder,
                                  const stdfs::path& relative) {
  auto bytes = brain::read_inside(workspace, folder, relative);
  if (!bytes) {
    if (bytes.error().kind == ErrorKind::InvalidInput) return Error(ErrorKind::InvalidInput, std::string(kSkillPathRefused));
    return bytes.error();
  }
  if (!text::is_valid_utf8(*bytes)) {
    return Error(ErrorKind::InvalidData, (folder / relative).string() + ": stream did not contain valid UTF-8");
  }
  return bytes;
}

}  // namespace

stdfs::path project_skills_dir(const stdfs::path& workspace) { return platform::WorkspacePaths{workspace}.skills(); }

stdfs::path team_skills_dir(const stdfs::path& workspace) {
  return platform::WorkspacePaths{workspace}.team_brain() / "skills";
}

std::optional<std::string> frontmatter_value(std::string_view text, std::string_view key) {
  const auto block = front_matter(text);
  if (!block) return std::nullopt;
  const KeyPatterns& known = key_patterns();
  std::optional<rx::Pcre2Regex> asked;
  const rx::Pcre2Regex* pattern = key == "name"          ? &known.name
                                  : key == "description" ? &known.description
                                  : key == "globs"       ? &known.globs
                                                         : nullptr;
  if (pattern == nullptr) {
    auto compiled = rx::Pcre2Regex::compile(key_pattern(key), rx::Pcre2Options{.multiline = true});
    if (!compiled) return std::nullopt;
    asked = std::move(*compiled);
    pattern = &*asked;
  }
  const auto match = pattern->find(block->block);
  if (!match) return std::nullopt;
  std::string_view value = text::trim(match->group(block->block, 1));
  if (!value.empty() && is_quote(value.front())) value.remove_prefix(1);
  if (!value.empty() && is_quote(value.back())) value.remove_suffix(1);
  return std::string(value);
}

std::string skill_body(std::string_view text) {
  const auto block = front_matter(text);
  if (!block) return std::string(text);
  std::string_view rest = text.substr(block->close + 4);
  if (rest.starts_with('\n')) rest.remove_prefix(1);
  return std::string(rest);
}

std::optional<std::string> first_heading(std::string_view text) {
  const auto match = heading_pattern().find(text);
  if (!match) return std::nullopt;
  return std::string(text::trim_end(match->group(text, 1)));
}

std::vector<std::string> skill_globs(std::string_view value) {
  value = text::trim(value);
  while (value.starts_with('[')) value.remove_prefix(1);
  while (value.ends_with(']')) value.remove_suffix(1);
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= value.size()) {
    std::size_t comma = value.find(',', start);
    if (comma == std::string_view::npos) comma = value.size();
    const std::string_view piece = text::trim(trim_quotes(text::trim(value.substr(start, comma - start))));
    if (!piece.empty()) out.emplace_back(piece);
    start = comma + 1;
  }
  return out;
}

brain::InstalledSkill skill_entry(std::string_view slug, const stdfs::path& file, std::string_view text, bool team) {
  brain::InstalledSkill skill;
  skill.slug = std::string(slug);
  auto name = frontmatter_value(text, "name");
  if (!name || name->empty()) name = first_heading(text);
  skill.name = name ? std::move(*name) : std::string(slug);
  skill.path = file;
  auto description = frontmatter_value(text, "description");
  skill.description = description ? std::move(*description) : body_description(skill_body(text));
  if (auto globs = frontmatter_value(text, "globs")) skill.globs = skill_globs(*globs);
  skill.team = team;
  return skill;
}

std::vector<brain::InstalledSkill> scan_skills_folder(const stdfs::path& workspace, const stdfs::path& folder,
                                                      bool team) {
  std::vector<brain::InstalledSkill> out;
  // The folder resolved once: a skill folder listed in it is a real folder,
  // so a SKILL.md opened below it with no link on the way lies inside that
  // skill's folder. One that cannot be opened so (a link, even to a file
  // beside it) goes through the confined reader, which follows links only as
  // far as they stay inside.
  std::error_code ec;
  const stdfs::path root_real = stdfs::canonical(workspace, ec);
  if (ec) return out;
  const stdfs::path folder_real = stdfs::canonical(folder, ec);
  if (ec || !fs::path_within(root_real, folder_real)) return out;
  for (stdfs::directory_iterator it(folder, ec); !ec && it != stdfs::directory_iterator(); it.increment(ec)) {
    std::error_code status_ec;
    if (!it->is_directory(status_ec) || it->is_symlink(status_ec)) continue;
    const std::string name = it->path().filename().string();
    if (name.empty() || name.front() == '_') continue;
    Result<std::string> text = platform::read_bytes_no_links(folder_real / name / "SKILL.md");
    if (!text) {
      text = read_confined(workspace, it->path(), "SKILL.md");
    } else if (!text::is_valid_utf8(*text)) {
      continue;
    }
    if (!text) continue;
    out.push_back(skill_entry(name, it->path() / "SKILL.md", *text, team));
  }
  return out;
}

std::vector<brain::InstalledSkill> list_skills(const stdfs::path& workspace) {
  std::vector<brain::InstalledSkill> skills = scan_skills_folder(workspace, project_skills_dir(workspace), false);
  const std::size_t project = skills.size();
  for (brain::InstalledSkill& skill : scan_skills_folder(workspace, team_skills_dir(workspace), true)) {
    const auto end = skills.begin() + static_cast<std::ptrdiff_t>(project);
    const bool hidden = std::any_of(skills.begin(), end, [&](const brain::InstalledSkill& p) {
      return p.slug == skill.slug;
    });
    if (!hidden) skills.push_back(std::move(skill));
  }
  std::stable_sort(skills.begin(), skills.end(),
                   [](const brain::InstalledSkill& a, const brain::InstalledSkill& b) { return a.name < b.name; });
  return skills;
}

Result<brain::SkillText> read_skill_file(const stdfs::path& workspace, const stdfs::path& path) {
  // Compared as the paths a read would open: a relative one from the current
  // folder, as the listing of a relative workspace gives them.
  const auto absolute = [](const stdfs::path& p) {
    std::error_code ec;
    stdfs::path out = stdfs::absolute(p, ec);
    return ec ? p : out;
  };
  const stdfs::path file = normalize_path_lexically(absolute(path));
  stdfs::path skills_dir = normalize_path_lexically(absolute(project_skills_dir(workspace)));
  std::optional<stdfs::path> inside = below(skills_dir, file);
  if (!inside) {
    skills_dir = normalize_path_lexically(absolute(team_skills_dir(workspace)));
    inside = below(skills_dir, file);
  }
  if (!inside) return Error(ErrorKind::InvalidInput, std::string(kSkillPathRefused));
  // The bound of the read is the skill's own folder: the first component
  // below the skills folder, when the file lies below one.
  stdfs::path folder = skills_dir;
  stdfs::path relative = *inside;
  if (auto first = inside->begin(); first != inside->end() && std::next(first) != inside->end()) {
    folder /= *first;
    relative = inside->lexically_relative(*first);
  }
  auto text = read_confined(workspace, folder, relative.empty() ? stdfs::path(".") : relative);
  if (!text) return text.error();
  brain::SkillText out;
  if (auto heading = first_heading(*text)) {
    out.name = std::move(*heading);
  } else if (file.has_parent_path()) {
    out.name = file.parent_path().filename().string();
  }
  out.body = std::string(text::trim(skill_body(*text)));
  return out;
}

std::vector<brain::InstalledSkill> SkillFolders::list_skills(const stdfs::path& workspace) {
  return skills::list_skills(workspace);
}

Result<brain::SkillText> SkillFolders::read_skill_file(const stdfs::path& workspace, const stdfs::path& path) {
  return skills::read_skill_file(workspace, path);
}

}  // namespace vessarin::skills
