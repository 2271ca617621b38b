#include "engine/program_engine.hpp"

#include "brain/skills_folder.hpp"

namespace vessarin::engine {

EngineOptions program_engine_options(ProgramEngineSetup setup) {
  EngineOptions options;
  options.register_builtin_tools = setup.register_builtin_tools;
  options.notices = std::move(setup.notices);
  options.app_requests = std::move(setup.app_requests);
  options.app_description = std::move(setup.app_description);
  options.sandbox_grant_dirs = std::move(setup.sandbox_grant_dirs);
  // SkillsList, SkillRead and the briefing read the skills folders the local
  // state seeds; writing, installing and the skill statistics wait for the
  // skill library.
  brain::use_skills_folders(options.progression);
  options.required.add(Service::SkillsStore);
  return options;
}

Result<std::unique_ptr<Engine>> create_program_engine(ProgramEngineSetup setup) {
  return Engine::create(program_engine_options(std::move(setup)));
}

}  // namespace vessarin::engine
