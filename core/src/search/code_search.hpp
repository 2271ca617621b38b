// CodeSearch's pieces: the line windows it scores and the body with an
// injectable clock (its 20-second budget).
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/base/execute_tool.hpp"
#include "util/time.hpp"

namespace vessarin::search {

inline constexpr std::size_t kCodeSearchWalkCap = 4000;
inline constexpr std::uint64_t kCodeSearchMaxFileBytes = 512000;
inline constexpr std::size_t kCodeSearchMaxChunks = 8000;
inline constexpr std::int64_t kCodeSearchBudgetSecs = 19;  // over budget after more than 19 whole seconds
inline constexpr std::size_t kChunkLines = 40;
inline constexpr std::size_t kChunkStride = 32;

struct CodeChunk {
  std::string rel;   // workspace-relative, "/" separators
  std::string text;  // the window's lines joined with "\n"
  std::size_t first_line = 0;  // 1-based, inclusive
  std::size_t last_line = 0;
};

// Windows of 40 lines starting every 32 lines (the last one ends at the last
// line); windows that are blank after trimming are left out.
std::vector<CodeChunk> chunk_source_text(std::string_view rel, std::string_view text);

tools::ToolOutput code_search(const Json& args, const agent::RunContext& ctx, const Clock& clock);

}  // namespace vessarin::search
