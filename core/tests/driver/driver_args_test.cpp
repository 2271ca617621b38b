// The driver's recall, route and prompt commands read one --workspace, their
// own value switches and one text: values in any order, a value taken as
// typed (also one starting with "--"), and each mistake named, the first one
// met first.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver_args.hpp"

namespace vessarin::driver {
namespace {

// The pointers lead into the strings of `words`, so that vector must outlive the result and must
// not be changed while it is in use. No null pointer is added at the end; the parsers are given
// the count.
std::vector<char*> argv_of(std::vector<std::string>& words) {
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  return argv;
}

// Each command's parse of `words` (after the program and the command word):
// its fields in one line, or its error.
std::string recall(std::vector<std::string> words) {
  // The two leading words go in before the pointers are taken, because inserting moves the strings
  // and would leave earlier pointers dangling. One word given by a test thus makes a count of
  // three.
  words.insert(words.begin(), {"vessarin-agent", "recall"});
  auto argv = argv_of(words);
  auto r = parse_recall_args(static_cast<int>(argv.size()), argv.data());
  if (!r) return "error: " + r.error().message;
  // Putting the fields in one line lets a table row check all of them with a single comparison.
  return r->workspace + " max=" + std::to_string(r->max) + " query=" + r->query;
}

std::string route(std::vector<std::string> words) {
  words.insert(words.begin(), {"vessarin-agent", "route"});
  auto argv = argv_of(words);
  auto r = parse_route_args(static_cast<int>(argv.size()), argv.data());
  if (!r) return "error: " + r.error().message;
  return r->workspace + " prompt=" + r->prompt;
}

std::string prompt(std::vector<std::string> words) {
  words.insert(words.begin(), {"vessarin-agent", "prompt"});
  auto argv = argv_of(words);
  auto r = parse_prompt_args(static_cast<int>(argv.size()), argv.data());
  if (!r) return "error: " + r.error().message;
  // A "-" stands for a switch that was not given, so an absent agent or session shows in the
  // expected text.
  return r->workspace + " agent=" + r->agent.value_or("-") + " session=" + r->session.value_or("-") +
         " prompt=" + r->prompt;
}

// Mistakes in the words are reported where they are met, so a bad limit wins over a later unknown
// switch. What is missing shows only once all words are read, and the workspace is named before
// the text. In "a value is taken as typed", --workspace takes "--agent" as its value, which leaves
// "p" as the prompt and no agent set.
TEST(DriverArgs, WorkspaceSwitchesAndOneText) {
  struct Case {
    const char* name;
    // The words are passed by value, so the command words that each function inserts go into a
    // copy and the table row stays as written.
    std::string (*parse)(std::vector<std::string>);
    std::vector<std::string> words;
    std::string expected;
  } cases[] = {
      {"recall with a limit", recall, {"q", "--max", "3", "--workspace", "w"}, "w max=3 query=q"},
      {"recall's default limit", recall, {"--workspace", "w", "q"}, "w max=5 query=q"},
      {"a bad limit before a bad switch", recall, {"--max", "x", "--bogus"}, "error: --max needs a whole number"},
      {"a switch without its value", recall, {"q", "--workspace"}, "error: --workspace needs a value"},
      {"two queries", recall, {"--workspace", "w", "a", "b"}, "error: only one QUERY may be given"},
      {"no query", recall, {"--workspace", "w"}, "error: QUERY is missing"},
      {"no workspace before no query", recall, {}, "error: --workspace is required"},
      {"route's prompt", route, {"--workspace", "w", "fix it"}, "w prompt=fix it"},
      {"route's empty prompt", route, {"--workspace", "w", ""}, "w prompt="},
      {"route has no --agent", route, {"--workspace", "w", "--agent", "a", "p"}, "error: unknown switch --agent"},
      {"route's two prompts", route, {"--workspace", "w", "p", "q"}, "error: only one PROMPT may be given"},
      {"prompt's agent and session", prompt, {"--session", "s", "--workspace", "w", "--agent", "a", "p"},
       "w agent=a session=s prompt=p"},
      {"a later value wins", prompt, {"--workspace", "w", "--agent", "a", "--agent", "b", "p"},
       "w agent=b session=- prompt=p"},
      {"a value is taken as typed", prompt, {"--workspace", "--agent", "p"}, "--agent agent=- session=- prompt=p"},
      {"prompt's switch without its value", prompt, {"--workspace", "w", "--session"},
       "error: --session needs a value"},
      {"no prompt", prompt, {"--workspace", "w", "--agent", "a"}, "error: PROMPT is missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.parse(c.words), c.expected);
  }
}

}  // namespace
}  // namespace vessarin::driver
