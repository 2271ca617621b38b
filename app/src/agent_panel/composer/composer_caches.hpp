// The composer's caches moved to the composer area; the completions and
// strips still here reach them through this name until they move too.
#pragma once

#include "composer/composer_caches.hpp"
