// Helpers of the injection engine's tests: the layers a document is parsed
// in, and its span lists.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "editor/highlight/highlight_configs.hpp"
#include "highlight_support.hpp"

namespace vessarin::editor::highlight::test {

// One set for a whole test program: building it compiles every query.
inline HighlightConfigSet& shared_configs() {
  static HighlightConfigSet set = build_highlight_configs();
  return set;
}

// Injected language names found as the set's configurations find them.
inline InjectionLookup config_lookup(const HighlightConfigSet& set) {
  return [&set](std::string_view language) { return highlight_config_for(set, language); };
}

inline std::vector<HighlightLayer> layers_of(std::string_view language_id, std::string_view text) {
  HighlightConfigSet& set = shared_configs();
  std::vector<HighlightLayer> layers;
  const HighlightConfiguration* root = highlight_config_for(set, language_id);
  if (root == nullptr) return layers;
  auto events = set.highlighter.highlight(*root, text, config_lookup(set), &layers);
  EXPECT_TRUE(events.ok());
  return layers;
}

inline bool has_layer(const std::vector<HighlightLayer>& layers, std::string_view language, std::size_t depth) {
  for (const HighlightLayer& l : layers) {
    if (l.language == language && l.depth == depth) return true;
  }
  return false;
}

inline HighlightedLines injected_lines(std::string_view language_id, std::string_view text, bool dark = true) {
  HighlightConfigSet& set = shared_configs();
  select_highlight_language(set, language_id);
  set_highlight_dark(set, dark);
  return highlight_lines_injected(set, text, 0, line_count(text));
}

}  // namespace vessarin::editor::highlight::test
