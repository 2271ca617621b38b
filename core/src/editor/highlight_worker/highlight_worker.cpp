#include "editor/highlight_worker/highlight_worker.hpp"

#include <pthread.h>

#include <algorithm>
#include <exception>
#include <system_error>
#include <utility>

#include "editor/highlight/grammar_queries.hpp"
#include "util/blocking_pool.hpp"

namespace vessarin::editor::highlight_worker {

namespace {

// Linux keeps 15 bytes of a thread's name.
constexpr const char* kThreadName = "editor-highligh";

// The view's rope, read a window at a time, never as one whole string.
class RopeLineSource final : public highlight::LineSource {
 public:
  explicit RopeLineSource(const Rope& text) : text_(text) {}
  std::size_t bytes() const override { return text_.byte_size(); }
  std::size_t lines() const override { return text_.line_count(); }
  std::size_t line_byte(std::size_t line) const override {
    return line < text_.line_count() ? text_.char_to_byte(text_.line_start(line)) : text_.byte_size();
  }
  std::string read(std::size_t from, std::size_t to) const override {
    std::string bytes = text_.slice_utf8(text_.byte_to_char(from), text_.byte_to_char(to));
    if (bytes.size() > to - from) bytes.resize(to - from);
    return bytes;
  }

 private:
  const Rope& text_;
};

}  // namespace

HighlightWorkerState::HighlightWorkerState() : injections_(highlight::build_highlight_configs()) {}

void HighlightWorkerState::handle(HighlightRequest request) {
  if (auto* range = std::get_if<HighlightRange>(&request)) {
    pending_ = *range;
    return;
  }
  handle_update(std::move(std::get<HighlightUpdate>(request)));
}

void HighlightWorkerState::choose_engine(std::string_view language) {
  if (std::optional<highlight::GrammarHighlights> grammar = highlight::grammar_highlight_query(language)) {
    mode_ = HighlightMode::SyntaxQuery;
    query_.set_grammar(*grammar);
  } else if (highlight::highlight_configs_support(injections_, language)) {
    mode_ = HighlightMode::SyntaxInjections;
    highlight::select_highlight_language(injections_, language);
  } else {
    // Every other language gets a TextMate grammar, plain text at worst.
    mode_ = HighlightMode::TextMateGrammar;
    textmate_.select_language(language);
  }
}

void HighlightWorkerState::handle_update(HighlightUpdate update) {
  text_ = std::move(update.text);
  utf8_current_ = false;
  if (update.language != language_) choose_engine(update.language);
  if (update.dark != dark_) {
    query_.set_dark(update.dark);
    highlight::set_highlight_dark(injections_, update.dark);
    textmate_.set_dark(update.dark);
  }
  // Every engine starts again from its invalidated state.
  switch (mode_) {
    case HighlightMode::SyntaxQuery: query_.mark_stale(); break;
    case HighlightMode::SyntaxInjections: highlight::mark_highlights_stale(injections_); break;
    case HighlightMode::TextMateGrammar: textmate_.invalidate_from(update.from_line); break;
  }
  language_ = std::move(update.language);
  dark_ = update.dark;
  text_version_ = update.version;
}

const std::string& HighlightWorkerState::utf8_text() {
  if (!utf8_current_) {
    utf8_ = text_.to_utf8();
    utf8_current_ = true;
  }
  return utf8_;
}

std::vector<HighlightedLine> HighlightWorkerState::serve() {
  if (!pending_ || pending_->version != text_version_) return {};
  return serve_range(*pending_);
}

std::vector<HighlightedLine> HighlightWorkerState::serve_range(const HighlightRange& range) {
  std::vector<HighlightedLine> out;
  const std::size_t end = std::min(range.to_line, text_.line_count());
  if (range.from_line >= end) return out;
  last_served_ = range;
  highlight::HighlightedLines lines;
  switch (mode_) {
    case HighlightMode::SyntaxQuery:
      // A long document without its whole tree is cut into windows straight
      // from the rope: its whole text is never made for a request.
      if (query_.windowed_for(text_.byte_size())) {
        lines = query_.highlight_window(RopeLineSource(text_), range.from_line, end);
      } else {
        lines = query_.highlight_lines(utf8_text(), range.from_line, end);
      }
      break;
    case HighlightMode::SyntaxInjections: lines = injected_lines(range.from_line, end); break;
    case HighlightMode::TextMateGrammar: lines = textmate_.walk(text_, range.from_line, end); break;
  }
  // Every line of the range is answered, an engine's missing last lines
  // (an empty line after a final "\n") without colours.
  lines.resize(end - range.from_line);
  out.reserve(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    out.push_back(HighlightedLine{std::move(lines[i]), range.version, range.from_line + i});
  }
  return out;
}

highlight::HighlightedLines HighlightWorkerState::injected_lines(std::size_t first, std::size_t end) {
  if (text_.byte_size() <= highlight::kInjectedWholeBytes) {
    return highlight::highlight_lines_injected(injections_, utf8_text(), first, end);
  }
  if (!highlight::injected_serves(injections_, end)) {
    // The beginning of a long text, cut from the rope at the first blank
    // line past the lines asked for; its whole text is made only when no
    // such line comes.
    const std::size_t lines = text_.line_count();
    const std::size_t from = highlight::injected_pass_lines(injections_, end) + highlight::kInjectedMarginLines;
    const std::size_t last = std::min(lines, from + highlight::kInjectedCutSearchLines);
    std::optional<std::size_t> cut;
    for (std::size_t line = from; line + 1 < lines && line < last && !cut; ++line) {
      const std::u32string chars = text_.line_text(line);
      const bool blank = std::all_of(chars.begin(), chars.end(), [](char32_t c) { return c == U' ' || c == U'\t' || c == U'\r'; });
      if (blank) cut = text_.line_start(line + 1);
    }
    if (cut && *cut < text_.size()) {
      highlight::highlight_injected_beginning(injections_, text_.slice_utf8(0, *cut), lines);
    } else {
      highlight::highlight_injected_whole(injections_, utf8_text());
    }
  }
  return highlight::injected_cached_lines(injections_, first, end);
}

bool HighlightWorkerState::wants_refinement() const {
  switch (mode_) {
    case HighlightMode::SyntaxQuery: return query_.wants_whole_parse(text_.byte_size());
    case HighlightMode::SyntaxInjections:
      return highlight::injected_whole_pending(injections_) && text_.byte_size() <= highlight::kWindowOnlyBytes;
    case HighlightMode::TextMateGrammar: return false;
  }
  return false;
}

std::vector<HighlightedLine> HighlightWorkerState::refine(const std::function<bool()>& give_up) {
  if (!wants_refinement()) return {};
  if (mode_ == HighlightMode::SyntaxInjections) {
    // Every layer at once: it cannot stop half way.
    highlight::highlight_injected_whole(injections_, utf8_text());
  } else if (!query_.parse_whole(utf8_text(), give_up)) {
    return {};
  }
  if (!last_served_ || last_served_->version != text_version_) return {};
  return serve_range(*last_served_);
}

void highlight_worker_main(ChannelPtr<HighlightRequest> requests, ChannelPtr<HighlightedLine> replies,
                           Repaint repaint) {
  HighlightWorkerState state;
  for (;;) {
    std::optional<HighlightRequest> first = requests->recv();
    if (!first) return;
    state.begin_batch();
    state.handle(std::move(*first));
    while (std::optional<HighlightRequest> more = requests->try_recv()) state.handle(std::move(*more));
    if (requests->is_closed() && requests->size() == 0) {
      // The view is gone: nobody would read the answer.
      return;
    }
    std::vector<HighlightedLine> lines = state.serve();
    if (lines.empty() && !state.wants_refinement()) continue;
    const auto send_all = [&](std::vector<HighlightedLine>& batch) {
      for (HighlightedLine& line : batch) {
        if (!replies->send(std::move(line))) return false;
      }
      if (!batch.empty() && repaint) repaint();
      return true;
    };
    if (!send_all(lines)) return;
    // A quiet moment: the whole parse of a document coloured from windows,
    // given up as soon as the view asks for something (or goes).
    if (requests->size() == 0 && state.wants_refinement()) {
      std::vector<HighlightedLine> refined =
          state.refine([&requests] { return requests->size() != 0 || requests->is_closed(); });
      if (!send_all(refined)) return;
    }
  }
}

HighlightLink::HighlightLink()
    : requests_(make_channel<HighlightRequest>()), replies_(make_channel<HighlightedLine>()) {}

std::unique_ptr<HighlightLink> HighlightLink::unattended() { return std::unique_ptr<HighlightLink>(new HighlightLink()); }

std::unique_ptr<HighlightLink> HighlightLink::start(Repaint repaint, std::string* error) {
  std::unique_ptr<HighlightLink> link(new HighlightLink());
  try {
    link->thread_ = std::jthread([requests = link->requests_, replies = link->replies_,
                                  repaint = std::move(repaint)]() mutable {
      pthread_setname_np(pthread_self(), kThreadName);
      highlight_worker_main(std::move(requests), std::move(replies), std::move(repaint));
    });
  } catch (const std::system_error& e) {
    if (error != nullptr) *error = e.what();
    return nullptr;
  }
  return link;
}

HighlightLink::~HighlightLink() {
  requests_->mark_closed();
  replies_->mark_closed();
  if (!thread_.joinable()) return;
  // The worker may be in the middle of a whole-document pass; it ends at the
  // next send, and the pool waits for that instead of the frame.
  auto owned = std::make_shared<std::jthread>(std::move(thread_));
  try {
    BlockingPool::global().post([owned] { owned->join(); });
  } catch (...) {
    // No pool thread to wait on: the worker is joined here. It ends at its
    // next send, so the wait is at most one pass, and no thread is left
    // running unowned.
    owned->join();
  }
}

void send_highlight_range(HighlightLink& link, std::uint64_t version, std::size_t from_line, std::size_t to_line) {
  (void)link.send(HighlightRange{version, from_line, to_line});
}

}  // namespace vessarin::editor::highlight_worker
