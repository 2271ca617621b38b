// The shape in which every tool (built in, brain, MCP or extension) is offered
// to a model, and the three options that choose the form of the built-in
// catalogue. Adapters receive definitions as JSON objects of the
// chat-completions shape and reshape them for their own wire family.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.hpp"

namespace vessarin::agent {

// {"type": "function", "function": {"name", "description", "parameters"}},
// keys in exactly this order (key order is part of what the model sees).
struct ToolDefinition {
  std::string name;
  std::string description;
  Json parameters = Json::object();

  Json to_json() const;
  // Reads the shape above; nullopt unless "function" is an object with a string
  // "name". A missing description reads as empty, missing parameters as {}.
  static std::optional<ToolDefinition> from_json(const Json& value);

  bool operator==(const ToolDefinition&) const = default;
};

// The name of a definition in the chat-completions shape, when it has one.
std::optional<std::string> tool_definition_name(const Json& definition);

// The characters (Unicode scalar values) of the definitions' compact JSON
// texts, summed; the base of the tool-schema token estimate.
std::size_t definitions_char_count(const std::vector<Json>& definitions);

// The options the built-in catalogue is built from for one turn.
struct ToolCatalogueOptions {
  bool deferred_unlocked = false;
  bool mission_active = false;
  bool plan_mode = false;

  bool operator==(const ToolCatalogueOptions&) const = default;
};

}  // namespace vessarin::agent
