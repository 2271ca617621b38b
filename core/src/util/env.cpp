/*
 * Reads variables through getenv afresh on each call and copies the value out, so a result stays
 * valid when the environment changes later. The switch reader gets its value from the plain text
 * reader and passes it to the on/off rule, while the listing walks the process's environment array
 * itself.
 */
#include "util/env.hpp"

#include <cstdlib>

#include "util/text.hpp"

extern char** environ;

namespace vessarin::env {

bool flag_value(std::optional<std::string_view> raw, bool default_on) {
  if (!raw) return default_on;
  // The longest off word, "false", has five letters, so a longer value is on without being copied
  // and lowered.
  if (raw->size() > 5) return true;
  const std::string lower = text::to_lower_ascii(*raw);
  return !(lower.empty() || lower == "0" || lower == "false" || lower == "off" || lower == "no");
}

bool flag(std::string_view name, bool default_on) {
  const std::optional<std::string> value = text(name);
  if (!value) return flag_value(std::nullopt, default_on);
  return flag_value(std::string_view(*value), default_on);
}

std::optional<std::string> text(std::string_view name) {
  // getenv needs a terminated string, which a string_view does not promise.
  const std::string key(name);
  const char* value = std::getenv(key.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> non_empty(std::string_view name) {
  std::optional<std::string> value = text(name);
  if (value && value->empty()) return std::nullopt;
  return value;
}

std::vector<std::pair<std::string, std::string>> entries() {
  std::vector<std::pair<std::string, std::string>> out;
  for (char** e = environ; e && *e; ++e) {
    const std::string_view entry(*e);
    // Only the first "=" splits: "A=b=c" gives "A" and "b=c".
    const std::size_t eq = entry.find('=');
    if (eq == std::string_view::npos || eq == 0) continue;
    out.emplace_back(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
  }
  return out;
}

}  // namespace vessarin::env
