// The reader of the run telemetry log. The usage dashboard reads the whole
// log each time it changes, and the log is never trimmed, so the lines are
// parsed with simdjson (one parser reused for every line, each line read in
// place from the padded file buffer); only a line's `extra` object becomes a
// Json value, and the figures the usage dashboard sums need none at all. The
// rules are those of the record: every key but `extra` required with its type
// and width, unknown keys ignored, a repeated key or anything after the value
// failing the line.
#include <simdjson.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "sessions/run_telemetry.hpp"
#include "util/text.hpp"

namespace vessarin::sessions {

namespace {

namespace dom = simdjson::dom;

constexpr std::uint32_t kReaderU32Max = std::numeric_limits<std::uint32_t>::max();

// The keys in the order of the record (and of its array form).
constexpr std::array<std::string_view, 13> kTelemetryKeys = {
    "ts",         "stop_reason", "model",      "duration_ms", "tool_calls",    "tokens_total",     "tokens_in",
    "tokens_out", "cache_read",  "reasoning", "context_total", "context_sections", "extra"};
constexpr std::size_t kExtraIndex = 12;

// A JSON integer of 0 or more (never a fraction).
std::optional<std::uint64_t> reader_count(dom::element e) {
  if (e.type() == dom::element_type::UINT64) return e.get_uint64().value_unsafe();
  if (e.type() == dom::element_type::INT64) {
    const std::int64_t v = e.get_int64().value_unsafe();
    if (v >= 0) return static_cast<std::uint64_t>(v);
  }
  return std::nullopt;
}

std::optional<std::uint32_t> reader_u32(dom::element e) {
  const auto v = reader_count(e);
  if (!v || *v > kReaderU32Max) return std::nullopt;
  return static_cast<std::uint32_t>(*v);
}

// A parsed value as the record keeps it (the `extra` object).
Json reader_json(dom::element e) {
  switch (e.type()) {
    case dom::element_type::OBJECT: {
      Json o = Json::object();
      const dom::object fields = e.get_object().value_unsafe();
      for (const dom::key_value_pair field : fields) {
        o[std::string(field.key)] = reader_json(field.value);
      }
      return o;
    }
    case dom::element_type::ARRAY: {
      Json a = Json::array();
      const dom::array items = e.get_array().value_unsafe();
      for (const dom::element item : items) a.push_back(reader_json(item));
      return a;
    }
    case dom::element_type::STRING:
      return Json(std::string(e.get_string().value_unsafe()));
    case dom::element_type::INT64:
      return Json(e.get_int64().value_unsafe());
    case dom::element_type::UINT64:
      return Json(e.get_uint64().value_unsafe());
    case dom::element_type::DOUBLE:
      return Json(e.get_double().value_unsafe());
    case dom::element_type::BOOL:
      return Json(e.get_bool().value_unsafe());
    case dom::element_type::NULL_VALUE:
      break;
  }
  return Json(nullptr);
}

bool reader_same_key(std::string_view a, std::string_view b) {
  return a.size() == b.size() && (a.empty() || (a.front() == b.front() && a.back() == b.back())) && a == b;
}

// True when some key of an object is there twice, anywhere in the value (a
// repeated key inside `extra` fails the line as one of the record's does).
bool reader_repeats_a_key(dom::element e) {
  if (e.type() == dom::element_type::ARRAY) {
    const dom::array items = e.get_array().value_unsafe();
    for (const dom::element item : items) {
      if (reader_repeats_a_key(item)) return true;
    }
    return false;
  }
  if (e.type() != dom::element_type::OBJECT) return false;
  // Records have a dozen keys: they are compared in place, without a heap
  // list, unless an object has more.
  std::array<std::string_view, 24> few;
  std::vector<std::string_view> many;
  std::size_t count = 0;
  const dom::object fields = e.get_object().value_unsafe();
  for (const dom::key_value_pair field : fields) {
    const std::size_t in_few = std::min(count, few.size());
    for (std::size_t i = 0; i < in_few; ++i) {
      if (reader_same_key(few[i], field.key)) return true;
    }
    for (const std::string_view k : many) {
      if (reader_same_key(k, field.key)) return true;
    }
    if (count < few.size()) {
      few[count] = field.key;
    } else {
      many.push_back(field.key);
    }
    ++count;
    if (reader_repeats_a_key(field.value)) return true;
  }
  return false;
}

using ReaderValues = std::array<std::optional<dom::element>, 13>;

// One stored producer row: {"tool","calls","tokens"} or [tool, calls, tokens].
std::optional<ToolResultProducer> reader_producer_row(dom::element row) {
  std::optional<dom::element> tool, calls, tokens;
  if (row.type() == dom::element_type::OBJECT) {
    const dom::object fields = row.get_object().value_unsafe();
    for (const dom::key_value_pair field : fields) {
      if (field.key == "tool") tool = field.value;
      if (field.key == "calls") calls = field.value;
      if (field.key == "tokens") tokens = field.value;
    }
  } else if (row.type() == dom::element_type::ARRAY) {
    const dom::array items = row.get_array().value_unsafe();
    if (items.size() != 3) return std::nullopt;
    tool = items.at(0).value_unsafe();
    calls = items.at(1).value_unsafe();
    tokens = items.at(2).value_unsafe();
  }
  if (!tool || !calls || !tokens) return std::nullopt;
  std::string_view name;
  if (tool->get_string().get(name) != simdjson::SUCCESS) return std::nullopt;
  const auto c = reader_u32(*calls);
  const auto t = reader_u32(*tokens);
  if (!c || !t) return std::nullopt;
  return ToolResultProducer{std::string(name), *c, *t};
}

// `extra`'s rows into `rows`; false when there is no list or it does not read.
bool reader_producer_rows(const std::optional<dom::element>& extra, std::vector<ToolResultProducer>& rows) {
  rows.clear();
  if (!extra || extra->type() != dom::element_type::OBJECT) return false;
  dom::element list;
  if (extra->get_object().value_unsafe().at_key("tool_result_producers").get(list) != simdjson::SUCCESS) return false;
  dom::array items;
  if (list.get_array().get(items) != simdjson::SUCCESS) return false;
  for (const dom::element row : items) {
    auto read = reader_producer_row(row);
    if (!read) return false;
    rows.push_back(std::move(*read));
  }
  return true;
}

// The line's values checked against the record's rules into `f` (texts
// pointing into the parser); false when the line is not a record.
bool reader_figures(const ReaderValues& v, RunTelemetryFigures& f) {
  for (std::size_t i = 0; i < kExtraIndex; ++i) {
    if (!v[i]) return false;
  }
  if (v[0]->get_string().get(f.ts) != simdjson::SUCCESS || v[1]->get_string().get(f.stop_reason) != simdjson::SUCCESS ||
      v[2]->get_string().get(f.model) != simdjson::SUCCESS) {
    return false;
  }
  const auto duration = reader_count(*v[3]);
  if (!duration) return false;
  f.duration_ms = *duration;
  std::uint32_t* const counts[] = {&f.tool_calls, &f.tokens_total, &f.tokens_in,    &f.tokens_out,
                                   &f.cache_read, &f.reasoning,    &f.context_total};
  for (std::size_t i = 0; i < std::size(counts); ++i) {
    const auto c = reader_u32(*v[4 + i]);
    if (!c) return false;
    *counts[i] = *c;
  }
  dom::array sections;
  if (v[11]->get_array().get(sections) != simdjson::SUCCESS) return false;
  for (const dom::element s : sections) {
    dom::array pair;
    if (s.get_array().get(pair) != simdjson::SUCCESS || pair.size() != 2) return false;
    if (pair.at(0).value_unsafe().type() != dom::element_type::STRING || !reader_u32(pair.at(1).value_unsafe())) {
      return false;
    }
  }
  return true;
}

// The record of values that passed reader_figures.
RunTelemetry reader_record(const ReaderValues& v, const RunTelemetryFigures& f) {
  RunTelemetry r;
  r.ts = std::string(f.ts);
  r.stop_reason = std::string(f.stop_reason);
  r.model = std::string(f.model);
  r.duration_ms = f.duration_ms;
  r.tool_calls = f.tool_calls;
  r.tokens_total = f.tokens_total;
  r.tokens_in = f.tokens_in;
  r.tokens_out = f.tokens_out;
  r.cache_read = f.cache_read;
  r.reasoning = f.reasoning;
  r.context_total = f.context_total;
  const dom::array sections = v[11]->get_array().value_unsafe();
  for (const dom::element s : sections) {
    const dom::array pair = s.get_array().value_unsafe();
    r.context_sections.emplace_back(std::string(pair.at(0).value_unsafe().get_string().value_unsafe()),
                                    *reader_u32(pair.at(1).value_unsafe()));
  }
  // An `extra` that is not an object reads as {}.
  if (v[kExtraIndex] && v[kExtraIndex]->type() == dom::element_type::OBJECT) r.extra = reader_json(*v[kExtraIndex]);
  return r;
}

// The values of a line in key order: an object's by name, an array's by
// place; false for anything else or a repeated key (at any depth).
bool reader_values(dom::element root, ReaderValues& values) {
  values = {};
  if (root.type() == dom::element_type::ARRAY) {
    const dom::array items = root.get_array().value_unsafe();
    if (items.size() != values.size() && items.size() != values.size() - 1) return false;
    std::size_t i = 0;
    for (const dom::element item : items) values[i++] = item;
    return !values[kExtraIndex] || !reader_repeats_a_key(*values[kExtraIndex]);
  }
  if (root.type() != dom::element_type::OBJECT) return false;
  // The record's own keys are told apart by their slot; other keys (rare)
  // are compared with each other.
  std::vector<std::string_view> others;
  const dom::object fields = root.get_object().value_unsafe();
  std::size_t expected = 0;  // the writer's order: each key is most likely the one after the last
  for (const dom::key_value_pair field : fields) {
    std::size_t slot = kTelemetryKeys.size();
    if (expected < kTelemetryKeys.size() && reader_same_key(field.key, kTelemetryKeys[expected])) {
      slot = expected;
    } else {
      for (std::size_t i = 0; i < kTelemetryKeys.size(); ++i) {
        if (reader_same_key(field.key, kTelemetryKeys[i])) {
          slot = i;
          break;
        }
      }
    }
    expected = slot + 1;
    if (slot < kTelemetryKeys.size()) {
      if (values[slot]) return false;
      values[slot] = field.value;
    } else {
      for (const std::string_view k : others) {
        if (reader_same_key(k, field.key)) return false;
      }
      others.push_back(field.key);
    }
    // The record's typed values hold no object that could pass their checks
    // (the sections are [text, count] pairs), so only `extra` and unknown
    // keys are searched for a repeated key.
    if (slot < kExtraIndex) continue;
    const auto type = field.value.type();
    if ((type == dom::element_type::OBJECT || type == dom::element_type::ARRAY) && reader_repeats_a_key(field.value)) {
      return false;
    }
  }
  return true;
}

// One line of a buffer that stays readable SIMDJSON_PADDING bytes past it.
bool reader_parse_padded(dom::parser& parser, std::string_view line, ReaderValues& values, RunTelemetryFigures& f) {
  dom::element root;
  if (parser.parse(line.data(), line.size(), false).get(root) != simdjson::SUCCESS) return false;
  return reader_values(root, values) && reader_figures(values, f);
}

// Calls `visit` with each readable line of the log, in order.
template <typename Visit>
void reader_each_line(const std::filesystem::path& workspace, Visit&& visit) {
  // Read with the parser's padding after the text, so every line is parsed
  // where it lies: the parser may read past any line's end.
  simdjson::padded_string text;
  if (simdjson::padded_string::load(run_telemetry_path(workspace).string()).get(text) != simdjson::SUCCESS) return;
  std::string_view rest(text.data(), text.size());
  dom::parser parser;
  ReaderValues values;
  RunTelemetryFigures figures;
  while (!rest.empty()) {
    const std::size_t nl = rest.find('\n');
    const std::string_view line = text::trim(rest.substr(0, nl));
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    if (line.empty()) continue;
    figures = RunTelemetryFigures{};
    if (reader_parse_padded(parser, line, values, figures)) visit(values, figures);
  }
}

}  // namespace

std::optional<RunTelemetry> run_telemetry_from_line(std::string_view line) {
  dom::parser parser;
  const simdjson::padded_string padded(line);
  ReaderValues values;
  RunTelemetryFigures figures;
  if (!reader_parse_padded(parser, std::string_view(padded.data(), padded.size()), values, figures)) {
    return std::nullopt;
  }
  return reader_record(values, figures);
}

std::optional<RunTelemetry> run_telemetry_from_json(const Json& value) {
  return run_telemetry_from_line(json::dump_compact(value));
}

std::optional<std::vector<ToolResultProducer>> tool_result_producers_of(const Json& extra) {
  if (!extra.is_object() || !extra.contains("tool_result_producers")) return std::nullopt;
  // The stored value read by the same rules as a line's.
  Json holder = Json::object();
  holder["tool_result_producers"] = extra["tool_result_producers"];
  const simdjson::padded_string padded(json::dump_compact(holder));
  dom::parser parser;
  dom::element root;
  if (parser.parse(padded).get(root) != simdjson::SUCCESS) return std::nullopt;
  std::vector<ToolResultProducer> rows;
  if (!reader_producer_rows(root, rows)) return std::nullopt;
  return rows;
}

std::vector<RunTelemetry> load_run_telemetry(const std::filesystem::path& workspace) {
  std::vector<RunTelemetry> records;
  reader_each_line(workspace, [&](const ReaderValues& values, const RunTelemetryFigures& figures) {
    records.push_back(reader_record(values, figures));
  });
  return records;
}

void scan_run_telemetry(const std::filesystem::path& workspace,
                        const std::function<void(const RunTelemetryFigures&)>& visit) {
  std::vector<ToolResultProducer> rows;
  reader_each_line(workspace, [&](const ReaderValues& values, RunTelemetryFigures& figures) {
    figures.producers = reader_producer_rows(values[kExtraIndex], rows) ? &rows : nullptr;
    visit(figures);
  });
}

}  // namespace vessarin::sessions
