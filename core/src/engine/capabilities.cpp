/*
 * Names each optional service and works out, from the tables in the header, which services an
 * engine can use and which tools must be held back. A set of services is narrowed first by
 * usable_services and then, for sub-runs, by delegated_services; the tool queries read the result
 * against kToolServices. Nothing here keeps state, and the narrowing functions work on their own
 * copy of the set.
 */
#include "engine/capabilities.hpp"

namespace vessarin::engine {

std::string_view service_name(Service service) {
  switch (service) {
    case Service::MissionBoard:
      return "mission board";
    case Service::MissionWork:
      return "mission engine";
    case Service::CampaignPlanning:
      return "campaign planner";
    case Service::Campaigns:
      return "campaign engine";
    case Service::TeamPublication:
      return "team outbox";
    case Service::SkillsStore:
      return "skills store";
    case Service::SkillLibrary:
      return "skill library";
    case Service::SkillInstaller:
      return "skill installer";
    case Service::BrainMaintenance:
      return "brain maintenance";
    case Service::BrainConsolidation:
      return "brain consolidation";
    case Service::Automations:
      return "automations";
    case Service::McpServerList:
      return "MCP server list";
    case Service::McpClient:
      return "MCP client";
    case Service::ExtensionHost:
      return "extension host";
    case Service::DispatchLauncher:
      return "dispatch launcher";
    case Service::EditorBridge:
      return "editor bridge";
    case Service::AppRequests:
      return "app-request channel";
  }
  // Reached only by a value cast from outside the enumerators; each enumerator returns above.
  return "service";
}

ServiceSet ServiceSet::all() {
  ServiceSet set;
  // Relies on the enumerators running from 0 without gaps and on kServiceCount matching them: 17
  // services set bits 0 to 16.
  for (std::size_t i = 0; i < kServiceCount; ++i) set.add(static_cast<Service>(i));
  return set;
}

ServiceSet& ServiceSet::add(Service service) {
  bits_ |= 1U << static_cast<unsigned>(service);
  return *this;
}

ServiceSet& ServiceSet::remove(Service service) {
  bits_ &= ~(1U << static_cast<unsigned>(service));
  return *this;
}

ServiceSet usable_services(ServiceSet present) {
  for (const ServiceNeed& need : kServiceNeeds) {
    // One pass in table order, testing the set as already reduced. With a client but no server
    // list, McpClient is dropped.
    if (!present.has(need.needs)) present.remove(need.service);
  }
  return present;
}

ServiceSet delegated_services(ServiceSet present) {
  for (Service service : kLeadRunServices) present.remove(service);
  return present;
}

std::vector<std::string_view> tools_waiting_for(Service service) {
  std::vector<std::string_view> out;
  for (const ToolNeed& need : kToolServices) {
    if (need.service == service) out.push_back(need.tool);
  }
  return out;
}

std::vector<std::string> withheld_tools(const ServiceSet& present) {
  std::vector<std::string> out;
  for (const ToolNeed& need : kToolServices) {
    if (!present.has(need.service)) out.emplace_back(need.tool);
  }
  return out;
}

// A tool absent from the table, such as Definition, is never withheld.
bool tool_withheld(std::string_view tool, const ServiceSet& present) {
  for (const ToolNeed& need : kToolServices) {
    if (need.tool == tool && !present.has(need.service)) return true;
  }
  return false;
}

}  // namespace vessarin::engine
