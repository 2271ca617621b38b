// The readers of the scan: every file goes through read_small_text_file, so
// no read is larger than 256 KiB and no text is anything but UTF-8.

// The library is the system's shared build of toml++; its flags are linked
// without its compile options (they would refuse the shared precompiled header).
#define TOML_HEADER_ONLY 0
#define TOML_SHARED_LIB 1
#include <toml++/toml.h>

#include <nlohmann/json.hpp>

#include "project_scan/project_scan.hpp"
#include "project_scan/scan_text.hpp"
#include "util/fs.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace vessarin::project_scan {

namespace {

// Turns the exceptions toml++ throws on a malformed document into an empty result, which keeps the
// scan's promise never to throw. Callers treat it like a manifest without a name.
std::optional<toml::table> parse_toml(std::string_view text) {
  try {
    return toml::parse(text);
  } catch (const toml::parse_error&) {
    return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::string in_backticks(std::string_view prefix, std::string_view value) {
  std::string out(prefix);
  out += " `";
  out += value;
  out += '`';
  return out;
}

}  // namespace

std::optional<std::string> read_small_text_file(const std::string& path) {
  auto bytes = fs::read_regular_file(path, kMaxReadBytes);
  if (!bytes || !text::is_valid_utf8(*bytes)) return std::nullopt;
  // The move is needed: `*bytes` is not a plain local variable, so returning it without the move
  // would copy the whole text.
  return std::move(*bytes);
}

std::optional<PackageJson> read_package_json(const std::string& path) {
  const auto text = read_small_text_file(path);
  if (!text) return std::nullopt;
  return package_json_from_text(*text);
}

std::optional<PackageJson> package_json_from_text(std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const Json& object = *parsed;
  PackageJson out;
  // A missing or null name leaves `out.name` empty and reading goes on. A name of another type
  // rejects the whole file, so its scripts are lost with it.
  if (const Json* name = json::find_member(object, "name"); name != nullptr && !name->is_null()) {
    if (!name->is_string()) return std::nullopt;
    out.name = name->get<std::string>();
  }
  if (const Json* scripts = json::find_member(object, "scripts"); scripts != nullptr) {
    // Unlike the name, a null here is a failure, since null is not an object. A missing member
    // just leaves the map empty.
    if (!scripts->is_object()) return std::nullopt;
    for (const auto& [key, value] : scripts->items()) {
      // One value that is not a text discards the scripts already copied as well, so a caller
      // never sees part of the list.
      if (!value.is_string()) return std::nullopt;
      out.scripts.insert_or_assign(key, value.get<std::string>());
    }
  }
  return out;
}

std::optional<std::string> cargo_manifest_name(const std::string& path) {
  const auto text = read_small_text_file(path);
  if (!text) return std::nullopt;
  return cargo_manifest_name_from_text(*text);
}

std::optional<std::string> cargo_manifest_name_from_text(std::string_view text) {
  const auto table = parse_toml(text);
  if (!table) return std::nullopt;
  // Noted before the package is looked at, because a Cargo.toml may hold both tables. With a
  // package named "core" the result is "package `core`, workspace"; with no usable package name it
  // is "workspace" alone.
  const bool workspace = table->contains("workspace");
  // as_table and as_string give null for a missing key and for a value of another type, so both
  // cases fall through to the workspace test.
  if (const toml::table* package = (*table)["package"].as_table()) {
    if (const auto* name = (*package)["name"].as_string()) {
      std::string out = in_backticks("package", name->get());
      if (workspace) out += ", workspace";
      return out;
    }
  }
  if (workspace) return std::string("workspace");
  return std::nullopt;
}

std::optional<std::string> pyproject_manifest_name(const std::string& path) {
  const auto text = read_small_text_file(path);
  if (!text) return std::nullopt;
  return pyproject_manifest_name_from_text(*text);
}

std::optional<std::string> pyproject_manifest_name_from_text(std::string_view text) {
  const auto table = parse_toml(text);
  if (!table) return std::nullopt;
  // Only the top-level [project] table is consulted; a name in any other table of the file is
  // ignored.
  if (const toml::table* project = (*table)["project"].as_table()) {
    if (const auto* name = (*project)["name"].as_string()) return in_backticks("project", name->get());
  }
  return std::nullopt;
}

std::optional<std::string> go_module_name(const std::string& path) {
  const auto text = read_small_text_file(path);
  if (!text) return std::nullopt;
  return go_module_name_from_text(*text);
}

std::optional<std::string> go_module_name_from_text(std::string_view text) {
  for (const std::string_view line : split_lines(text)) {
    const std::string_view trimmed = text::trim(line);
    // The space is part of the test, so a line such as "modules x" does not match. The first match
    // wins: "module example/tool" drops its seven leading characters and gives "module
    // `example/tool`".
    if (trimmed.size() >= 7 && trimmed.starts_with("module ")) {
      return in_backticks("module", text::trim(trimmed.substr(7)));
    }
  }
  return std::nullopt;
}

}  // namespace vessarin::project_scan
