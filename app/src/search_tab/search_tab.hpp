// The side bar's Search view: a query field that searches the workspace's
// file names and lines as the operator types, results grouped by file, a
// click opening the hit in the editor at its line.
//
// Every edit starts a job on the blocking pool; the job walks the workspace
// (search/workspace_search.hpp), sends one SearchResults and asks for a
// frame. Only the result for the latest query is applied. Each start raises
// a generation that older jobs read between files: a job whose query is no
// longer the latest stops and sends nothing. All fields are touched on the
// UI thread only.
//
// What this part of the window holds (app/ARCHITECTURE.md points here):
// The rows grouped by file, the snippets with their highlighted matches, the status line and the empty states
// (`search_rows.hpp`, no drawing) and their drawing (`search_widgets.hpp`). A job counts the wake cause "search". A
// click hands back the file, its line and the query; the window pushes `cmd::OpenFile` with them and the editor
// marks the query on the line.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "search/workspace_search.hpp"
#include "ui/context.hpp"
#include "util/channel.hpp"

namespace vessarin {
class BlockingPool;
}

namespace vessarin::app::search_tab {

using search::SearchHit;
using search::SearchResults;

// What a click on a result asks the editor for.
struct SearchOpenRequest {
  std::filesystem::path path;
  std::optional<std::uint32_t> line;  // 1-based
  std::optional<std::string> text;    // the trimmed query, for a line hit
  bool operator==(const SearchOpenRequest&) const = default;
};

// The query the latest search was started for, shared with the jobs.
struct LatestSearch {
  std::atomic<std::uint64_t> generation = 0;
  std::mutex mu;
  std::string query;
};

struct SearchJob {
  ChannelPtr<SearchResults> channel;
  std::string query;  // trimmed
  std::filesystem::path workspace;
  ui::Context ctx;
  std::shared_ptr<LatestSearch> latest;
  std::uint64_t generation = 0;
  // Tests: called when the walk reaches its first folder, and per file.
  std::function<void(const std::string& query)> at_first_folder;
  std::function<void(const std::string& query)> visited;
};

// The job's body: the walk, then one message, the wake cause "search" and a
// repaint. A superseded job ends without either.
void run_search_job(const SearchJob& job);

struct SearchTabServices {
  BlockingPool* pool = nullptr;  // where jobs run
  std::function<void(const std::string& query)> at_first_folder;  // tests
  std::function<void(const std::string& query)> visited;          // tests
};

class SearchTab {
 public:
  SearchTab(ui::Context ctx, SearchTabServices services);

  // The frame: drains results, draws the header, the fields, the status
  // line and the list or an empty state; returns what a click asked for.
  std::optional<SearchOpenRequest> ui(ui::Context& ctx, const std::optional<std::filesystem::path>& workspace);

  // Starts a search for the trimmed query (a blank one clears everything).
  void submit(const std::filesystem::path& workspace);
  // Takes every waiting message; only the latest query's result applies.
  void apply_results();
  // Clear search: the field, the last query and the results.
  void clear();

  std::string& query() { return query_; }
  const std::string& last_query() const { return last_query_; }
  const std::vector<SearchHit>& results() const { return results_; }
  bool capped() const { return capped_; }
  bool searching() const { return searching_; }
  bool show_all_results() const { return show_all_results_; }
  const std::optional<std::pair<std::filesystem::path, std::uint32_t>>& active_hit() const { return active_hit_; }
  // Jobs started so far.
  std::uint64_t jobs_started() const { return jobs_started_; }

 private:
  void supersede_jobs();
  void draw_header(ui::Context& ctx);
  void draw_fields(ui::Context& ctx, const std::optional<std::filesystem::path>& workspace);
  void draw_status(ui::Context& ctx);
  std::optional<SearchOpenRequest> draw_list(ui::Context& ctx);

  ui::Context ctx_;
  SearchTabServices services_;
  ChannelPtr<SearchResults> channel_;
  std::shared_ptr<LatestSearch> latest_;
  std::optional<std::filesystem::path> workspace_;  // the folder the results belong to
  std::string query_;
  std::string last_query_;
  std::vector<SearchHit> results_;
  bool capped_ = false;
  bool searching_ = false;
  bool show_all_results_ = false;
  std::optional<std::pair<std::filesystem::path, std::uint32_t>> active_hit_;
  bool query_replaced_ = false;
  std::uint64_t jobs_started_ = 0;
};

}  // namespace vessarin::app::search_tab
