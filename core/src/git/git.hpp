// The git area: running git safely, sync and publish helpers, and the
// workspace folder watch.
#pragma once

#include "git/git_runner.hpp"
#include "git/sync.hpp"
#include "git/workspace_watch.hpp"
