// The OS sandbox of agent shell commands (bubblewrap) and the folders the
// operator grants it.
#pragma once

#include "sandbox/bwrap_sandbox.hpp"
#include "sandbox/sandbox_grants.hpp"
