/*
 * Looks a skill up by name in the store's list and reads its file through that same store, with
 * one shared error for a failed lookup.
 */
#include "brain/base/progression_services.hpp"

#include "util/slug.hpp"

namespace vessarin::brain {

Result<SkillText> read_skill_by_name(SkillsStore& store, const std::filesystem::path& workspace,
                                     std::string_view name) {
  const std::string slug = text::slugify(name);
  for (const InstalledSkill& skill : store.list_skills(workspace)) {
    // Both tests run per skill, so an earlier slug match wins over a later exact name.
    if (skill.name == name || text::slugify(skill.name) == slug) return store.read_skill_file(workspace, skill.path);
  }
  return no_skill_named(name);
}

Error no_skill_named(std::string_view name) {
  return Error(ErrorKind::NotFound,
               "No skill named \"" + std::string(name) + "\". Call SkillsList to see the available skills.");
}

}  // namespace vessarin::brain
