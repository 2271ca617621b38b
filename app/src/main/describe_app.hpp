// What the agents' DescribeApp tool answers in the window: sections of the
// program's capabilities reference chosen by topic. The provider is handed to
// the app-control tools when they are registered (AppControlServices).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app_start/process_values.hpp"

namespace vessarin::app {

// The section(s) of `document` whose heading contains `topic` (case-insensitive),
// the whole document without a topic, or a notice and the whole document when
// no heading matches.
std::string reference_sections(std::string_view document, std::optional<std::string_view> topic);

// The capabilities reference shipped with the program.
std::string_view capabilities_reference_document();

// The window's provider for DescribeApp.
std::shared_ptr<const app_start::AppDescriptionProvider> make_app_description_provider();

}  // namespace vessarin::app
