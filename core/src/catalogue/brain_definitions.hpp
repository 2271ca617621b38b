// Where the catalogue gets the brain tools' definitions. The brain subsystem
// registers a source at start-up; until one is registered the catalogue has
// no brain tools (and, under deferral, offers `LoadTools` alone after the
// built-ins).
#pragma once

#include <functional>

#include "util/json.hpp"

namespace vessarin::catalogue {

// Returns a new JSON array of definitions in the brain catalogue's fixed
// order, each in the shape {"type": "function", "function": {"name",
// "description", "parameters"}}. The catalogue filters and extends the list;
// entries without a string name are tolerated (see catalogue.hpp). A source
// that returns something other than an array counts as returning none.
using BrainDefinitionsSource = std::function<Json()>;

// Installs (or, with an empty function, removes) the process-wide source.
// Safe to call while other threads build catalogues.
void set_brain_definitions_source(BrainDefinitionsSource source);

// The registered source's definitions, or an empty array without one.
Json brain_tool_definitions();

}  // namespace vessarin::catalogue
