// What agents read of the board: the mission card, the checklist prompt, the
// board's prompt section, and missions ranked by meaning.
#include <algorithm>
#include <cmath>

#include "brain/base/embedding.hpp"
#include "brain/missions/mission_engine.hpp"
#include "brain/missions/mission_texts.hpp"
#include "brain/missions/quest_board.hpp"
#include "memory/ops.hpp"

namespace vessarin::brain::missions {

namespace {

// A provider's vector is used only when every component and the squared
// length are finite, the length is not zero, and it has the first vector's
// dimension.
bool usable_vector(const std::vector<float>& v, std::size_t dimension) {
  if (v.empty() || v.size() != dimension) return false;
  // In the vector's own precision: a length it cannot hold is no length.
  float squares = 0;
  for (float x : v) {
    if (!std::isfinite(x)) return false;
    squares += x * x;
  }
  return std::isfinite(squares) && squares > 0;
}

std::string mission_text(const Quest& quest) { return quest.name + " " + quest.description; }

}  // namespace

std::optional<std::string> MissionEngine::mission_card(const stdfs::path& workspace, std::string_view mission_id) {
  const std::vector<Quest> quests = load_quests(workspace);
  for (const Quest& q : quests) {
    if (q.id == mission_id) return compose_mission_card(q, quests, agent::roster::load_agents(workspace), clock());
  }
  return std::nullopt;
}

std::optional<std::string> MissionEngine::mission_checklist_prompt(const stdfs::path& workspace,
                                                                   std::string_view mission_id) {
  for (const Quest& q : load_quests(workspace)) {
    if (q.id != mission_id) continue;
    // The memory store is read only for a mission that links memories.
    const std::vector<memory::MemoryRecord> memories =
        q.linked_memories.empty() ? std::vector<memory::MemoryRecord>{} : memory::load_project_memories(workspace);
    return compose_checklist_prompt(q, memories);
  }
  return std::nullopt;
}

std::vector<std::vector<float>> MissionEngine::embed_mission_texts(const std::vector<std::string>& texts) {
  std::vector<std::vector<float>> out;
  if (services_.embedder && !texts.empty()) {
    out = services_.embedder->embed(texts);
    const bool usable = out.size() == texts.size() && std::all_of(out.begin(), out.end(), [&](const auto& v) {
      return usable_vector(v, out.front().size());
    });
    if (usable) return out;
  }
  // The two kinds are never mixed in one answer.
  out.clear();
  out.reserve(texts.size());
  for (const std::string& text : texts) out.push_back(hashed_text_embedding(text));
  return out;
}

std::vector<std::pair<Quest, float>> MissionEngine::match_missions(const stdfs::path& workspace,
                                                                   std::string_view query) {
  std::vector<Quest> quests = load_quests(workspace);
  if (quests.empty()) return {};
  std::vector<std::string> texts;
  texts.reserve(quests.size() + 1);
  texts.emplace_back(query);
  for (const Quest& q : quests) texts.push_back(mission_text(q));
  const std::vector<std::vector<float>> vectors = embed_mission_texts(texts);
  std::vector<std::pair<Quest, float>> scored;
  scored.reserve(quests.size());
  for (std::size_t i = 0; i < quests.size(); ++i) {
    scored.emplace_back(std::move(quests[i]), dot_product(vectors[i + 1], vectors[0]));
  }
  std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  constexpr std::size_t kMatchesMax = 5;
  if (scored.size() > kMatchesMax) scored.resize(kMatchesMax);
  return scored;
}

std::string MissionEngine::mission_board_prompt_section(const stdfs::path& workspace, std::string_view prompt) {
  const auto snapshot = store().load_shared(workspace);
  const std::vector<BoardCandidate> candidates = rank_board_candidates(snapshot->quests, prompt, clock());
  if (candidates.empty()) return {};
  return compose_board_section(candidates, snapshot->quests, agent::roster::load_agents(workspace), clock());
}

float MissionEngine::mission_prompt_similarity(const stdfs::path& workspace, std::string_view reference,
                                               std::string_view prompt) {
  auto quest = find_mission(workspace, reference);
  if (!quest) return 0;
  const std::vector<std::vector<float>> v = embed_mission_texts({mission_text(*quest), std::string(prompt)});
  return dot_product(v[0], v[1]);
}

}  // namespace vessarin::brain::missions
