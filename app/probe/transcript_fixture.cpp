/*
 * Turns a scene's JSON fixture into the entries, roster and agent stats that the transcript code
 * draws. The three functions are independent: each reads one top-level key and gives an empty
 * container when that key is missing or has the wrong shape. Entries are parsed from their stored
 * form first, and run-time tool state is then laid over the result.
 */
#include "transcript_fixture.hpp"
#include "agent_panel/agent_panel.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace vessarin::probe {

std::vector<sessions::TranscriptEntry> fixture_entries(const nlohmann::json& fixture) {
  std::vector<sessions::TranscriptEntry> out;
  const auto it = fixture.find("entries");
  if (it == fixture.end() || !it->is_array()) return out;
  // One clock reading serves the whole list, so tools started 5000 and 2000 ms ago lie exactly
  // 3000 ms apart.
  const auto now = std::chrono::steady_clock::now();
  for (const nlohmann::json& item : *it) {
    std::optional<sessions::TranscriptEntry> e = sessions::transcript_entry_from_json(Json(item));
    if (!e) continue;
    if (e->tool && item.contains("tool") && item["tool"].is_object()) {
      const nlohmann::json& t = item["tool"];
      const std::string status = t.value("status", std::string());
      // Another status, or none, leaves what the parser set.
      if (status == "running") {
        e->tool->status = sessions::ToolStatus::Running;
        e->tool->elapsed_ms.reset();
      } else if (status == "failed") {
        e->tool->status = sessions::ToolStatus::Failed;
      }
      if (t.contains("progress") && t["progress"].is_array()) {
        for (const auto& line : t["progress"]) {
          if (line.is_string()) e->tool->progress.push_back(line.get<std::string>());
        }
      }
      if (t.contains("started_ago_ms") && t["started_ago_ms"].is_number()) {
        e->tool->started = now - std::chrono::milliseconds(t["started_ago_ms"].get<std::int64_t>());
      }
    }
    out.push_back(std::move(*e));
  }
  return out;
}

std::vector<agent::roster::Agent> fixture_roster(const nlohmann::json& fixture) {
  if (!fixture.contains("roster")) return {};
  // The parser takes a file's text, so the bare list is wrapped under "agents" and dumped.
  auto agents = agent::roster::parse_agents_file(nlohmann::json{{"agents", fixture["roster"]}}.dump());
  if (!agents.ok()) return {};
  return std::move(*agents);
}

agent_panel::transcript::AgentStatsMap fixture_stats(const nlohmann::json& fixture) {
  agent_panel::transcript::AgentStatsMap out;
  if (!fixture.contains("stats") || !fixture["stats"].is_object()) return out;
  for (const auto& [id, v] : fixture["stats"].items()) {
    // A malformed pair such as [-1, 0.5] is skipped alone; the other agents stay.
    if (v.is_array() && v.size() == 2 && v[0].is_number_unsigned() && v[1].is_number()) {
      out[id] = agent_panel::AgentPanel::AgentStats{v[0].get<std::uint32_t>(), v[1].get<float>()};
    }
  }
  return out;
}

}  // namespace vessarin::probe
