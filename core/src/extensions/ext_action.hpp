// What an extension can make the window do: one of seven fixed actions,
// written in extension.json as an object whose `type` names the action
// beside its fields, or as an array of the type and then the fields in
// order. An extension runs no code of its own; these are the whole set.
//
// Text fields are kept as written (not trimmed, empty accepted): a blank
// command or server is refused when the action runs, not when it is read.
// They may hold placeholders ("{status}"), filled by whoever hands the
// action on.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "util/json.hpp"

namespace vessarin::extensions {

// A JSON value kept as written and shared, never changed; empty for null.
using JsonValue = std::shared_ptr<const Json>;

struct ExtAction {
  struct OpenUrl {
    std::string url;
  };
  // A relative path is taken from the workspace folder.
  struct OpenPath {
    std::string path;
  };
  // A window panel by name ("files", "source-control", ...); any other name
  // only shows the side bar.
  struct ShowPanel {
    std::string panel;
  };
  struct FocusMission {
    std::string id;
  };
  // A command line typed into the embedded terminal.
  struct RunCommand {
    std::string command;
    // Set (to the placeholder's key) when a value from outside data, such as
    // an MCP row, a file name or a mission name, would have brought shell
    // syntax into `command`: the placeholder is left unfilled and the command
    // is never run (see view_data.hpp). Never read from a manifest.
    std::string refused_key;
  };
  // A tool of an MCP server of the workspace (or the extension's "fixture");
  // null arguments go out as an empty object.
  struct InvokeMcp {
    std::string server;
    std::string tool;
    JsonValue arguments;
  };
  // Loads the data of the view again.
  struct RefreshView {};

  // In this order: the index picks a kind's hover text too.
  using Kind = std::variant<OpenUrl, OpenPath, ShowPanel, FocusMission, RunCommand, InvokeMcp, RefreshView>;
  static constexpr std::array<std::string_view, std::variant_size_v<Kind>> kTypes = {
      "open-url", "open-path", "show-panel", "focus-mission", "run-command", "invoke-mcp", "refresh-view"};

  Kind kind;

  // The `type` it is written with.
  std::string_view type() const { return kTypes[kind.index()]; }
};

}  // namespace vessarin::extensions
