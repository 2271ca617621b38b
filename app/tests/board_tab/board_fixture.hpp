// Boards built in memory for the board views' tests: missions grouped by
// their columns as a rebuild groups them, and a window to draw a view in.
#pragma once

#include <imgui.h>

#include <functional>
#include <string>
#include <vector>

#include "board/board_tab.hpp"
#include "support/headless_ui.hpp"

namespace vessarin::board_tab::board_fixture {

inline board::Quest quest(std::string id, std::string name = "A mission") {
  board::Quest q;
  q.id = std::move(id);
  q.name = std::move(name);
  q.created_at = "2026-03-01T12:00:00Z";
  return q;
}

inline board::Quest in_column(board::Quest q, board::BoardColumn column) {
  q.column = column;
  if (column == board::BoardColumn::InProgress) q.campaign_id = "qst_camp";
  return q;
}

// The model a rebuild would leave for these missions.
inline void fill(board::BoardTab& board, std::vector<board::Quest> missions) {
  for (auto& g : board.column_groups) g.missions.clear();
  for (const board::Quest& q : missions) {
    board.column_groups[static_cast<std::size_t>(board.column_of(q))].missions.push_back(q);
  }
  board.missions = std::move(missions);
}

inline void add_agent(board::BoardTab& board, std::string id, std::string name) {
  board::BoardAgent a;
  a.agent.id = id;
  a.agent.display_name = std::move(name);
  a.index = board.agents.size();
  board.agents.emplace(std::move(id), std::move(a));
}

// One frame of `body` in a window covering the whole screen.
inline std::function<void(ui::Context&)> in_window(std::function<void(ui::Context&)> body, float w = 1400,
                                                   float h = 900) {
  return [body = std::move(body), w, h](ui::Context& ctx) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(w, h));
    ImGui::Begin("board", nullptr, ImGuiWindowFlags_NoDecoration);
    body(ctx);
    ImGui::End();
  };
}

}  // namespace vessarin::board_tab::board_fixture
