// The syntax highlighting worker of one editor view: the requests a view
// sends (document snapshots and line ranges), the coloured lines it gets
// back, the worker's state with its engine per language (a syntax tree or a
// TextMate grammar), its main loop, and
// the owned thread that runs it. No UI types: the repaint after a batch is a
// callback the window fills.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "editor/base/rope.hpp"
#include "editor/highlight/highlight_configs.hpp"
#include "editor/highlight/query_highlighter.hpp"
#include "editor/highlight_worker/textmate_engine.hpp"
#include "util/channel.hpp"

namespace vessarin::editor::highlight_worker {

using highlight::HighlightSpan;

// The view's current document: `from_line` is the first line whose colours
// may have changed (0 after a change of brightness).
struct HighlightUpdate {
  std::string path;      // slashes only; empty without a path
  std::string language;  // the view's language id
  Rope text;             // an immutable snapshot
  std::uint64_t version = 0;
  std::size_t from_line = 0;
  bool dark = true;
};

// Lines [from_line, to_line) of the text of `version`.
struct HighlightRange {
  std::uint64_t version = 0;
  std::size_t from_line = 0;
  std::size_t to_line = 0;
};

using HighlightRequest = std::variant<HighlightUpdate, HighlightRange>;

// One line's colours, answering a range of `version`.
struct HighlightedLine {
  std::vector<HighlightSpan> spans;
  std::uint64_t version = 0;
  std::size_t line = 0;
};

enum class HighlightMode { SyntaxQuery, SyntaxInjections, TextMateGrammar };

// What one worker holds between requests. Owned by its thread; tests drive
// it directly.
class HighlightWorkerState {
 public:
  HighlightWorkerState();

  // Opens a batch: the range of the previous one is forgotten.
  void begin_batch() { pending_.reset(); }
  void handle(HighlightRequest request);
  // The pending range's lines, when its version is the text's; empty when
  // there is nothing to serve.
  std::vector<HighlightedLine> serve();
  // Whether the engine has work left for a quiet moment: a document coloured
  // from windows, or from its beginning, whose whole pass is still to come.
  bool wants_refinement() const;
  // That work: the whole parse (given up when `give_up` says so), then the
  // last range served again from the whole tree. Empty when given up or
  // when nothing was served yet.
  std::vector<HighlightedLine> refine(const std::function<bool()>& give_up);

  HighlightMode mode() const { return mode_; }
  bool dark() const { return dark_; }
  std::uint64_t text_version() const { return text_version_; }
  const std::optional<HighlightRange>& pending() const { return pending_; }
  const highlight::QueryHighlighter& query() const { return query_; }
  const TextMateEngine& textmate() const { return textmate_; }

 private:
  void handle_update(HighlightUpdate update);
  void choose_engine(std::string_view language);
  std::vector<HighlightedLine> serve_range(const HighlightRange& range);
  // The injection engine's lines; a long text's beginning is cut from the
  // rope, so a keystroke does not make the whole text.
  highlight::HighlightedLines injected_lines(std::size_t first, std::size_t end);
  // The text's lines and bytes as the query engine cuts windows from them.
  const std::string& utf8_text();

  HighlightMode mode_ = HighlightMode::TextMateGrammar;
  std::string language_;
  bool dark_ = true;
  Rope text_;
  std::uint64_t text_version_ = 0;
  std::optional<HighlightRange> pending_;
  std::optional<HighlightRange> last_served_;
  highlight::QueryHighlighter query_;
  highlight::HighlightConfigSet injections_;
  TextMateEngine textmate_;
  // The text as UTF-8 for the syntax-tree engines, made once per snapshot.
  std::string utf8_;
  bool utf8_current_ = false;
};

using Repaint = std::function<void()>;

// Serves requests in batches until `requests` is closed or `replies` refuses
// a line; after each batch that sent lines, `repaint` runs.
void highlight_worker_main(ChannelPtr<HighlightRequest> requests, ChannelPtr<HighlightedLine> replies,
                           Repaint repaint);

// A view's end of its worker: the two channels and the thread. Dropping it
// closes both channels and hands the thread to the blocking pool to join, so
// a view closed in the middle of a long batch never waits for it.
class HighlightLink {
 public:
  // Starts a thread named "editor-highlight"; none when the system refuses
  // a thread (`error` then tells why).
  static std::unique_ptr<HighlightLink> start(Repaint repaint, std::string* error = nullptr);
  // The two channels without a thread, for a test that plays the worker.
  static std::unique_ptr<HighlightLink> unattended();

  HighlightLink(const HighlightLink&) = delete;
  HighlightLink& operator=(const HighlightLink&) = delete;
  ~HighlightLink();

  // False once the worker has ended.
  bool send(HighlightRequest request) { return requests_->send(std::move(request)); }
  std::optional<HighlightedLine> try_recv() { return replies_->try_recv(); }

  // The worker's ends (for a test standing in for the thread).
  const ChannelPtr<HighlightRequest>& requests() const { return requests_; }
  const ChannelPtr<HighlightedLine>& replies() const { return replies_; }

 private:
  HighlightLink();
  ChannelPtr<HighlightRequest> requests_;
  ChannelPtr<HighlightedLine> replies_;
  std::jthread thread_;
};

// Sends one range; a worker that has ended is not an error.
void send_highlight_range(HighlightLink& link, std::uint64_t version, std::size_t from_line, std::size_t to_line);

}  // namespace vessarin::editor::highlight_worker
