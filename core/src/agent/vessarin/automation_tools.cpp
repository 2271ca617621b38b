#include "agent/vessarin/automation_tools.hpp"

#include <nlohmann/json.hpp>

#include "agent/vessarin/brain_args.hpp"
#include "agent/vessarin/dispatcher.hpp"
#include "brain/base/automations.hpp"
#include "brain/base/maintenance_services.hpp"
#include "brain/base/write_lock.hpp"
#include "memory/ops.hpp"
#include "util/encoding.hpp"
#include "util/text.hpp"

namespace vessarin::agent::vessarin {
namespace {

using tools::ToolOutput;

brain::AutomationStore* automations_of(const BrainToolServices& s) {
  return s.memory.maintenance != nullptr ? s.memory.maintenance->automations.get() : nullptr;
}

std::string store_missing(std::string_view tool) {
  return std::string(tool) + ": no automations store is set up in this program.";
}

// The answer to a load that found the file unparseable and moved it aside;
// the operator is told as well.
ToolOutput moved_aside_answer(const tools::ToolCallContext& call, const BrainToolServices& s, std::string_view tool,
                              const std::filesystem::path& moved_to) {
  const std::string text = std::string(tool) + ": .vessarin/brain/automations.json could not be parsed and was moved " +
                           "aside to " + moved_to.string() +
                           "; nothing was saved over it. Ask the operator to repair or remove it, then try again.";
  tell_operator(call, s,
                "The automations file could not be parsed and was moved aside to " + moved_to.string() +
                    ". No automation was saved over it.");
  return ToolOutput::error(text);
}

}  // namespace

ToolOutput create_automation(const tools::ToolCallContext& call, const BrainToolServices& s,
                             const std::filesystem::path& workspace, const Json& args) {
  const std::string title = text_arg(args, "title");
  if (title.empty()) return ToolOutput::error("AutomationCreate: missing title");
  const std::string prompt = text_arg(args, "prompt");
  if (prompt.empty()) return ToolOutput::error("AutomationCreate: missing prompt");
  auto schedule = brain::parse_automation_schedule(args);
  if (!schedule) return ToolOutput::error(schedule.error().message);
  const std::string description = brain::describe_schedule(*schedule);

  brain::AutomationStore* m = automations_of(s);
  if (m == nullptr) {
    return ToolOutput::error(store_missing("AutomationCreate"));
  }
  auto lock = brain::BrainWriteLock::acquire(workspace, s.clock());
  if (!lock) return ToolOutput::error(lock.error().message);

  brain::Automation automation;
  automation.id = "qst_" + encoding::uuid_v4();
  automation.title = title;
  automation.prompt = prompt;
  automation.schedule = *schedule;
  automation.enabled = true;
  automation.created_at = memory::now_rfc3339_millis(s.clock());

  auto loaded = m->load_automations(workspace);
  if (!loaded) return ToolOutput::error(loaded.error().message);
  if (loaded->moved_aside) return moved_aside_answer(call, s, "AutomationCreate", *loaded->moved_aside);
  std::vector<brain::Automation> list = std::move(loaded->automations);
  list.push_back(automation);
  if (auto st = m->save_automations(workspace, list); !st) return ToolOutput::error(st.error().message);
  return ToolOutput::success("Created automation \"" + title + "\" (id: " + automation.id +
                             ") \u2014 schedule: " + description + "; enabled: true.");
}

ToolOutput list_automations_text(const tools::ToolCallContext& call, const BrainToolServices& s,
                                 const std::filesystem::path& workspace) {
  brain::AutomationStore* m = automations_of(s);
  if (m == nullptr) return ToolOutput::error(store_missing("AutomationList"));
  auto loaded = m->load_automations(workspace);
  // The list reads as the scheduler does: a file it cannot use holds none.
  std::vector<brain::Automation> list;
  if (loaded) {
    if (loaded->moved_aside) {
      tell_operator(call, s,
                    "The automations file could not be parsed and was moved aside to " +
                        loaded->moved_aside->string() + ".");
    }
    list = std::move(loaded->automations);
  }
  if (list.empty()) return ToolOutput::success("No automations configured.");
  std::string out;
  for (const brain::Automation& a : list) {
    if (!out.empty()) out += '\n';
    out += "- " + a.title + " (id: " + a.id + ") \u2014 schedule: " + brain::describe_schedule(a.schedule) +
           "; enabled: " + (a.enabled ? "true" : "false") + "; last_run: " + a.last_run.value_or("never");
    if (a.paused_reason && !text::trim(*a.paused_reason).empty()) out += "; paused_reason: " + *a.paused_reason;
  }
  return ToolOutput::success(std::move(out));
}

ToolOutput automation_create_arm(const Json& args, const tools::ToolCallContext& call, const BrainToolServices& s) {
  return create_automation(call, s, brain_workspace(call.ctx), args);
}

ToolOutput automation_list_arm(const Json&, const tools::ToolCallContext& call, const BrainToolServices& s) {
  return list_automations_text(call, s, brain_workspace(call.ctx));
}

}  // namespace vessarin::agent::vessarin
