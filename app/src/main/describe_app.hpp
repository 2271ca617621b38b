// What the agents' DescribeApp tool answers: sections of the program's
// capabilities reference chosen by topic. Start-up registers the provider once
// for the process.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vessarin::app {

// The section(s) of `document` whose heading contains `topic` (case-insensitive),
// the whole document without a topic, or a notice and the whole document when
// no heading matches.
std::string reference_sections(std::string_view document, std::optional<std::string_view> topic);

// The capabilities reference shipped with the program.
std::string_view capabilities_reference_document();

// Registers the provider (idempotent: the first registration wins).
void register_app_description_provider();

}  // namespace vessarin::app
