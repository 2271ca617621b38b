// The process environment, read in one place. On/off switches follow one
// rule; values that are not switches (paths, numbers, keys) are read as text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vessarin::env {

// The rule of every on/off switch: unset gives `default_on`; "", "0",
// "false", "off" and "no" (ASCII letter case ignored) are off; any other
// value, also one that is not valid UTF-8, is on.
bool flag_value(std::optional<std::string_view> raw, bool default_on);

// Reads the switch `name` from the environment now (each call reads it again).
bool flag(std::string_view name, bool default_on);

// The value of `name` when it is set (it may be empty).
std::optional<std::string> text(std::string_view name);

// The value of `name` when it is set and not empty.
std::optional<std::string> non_empty(std::string_view name);

// Every variable of the environment now, as (name, value) in the order the
// process holds them; an entry without "=" or with an empty name is skipped.
std::vector<std::pair<std::string, std::string>> entries();

}  // namespace vessarin::env
