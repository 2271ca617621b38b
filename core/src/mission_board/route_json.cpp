/*
 * Turns a router's assignment into JSON, writing the same three identity fields for the chosen
 * agent and for each candidate, then adding the scores and the confidence flag.
 */
#include "mission_board/route_json.hpp"

#include <nlohmann/json.hpp>

#include <string>

#include "agent/roster/agent_class.hpp"

namespace vessarin::mission_board {

namespace {

Json route_agent_fields(const Agent& agent) {
  Json out = Json::object();
  out["id"] = agent.id;
  out["name"] = agent.display_name;
  out["class"] = std::string(agent::roster::agent_class_word(agent.agent_class));
  return out;
}

}  // namespace

Json assignment_json(const std::optional<AgentAssignment>& assignment) {
  if (!assignment) return Json(nullptr);
  Json out = route_agent_fields(assignment->agent);
  // Created as an array so that an assignment without candidates still prints [] and not null.
  Json candidates = Json::array();
  for (const RankedCandidate& candidate : assignment->candidates) {
    Json row = route_agent_fields(candidate.agent);
    row["score"] = candidate.score;
    candidates.push_back(std::move(row));
  }
  out["candidates"] = std::move(candidates);
  out["confident"] = assignment->confident;
  return out;
}

}  // namespace vessarin::mission_board
