// What the transcript scenes read from their JSON fixtures: entries in their
// stored form (plus the run-time fields a stored entry never holds: a tool's
// running or failed state, progress lines and start time), a roster in the
// agents file's form, and per-agent level and reliability.
#pragma once

#include <vector>

#include "agent/roster/roster.hpp"
#include "chat_view/transcript/timeline_rows.hpp"
#include "sessions/transcript.hpp"
#include "util/json.hpp"

namespace vessarin::probe {

// "entries": stored entries; a tool's "status" "running" or "failed",
// "progress" lines and "started_ago_ms" are applied on top.
std::vector<sessions::TranscriptEntry> fixture_entries(const nlohmann::json& fixture);
// "roster": the agents list of an agents file; empty when it does not parse.
std::vector<agent::roster::Agent> fixture_roster(const nlohmann::json& fixture);
// "stats": {"agent id": [level, reliability]}.
agent_panel::transcript::AgentStatsMap fixture_stats(const nlohmann::json& fixture);

}  // namespace vessarin::probe
