/*
 * Keeps a project's memory records in step with its store file without reading the file in a
 * frame. The start methods post jobs that work on copies and shared pointers and answer through
 * channels; poll takes the load, remember and health answers, and visible takes the filter ones.
 * Since a project or a record list can be replaced while a job runs, answers carry a workspace,
 * serial or generation, and one that no longer fits is dropped. ensure_loaded names the current
 * project in loaded_for_, and apply accepts records for that project only.
 */
#include "memory_views/memory_tab.hpp"

#include <algorithm>
#include <cctype>

#include "agent/roster/roster_services.hpp"
#include "brain/consolidate/tidy.hpp"
#include "brain/progress/keyword_ranking.hpp"
#include "brain/rpg/quest_store.hpp"
#include "memory_views/team_share.hpp"
#include "perf/perf_recorder.hpp"
#include "util/blocking_pool.hpp"
#include "util/notice_sink.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace vessarin::memory_views {

namespace {

// The least time between two looks at the store file, since ensure_loaded is called on each drawn
// frame.
constexpr double kStoreCheckSeconds = 1.0;

std::string memory_lower(std::string_view text) {
  std::string out(text);
  // The cast matters: std::tolower is undefined for a negative char. Folding goes byte by byte, so
  // letters made of several UTF-8 bytes are not folded.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The result is a view into the argument, so the caller's text must outlive it; blank text gives
// an empty view.
std::string_view memory_trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

}  // namespace

// The answer to one start_load. With unchanged set, records, shared and error are left empty and
// mean nothing; otherwise either the records or the error is filled.
struct MemoryTab::LoadReply {
  stdfs::path workspace;
  std::uint64_t serial = 0;
  bool checked = false;    // a stamp check (not a detail request's reload)
  bool unchanged = false;  // the stamp had not moved: nothing was read
  std::optional<memory::FileSignature> stamp;
  std::vector<memory::MemoryRecord> records;
  // The same records for the filter's jobs, copied here rather than in the
  // frame a filter begins in.
  std::shared_ptr<const std::vector<memory::MemoryRecord>> shared;
  std::optional<std::string> error;
  std::optional<std::string> detail;
};

struct MemoryTab::RememberReply {
  stdfs::path workspace;
  std::optional<std::string> error;
};

struct MemoryTab::HealthReply {
  std::uint64_t serial = 0;
  brain::MemoryCleanupCounts counts;
};

struct MemoryTab::FilterReply {
  std::string filter;
  std::uint64_t generation = 0;
  std::vector<std::size_t> indices;  // into the records of that generation
};

namespace {

// Its methods run inside posted jobs. The members are const, and each call that needs quests
// builds its own QuestStore, so calls share no quest store object.
class StoreMemoryViewBackend final : public MemoryViewBackend {
 public:
  StoreMemoryViewBackend(memory::MemoryOpsEnv env, NoticeSink notices,
                         std::shared_ptr<const agent::roster::RosterServices> roster)
      : env_(std::move(env)), notices_(std::move(notices)), roster_(std::move(roster)) {}

  Result<std::vector<memory::MemoryRecord>> load_memories(const stdfs::path& root) override {
    return memory::load_memory_store(root);
  }
  Result<memory::MemoryRecord> remember(const stdfs::path& root, memory::MemoryKind kind, const std::string& text,
                                        const std::vector<std::string>& tags) override {
    return memory::remember_memory(root, kind, text, tags, env_);
  }
  brain::telemetry::UsageSummary load_usage(const stdfs::path& root) override {
    return brain::telemetry::load_usage_summary(root);
  }
  brain::progress::ProgressionStats load_progress(const stdfs::path& root) override {
    brain::rpg::QuestStore quests(brain::rpg::real_quest_files(system_clock()), system_clock(), notices_);
    return brain::progress::progression_stats(root, quests);
  }
  std::shared_ptr<const brain::progress::BrainGraph> load_brain_graph(const stdfs::path& root) override {
    brain::rpg::QuestStore quests(brain::rpg::real_quest_files(system_clock()), system_clock(), notices_);
    return std::make_shared<const brain::progress::BrainGraph>(brain::progress::build_brain_graph(root, quests, *roster_));
  }
  brain::MemoryCleanupCounts refresh_health(const stdfs::path& root) override {
    return brain::consolidate::refresh_brain_health(root, env_.clock_or_system(), notices_);
  }

 private:
  const memory::MemoryOpsEnv env_;
  const NoticeSink notices_;
  const std::shared_ptr<const agent::roster::RosterServices> roster_;
};

}  // namespace

MemoryViewServices default_memory_view_services(memory::MemoryOpsEnv env, NoticeSink notices,
                                                std::function<void()> wake,
                                                std::shared_ptr<const agent::roster::RosterServices> roster,
                                                agent::vessarin::BrainActivityFeed* activity) {
  MemoryViewServices s;
  // The backend dereferences the roster when it builds the brain graph, so a null one is replaced
  // here.
  if (!roster) roster = std::make_shared<const agent::roster::RosterServices>(agent::roster::RosterServices::per_user());
  s.activity = activity;
  s.team = brain_team_sharing();
  // Must come before the next line, which moves env away.
  s.clock = &env.clock_or_system();
  s.backend = std::make_shared<StoreMemoryViewBackend>(std::move(env), std::move(notices), std::move(roster));
  s.post = [](std::function<void()> job) { BlockingPool::global().post(std::move(job)); };
  s.wake = std::move(wake);
  return s;
}

std::string_view memory_kind_label(memory::MemoryKind kind) {
  switch (kind) {
    case memory::MemoryKind::Lesson: return "LESSON";
    case memory::MemoryKind::Fact: return "FACT";
    case memory::MemoryKind::Handoff: return "HANDOFF";
    case memory::MemoryKind::Warning: return "WARNING";
    case memory::MemoryKind::Skill: return "SKILL";
    case memory::MemoryKind::OpenQuestion: return "OPEN-Q";
    case memory::MemoryKind::Deferred: return "DEFERRED";
    case memory::MemoryKind::Event: return "EVENT";
  }
  // Reached only by a value outside the listed kinds. Without a default case, a compiler that
  // checks switches can point out a kind that has no label yet.
  return "MEMORY";
}

std::string memory_detail_title(memory::MemoryKind kind) {
  return "Memory / " + std::string(memory_kind_label(kind));
}

// Blank parts are skipped and repeated tags kept: " ui, ,db," gives "ui" and "db".
std::vector<std::string> split_tags(std::string_view text) {
  std::vector<std::string> out;
  while (true) {
    const std::size_t comma = text.find(',');
    const std::string_view part = memory_trim(text.substr(0, comma));
    if (!part.empty()) out.emplace_back(part);
    // Must leave before remove_prefix: npos + 1 wraps to 0, which would remove nothing and loop
    // for ever.
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return out;
}

// The pointers returned lead into records and hold only while that vector is neither changed nor
// destroyed. An empty filter matches each record, so the list is then purely newest first.
std::vector<const memory::MemoryRecord*> visible_memories(const std::vector<memory::MemoryRecord>& records,
                                                          std::string_view filter, const Clock& clock) {
  const std::string needle = memory_lower(memory_trim(filter));
  // The word search leads; a record it found is not listed again below.
  std::vector<const memory::MemoryRecord*> out;
  std::vector<bool> ranked(records.size(), false);
  if (!needle.empty()) {
    for (const brain::progress::RankedMemory& m :
         brain::progress::rank_memories_for_query(records, filter, kMemorySearchLimit, clock)) {
      out.push_back(m.memory);
      // Pointer subtraction gives the index, which works only because the ranking points into this
      // same records vector.
      ranked[static_cast<std::size_t>(m.memory - records.data())] = true;
    }
  }
  std::vector<std::pair<std::size_t, const memory::MemoryRecord*>> kept;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const memory::MemoryRecord& r = records[i];
    bool match = needle.empty() || memory_lower(r.text).find(needle) != std::string::npos ||
                 memory_lower(r.summary).find(needle) != std::string::npos ||
                 memory_lower(memory_kind_label(r.kind)).find(needle) != std::string::npos ||
                 memory_lower(memory::to_text(r.kind)).find(needle) != std::string::npos;
    for (std::size_t t = 0; !match && t < r.tags.size(); ++t) {
      match = memory_lower(r.tags[t]).find(needle) != std::string::npos;
    }
    // Ranked hits stay ahead whatever their age. If the ranking gives records 4 and 1 and the
    // plain text match finds 1, 2 and 4, only 2 is kept and the result is 4, 1, 2.
    if (match && !ranked[i]) kept.emplace_back(i, &r);
  }
  // RFC 3339 texts of one writer sort as times; equal ones keep the later
  // record of the file first.
  std::sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) {
    if (a.second->created_at != b.second->created_at) return a.second->created_at > b.second->created_at;
    return a.first > b.first;
  });
  out.reserve(out.size() + kept.size());
  for (const auto& k : kept) out.push_back(k.second);
  return out;
}

MemoryTab::MemoryTab(MemoryViewServices services)
    : services_(std::move(services)),
      loads_(std::make_shared<Channel<LoadReply>>()),
      remembers_(std::make_shared<Channel<RememberReply>>()),
      healths_(std::make_shared<Channel<HealthReply>>()),
      filters_(std::make_shared<Channel<FilterReply>>()) {}

// Replacing the records leaves the pointers in visible_ and those from find dangling; the new
// generation makes visible() rebuild its list before returning it. A given shared must hold the
// same records in the same order, because filter answers are indices into it that are applied to
// records_. Without it, the older copy stays but its generation no longer matches.
void MemoryTab::set_records(std::vector<memory::MemoryRecord> records,
                            std::shared_ptr<const std::vector<memory::MemoryRecord>> shared) {
  records_ = std::move(records);
  ++records_generation_;
  if (shared) {
    filter_records_ = std::move(shared);
    filter_records_generation_ = records_generation_;
  }
}

const std::vector<const memory::MemoryRecord*>& MemoryTab::visible() {
  while (std::optional<FilterReply> reply = filters_->try_recv()) {
    filter_out_ = false;
    // An answer over records replaced since is dropped.
    if (reply->generation != records_generation_) continue;
    visible_.clear();
    // The generations are equal here, so the job's indices fit records_.
    for (std::size_t i : reply->indices) visible_.push_back(&records_[i]);
    visible_filter_ = std::move(reply->filter);
    visible_generation_ = reply->generation;
    ++visible_derived_;
  }
  // A job may answer for an older filter. If "a" is out when "ab" is typed, the answer for "a" is
  // shown first, and this test then fails and lets "ab" be posted.
  if (visible_filter_ && *visible_filter_ == filter && visible_generation_ == records_generation_) return visible_;
  const Clock& clock = services_.clock != nullptr ? *services_.clock : system_clock();
  // New records are listed at once (the old list pointed into the records
  // they replaced); so is a filter without words, a plain pass in time order.
  if (!services_.post || visible_generation_ != records_generation_ || !visible_filter_ ||
      memory_trim(filter).empty()) {
    visible_ = visible_memories(records_, filter, clock);
    visible_filter_ = filter;
    visible_generation_ = records_generation_;
    ++visible_derived_;
    return visible_;
  }
  // One filter job at a time: until it answers, the previous list stays on show and further typing
  // posts nothing.
  if (filter_out_) return visible_;
  if (!filter_records_ || filter_records_generation_ != records_generation_) {
    filter_records_ = std::make_shared<const std::vector<memory::MemoryRecord>>(records_);
    filter_records_generation_ = records_generation_;
  }
  filter_out_ = true;
  // The job holds a shared copy of the records and the time of posting, never this, so the tab can
  // replace its records meanwhile.
  services_.post([replies = filters_, records = filter_records_, generation = records_generation_, wanted = filter,
                  now = clock.now_ms(), wake = services_.wake] {
    const ManualClock frozen(now);
    FilterReply reply;
    reply.filter = wanted;
    reply.generation = generation;
    for (const memory::MemoryRecord* r : visible_memories(*records, wanted, frozen)) {
      reply.indices.push_back(static_cast<std::size_t>(r - records->data()));
    }
    replies->send(std::move(reply));
    if (wake) wake();
  });
  return visible_;
}

// Does nothing while a refresh is out or no project is open. health_for_ lets poll notice that the
// project was left.
void MemoryTab::start_health_refresh(const std::optional<stdfs::path>& workspace) {
  if (health_out_ || !workspace || !services_.backend) return;
  health_out_ = true;
  health_for_ = *workspace;
  const std::uint64_t serial = ++health_serial_;
  services_.post([replies = healths_, backend = services_.backend, wake = services_.wake, root = *workspace, serial] {
    HealthReply reply;
    reply.serial = serial;
    reply.counts = backend->refresh_health(root);
    replies->send(std::move(reply));
    if (wake) wake();
  });
}

const memory::MemoryRecord* MemoryTab::find(std::string_view id) const {
  for (const memory::MemoryRecord& r : records_) {
    if (r.id == id) return &r;
  }
  return nullptr;
}

void MemoryTab::start_load(const stdfs::path& workspace, bool check_stamp, std::optional<std::string> detail) {
  const std::uint64_t serial = ++serial_;
  // Only the newest detail request may open the window. With requests 5 and 6 out, answer 5 still
  // brings its records but not its id; a later check numbered 7 leaves detail_serial_ at 6.
  if (detail) detail_serial_ = serial;
  ++loads_out_;
  if (check_stamp) check_out_ = true;
  // Two levels: the outer one empty means read in any case, as for a detail request; the inner one
  // is the last stamp, empty when none is known.
  std::optional<std::optional<memory::FileSignature>> known;
  if (check_stamp) known = stamp_;
  if (!services_.backend) return;
  services_.post([loads = loads_, backend = services_.backend, wake = services_.wake, workspace, serial, known,
                  detail = std::move(detail), check_stamp] {
    LoadReply reply;
    reply.workspace = workspace;
    reply.serial = serial;
    reply.checked = check_stamp;
    reply.detail = detail;
    // Taken before the read. A write that falls between the two leaves the older stamp with the
    // newer records, so the next check reads again; the other order could miss that write.
    reply.stamp = memory::file_signature(memory::memory_store_path(workspace));
    if (known && *known == reply.stamp) {
      reply.unchanged = true;
    } else {
      Result<std::vector<memory::MemoryRecord>> loaded = backend->load_memories(workspace);
      if (loaded.ok()) {
        reply.records = std::move(*loaded);
        reply.shared = std::make_shared<const std::vector<memory::MemoryRecord>>(reply.records);
      } else {
        reply.error = loaded.error().message;
      }
    }
    loads->send(std::move(reply));
    if (wake) wake();
  });
}

void MemoryTab::apply(LoadReply reply) {
  // The counters and check_out_ are settled before the workspace test, or a dropped answer would
  // block further checks.
  --loads_out_;
  if (reply.checked) {
    check_out_ = false;
    ++checks_done_;
  }
  // A workspace left since: its answer is dropped.
  if (!loaded_for_ || *loaded_for_ != reply.workspace) return;
  if (!reply.unchanged) {
    ++loads_done_;
    // Kept after a failed read too: the list is then empty and the error stays until the stamp
    // moves or another full load is made.
    stamp_ = reply.stamp;
    set_records(std::move(reply.records), std::move(reply.shared));
    load_error_ = std::move(reply.error);
  }
  if (reply.detail && reply.serial == detail_serial_) detail_id = std::move(reply.detail);
}

void MemoryTab::ensure_loaded(const std::optional<stdfs::path>& workspace, double now) {
  perf::PerfScope scope("memory.ensure_loaded");
  if (!workspace) {
    loaded_for_.reset();
    stamp_.reset();
    set_records({});
    load_error_.reset();
    return;
  }
  bool force = false;
  if (!loaded_for_ || *loaded_for_ != *workspace) {
    loaded_for_ = *workspace;
    stamp_.reset();
    set_records({});
    load_error_.reset();
    selected_id.reset();
    detail_id.reset();
    force = true;
  }
  // A project switch has already cleared the state above, even when its own check has to wait for
  // the one still out.
  if (check_out_) return;
  // With the last check at 10.0, a call at 10.4 waits and one at 11.0 checks. A time that runs
  // backwards checks at once.
  if (!force && now - last_check_ < kStoreCheckSeconds && now >= last_check_) return;
  last_check_ = now;
  start_load(*workspace, true, std::nullopt);
}

void MemoryTab::poll(const std::optional<stdfs::path>& workspace) {
  // Another project (or none) is open: the last one's records and window go.
  if (loaded_for_ && (!workspace || *loaded_for_ != *workspace)) {
    loaded_for_.reset();
    stamp_.reset();
    set_records({});
    load_error_.reset();
    selected_id.reset();
    detail_id.reset();
  }
  // Another project: its health line goes, and the answer still out for it
  // is dropped when it comes (the button is free for the new project).
  if (health_for_ && (!workspace || *health_for_ != *workspace)) {
    health_for_.reset();
    health_line_.reset();
    health_out_ = false;
    // If the refresh out had serial 1, this makes it 2, so its late answer fails the test below.
    ++health_serial_;
  }
  while (std::optional<HealthReply> reply = healths_->try_recv()) {
    if (reply->serial != health_serial_) continue;
    health_out_ = false;
    health_line_ = brain::format_cleanup_summary(reply->counts);
  }
  while (std::optional<LoadReply> reply = loads_->try_recv()) apply(std::move(*reply));
  while (std::optional<RememberReply> reply = remembers_->try_recv()) {
    // After a failure the text and tags stay in the form for another try.
    form.saving = false;
    if (reply->error) {
      form.error = std::move(reply->error);
      continue;
    }
    // Stored: the form closes and the list is read again at the next check.
    form = RememberForm{};
    remember_memory_open = false;
    if (loaded_for_ && *loaded_for_ == reply->workspace) {
      // Both are needed: the old time lets the next ensure_loaded check at once, and the empty
      // stamp makes a store that has a signature count as changed.
      stamp_.reset();
      last_check_ = -1e300;
    }
  }
  if (!detail_id) detail_fit_id.clear();
  if (!detail_request_) return;
  std::string id = std::move(*detail_request_);
  detail_request_.reset();
  if (workspace) {
    // Needed when the memory views have not loaded this project yet: apply drops answers while
    // loaded_for_ differs. It must run first, as it also clears detail_id.
    if (!loaded_for_ || *loaded_for_ != *workspace) ensure_loaded(workspace, -1e300);
    start_load(*workspace, false, std::move(id));
  } else {
    detail_id = std::move(id);
  }
}

void MemoryTab::start_remember(const std::optional<stdfs::path>& workspace) {
  if (form.saving) return;
  if (memory_trim(form.text).empty()) {
    form.error = memory::kEmptyMemoryText;
    return;
  }
  if (!workspace) {
    form.error = "Open a project to remember something in it.";
    return;
  }
  form.saving = true;
  form.error.reset();
  if (!services_.backend) return;
  // The form's values are copied into the job, so edits made while saving do not reach the stored
  // record.
  services_.post([replies = remembers_, backend = services_.backend, wake = services_.wake, root = *workspace,
                  kind = form.kind, text = form.text, tags = split_tags(form.tags)] {
    RememberReply reply;
    reply.workspace = root;
    Result<memory::MemoryRecord> stored = backend->remember(root, kind, text, tags);
    if (!stored.ok()) reply.error = stored.error().message;
    replies->send(std::move(reply));
    if (wake) wake();
  });
}

}  // namespace vessarin::memory_views
