// The worker's TextMate-grammar engine: the current grammar of the built-in
// set, checkpoints of the parse state every 100 lines, and the walk that
// colours a range of lines from the nearest checkpoint with the editor's
// highlight palette.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "editor/base/rope.hpp"
#include "editor/highlight/query_highlighter.hpp"
#include "editor/textmate/textmate.hpp"
#include "editor/textmate/textmate_grammars.hpp"

namespace vessarin::editor::highlight_worker {

// The parse state at the start of `line` (its scope stack is also what the
// colours of the line's first token come from).
struct TextMateCheckpoint {
  std::size_t line = 0;
  textmate::ParseState state;
};

inline constexpr std::size_t kCheckpointEvery = 100;

class TextMateEngine {
 public:
  explicit TextMateEngine(const textmate::GrammarSet& set = textmate::GrammarSet::builtin());

  // Chooses the grammar for a language key; a different grammar than the
  // current one drops every checkpoint.
  void select_language(std::string_view language);
  // A change of brightness drops every checkpoint.
  void set_dark(bool dark);
  // Lines at and after `from_line` may have changed.
  void invalidate_from(std::size_t from_line);

  // The coloured lines [first, end) of `text`, end already within its lines.
  highlight::HighlightedLines walk(const Rope& text, std::size_t first, std::size_t end);

  const std::string& grammar_name() const { return grammar_name_; }
  const std::vector<TextMateCheckpoint>& checkpoints() const { return checkpoints_; }
  // What the last walk did, for tests: the line it started from and the
  // number of lines it tokenized.
  std::size_t last_walk_start() const { return last_walk_start_; }
  std::size_t last_walk_lines() const { return last_walk_lines_; }

 private:
  textmate::Grammar& grammar();
  std::string_view highlight_name_of(const textmate::Grammar& g, textmate::ScopeStackId id);

  const textmate::GrammarSet* set_;
  std::string grammar_name_;
  bool dark_ = true;
  std::vector<TextMateCheckpoint> checkpoints_;
  // Compiled grammars by name, kept across language changes so their
  // regexes compile once per worker.
  std::map<std::string, std::unique_ptr<textmate::Grammar>, std::less<>> compiled_;
  // The highlight name of each scope stack seen, by id, for the grammar
  // `names_of_`; the tokens of the line being walked.
  const textmate::Grammar* names_of_ = nullptr;
  std::vector<std::optional<std::string_view>> stack_names_;
  std::vector<textmate::ScopeStackId> name_path_;
  textmate::ScopedLine line_tokens_;
  std::size_t last_walk_start_ = 0;
  std::size_t last_walk_lines_ = 0;
};

}  // namespace vessarin::editor::highlight_worker
