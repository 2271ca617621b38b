/*
 * Adds up run telemetry into the usage dashboard's figures and writes them as one JSON line. Both
 * entry points feed records one at a time into a UsageTally, one from a vector and the other
 * straight from the log scan, and then call finish, which derives the figures that need every
 * record: active days, streak, sorted rows and cache rate. Each record counts towards the totals,
 * its model and its tools whatever its date; the daily rows take only records dated inside the
 * window. The day that ends the window is fixed before the first record is added.
 */
#include "brain/telemetry/usage_summary.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>
#include <map>
#include <optional>

#include "brain/telemetry/model_price.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace vessarin::brain::telemetry {

namespace {

namespace chr = std::chrono;

constexpr std::uint32_t kUsageU32Max = std::numeric_limits<std::uint32_t>::max();

void usage_add(std::uint64_t& sum, std::uint64_t n) {
  // The room left is compared first, because the sum itself would wrap before it could be tested.
  sum = n > std::numeric_limits<std::uint64_t>::max() - sum ? std::numeric_limits<std::uint64_t>::max() : sum + n;
}

std::uint32_t usage_add32(std::uint32_t a, std::uint32_t b) {
  // Adding in 64 bits keeps the carry, so a sum past the 32-bit maximum is seen and held at that
  // maximum.
  const std::uint64_t s = static_cast<std::uint64_t>(a) + b;
  return s > kUsageU32Max ? kUsageU32Max : static_cast<std::uint32_t>(s);
}

// The calendar date a time stamp names in its own offset, when the stamp
// is an RFC 3339 time.
std::optional<chr::sys_days> usage_record_day(std::string_view ts) {
  // This check has to come first: the digits below are read at fixed positions without testing
  // length or characters.
  if (!timefmt::parse_rfc3339(ts)) return std::nullopt;
  // parse_rfc3339 checked the "YYYY-MM-DD" at the front.
  const auto digits = [&](std::size_t at, std::size_t n) {
    unsigned v = 0;
    for (std::size_t i = at; i < at + n; ++i) v = v * 10 + static_cast<unsigned>(ts[i] - '0');
    return v;
  };
  // For "2024-03-09T07:00:00+09:00" the digits give 2024, 3 and 9. The offset is not applied, so
  // the record stays on 9 March although the time in UTC is still 8 March.
  const chr::year_month_day ymd{chr::year(static_cast<int>(digits(0, 4))), chr::month(digits(5, 2)),
                                chr::day(digits(8, 2))};
  if (!ymd.ok()) return std::nullopt;
  return chr::sys_days(ymd);
}

// Models by tool calls, runs, tokens and cost (highest first; a cost that
// does not compare counts as equal), then the label by bytes.
bool usage_model_before(const ModelUsage& a, const ModelUsage& b) {
  if (a.tool_calls != b.tool_calls) return a.tool_calls > b.tool_calls;
  if (a.runs != b.runs) return a.runs > b.runs;
  if (a.tokens != b.tokens) return a.tokens > b.tokens;
  if (a.cost_usd > b.cost_usd) return true;
  if (a.cost_usd < b.cost_usd) return false;
  return a.model < b.model;
}

}  // namespace

double run_cost_usd(std::uint32_t tokens_in, std::uint32_t tokens_out, std::uint32_t cache_read, ModelPrice price) {
  const auto [input, output] = price;
  // Cache reads are part of tokens_in, so they are taken out before the full price applies. The
  // comparison keeps the unsigned subtraction from wrapping when a record claims more cache reads
  // than input.
  const double uncached = tokens_in > cache_read ? static_cast<double>(tokens_in - cache_read) : 0.0;
  // With prices of 3 in and 15 out, 1,000,000 input tokens of which 400,000 were cached and
  // 100,000 output tokens cost 1.5 + 1.8 + 0.12 = 3.42.
  return static_cast<double>(tokens_out) / 1'000'000.0 * output + uncached / 1'000'000.0 * input +
         static_cast<double>(cache_read) / 1'000'000.0 * input * 0.1;
}

chr::sys_days local_date(std::int64_t epoch_ms) {
  // Integer division cuts towards zero, so times before 1970 are shifted first to round down: -1
  // ms becomes second -1 and not 0, which would be the next day.
  const std::int64_t secs = epoch_ms >= 0 ? epoch_ms / 1000 : (epoch_ms - 999) / 1000;
  const auto t = static_cast<std::time_t>(secs);
  std::tm tm{};
  // When the local conversion fails, the UTC date stands in for it.
  if (localtime_r(&t, &tm) == nullptr) return chr::floor<chr::days>(chr::sys_seconds(chr::seconds(secs)));
  return chr::sys_days(chr::year(tm.tm_year + 1900) / chr::month(static_cast<unsigned>(tm.tm_mon + 1)) /
                       chr::day(static_cast<unsigned>(tm.tm_mday)));
}

std::string date_text(chr::sys_days day) {
  const chr::year_month_day ymd(day);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                static_cast<unsigned>(ymd.day()));
  return buf;
}

namespace {

// The sums of one summary, record by record. The price and the model row
// of a label are looked up once per label, as a log holds few of them.
class UsageTally {
 public:
  // The window includes today, hence the minus one: for 14 March it starts on 1 March. All rows
  // are created here with their dates, so days without runs still appear as zeros.
  explicit UsageTally(chr::sys_days today) : today_(today), first_(today - chr::days(kUsageDays - 1)) {
    out_.days.resize(kUsageDays);
    for (std::size_t i = 0; i < kUsageDays; ++i) out_.days[i].date = date_text(first_ + chr::days(i));
  }

  void add(const sessions::RunTelemetryFigures& r) {
    const Label& label = label_of(r.model);

    // 1. Price.
    const double cost = label.price ? run_cost_usd(r.tokens_in, r.tokens_out, r.cache_read, *label.price) : 0.0;

    // 2. Totals.
    usage_add(out_.runs, 1);
    usage_add(out_.tokens_total, r.tokens_total);
    usage_add(out_.tokens_in, r.tokens_in);
    usage_add(out_.tokens_out, r.tokens_out);
    usage_add(out_.cache_read, r.cache_read);
    usage_add(out_.tool_calls, r.tool_calls);
    usage_add(out_.duration_ms, r.duration_ms);
    // Unpriced runs add nothing to the cost and are not counted as priced, so a reader can tell
    // how many runs the cost covers.
    if (label.price) {
      out_.cost_usd += cost;
      usage_add(out_.priced_runs, 1);
    }

    // 3. Day.
    if (const auto day = usage_record_day(r.ts); day && *day >= first_ && *day <= today_) {
      // The range test above keeps this index within the rows: with a window from 1 March, a
      // record of 3 March goes to row 2.
      DailyUsage& d = out_.days[static_cast<std::size_t>((*day - first_).count())];
      usage_add(d.runs, 1);
      usage_add(d.tokens, r.tokens_total);
      usage_add(d.tool_calls, r.tool_calls);
      usage_add(d.duration_ms, r.duration_ms);
      if (label.price) d.cost_usd += cost;
    }

    // 4. Model.
    ModelUsage& m = models_[label.row];
    usage_add(m.runs, 1);
    usage_add(m.tokens, r.tokens_total);
    usage_add(m.tokens_in, r.tokens_in);
    usage_add(m.tokens_out, r.tokens_out);
    usage_add(m.tool_calls, r.tool_calls);
    usage_add(m.duration_ms, r.duration_ms);
    if (label.price) {
      m.cost_usd += cost;
      usage_add(m.priced_runs, 1);
    }

    // 5. Tools, as stored.
    if (r.producers != nullptr) {
      for (const sessions::ToolResultProducer& row : *r.producers) {
        auto it = tools_.find(row.tool);
        if (it == tools_.end()) it = tools_.emplace(row.tool, std::pair<std::uint32_t, std::uint32_t>{0, 0}).first;
        it->second.first = usage_add32(it->second.first, row.calls);
        it->second.second = usage_add32(it->second.second, row.tokens);
      }
    }
  }

  // Callable only on an rvalue because it moves the results out; the tally must not be used
  // afterwards.
  UsageSummary finish() && {
    // 6. Active days and the streak that ends at the latest of them.
    std::optional<std::size_t> latest;
    for (std::size_t i = 0; i < kUsageDays; ++i) {
      if (out_.days[i].runs == 0) continue;
      ++out_.active_days;
      latest = i;
    }
    if (latest) {
      // Counts back from the latest active day until a day without runs. Activity on rows 9, 11
      // and 12 gives a streak of 2 and 3 active days. The streak need not reach today.
      for (std::size_t i = *latest + 1; i-- > 0 && out_.days[i].runs > 0;) ++out_.streak_days;
    }
    // 7-9.
    out_.models = std::move(models_);
    // Sorting has to wait until the last record is in, because the labels hold row numbers into
    // the unsorted list.
    std::sort(out_.models.begin(), out_.models.end(), usage_model_before);
    out_.tools = sessions::producers_into_list(tools_);
    // Guards the division; 250 cache reads in 1000 input tokens give 25.
    if (out_.tokens_in > 0) {
      out_.cache_hit_pct = static_cast<float>(out_.cache_read) * 100.0F / static_cast<float>(out_.tokens_in);
    }
    return std::move(out_);
  }

 private:
  // What a model label resolves to: its row in models_ and its price, if one is known.
  struct Label {
    std::size_t row = 0;
    std::optional<ModelPrice> price;
  };

  const Label& label_of(std::string_view model) {
    // Neighbouring records often share a label, so the last entry is tried before the map. The
    // pointer stays valid because std::map does not move its nodes on insertion.
    if (last_ != nullptr && last_->first == model) return last_->second;
    auto it = labels_.find(model);
    if (it == labels_.end()) {
      Label label;
      label.price = lookup_model_price(model);
      // The price is looked up by the label as written, while the row uses this key: an empty
      // label and one of spaces are two labels but share the "<unknown>" row.
      const std::string key = text::is_blank(model) ? std::string("<unknown>") : std::string(model);
      auto row = rows_.find(key);
      if (row == rows_.end()) {
        // The row number is the list's size before the push below, so the two steps have to stay
        // together and in this order.
        row = rows_.emplace(key, models_.size()).first;
        models_.push_back(ModelUsage{});
        models_.back().model = key;
      }
      label.row = row->second;
      it = labels_.emplace(std::string(model), label).first;
    }
    // Refreshed on a found label as well as a new one, so the shortcut above follows the latest
    // record.
    last_ = &*it;
    return it->second;
  }

  chr::sys_days today_;
  chr::sys_days first_;
  UsageSummary out_;
  std::vector<ModelUsage> models_;
  std::map<std::string, std::size_t, std::less<>> rows_;  // model key -> models_ index
  std::map<std::string, Label, std::less<>> labels_;      // the record's label as written
  const std::pair<const std::string, Label>* last_ = nullptr;
  sessions::ProducerMap tools_;
};

}  // namespace

UsageSummary summarize_run_telemetry(const std::vector<sessions::RunTelemetry>& records, chr::sys_days today) {
  UsageTally tally(today);
  for (const sessions::RunTelemetry& r : records) {
    // The figures below only point at these rows, so they are held in a local that lasts until add
    // returns.
    const std::optional<std::vector<sessions::ToolResultProducer>> rows = sessions::tool_result_producers_of(r.extra);
    sessions::RunTelemetryFigures f;
    f.ts = r.ts;
    f.stop_reason = r.stop_reason;
    f.model = r.model;
    f.duration_ms = r.duration_ms;
    f.tool_calls = r.tool_calls;
    f.tokens_total = r.tokens_total;
    f.tokens_in = r.tokens_in;
    f.tokens_out = r.tokens_out;
    f.cache_read = r.cache_read;
    f.reasoning = r.reasoning;
    f.context_total = r.context_total;
    f.producers = rows ? &*rows : nullptr;
    tally.add(f);
  }
  return std::move(tally).finish();
}

UsageSummary load_usage_summary(const std::filesystem::path& workspace, const Clock& clock) {
  // The clock is read once, before the scan, so a scan that runs past midnight keeps one window.
  UsageTally tally(local_date(clock.now_ms()));
  sessions::scan_run_telemetry(workspace, [&](const sessions::RunTelemetryFigures& f) { tally.add(f); });
  return std::move(tally).finish();
}

std::string usage_summary_json_line(const UsageSummary& s) {
  Json days = Json::array();
  for (const DailyUsage& d : s.days) {
    // Each inner pair starts with a string, which is what makes the JSON library build an object
    // from this list and not an array.
    days.push_back(Json{{"date", d.date},
                        {"runs", d.runs},
                        {"tokens", d.tokens},
                        {"cost_usd", d.cost_usd},
                        {"tool_calls", d.tool_calls},
                        {"duration_ms", d.duration_ms}});
  }
  Json models = Json::array();
  for (const ModelUsage& m : s.models) {
    models.push_back(Json{{"model", m.model},
                          {"runs", m.runs},
                          {"tokens", m.tokens},
                          {"tokens_in", m.tokens_in},
                          {"tokens_out", m.tokens_out},
                          {"cost_usd", m.cost_usd},
                          {"priced_runs", m.priced_runs},
                          {"tool_calls", m.tool_calls},
                          {"duration_ms", m.duration_ms}});
  }
  Json tools = Json::array();
  for (const sessions::ToolResultProducer& t : s.tools) {
    tools.push_back(Json{{"tool", t.tool}, {"calls", t.calls}, {"tokens", t.tokens}});
  }
  Json o = Json::object();
  o["type"] = "UsageSummary";
  o["days"] = std::move(days);
  o["models"] = std::move(models);
  o["tools"] = std::move(tools);
  o["runs"] = s.runs;
  o["tokens_total"] = s.tokens_total;
  o["tokens_in"] = s.tokens_in;
  o["tokens_out"] = s.tokens_out;
  o["cache_read"] = s.cache_read;
  o["tool_calls"] = s.tool_calls;
  o["duration_ms"] = s.duration_ms;
  o["cost_usd"] = s.cost_usd;
  o["priced_runs"] = s.priced_runs;
  o["streak_days"] = s.streak_days;
  o["active_days"] = s.active_days;
  o["cache_hit_pct"] = s.cache_hit_pct;
  return json::dump_compact(o);
}

}  // namespace vessarin::brain::telemetry
