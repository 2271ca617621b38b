// What a real server's reply meant, counted straight from its JSON, beside
// what the readers made of it: a reader may leave out only what the server
// did not mean as an entry.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "lsp/readers.hpp"
#include "util/json.hpp"

namespace vessarin::lsp::testing {

// The completion items of a CompletionList or a bare array.
inline std::size_t meant_completion_items(const Json& result) {
  if (result.is_array()) return result.size();
  if (result.is_object() && result.contains("items")) return result["items"].size();
  return 0;
}

// The named nodes of a DocumentSymbol tree, or the SymbolInformation entries.
inline std::size_t meant_symbols(const Json& node) {
  if (node.is_array()) {
    std::size_t count = 0;
    for (const Json& element : node) count += meant_symbols(element);
    return count;
  }
  if (!node.is_object()) return 0;
  std::size_t count = node.value("name", std::string()).empty() ? 0 : 1;
  if (node.contains("children")) count += meant_symbols(node["children"]);
  return count;
}

inline std::size_t meant_locations(const Json& result) {
  if (result.is_array()) return result.size();
  return result.is_object() ? 1 : 0;
}

// Checks that each reader kept every entry of the reply; `what` names the
// server and request in failures.
inline void expect_completion_whole(const Json& result, const std::string& what) {
  const LspCompletionList list = read_completion_response(&result);
  EXPECT_GT(list.items.size(), 0u) << what;
  EXPECT_EQ(list.items.size(), meant_completion_items(result)) << what;
}

inline void expect_symbols_whole(const Json& result, const std::string& uri, const std::string& what) {
  const std::vector<LspLocation> symbols = read_symbol_list(&result, uri);
  EXPECT_GT(symbols.size(), 0u) << what;
  EXPECT_EQ(symbols.size(), std::min<std::size_t>(meant_symbols(result), kMaxListedRecords)) << what;
}

inline void expect_locations_whole(const Json& result, const std::string& what) {
  const std::vector<LspLocation> locations = read_location_list(&result);
  EXPECT_GT(locations.size(), 0u) << what;
  EXPECT_EQ(locations.size(), meant_locations(result)) << what;
}

inline void expect_diagnostics_whole(const Json& params, const std::string& what) {
  const std::string uri = params.value("uri", std::string());
  const Json& raw = params["diagnostics"];
  const std::vector<LspDiagnostic> diagnostics = read_published_diagnostics(&raw, uri);
  EXPECT_GT(diagnostics.size(), 0u) << what;
  EXPECT_EQ(diagnostics.size(), raw.size()) << what;
  for (const LspDiagnostic& d : diagnostics) EXPECT_EQ(d.uri, uri) << what;
}

inline void expect_hover_read(const Json& result, const std::string& what) {
  auto hover = read_hover(&result);
  ASSERT_TRUE(hover) << what;
  EXPECT_FALSE(hover->text.empty()) << what;
}

}  // namespace vessarin::lsp::testing
