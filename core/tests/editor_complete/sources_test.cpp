/*
 * Checks three sources of completions for a document (its own words, the keywords of its language
 * and the symbols a tags query finds), first one by one and then together through CompletionState.
 * A test builds a document, wraps it in a query and looks up labels among the entries returned.
 * The same scan state is handed in again for later asks, so its counters tell whether an answer
 * was reused or worked out afresh. The last tests hold scans back on a runner, which fixes the
 * order of events: ask, run the held jobs, then ask again or take the result.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "editor/complete/sources.hpp"

namespace vessarin::editor::complete {
namespace sources_test {

using lsp::CompletionCategory;

EditorDocument doc_of(std::string_view text) {
  EditorDocument d;
  d.set_text(text);
  return d;
}

// The query keeps a pointer to `d`, so the document must outlive it. A temporary document passed
// here would dangle once the statement ends.
CompletionQuery query(const EditorDocument& d, std::string_view prefix, std::string_view language = "txt",
                      bool fuzzy = false) {
  CompletionQuery q;
  q.document = &d;
  q.prefix = prefix;
  q.language = language;
  q.fuzzy = fuzzy;
  return q;
}

// Returns a pointer into `items`, or null when no entry has exactly this label. Where a test
// passes a temporary vector, the pointer may be compared with null in that statement but not kept.
const CompletionEntry* find(const std::vector<CompletionEntry>& items, std::string_view label) {
  for (const auto& e : items) {
    if (e.label == label) return &e;
  }
  return nullptr;
}

TEST(WordCompletions, CountsWordsAndLeavesOutThePrefix) {
  const EditorDocument d = doc_of("counter counter co counter");
  WordCompletionState s;
  const auto items = word_completions(s, query(d, "co"));
  EXPECT_EQ(find(items, "co"), nullptr);
  const CompletionEntry* c = find(items, "counter");
  ASSERT_NE(c, nullptr);
  // A prefix match gives 105'000 and each occurrence adds one: "counter" stands three times in the
  // text, hence the 3.
  EXPECT_EQ(c->score, 105'000 + 3);
  EXPECT_EQ(c->category, CompletionCategory::Text);
}

TEST(WordCompletions, CountBonusCapsAt50AndShortOrDigitWordsAreNever) {
  std::string text;
  for (int i = 0; i < 120; ++i) text += "often ";
  text += "2nd _x1 a b9";
  const EditorDocument d = doc_of(text);
  WordCompletionState s;
  const auto items = word_completions(s, query(d, ""));
  ASSERT_NE(find(items, "often"), nullptr);
  // With an empty prefix there is no match score, so the count bonus stands alone: 120 occurrences
  // are cut to 50.
  EXPECT_EQ(find(items, "often")->score, 50);
  // "2nd" is out because it starts with a digit and "a" because it is a single character. A
  // leading underscore or a later digit does no harm, as "_x1" and "b9" show.
  EXPECT_EQ(find(items, "2nd"), nullptr);
  EXPECT_EQ(find(items, "a"), nullptr);
  EXPECT_NE(find(items, "_x1"), nullptr);
  EXPECT_NE(find(items, "b9"), nullptr);
}

TEST(WordCompletions, CountedOncePerVersion) {
  EditorDocument d = doc_of("alpha beta");
  WordCompletionState s;
  (void)word_completions(s, query(d, "al"));
  (void)word_completions(s, query(d, "be"));
  // Two different prefixes share one count of the text. The insert below gives the document a new
  // version, and that is what makes the next ask count again.
  EXPECT_EQ(s.counts, 1u);
  d.insert(0, std::string_view("gamma "));
  const auto items = word_completions(s, query(d, "ga"));
  EXPECT_EQ(s.counts, 2u);
  EXPECT_NE(find(items, "gamma"), nullptr);
}

TEST(WordCompletions, AtMost24AndManyDistinctWords) {
  std::string text;
  for (int i = 0; i < 100'000; ++i) text += "w" + std::to_string(i) + " ";
  const EditorDocument d = doc_of(text);
  WordCompletionState s;
  const auto items = word_completions(s, query(d, "w1"));
  // The limit of 24 applies to the answer and not to the count: the state still holds all 100'000
  // words at the end.
  ASSERT_EQ(items.size(), 24u);
  // "w1" itself is the prefix: the shortest other word leads.
  EXPECT_EQ(items.front().label, "w10");
  EXPECT_EQ(s.words.size(), 100'000u);
}

TEST(WordCompletions, OverTwoMillionCharactersGivesKeywordsOnly) {
  std::string text(2'000'001, 'x');
  // The space leaves a ten-letter word at the front that matches the prefix "x", so the empty
  // answer below comes from the size of the text and not from a lack of words.
  text[10] = ' ';
  const EditorDocument d = doc_of(text);
  WordCompletionState s;
  EXPECT_TRUE(word_completions(s, query(d, "x", "rs")).empty());
  EXPECT_FALSE(keyword_completions(query(d, "s", "rs")).empty());
}

TEST(KeywordCompletions, TablesByLanguage) {
  const EditorDocument d = doc_of("");
  struct Case {
    std::string language;
    std::size_t count;
  };
  // An empty prefix returns the whole table, so the size of the answer is the size of the table;
  // the limit of 24 on words does not hold here. Ids match in either case ("H", "RS"), but an id
  // that is not listed, such as "golang", gives nothing.
  for (const Case& c : std::vector<Case>{{"c", 32}, {"H", 32}, {"cpp", 54}, {"c++", 54}, {"RS", 39}, {"rust", 39},
                                         {"tsx", 57}, {"mjs", 57}, {"py", 35}, {"python", 35}, {"go", 25},
                                         {"markdown", 0}, {"golang", 0}}) {
    EXPECT_EQ(keyword_completions(query(d, "", c.language)).size(), c.count) << c.language;
  }
  const auto fn = keyword_completions(query(d, "fn", "RS"));
  // A keyword already typed in full is left out, as with words.
  EXPECT_EQ(find(fn, "fn"), nullptr);
  const auto mu = keyword_completions(query(d, "mu", "rs"));
  ASSERT_NE(find(mu, "mut"), nullptr);
  // A keyword adds a flat 800 to the match score, far above the 50 that a frequent word can reach.
  EXPECT_EQ(find(mu, "mut")->score, 105'000 + 800);
  EXPECT_EQ(find(mu, "mut")->category, CompletionCategory::Keyword);
  // These two pin the order of the tables by position, so an entry added or moved ahead of them
  // changes the result.
  EXPECT_EQ(keywords_for_language("rs").front(), "as");
  EXPECT_EQ(keywords_for_language("py")[13], "False");
}

TEST(SymbolCompletions, DefinitionsRankAboveReferences) {
  const EditorDocument d = doc_of("fn compute_total() {}\nfn main() { compute_other(); compute_total(); }\n");
  SymbolCompletionState s;
  const auto items = symbol_completions(s, query(d, "comp", "rs"));
  const CompletionEntry* def = find(items, "compute_total");
  const CompletionEntry* ref = find(items, "compute_other");
  ASSERT_NE(def, nullptr);
  ASSERT_NE(ref, nullptr);
  // compute_total is both defined and called, and it keeps the score of the definition. That is
  // 2300 over the match score, against 2000 for compute_other, which is merely called.
  EXPECT_EQ(def->score - ref->score, 300);
  EXPECT_EQ(def->category, CompletionCategory::Function);
  EXPECT_EQ(def->score, 105'000 + 2300);
  // The name typed exactly is not offered.
  EXPECT_EQ(find(symbol_completions(s, query(d, "compute_total", "rs")), "compute_total"), nullptr);
}

TEST(SymbolCompletions, ScansOncePerVersionIncrementallyAndRebuildsOnALanguageChange) {
  EditorDocument d = doc_of("fn alpha_one() {}\n");
  SymbolCompletionState s;
  (void)symbol_completions(s, query(d, "al", "rs"));
  (void)symbol_completions(s, query(d, "alp", "rs"));
  // The second ask differs in its prefix alone, so it is answered from the names already found.
  EXPECT_EQ(s.scans, 1u);
  d.insert(d.size(), std::string_view("fn alpha_two() {}\n"));
  EXPECT_NE(find(symbol_completions(s, query(d, "al", "rs")), "alpha_two"), nullptr);
  EXPECT_EQ(s.scans, 2u);
  // The file renamed from .rs to .py: the source starts over with Python's query.
  EditorDocument py = doc_of("def alpha_py():\n    pass\n");
  // The state last used for Rust is passed on with a Python document. The source must drop what it
  // kept, since a tree and query of one grammar are of no use to another.
  const auto as_py = symbol_completions(s, query(py, "al", "py"));
  EXPECT_EQ(s.language, "py");
  EXPECT_NE(find(as_py, "alpha_py"), nullptr);
  // A language without a tags query offers nothing.
  EXPECT_TRUE(symbol_completions(s, query(py, "al", "markdown")).empty());
}

TEST(DocumentSources, AllThreeInOrderThroughTheState) {
  const EditorDocument d = doc_of("fn counter_fn() {}\nlet counter = 1; cou");
  CompletionState s = CompletionState::for_document();
  ASSERT_EQ(s.sources.size(), 3u);
  // The language is set before the update because the keyword and symbol sources choose their
  // table and query by it.
  s.language = "rs";
  // The caret is at the end of the text, right after "cou", which becomes the prefix.
  s.update(d, d.size(), false);
  ASSERT_TRUE(s.open);
  ASSERT_FALSE(s.items.empty());
  // The definition outranks the plain word.
  EXPECT_EQ(s.items.front().label, "counter_fn");
  EXPECT_TRUE(std::any_of(s.items.begin(), s.items.end(), [](const auto& e) { return e.label == "counter"; }));
}

// A runner that keeps its jobs until the test runs them, as a worker would
// later: what a source answers before and after is then fixed.
struct HeldJobs {
  std::vector<std::function<void()>> jobs;
  ScanRunner runner() {
    // The job is stored and not run. The lambda captures `this`, so the HeldJobs object must stay
    // in place and outlive every runner made from it.
    return [this](std::function<void()> job) { jobs.push_back(std::move(job)); };
  }
  void run_all() {
    std::vector<std::function<void()>> now;
    // Swapping first leaves `jobs` empty while the held ones run. A job queued during the run then
    // waits for the next call and cannot disturb the loop.
    now.swap(jobs);
    for (auto& job : now) job();
  }
};

// Blank lines first: long enough to be scanned on the runner.
std::string past_in_call_size(std::string_view text) { return std::string(kScanInCallChars, '\n') + std::string(text); }

TEST(ScannedOnARunner, AShortDocumentIsStillScannedInTheCall) {
  HeldJobs held;
  const ScanRunner runner = held.runner();
  const EditorDocument d = doc_of("fn alpha_one() {}\nalpha_word\n");
  WordCompletionState words;
  SymbolCompletionState names;
  CompletionQuery q = query(d, "al", "rs");
  // The query points at the runner, which therefore has to be a named variable that lives as long
  // as the query.
  q.runner = &runner;
  EXPECT_NE(find(word_completions(words, q), "alpha_word"), nullptr);
  EXPECT_NE(find(symbol_completions(names, q), "alpha_one"), nullptr);
  // Having a runner is not enough to defer a scan: the length of the text decides, and here both
  // answers came back within the call.
  EXPECT_TRUE(held.jobs.empty());
}

TEST(ScannedOnARunner, TheLastAnswerIsShownUntilTheScanOfTheNewVersionIsTaken) {
  HeldJobs held;
  const ScanRunner runner = held.runner();
  EditorDocument d = doc_of(past_in_call_size("fn alpha_one() {}\nalpha_word\n"));
  WordCompletionState words;
  SymbolCompletionState names;
  CompletionQuery q = query(d, "al", "rs");
  q.runner = &runner;
  // Nothing counted yet: no entries, one job per source.
  EXPECT_TRUE(word_completions(words, q).empty());
  EXPECT_TRUE(symbol_completions(names, q).empty());
  ASSERT_EQ(held.jobs.size(), 2u);
  // The job is queued but has not run, so there is no result to take.
  EXPECT_FALSE(take_word_scan(words));
  held.run_all();
  // Asking also takes in a finished scan, with no separate call to take it. The result matches the
  // current version, so no further job is queued.
  EXPECT_NE(find(word_completions(words, q), "alpha_word"), nullptr);
  EXPECT_NE(find(symbol_completions(names, q), "alpha_one"), nullptr);
  EXPECT_TRUE(held.jobs.empty());
  // A new version: the old answer meanwhile, one job at a time however
  // often the popup asks.
  d.insert(d.size(), std::string_view("fn alpha_two() {}\n"));
  CompletionQuery q2 = query(d, "al", "rs");
  q2.runner = &runner;
  EXPECT_EQ(find(symbol_completions(names, q2), "alpha_two"), nullptr);
  EXPECT_NE(find(symbol_completions(names, q2), "alpha_one"), nullptr);
  EXPECT_EQ(find(word_completions(words, q2), "alpha_two"), nullptr);
  EXPECT_EQ(held.jobs.size(), 2u);
  // The text changes again while the jobs for the previous version are still waiting. The asks
  // that follow must not queue a second job per source.
  d.insert(d.size(), std::string_view("fn alpha_three() {}\n"));
  CompletionQuery q3 = query(d, "al", "rs");
  q3.runner = &runner;
  (void)word_completions(words, q3);
  (void)symbol_completions(names, q3);
  EXPECT_EQ(held.jobs.size(), 2u);
  held.run_all();
  EXPECT_TRUE(take_word_scan(words));
  EXPECT_TRUE(take_symbol_scan(names));
  // The waiting job answers for the text as it was when queued, before alpha_three went in, so its
  // version is one behind the document.
  EXPECT_EQ(words.version, d.version() - 1);
  // The taken answer is older than the text: the next ask reads the newest.
  EXPECT_NE(find(symbol_completions(names, q3), "alpha_two"), nullptr);
  EXPECT_NE(find(word_completions(words, q3), "alpha_two"), nullptr);
  // Those asks showed the older answer and, finding it out of date, each queued a scan of the
  // newest text.
  EXPECT_EQ(held.jobs.size(), 2u);
  held.run_all();
  EXPECT_NE(find(symbol_completions(names, q3), "alpha_three"), nullptr);
  EXPECT_NE(find(word_completions(words, q3), "alpha_three"), nullptr);
  EXPECT_EQ(words.version, d.version());
  // Three scans for three texts: the first, the one with alpha_two and the one with alpha_three.
  // The repeated asks in between added none.
  EXPECT_EQ(names.scans, 3u);
  // The worker parsed again from its last tree, never from nothing.
  ASSERT_TRUE(names.worker);
  EXPECT_EQ(names.worker->scans, 3u);
}

TEST(ScannedOnARunner, AnAutomaticOpenThatFoundNothingIsAskedAgainWhenTheScanComesIn) {
  HeldJobs held;
  const EditorDocument d = doc_of(past_in_call_size("fn counter_fn() {}\nlet counter = 1; cou"));
  CompletionState s = CompletionState::for_document();
  // The runner points into `held`, which is declared before `s` and so is destroyed after it.
  s.scan_runner = held.runner();
  s.language = "rs";
  s.update(d, d.size(), false);
  EXPECT_FALSE(s.open);
  ASSERT_TRUE(s.unanswered_anchor);
  // The anchor is the start of the word being typed: "cou" has three characters, so it lies three
  // before the end.
  EXPECT_EQ(*s.unanswered_anchor, d.size() - 3);
  EXPECT_FALSE(s.take_scans());
  held.run_all();
  // True means that a new result came in, which is the cue to call update again. Until then the
  // popup stays shut, because taking a scan does not open it.
  EXPECT_TRUE(s.take_scans());
  s.update(d, d.size(), false);
  ASSERT_TRUE(s.open);
  EXPECT_FALSE(s.unanswered_anchor);
  EXPECT_EQ(s.items.front().label, "counter_fn");
  // Closing forgets the word.
  s.close();
  EXPECT_FALSE(s.unanswered_anchor);
}

}  // namespace sources_test
}  // namespace vessarin::editor::complete
