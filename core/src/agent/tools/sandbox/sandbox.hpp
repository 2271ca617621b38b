// The OS sandbox of agent shell commands (bubblewrap) and the folders the
// operator grants it.
#pragma once

#include "agent/tools/sandbox/bwrap_sandbox.hpp"
#include "agent/tools/sandbox/sandbox_grants.hpp"
