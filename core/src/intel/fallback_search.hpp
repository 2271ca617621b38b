// The identifier-level fallback of Definition and References: when no
// editor answers, search the indexed source files of a scope for lines that
// declare (or name) an identifier. The answers say plainly that they are text
// matches and not semantic navigation, and pass through secret masking.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "tools/base/execute_tool.hpp"

namespace vessarin::intel {

namespace stdfs = std::filesystem;

// Which fallback runs.
enum class FallbackKind { Definition, References };

inline constexpr std::size_t kDefinitionFallbackRows = 25;
inline constexpr std::string_view kDeclarationKeywords =
    "fn|struct|enum|trait|impl|class|def|func|function|type|interface|namespace|module|mod|const|static|record|val|"
    "var|let";

// The identifier with every regular-expression metacharacter escaped.
std::string escape_regex(std::string_view identifier);

// Searches the repo index's files under `scope` (a resolved path inside the
// workspace `root`) for `identifier`. `listing_limit` bounds the References
// rows (already clamped to 1..400); Definition always stops at 25 rows.
tools::ToolOutput run_fallback_search(FallbackKind kind, const stdfs::path& root, const stdfs::path& scope,
                                      std::string_view identifier, std::size_t listing_limit);

}  // namespace vessarin::intel
