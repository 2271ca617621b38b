// Where the catalogue gets the brain tools' definitions: a source the engine
// owns (the brain subsystem provides it). Without one the catalogue has no
// brain tools (and, under deferral, offers `LoadTools` alone after the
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

// The source's definitions, or an empty array without a source (or when it
// returns something other than an array).
Json brain_tool_definitions(const BrainDefinitionsSource& source);

}  // namespace vessarin::catalogue
