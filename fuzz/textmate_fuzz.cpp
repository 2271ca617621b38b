// The TextMate engine reads grammar files and tokenizes whatever a person
// opens. Any bytes as a grammar are refused with a reason or compile and
// tokenize; any text through the Java, Ruby and SQL grammars gives tokens
// that cover each line's bytes in order, and the parse state it leaves
// behind tokenizes the next line too.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "editor/textmate/textmate.hpp"
#include "editor/textmate/textmate_grammars.hpp"

using namespace vessarin::editor::textmate;

namespace {

void check_line(std::string_view line, const LineResult& result) {
  std::size_t at = 0;
  for (const Token& t : result.tokens) {
    if (t.start != at || t.end <= t.start || t.end > line.size() || t.scopes.empty()) std::abort();
    at = t.end;
  }
  if (at != line.size()) std::abort();
}

void tokenize_lines(Grammar& grammar, std::string_view text) {
  ParseState state = grammar.initial_state();
  LineLimits limits;
  limits.max_searches = 2000;
  limits.match_limit = 20000;
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    const std::string_view line = text.substr(0, nl);
    check_line(line, grammar.tokenize_line(line, state, limits));
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::uint8_t mode = data[0] % 4;
  if (mode == 0) {
    // The input is a grammar; a few lines of its own text are its test.
    GrammarRegistry registry;
    std::string error;
    if (!registry.add(input, &error)) {
      if (error.empty()) std::abort();
      return 0;
    }
    std::unique_ptr<Grammar> grammar;
    for (const char* scope : {"source.t", "source.x"}) {
      if (!grammar) grammar = Grammar::create(registry, scope);
    }
    if (grammar) tokenize_lines(*grammar, input.substr(0, 512));
    return 0;
  }
  static const char* const kScopes[] = {"source.java", "source.ruby", "source.sql"};
  static std::unique_ptr<Grammar> grammars[3];
  std::unique_ptr<Grammar>& grammar = grammars[mode - 1];
  if (!grammar) grammar = Grammar::create(GrammarSet::builtin().registry(), kScopes[mode - 1]);
  if (!grammar) std::abort();
  tokenize_lines(*grammar, input);
  return 0;
}
