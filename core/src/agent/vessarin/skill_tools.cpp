/*
 * Answers the skill and extension tools by checking the arguments, calling the injected services
 * and wording their results. An arm returns at the first failure, and a failed service result is
 * handed on with its own message. The services may be absent at two levels, the shared pointer and
 * each member behind it, so both are tested before a call is made through them. The arms keep no
 * state of their own; what they change lies in the stores behind the services.
 */
#include "agent/vessarin/skill_tools.hpp"

#include <nlohmann/json.hpp>

#include "agent/vessarin/brain_args.hpp"
#include "agent/vessarin/dispatcher.hpp"
#include "brief/briefing.hpp"
#include "util/slug.hpp"
#include "util/text.hpp"

namespace vessarin::agent::vessarin {
namespace {

using tools::ToolCallContext;
using tools::ToolOutput;

// The result may be null, so callers test it before they reach for a member.
const brain::ProgressionServices* skills_of(const BrainToolServices& s) { return s.briefing.progression; }

// The answer of a skill tool whose service is not there.
ToolOutput skills_unavailable(std::string_view tool) {
  return ToolOutput::error(std::string(tool) + ": the skills store is not available in this build (the quest store "
                                               "and skills subsystem is not built yet).");
}

// A dispatcher handed no host (the engine then offers neither tool).
ToolOutput extensions_unavailable(std::string_view tool) {
  return ToolOutput::error(std::string(tool) + ": no extension host is available here.");
}

std::string joined(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (const std::string& item : items) {
    if (!out.empty()) out += separator;
    out += item;
  }
  return out;
}

}  // namespace

// Accepts a text only when slugify would leave it unchanged, so "review-pr" passes and "Review PR"
// does not. Empty text is refused separately, since it could equal its own slug.
bool is_skill_slug(std::string_view slug) { return !slug.empty() && text::slugify(slug) == slug; }

// Has no error answer of its own: without a skills service the list stays empty, and the answer is
// the same as for a project that has no skills.
ToolOutput skills_list_arm(const Json&, const ToolCallContext& call, const BrainToolServices& s) {
  const brain::ProgressionServices* skills = skills_of(s);
  std::vector<brain::InstalledSkill> listed;
  if (skills != nullptr && skills->skills) listed = skills->skills->list_skills(brain_workspace(call.ctx));
  if (listed.empty()) return ToolOutput::success("No skills defined for this project.");
  std::string out;
  for (const brain::InstalledSkill& skill : listed) {
    if (!out.empty()) out += '\n';
    out += "- " + skill.name + " \u2014 " + skill.description;
    if (skill.team) out += " [TEAM]";
  }
  return ToolOutput::success(std::move(out));
}

// The file is read before the use is recorded, so a name that cannot be read counts no use. A
// missing stats service only skips the counting; the skill's text is still returned.
ToolOutput skill_read_arm(const Json& args, const ToolCallContext& call, const BrainToolServices& s) {
  const std::string name = text_arg(args, "name");
  if (name.empty()) return ToolOutput::error("SkillRead: missing name");
  const std::filesystem::path workspace = brain_workspace(call.ctx);
  const brain::ProgressionServices* skills = skills_of(s);
  // The pointer is passed on even when it is null; a failure to read comes back as an error
  // result.
  auto file = brief::read_skill_by_name(skills, workspace, name);
  if (!file) return ToolOutput::error(file.error().message);
  // The use counts under the name the file gave, in slug form.
  if (skills != nullptr && skills->stats) skills->stats->record_skill_use(workspace, text::slugify(file->name));
  return ToolOutput::success("# " + file->name + "\n\n" + file->body);
}

// Works in two steps with no rollback: the library writes the skill, then the stats are synced and
// searched for its slug. When the second step does not find it, the answer is an error although
// SKILL.md is already on disk, and the message says so.
ToolOutput skill_create_arm(const Json& args, const ToolCallContext& call, const BrainToolServices& s) {
  const brain::ProgressionServices* skills = skills_of(s);
  if (skills == nullptr || !skills->library) return skills_unavailable("SkillCreate");
  const std::filesystem::path workspace = brain_workspace(call.ctx);
  brain::NewSkill skill{text_arg(args, "slug"), text_arg(args, "title"), text_arg(args, "description"),
                        text_arg(args, "body")};
  // An empty slug would also fail the form check below; testing it first gives the caller the more
  // exact message.
  if (skill.slug.empty()) return ToolOutput::error("SkillCreate: missing slug.");
  if (!is_skill_slug(skill.slug)) {
    return ToolOutput::error(
        "SkillCreate: slug must be lowercase ASCII words separated by hyphens (e.g. `review-pr`).");
  }
  auto written = skills->library->write_new_skill(workspace, skill);
  if (!written) return ToolOutput::error(written.error().message);
  // From here on the slug the library returned is used, not the argument, both to find the stat
  // and to word the answer.
  const std::string& slug = *written;
  // Stays false when there is no stats service, so that case ends in the same error as a sync
  // whose rows lack the slug.
  bool registered = false;
  if (skills->stats) {
    for (const brain::SkillStat& stat : skills->stats->sync_skill_stats(workspace)) {
      if (stat.slug == slug) registered = true;
    }
  }
  if (!registered) {
    return ToolOutput::error("SkillCreate: wrote .vessarin/skills/" + slug +
                             "/SKILL.md but could not register its skill stat.");
  }
  return ToolOutput::success("Created skill " + slug + " at .vessarin/skills/" + slug +
                             "/SKILL.md and registered its skill stat. It enters at level 1 and earns its level "
                             "through use.");
}

// Asks the installer only for a preview and closes with the next step, so that the operator's
// decision falls between this call and SkillInstall.
ToolOutput skill_preview_arm(const Json& args, const ToolCallContext& call, const BrainToolServices& s) {
  const std::string source = text_arg(args, "source");
  if (source.empty()) return ToolOutput::error("SkillPreview: missing source");
  const brain::ProgressionServices* skills = skills_of(s);
  if (skills == nullptr || !skills->installer) return skills_unavailable("SkillPreview");
  auto preview = skills->installer->preview_skill_source(source, call.ctx.cancel);
  if (!preview) return ToolOutput::error(preview.error().message);
  return ToolOutput::success("Skill \"" + preview->name + "\" (slug " + preview->slug + ", from " + preview->kind +
                             ")\nDescription: " + preview->description + "\n\n--- body excerpt ---\n" +
                             preview->body_excerpt +
                             "\n\nShow this to the operator and call SkillInstall only after they approve.");
}

// One source may yield several skills, so the installer returns a list of them, which the answer
// joins with commas.
ToolOutput skill_install_arm(const Json& args, const ToolCallContext& call, const BrainToolServices& s) {
  const std::string source = text_arg(args, "source");
  if (source.empty()) return ToolOutput::error("SkillInstall: missing source");
  const brain::ProgressionServices* skills = skills_of(s);
  if (skills == nullptr || !skills->installer) return skills_unavailable("SkillInstall");
  const std::filesystem::path workspace = brain_workspace(call.ctx);
  auto installed = skills->installer->install_skills_from_source(workspace, source, call.ctx.cancel);
  if (!installed) return ToolOutput::error(installed.error().message);
  // The returned rows are dropped: unlike in SkillCreate, a skill missing from the stats does not
  // turn a finished install into an error.
  if (skills->stats) (void)skills->stats->sync_skill_stats(workspace);
  return ToolOutput::success("Installed skill(s): " + joined(*installed, ", ") +
                             ". Each enters at level 1 and earns its level through use.");
}

// Tells a failed move from an absent skill: the library's error is passed on, while its false,
// meaning nothing was found under the slug, is answered as a success that says so.
ToolOutput skill_deprecate_arm(const Json& args, const ToolCallContext& call, const BrainToolServices& s) {
  const std::string slug = text_arg(args, "slug");
  if (slug.empty()) return ToolOutput::error("SkillDeprecate: missing slug");
  // No installed skill has a name outside the slug form, so nothing named
  // "../x" or "a/b" is handed to the folder move.
  if (!is_skill_slug(slug)) return ToolOutput::success("No skill with slug " + slug + ".");
  const brain::ProgressionServices* skills = skills_of(s);
  if (skills == nullptr || !skills->library) return skills_unavailable("SkillDeprecate");
  auto found = skills->library->archive_skill(brain_workspace(call.ctx), slug);
  if (!found) return ToolOutput::error(found.error().message);
  if (!*found) return ToolOutput::success("No skill with slug " + slug + ".");
  return ToolOutput::success("Deprecated skill " + slug + ". (archived + moved to _archived/; reversible).");
}

// Only the slug is required here. The name and description go to the host as given, and the scope
// selects the root folder under which the host creates the extension.
ToolOutput ext_create_arm(const Json& args, const ToolCallContext& call, const BrainToolServices& s) {
  const std::string slug = text_arg(args, "slug");
  if (slug.empty()) return ToolOutput::error("ExtCreate: missing slug");
  // Must come before the host is dereferenced below, as the engine may supply none.
  if (!s.extensions) return extensions_unavailable("ExtCreate");
  const tools::ExtensionHost& ext = *s.extensions;
  const std::string name = text_arg(args, "name");
  const std::string description = text_arg(args, "description");
  const std::string scope = text_arg(args, "scope");
  auto root = ext.extension_root_for_scope(brain_workspace(call.ctx), scope);
  if (!root) return ToolOutput::error(root.error().message);
  auto created = ext.create_extension(*root, slug, name, description);
  if (!created) return ToolOutput::error(created.error().message);
  return ToolOutput::success("Created extension `" + slug + "` at " + created->string() +
                             ". Reload Extensions (or wait for the watcher) to see it.");
}

// The source is resolved first and the target root second, so a bad source or scope ends the call
// before the host is asked to install anything.
ToolOutput ext_install_arm(const Json& args, const ToolCallContext& call, const BrainToolServices& s) {
  const std::string source = text_arg(args, "source");
  if (source.empty()) return ToolOutput::error("ExtInstall: missing source");
  if (!s.extensions) return extensions_unavailable("ExtInstall");
  const tools::ExtensionHost& ext = *s.extensions;
  const std::filesystem::path workspace = brain_workspace(call.ctx);
  auto resolved = ext.resolve_extension_source(workspace, source);
  if (!resolved) return ToolOutput::error(resolved.error().message);
  auto root = ext.extension_root_for_scope(workspace, text_arg(args, "scope"));
  if (!root) return ToolOutput::error(root.error().message);
  auto installed = ext.install_extension_from_path(*resolved, *root);
  if (!installed) return ToolOutput::error(installed.error().message);
  // Names the source as the caller wrote it, but the folder as the host reported it.
  return ToolOutput::success("Installed extension from `" + source + "` to " + installed->string() +
                             ". Reload Extensions (or wait for the watcher) to see it.");
}

}  // namespace vessarin::agent::vessarin
