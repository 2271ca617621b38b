// What season-fold tests build and read: a chat of alternating prompts and
// replies, the lines of a session's evicted log, and the event memories of a
// project's brain.
#pragma once

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "agent_panel/agent_panel.hpp"
#include "memory/ops.hpp"
#include "sessions/session_store.hpp"
#include "support/files.hpp"
#include "util/json.hpp"

namespace vessarin::app::testing {

// Appends `entries` entries to the chat, a prompt first and then a reply in
// turn, the i-th one's text `prefix` and i ("turn 0", "turn 1", ...).
inline void add_alternating_turns(agent_panel::ChatChannel& chat, std::size_t entries, const std::string& prefix) {
  for (std::size_t i = 0; i < entries; ++i) {
    sessions::TranscriptEntry e;
    e.role = i % 2 == 0 ? sessions::EntryRole::User : sessions::EntryRole::Assistant;
    e.text = prefix + " " + std::to_string(i);
    chat.transcript.entries.push_back(std::move(e));
  }
}

// A saved session `<id>.json` in the project holding `prompts` operator
// prompts, the i-th one's text `prefix` and i, and nothing else.
inline void write_session_of_prompts(const std::filesystem::path& project, const std::string& id, int prompts,
                                     const std::string& prefix) {
  std::vector<Json> turns;
  for (int i = 0; i < prompts; ++i) {
    Json turn = Json::parse("{\"role\":\"user\"}");
    turn["text"] = prefix + std::to_string(i);
    turns.push_back(std::move(turn));
  }
  Json file = Json::parse("{}");
  file["id"] = id;
  file["turns"] = Json(turns);
  vessarin::testing::write_text(sessions::sessions_dir(project) / (id + ".json"), json::dump_compact(file));
}

// The values of `<id>.evicted.jsonl` in the project's sessions folder, one per line.
inline std::vector<Json> evicted_log_lines(const std::filesystem::path& project, const std::string& id) {
  std::vector<Json> lines;
  std::ifstream in(sessions::sessions_dir(project) / (id + ".evicted.jsonl"));
  for (std::string line; std::getline(in, line);) lines.push_back(Json::parse(line));
  return lines;
}

// The project's memories of kind "event", in store order.
inline std::vector<memory::MemoryRecord> event_memories(const std::filesystem::path& project) {
  std::vector<memory::MemoryRecord> out;
  for (memory::MemoryRecord& r : memory::load_project_memories(project)) {
    if (r.kind == memory::MemoryKind::Event) out.push_back(std::move(r));
  }
  return out;
}

}  // namespace vessarin::app::testing
