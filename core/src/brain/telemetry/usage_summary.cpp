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
  sum = n > std::numeric_limits<std::uint64_t>::max() - sum ? std::numeric_limits<std::uint64_t>::max() : sum + n;
}

std::uint32_t usage_add32(std::uint32_t a, std::uint32_t b) {
  const std::uint64_t s = static_cast<std::uint64_t>(a) + b;
  return s > kUsageU32Max ? kUsageU32Max : static_cast<std::uint32_t>(s);
}

// A JSON integer from 0 to the 32-bit maximum (no fraction, not even 3.0).
std::optional<std::uint32_t> usage_u32(const Json& v) {
  if (v.is_number_unsigned()) {
    const auto n = v.get<std::uint64_t>();
    if (n <= kUsageU32Max) return static_cast<std::uint32_t>(n);
    return std::nullopt;
  }
  if (v.is_number_integer()) {
    const auto n = v.get<std::int64_t>();
    if (n >= 0 && n <= static_cast<std::int64_t>(kUsageU32Max)) return static_cast<std::uint32_t>(n);
  }
  return std::nullopt;
}

// One stored row: {"tool","calls","tokens"} (unknown keys ignored) or
// [tool, calls, tokens].
std::optional<sessions::ToolResultProducer> usage_producer_row(const Json& row) {
  const Json* tool = nullptr;
  const Json* calls = nullptr;
  const Json* tokens = nullptr;
  if (row.is_object()) {
    tool = json::find_member(row, "tool");
    calls = json::find_member(row, "calls");
    tokens = json::find_member(row, "tokens");
  } else if (row.is_array() && row.size() == 3) {
    tool = &row[0];
    calls = &row[1];
    tokens = &row[2];
  }
  if (tool == nullptr || calls == nullptr || tokens == nullptr || !tool->is_string()) return std::nullopt;
  const auto c = usage_u32(*calls);
  const auto t = usage_u32(*tokens);
  if (!c || !t) return std::nullopt;
  return sessions::ToolResultProducer{tool->get<std::string>(), *c, *t};
}

// The record's tool rows; none when the list does not read as a whole.
std::vector<sessions::ToolResultProducer> usage_producer_rows(const Json& extra) {
  const Json* list = extra.is_object() ? json::find_member(extra, "tool_result_producers") : nullptr;
  if (list == nullptr || !list->is_array()) return {};
  std::vector<sessions::ToolResultProducer> rows;
  rows.reserve(list->size());
  for (const Json& row : *list) {
    auto read = usage_producer_row(row);
    if (!read) return {};
    rows.push_back(std::move(*read));
  }
  return rows;
}

// The calendar date a time stamp names in its own offset, when the stamp
// is an RFC 3339 time.
std::optional<chr::sys_days> usage_record_day(std::string_view ts) {
  if (!timefmt::parse_rfc3339(ts)) return std::nullopt;
  // parse_rfc3339 checked the "YYYY-MM-DD" at the front.
  const auto digits = [&](std::size_t at, std::size_t n) {
    unsigned v = 0;
    for (std::size_t i = at; i < at + n; ++i) v = v * 10 + static_cast<unsigned>(ts[i] - '0');
    return v;
  };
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

double run_cost_usd(const sessions::RunTelemetry& r, double input, double output) {
  const double uncached = r.tokens_in > r.cache_read ? static_cast<double>(r.tokens_in - r.cache_read) : 0.0;
  return static_cast<double>(r.tokens_out) / 1'000'000.0 * output + uncached / 1'000'000.0 * input +
         static_cast<double>(r.cache_read) / 1'000'000.0 * input * 0.1;
}

chr::sys_days local_date(std::int64_t epoch_ms) {
  const std::int64_t secs = epoch_ms >= 0 ? epoch_ms / 1000 : (epoch_ms - 999) / 1000;
  const auto t = static_cast<std::time_t>(secs);
  std::tm tm{};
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

UsageSummary summarize_run_telemetry(const std::vector<sessions::RunTelemetry>& records, chr::sys_days today) {
  UsageSummary out;
  const chr::sys_days first = today - chr::days(kUsageDays - 1);
  out.days.resize(kUsageDays);
  for (std::size_t i = 0; i < kUsageDays; ++i) out.days[i].date = date_text(first + chr::days(i));
  std::map<std::string, ModelUsage, std::less<>> models;
  sessions::ProducerMap tools;

  for (const sessions::RunTelemetry& r : records) {
    // 1. Price.
    const std::optional<ModelPrice> price = lookup_model_price(r.model);
    const double cost = price ? run_cost_usd(r, price->first, price->second) : 0.0;

    // 2. Totals.
    usage_add(out.runs, 1);
    usage_add(out.tokens_total, r.tokens_total);
    usage_add(out.tokens_in, r.tokens_in);
    usage_add(out.tokens_out, r.tokens_out);
    usage_add(out.cache_read, r.cache_read);
    usage_add(out.tool_calls, r.tool_calls);
    usage_add(out.duration_ms, r.duration_ms);
    if (price) {
      out.cost_usd += cost;
      usage_add(out.priced_runs, 1);
    }

    // 3. Day.
    if (const auto day = usage_record_day(r.ts); day && *day >= first && *day <= today) {
      DailyUsage& d = out.days[static_cast<std::size_t>((*day - first).count())];
      usage_add(d.runs, 1);
      usage_add(d.tokens, r.tokens_total);
      usage_add(d.tool_calls, r.tool_calls);
      usage_add(d.duration_ms, r.duration_ms);
      if (price) d.cost_usd += cost;
    }

    // 4. Model.
    const std::string key = text::is_blank(r.model) ? std::string("<unknown>") : r.model;
    ModelUsage& m = models[key];
    m.model = key;
    usage_add(m.runs, 1);
    usage_add(m.tokens, r.tokens_total);
    usage_add(m.tokens_in, r.tokens_in);
    usage_add(m.tokens_out, r.tokens_out);
    usage_add(m.tool_calls, r.tool_calls);
    usage_add(m.duration_ms, r.duration_ms);
    if (price) {
      m.cost_usd += cost;
      usage_add(m.priced_runs, 1);
    }

    // 5. Tools, as stored.
    for (const sessions::ToolResultProducer& row : usage_producer_rows(r.extra)) {
      auto& [calls, tokens] = tools[row.tool];
      calls = usage_add32(calls, row.calls);
      tokens = usage_add32(tokens, row.tokens);
    }
  }

  // 6. Active days and the streak that ends at the latest of them.
  std::optional<std::size_t> latest;
  for (std::size_t i = 0; i < kUsageDays; ++i) {
    if (out.days[i].runs == 0) continue;
    ++out.active_days;
    latest = i;
  }
  if (latest) {
    for (std::size_t i = *latest + 1; i-- > 0 && out.days[i].runs > 0;) ++out.streak_days;
  }

  // 7-9.
  out.models.reserve(models.size());
  for (auto& [key, row] : models) out.models.push_back(std::move(row));
  std::sort(out.models.begin(), out.models.end(), usage_model_before);
  out.tools = sessions::producers_into_list(tools);
  if (out.tokens_in > 0) {
    out.cache_hit_pct = static_cast<float>(out.cache_read) * 100.0F / static_cast<float>(out.tokens_in);
  }
  return out;
}

UsageSummary load_usage_summary(const std::filesystem::path& workspace, const Clock& clock) {
  const chr::sys_days today = local_date(clock.now_ms());
  return summarize_run_telemetry(sessions::load_run_telemetry(workspace), today);
}

std::string usage_summary_json_line(const UsageSummary& s) {
  Json days = Json::array();
  for (const DailyUsage& d : s.days) {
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
