// The search tab's query life cycle: starting jobs, running them, applying
// only the latest query's result.
#include "search_tab/search_tab.hpp"

#include <utility>

#include "perf/perf_recorder.hpp"
#include "util/blocking_pool.hpp"
#include "util/text.hpp"

namespace vessarin::app::search_tab {

namespace {

// Whether `job` is no longer the latest search: a newer start, unless it was
// for the same text (whose result is still applied).
bool job_superseded(const SearchJob& job) {
  // The atomic compare settles the common case without the lock. Once a newer start has raised the
  // counter, the text decides: if a job holds generation 5 for "foo" and "foo" is submitted again
  // as 6, the job is not superseded and still sends its result.
  if (job.latest->generation.load(std::memory_order_acquire) == job.generation) return false;
  std::lock_guard lock(job.latest->mu);
  return job.latest->query != job.query;
}

}  // namespace

void run_search_job(const SearchJob& job) {
  search::WorkspaceSearchHooks hooks;
  hooks.superseded = [&] { return job_superseded(job); };
  if (job.at_first_folder) hooks.at_first_folder = [&] { job.at_first_folder(job.query); };
  if (job.visited) hooks.visited = [&](std::string_view) { job.visited(job.query); };
  // The hooks borrow `job` by reference, so it has to outlive this call. No value means the walk
  // gave no result, and the function ends before the message, the count and the repaint.
  std::optional<SearchResults> results = search::search_workspace(job.workspace, job.query, hooks);
  if (!results) return;
  job.channel->send(std::move(*results));
  perf::PerfRecorder::global().record_count("search");
  // Asked for after the send, so the frame it brings can find the message in apply_results().
  job.ctx.request_repaint("search");
}

SearchTab::SearchTab(ui::Context ctx, SearchTabServices services)
    : ctx_(std::move(ctx)),
      services_(std::move(services)),
      channel_(make_channel<SearchResults>()),
      latest_(std::make_shared<LatestSearch>()) {}

void SearchTab::submit(const std::filesystem::path& workspace) {
  const std::string trimmed(text::trim(query_));
  workspace_ = workspace;
  results_.clear();
  capped_ = false;
  active_hit_.reset();
  show_all_results_ = false;
  if (trimmed.empty()) {
    last_query_.clear();
    searching_ = false;
    // Without this, a job for the previous text would go on walking although its result could no
    // longer be applied.
    supersede_jobs();
    return;
  }
  last_query_ = trimmed;
  searching_ = true;
  SearchJob job;
  job.channel = channel_;
  job.query = trimmed;
  job.workspace = workspace;
  job.ctx = ctx_;
  job.latest = latest_;
  {
    // Text and generation change under one lock. A job that sees the new number and then takes the
    // lock in job_superseded() therefore reads the text that belongs to it. fetch_add returns the
    // old value, hence the + 1.
    std::lock_guard lock(latest_->mu);
    latest_->query = trimmed;
    job.generation = latest_->generation.fetch_add(1, std::memory_order_acq_rel) + 1;
  }
  ++jobs_started_;
  job.at_first_folder = services_.at_first_folder;
  job.visited = services_.visited;
  BlockingPool& pool = services_.pool ? *services_.pool : BlockingPool::global();
  pool.post([job = std::move(job)] { run_search_job(job); });
}

void SearchTab::apply_results() {
  while (std::optional<SearchResults> message = channel_->try_recv()) {
    // A message sent before its job was superseded can still be waiting here; comparing texts
    // drops it.
    if (message->query != last_query_) continue;
    results_ = std::move(message->hits);
    capped_ = message->capped;
    searching_ = false;
  }
}

void SearchTab::clear() {
  query_.clear();
  // Tells the next draw_fields() that the text changed from outside the field.
  query_replaced_ = true;
  last_query_.clear();
  results_.clear();
  searching_ = false;
  capped_ = false;
  active_hit_.reset();
  show_all_results_ = false;
  supersede_jobs();
}

void SearchTab::supersede_jobs() {
  // Running jobs for the old text stop at their next file.
  std::lock_guard lock(latest_->mu);
  // submit() starts jobs for non-empty text, so an empty query matches none of them.
  latest_->query.clear();
  latest_->generation.fetch_add(1, std::memory_order_acq_rel);
}

}  // namespace vessarin::app::search_tab
