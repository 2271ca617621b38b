// The phone's prompts: queued in the panel until the shown chat is free,
// then, one per frame, made its pending kickoff (a skill command wrapped
// with its skill's instructions).
#include <memory>
#include <mutex>
#include <utility>

#include "agent/run_start/run_admission.hpp"
#include "phone_link/phone_commands.hpp"
#include "composer_tools/slash_commands.hpp"
#include "chat_parts/run_services.hpp"
#include "skills/skills_library.hpp"
#include "util/blocking_pool.hpp"
#include "util/slug.hpp"
#include "util/text.hpp"

namespace vessarin::agent_panel {

namespace stdfs = std::filesystem;
namespace rs = agent::run_start;

std::optional<SkillCommand> match_skill_command(const stdfs::path& workspace, std::string_view text) {
  const std::string_view t = text::trim(text);
  if (!t.starts_with('/')) return std::nullopt;
  const std::string_view rest = t.substr(1);
  if (rest.empty() || rest.find_first_of("\r\n") != std::string_view::npos) return std::nullopt;
  std::size_t end = 0;
  while (end < rest.size()) {
    const text::DecodedChar d = text::decode_char(rest.substr(end));
    if (d.valid && text::is_white_space(d.cp)) break;
    end += d.valid ? d.length : 1;
  }
  const std::string name = text::to_lower_ascii(rest.substr(0, end));
  const std::string arguments(text::trim(rest.substr(end)));
  for (const brain::InstalledSkill& skill : skills::list_skills(workspace)) {
    if (skill_slug(skill.name) != name) continue;
    Result<brain::SkillText> file = skills::read_skill_file(workspace, skill.path);
    if (!file) return std::nullopt;
    return SkillCommand{skill.name, file->body, arguments};
  }
  return std::nullopt;
}

std::string skill_prompt(const SkillCommand& command) {
  return "You are applying the \"" + command.name + "\" skill. Follow its instructions for this request.\n\n" +
         command.body + "\n\n---\n\nRequest:\n" + command.arguments;
}

// The pool's half of the first phone prompt: its skill command looked up,
// and the agent the router picks for the prompt when the chat has none.
struct PhoneSkillLookup {
  stdfs::path workspace;
  std::string text;
  bool route = false;
  std::mutex mu;
  bool done = false;
  std::optional<SkillCommand> skill;
  std::optional<agent::roster::Agent> agent;
};

namespace {

// A text `match_skill_command` may take for a skill command: one line
// beginning with "/" and a name.
bool may_be_skill_command(std::string_view text) {
  const std::string_view t = text::trim(text);
  return t.size() > 1 && t.starts_with('/') && t.find_first_of("\r\n") == std::string_view::npos;
}

}  // namespace

bool start_phone_prompt(PanelServices& panel, PanelPhoneState& phone, ProjectSession& project,
                        const std::optional<stdfs::path>& workspace) {
  ChatChannel& chat = project.visible;
  if (phone.prompts.empty() || chat.run.running || chat.prompts.pending_kickoff || chat.pending_dispatch_confirmation ||
      chat.prompts.routing) {
    return false;
  }
  const rs::Admission admission =
      rs::check_run_admission(admission_snapshot(panel, project, chat), rs::RunAdmissionKind::PhonePrompt, false);
  if (admission.blocked) {
    push_deferred_notice(panel, rs::admission_caller_label(rs::RunAdmissionKind::PhonePrompt), admission.reason);
    return false;
  }
  while (!phone.prompts.empty()) {
    const std::string& text = phone.prompts.front().text;
    std::string label = "Phone: " + text;
    std::string prompt = text;
    if (workspace) {
      // A chat with no agent yet takes the one the router picks for it.
      const bool route = !chat.agent && panel.run_services && panel.run_services->route_prompt;
      std::optional<SkillCommand> skill;
      std::optional<agent::roster::Agent> routed;
      if (may_be_skill_command(text) || route) {
        std::shared_ptr<PhoneSkillLookup>& lookup = phone.skill_lookup;
        // A lookup for another project or text is not this prompt's.
        if (lookup && (lookup->workspace != *workspace || lookup->text != text || lookup->route != route)) lookup.reset();
        if (!lookup) {
          lookup = std::make_shared<PhoneSkillLookup>();
          lookup->workspace = *workspace;
          lookup->text = text;
          lookup->route = route;
          auto router = route ? panel.run_services->route_prompt : nullptr;
          BlockingPool::global().post([lookup, router = std::move(router), ctx = panel.ctx] {
            std::optional<SkillCommand> found;
            if (may_be_skill_command(lookup->text)) found = match_skill_command(lookup->workspace, lookup->text);
            std::optional<agent::roster::Agent> agent;
            if (router) {
              if (auto picked = router(lookup->workspace, found ? skill_prompt(*found) : lookup->text)) {
                agent = std::move(picked->agent);
              }
            }
            {
              std::lock_guard<std::mutex> lock(lookup->mu);
              lookup->skill = std::move(found);
              lookup->agent = std::move(agent);
              lookup->done = true;
            }
            ctx.request_repaint("phone prompt looked up");
          });
          return false;
        }
        {
          std::lock_guard<std::mutex> lock(lookup->mu);
          if (!lookup->done) return false;
          skill = std::move(lookup->skill);
          routed = std::move(lookup->agent);
        }
        lookup.reset();
      }
      if (skill) {
        const std::shared_ptr<PanelRunServices> svc = panel.run_services;
        if (svc != nullptr && svc->roster != nullptr && svc->roster->progression.stats) {
          // The use is counted in the skill's stats file, off the frame.
          BlockingPool::global().post([svc, ws = *workspace, slug = text::slugify(skill->name)] {
            svc->roster->progression.stats->record_skill_use(ws, slug);
          });
        }
        label = "Phone: " + (skill->arguments.empty() ? "/" + skill->name : skill->arguments);
        prompt = skill_prompt(*skill);
      }
      if (routed && !chat.agent) chat.agent = std::move(routed);
    }
    PhonePrompt p = std::move(phone.prompts.front());
    phone.prompts.pop_front();
    chat.prompts.pending_kickoff = PendingKickoff{std::move(label), std::move(prompt), p.mode};
    chat.prompts.pending_images = std::move(p.images);
    return true;
  }
  return false;
}

}  // namespace vessarin::agent_panel
