// The brain services both programs run on, added to their engine options in
// one place: the mission board with its mission engine over the workspace's
// quest store (and its claimed-mission lookup for the tool registry), the
// memory-use log, the skills library with its statistics (skills.json, each
// use logged in the same quest store), the memory graph (edges.json and the
// inferred edges every memory change refreshes), the run performance report
// agents are shown, the roster services the engine and the board's hailing
// share, and the link through which the engine hands the board its remote
// embeddings. Notices of a damaged quest, statistics or edge file go to the
// options' notice sink, so set it first.
#pragma once

#include "engine/engine.hpp"

namespace vessarin::engine {

void add_brain_services(EngineOptions& options);

}  // namespace vessarin::engine
