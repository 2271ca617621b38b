#include "agent/loop/run_seams.hpp"

namespace vessarin::agent::loop {

RunSeams default_run_seams() { return RunSeams{}; }

}  // namespace vessarin::agent::loop
