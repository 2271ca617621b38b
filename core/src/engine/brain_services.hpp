// The brain services both programs run on, added to their engine options in
// one place: the mission board over the workspace's quest store (and its
// claimed-mission lookup for the tool registry), the memory-use log and the
// run performance report agents are shown.
// Notices of a damaged quest file go to the options' notice sink.
#pragma once

#include "engine/engine.hpp"

namespace vessarin::engine {

void add_brain_services(EngineOptions& options);

}  // namespace vessarin::engine
