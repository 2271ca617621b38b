// The built-in capabilities reference that DescribeApp answers from, and the
// topic filter over its "## " sections.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vessarin::app_control {

// The whole reference document (Markdown, "# Vessarin — capabilities & how-to
// reference" and its sections).
std::string_view capabilities_reference_document();

// The sections of `document` whose heading line contains the trimmed,
// lower-cased topic, joined again with "\n## " behind a leading "## "; the
// whole document without a topic (or a blank one); a notice followed by the
// whole document when no heading matches.
std::string reference_sections(std::string_view document, std::optional<std::string_view> topic);

// reference_sections over the built-in document.
std::string app_reference_text(std::optional<std::string_view> topic);

}  // namespace vessarin::app_control
